#!/usr/bin/env bash
# Bulletins replaced whole, on real files: a new file takes the old one's place
# with its owner, group and mode; the files that must be written in place are;
# and a kill, a reader or twenty copies at once never see a partial bulletin.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

inode() { stat -c %i "$1"; }
owner() { stat -c '%U:%G %a' "$1"; }
# Files a run left beside the bulletins.
leftovers() { find "$@" -maxdepth 1 -name '*.chtbcn-*' | wc -l; }

# Replaced: a new file, with the old one's owner, group and mode.
d=$(bbs old)
chown nobody:nogroup "$d/CHAT.BBS" && chmod 0604 "$d/CHAT.BBS"
chown root:nogroup "$d/CHAT.ANS" && chmod 0660 "$d/CHAT.ANS"
before_plain=$(inode "$d/CHAT.BBS") before_colour=$(inode "$d/CHAT.ANS")
run "$d"
expect_file "replaced: plain text" "$d/CHAT.BBS" "$PLAIN"
expect_file "replaced: colour text" "$d/CHAT.ANS" "$COLOUR"
expect_eq "replaced: plain owner and mode kept" "nobody:nogroup 604" "$(owner "$d/CHAT.BBS")"
expect_eq "replaced: colour owner and mode kept" "root:nogroup 660" "$(owner "$d/CHAT.ANS")"
[ "$(inode "$d/CHAT.BBS")" != "$before_plain" ] && pass || fail "replaced: the plain bulletin is a new file"
[ "$(inode "$d/CHAT.ANS")" != "$before_colour" ] && pass || fail "replaced: the colour bulletin is a new file"
expect_eq "replaced: nothing left beside" 0 "$(leftovers "$d")"

d=$(bbs old)
rm "$d/CHAT.BBS" "$d/CHAT.ANS"
(umask 027 && run "$d")
expect_eq "missing bulletin: created with 0666 less the umask" "root:root 640" "$(owner "$d/CHAT.BBS")"
expect_file "missing bulletin: text" "$d/CHAT.ANS" "$COLOUR"

# A failure keeps the old text of the bulletin open at the time, and a missing one missing.
d=$(bbs old)
printf 'CHTBCN\r\n%s\r\nC:NODES\\\r\nC:CHAT\r\nh\r\nf\r\n' "$(head -c 32763 /dev/zero | tr '\0' d)" > "$d/CHTBCN.CFG"
run "$d"
expect_report "failure while the plain bulletin is open" "$d" "Illegal function call"
expect_file "failure while the plain bulletin is open: old text" "$d/CHAT.BBS" 'old plain'
expect_eq "failure: nothing left beside" 0 "$(leftovers "$d")"
d=$(bbs old)
printf 'CHTBCN\r\nSysop\r\nC:NODES\\\r\nC:CHAT\r\n%s\r\nf\r\n' "$(head -c 32766 /dev/zero | tr '\0' h)" > "$d/CHTBCN.CFG"
rm "$d/CHAT.ANS"
run "$d"
expect_report "failure in the colour bulletin" "$d" "Illegal function call"
expect_eq "failure in the colour bulletin: the plain one is new" $((32766 + 2 + 30 + 3 + 3)) "$(stat -c %s "$d/CHAT.BBS")"
[ ! -e "$d/CHAT.ANS" ] && pass || fail "failure in a missing colour bulletin: it stays missing"

# Refused as before the replacement existed, with the same report, and nothing made.
d=$(bbs old)
chmod 0444 "$d/CHAT.BBS"
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null; then
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chown -R nobody:nogroup "$d"
  run "$d" "${as_nobody[@]}"
  expect_report "read-only bulletin" "$d" "Path/File access error"
  expect_file "read-only bulletin: old text" "$d/CHAT.BBS" 'old plain'
  expect_eq "read-only bulletin: nothing made" 0 "$(leftovers "$d")"

  # Unprivileged: what the run may set is kept; where it may not, the file is written in place.
  d=$(bbs old)
  chown -R nobody:nogroup "$d"
  chmod 0620 "$d/CHAT.BBS"
  chown root:root "$d/CHAT.ANS" && chmod 0666 "$d/CHAT.ANS"
  before_plain=$(inode "$d/CHAT.BBS") before_colour=$(inode "$d/CHAT.ANS")
  run "$d" "${as_nobody[@]}"
  expect_report "unprivileged" "$d" ""
  expect_eq "unprivileged: own file replaced, mode kept" "nobody:nogroup 620" "$(owner "$d/CHAT.BBS")"
  [ "$(inode "$d/CHAT.BBS")" != "$before_plain" ] && pass || fail "unprivileged: own file is a new file"
  expect_file "unprivileged: another user's file written in place" "$d/CHAT.ANS" "$COLOUR"
  expect_eq "unprivileged: another user's file keeps its owner" "root:root 666" "$(owner "$d/CHAT.ANS")"
  expect_eq "unprivileged: another user's file is the same file" "$before_colour" "$(inode "$d/CHAT.ANS")"
  expect_eq "unprivileged: nothing left beside" 0 "$(leftovers "$d")"

  # A directory in which the run may not create a file, with writable bulletins.
  d=$(bbs old)
  chown nobody:nogroup "$d/CHAT.BBS" "$d/CHAT.ANS" "$d/nodes/NODE.DAT"
  before_plain=$(inode "$d/CHAT.BBS")
  run "$d" "${as_nobody[@]}"
  expect_report "unwritable directory" "$d" ""
  expect_file "unwritable directory: written in place" "$d/CHAT.BBS" "$PLAIN"
  expect_eq "unwritable directory: the same file" "$before_plain" "$(inode "$d/CHAT.BBS")"
  d=$(bbs old)
  chown nobody:nogroup "$d/CHAT.BBS" "$d/nodes/NODE.DAT" && rm "$d/CHAT.ANS"
  run "$d" "${as_nobody[@]}"
  expect_report "unwritable directory, colour bulletin missing" "$d" "Path/File access error"
  expect_file "unwritable directory, colour bulletin missing: the plain one is written" "$d/CHAT.BBS" "$PLAIN"
else
  echo "SKIP: owner, group and access checks need root and setpriv to drop privileges"
fi

# A symbolic link stays a link: its target is replaced, in the target's directory.
d=$(bbs old)
mkdir "$d/texts" "$d/other"
mv "$d/CHAT.BBS" "$d/texts/real.bbs" && ln -s texts/real.bbs "$d/CHAT.BBS"
mv "$d/CHAT.ANS" "$d/other/real.ans" && ln -s "$d/other/real.ans" "$d/other/hop" && ln -s other/hop "$d/CHAT.ANS"
before_plain=$(inode "$d/texts/real.bbs")
run "$d"
expect_eq "link: still a link" "texts/real.bbs" "$(readlink "$d/CHAT.BBS")"
expect_file "link: the target holds the new text" "$d/texts/real.bbs" "$PLAIN"
[ "$(inode "$d/texts/real.bbs")" != "$before_plain" ] && pass || fail "link: the target is a new file"
expect_eq "link chain: both links kept" "other/hop $d/other/real.ans" "$(readlink "$d/CHAT.ANS") $(readlink "$d/other/hop")"
expect_file "link chain: the last target holds the new text" "$d/other/real.ans" "$COLOUR"
expect_eq "link: nothing left beside" 0 "$(leftovers "$d" "$d/texts" "$d/other")"
d=$(bbs old)
mkdir "$d/texts" && rm "$d/CHAT.BBS" && ln -s texts/NEW.BBS "$d/CHAT.BBS"
run "$d"
expect_eq "dangling link: kept" "texts/NEW.BBS" "$(readlink "$d/CHAT.BBS")"
expect_file "dangling link: its target is created" "$d/texts/NEW.BBS" "$PLAIN"

# A file with another name is written in place: both names show the new text.
d=$(bbs old)
ln "$d/CHAT.BBS" "$d/SECOND.TXT"
run "$d"
expect_file "hard link: the bulletin" "$d/CHAT.BBS" "$PLAIN"
expect_file "hard link: the other name" "$d/SECOND.TXT" "$PLAIN"
expect_eq "hard link: one file" "$(inode "$d/CHAT.BBS")" "$(inode "$d/SECOND.TXT")"

# Extended attributes are not copied: the file is written in place and keeps them.
d=$(bbs old)
xattr() { python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.chtbcn", b"kept")' "$1" 2> /dev/null; }
if xattr "$d/CHAT.BBS"; then
  before_plain=$(inode "$d/CHAT.BBS")
  run "$d"
  expect_file "extended attributes: new text" "$d/CHAT.BBS" "$PLAIN"
  expect_eq "extended attributes: the same file" "$before_plain" "$(inode "$d/CHAT.BBS")"
  expect_eq "extended attributes: kept" "b'kept'" \
    "$(python3 -c 'import os, sys; print(os.getxattr(sys.argv[1], "user.chtbcn"))' "$d/CHAT.BBS")"
else
  echo "SKIP: no user attributes on this file system"
fi

# Character devices exactly as before.
d=$(bbs old)
rm "$d/CHAT.BBS" && ln -s /dev/full "$d/CHAT.BBS"
run "$d"
expect_report "/dev/full" "$d" "Device I/O error"
expect_eq "/dev/full: the link stays" "/dev/full" "$(readlink "$d/CHAT.BBS")"
d=$(bbs old)
rm "$d/CHAT.ANS" && ln -s /dev/null "$d/CHAT.ANS"
run "$d"
expect_report "/dev/null" "$d" ""
expect_eq "/dev/null: the link stays" "/dev/null" "$(readlink "$d/CHAT.ANS")"
expect_eq "devices: nothing left beside" 0 "$(leftovers "$d")"

# A full disk, a disk that fills during the colour bulletin, and a disk without
# room for a new file, each on a small private tmpfs.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2> /dev/null; then
  d=$(bbs old)
  # Bulletins of two pages each: the plain one fits, the colour one does not.
  mkdir "$d/long" && cp -r "$d/nodes" "$d/CHAT.BBS" "$d/CHAT.ANS" "$d/long/"
  printf 'CHTBCN\r\nSysop\r\nC:NODES\\\r\nC:CHAT\r\n%s\r\nEnd\r\n' "$(head -c 6000 /dev/zero | tr '\0' h)" > "$d/long/CHTBCN.CFG"
  cp -r "$d/long" "$d/long.ref" && run "$d/long.ref"
  unshare -m bash -c '
    d=$1 bin=$2
    mkdir "$d/full" "$d/part" "$d/inodes"
    mount -t tmpfs -o size=64k none "$d/full" && mount -t tmpfs -o size=64k none "$d/part" &&
      mount -t tmpfs -o size=1m,nr_inodes=64 none "$d/inodes" || exit 9
    cp -r "$d/nodes" "$d/CHTBCN.CFG" "$d/CHAT.BBS" "$d/CHAT.ANS" "$d/full/"
    cp -r "$d/nodes" "$d/CHTBCN.CFG" "$d/CHAT.BBS" "$d/CHAT.ANS" "$d/inodes/"
    cp -r "$d/long/." "$d/part/"
    dd if=/dev/zero of="$d/full/filler" bs=4k 2> /dev/null
    i=0; while head -c 4096 /dev/zero > "$d/part/filler$i" 2> /dev/null; do i=$((i + 1)); done
    rm "$d/part/filler$i" "$d/part/filler0" "$d/part/filler1"  # two pages left
    i=0; while touch "$d/inodes/f$i" 2> /dev/null; do i=$((i + 1)); done
    for m in full part inodes; do
      ls -i "$d/$m/CHAT.BBS" | cut -d" " -f1 > "$d/$m.inode.before"
      (cd "$d/$m" && "$bin" > "$d/$m.out" < /dev/null)
      cp "$d/$m/CHAT.BBS" "$d/$m.plain"; cp "$d/$m/CHAT.ANS" "$d/$m.colour"
      ls -i "$d/$m/CHAT.BBS" | cut -d" " -f1 > "$d/$m.inode.after"
      find "$d/$m" -name "*.chtbcn-*" | wc -l > "$d/$m.left"
    done
    umount "$d/full" "$d/part" "$d/inodes"' _ "$d" "$BIN"
  expect_eq "tmpfs mounted" 0 "$?"
  cp "$d/full.out" "$d/out" && expect_report "full disk" "$d" "Disk full"
  expect_file "full disk: old plain text" "$d/full.plain" 'old plain'
  expect_file "full disk: old colour text" "$d/full.colour" 'old colour'
  expect_eq "full disk: nothing left beside" 0 "$(cat "$d/full.left")"
  cp "$d/part.out" "$d/out" && expect_report "disk full in the colour bulletin" "$d" "Disk full"
  cmp -s "$d/part.plain" "$d/long.ref/CHAT.BBS" && pass || fail "disk full in the colour bulletin: the plain one is new"
  expect_file "disk full in the colour bulletin: old colour text" "$d/part.colour" 'old colour'
  expect_eq "disk full in the colour bulletin: nothing left beside" 0 "$(cat "$d/part.left")"
  cp "$d/inodes.out" "$d/out" && expect_report "no room for a new file" "$d" ""
  expect_file "no room for a new file: written in place" "$d/inodes.plain" "$PLAIN"
  expect_eq "no room for a new file: the same file" "$(cat "$d/inodes.inode.before")" "$(cat "$d/inodes.inode.after")"
else
  echo "SKIP: the full-disk checks need root and unshare -m"
fi

# The kill sweep, the reader and twenty copies, with a helper that runs the program.
helper=$(scratch)/replace_stress
if cc -O2 -o "$helper" "$(dirname "$0")/replace_stress.c"; then
  # References: the bulletins of whole runs, with the sysop away (0) and available (1).
  refs=$(scratch)
  d=$(bbs old)
  # Long bulletins (32 writes each): most of a run's time goes to writing them.
  printf 'CHTBCN\r\nSysop\r\nC:NODES\\\r\nC:CHAT\r\n%s\r\nEnd\r\n' "$(head -c 16000 /dev/zero | tr '\0' h)" > "$d/CHTBCN.CFG"
  for a in 0 1; do
    { head -c 115 /dev/zero; printf "\\00$a"; head -c 140 /dev/zero; } > "$d/nodes/NODE.DAT"
    run "$d"
    cp "$d/CHAT.BBS" "$refs/plain.$a" && cp "$d/CHAT.ANS" "$refs/colour.$a"
  done
  out=$("$helper" kill "$BIN" "$d" "$refs" 200)
  expect_eq "kill sweep: every bulletin whole" 0 "$?"
  echo "$out"
  landed=$(sed -n 's/.* \([0-9]*\) kills landed.*/\1/p' <<< "$out")
  left=$(sed -n 's/.* \([0-9]*\) files left.*/\1/p' <<< "$out")
  [ "${landed:-0}" -ge 100 ] && pass || fail "kill sweep: only ${landed:-0} kills landed in a run"
  # A nameless replacement has a name only between its link and its rename.
  [ $((${left:-999} * 20)) -le "${landed:-0}" ] && pass || fail "kill sweep: $left files left by $landed kills"

  out=$("$helper" read "$BIN" "$d" "$refs" 300)
  expect_eq "reader: never an empty or partial bulletin" 0 "$?"
  echo "$out"

  # Where the run cannot name a nameless file (no /proc), a named one from the
  # start: kills may leave it beside the bulletin, under its recognisable name.
  if [ "$(id -u)" -eq 0 ] && unshare -m true 2> /dev/null; then
    out=$(unshare -m bash -c 'mount -t tmpfs none /proc && exec "$@"' _ "$helper" kill "$BIN" "$d" "$refs" 200)
    expect_eq "kill sweep, named replacements: every bulletin whole, every file left recognisable" 0 "$?"
    echo "$out"
    before_plain=$(inode "$d/CHAT.BBS")
    unshare -m bash -c 'mount -t tmpfs none /proc && cd "$1" && "$2" > out < /dev/null' _ "$d" "$BIN"
    expect_report "named replacement" "$d" ""
    [ "$(inode "$d/CHAT.BBS")" != "$before_plain" ] && pass || fail "named replacement: a new file"
    expect_eq "named replacement: nothing left beside" 0 "$(leftovers "$d")"
  fi
else
  fail "the stress helper does not build"
fi

# Twenty copies at once, each with a header of its own length (over one
# block), writing the same bulletins: each round leaves one copy's whole bulletins.
top=$(scratch)
mkdir "$top/shared"
for i in $(seq -w 1 20); do
  mkdir -p "$top/c$i/nodes"
  header="Copy $i $(head -c $((400 + 10#$i * 61)) /dev/zero | tr '\0' x)"
  printf 'CHTBCN\r\nSysop\r\nC:NODES\\\r\n..\\SHARED\\CHAT\r\n%s\r\nEnd\r\n' "$header" > "$top/c$i/CHTBCN.CFG"
  { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$top/c$i/nodes/NODE.DAT"
  (cd "$top/c$i" && "$BIN" > /dev/null < /dev/null)
  cp "$top/shared/CHAT.BBS" "$top/c$i/plain.ref" && cp "$top/shared/CHAT.ANS" "$top/c$i/colour.ref"
done
torn=0
for round in $(seq 1 10); do
  for i in $(seq -w 1 20); do (cd "$top/c$i" && exec "$BIN" > /dev/null < /dev/null) & done
  wait
  for kind in plain:CHAT.BBS colour:CHAT.ANS; do
    ok=0
    for i in $(seq -w 1 20); do cmp -s "$top/c$i/${kind%%:*}.ref" "$top/shared/${kind#*:}" && ok=1 && break; done
    [ "$ok" -eq 1 ] || torn=$((torn + 1))
  done
done
echo "20 copies at once: 10 rounds, $torn bulletins not whole"
expect_eq "20 copies at once: always whole" 0 "$torn"
expect_eq "20 copies at once: nothing left beside" 0 "$(leftovers "$top/shared")"

finish
