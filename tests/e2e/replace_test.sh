#!/usr/bin/env bash
# Bulletins replaced whole, on real files: a new file takes the old one's place
# with its owner, group and mode; the files that must be written in place are;
# and a kill, a reader or twenty copies at once never see a partial bulletin.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

inode() { stat -c %i "$1"; }
owner() { stat -c '%U:%G %a' "$1"; }
# What runs left beside the bulletins: under the names of their own
# ("6F3A09C2.~CN", the folder "6F3A09C2.~CD" and what it holds) and under those
# of earlier versions ("CHAT.BBS.chtbcn", "CHAT.BBS.chtbcn.d").
leftovers() {
  find "$@" -maxdepth 2 \( -name '*.~CN' -o -path '*.~CD*' -o -name '*.chtbcn' -o -name '*.chtbcn-*' \
    -o -path '*.chtbcn.d*' \) | wc -l
}
own_names CHAT.BBS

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
  skip "owner, group and access checks need root and setpriv to drop privileges"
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
  skip "no user attributes on this file system"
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
  skip "the full-disk checks need root and unshare -m"
fi

# The kill sweep, the reader and twenty copies, with a helper that runs the program.
helper=$(scratch)/replace_stress
if cc -O2 -o "$helper" "$(dirname "$0")/replace_stress.c"; then
  # References: the bulletins of whole runs, with the sysop away (0) and available (1).
  refs=$(scratch)
  d=$(bbs old)
  # Long bulletins: most of a run's time goes to writing them.
  printf 'CHTBCN\r\nSysop\r\nC:NODES\\\r\nC:CHAT\r\n%s\r\nEnd\r\n' "$(head -c 16000 /dev/zero | tr '\0' h)" > "$d/CHTBCN.CFG"
  for a in 0 1; do
    { head -c 115 /dev/zero; printf "\\00$a"; head -c 140 /dev/zero; } > "$d/nodes/NODE.DAT"
    run "$d"
    cp "$d/CHAT.BBS" "$refs/plain.$a" && cp "$d/CHAT.ANS" "$refs/colour.$a"
  done
  # Kills at random moments: every bulletin whole after each, and the run that
  # follows them leaves nothing of the killed runs behind, however many it finds.
  "$helper" kill "$BIN" "$d" "$refs" 200
  expect_eq "kill sweep: every bulletin whole, nothing left after a whole run" 0 "$?"
  "$helper" read "$BIN" "$d" "$refs" 300
  expect_eq "reader: never an empty or partial bulletin" 0 "$?"
  # Twenty copies at once, some killed, one stopped while the others run: what
  # the stopped one holds stays its own, and it ends without a failure.
  "$helper" storm "$BIN" "$d" "$refs" 10
  expect_eq "twenty copies with kills and a stopped run: every bulletin whole, nothing left" 0 "$?"

  acl=$(scratch) && cp -r "$d/." "$acl/"
  if command -v setfacl > /dev/null && setfacl -d -m u:nobody:rw "$acl" 2> /dev/null; then
    # A folder with a default access list: the bulletins get the folder's list,
    # which a new file gets as well, so every run replaces them.
    "$helper" read "$BIN" "$acl" "$refs" 300
    expect_eq "reader, a folder with a default access list: never an empty or partial bulletin" 0 "$?"
  else
    skip "no default access lists here (setfacl)"
  fi

  # Where the run cannot name a nameless file (no /proc), a named one from the start.
  if [ "$(id -u)" -eq 0 ] && unshare -m true 2> /dev/null; then
    hidden_proc=(unshare -m bash -c 'mount -t tmpfs none /proc && exec "$@"' _)
    "${hidden_proc[@]}" "$helper" kill "$BIN" "$d" "$refs" 200
    expect_eq "kill sweep, named replacements: every bulletin whole, nothing left after a whole run" 0 "$?"
    "${hidden_proc[@]}" "$helper" storm "$BIN" "$d" "$refs" 10
    expect_eq "twenty copies, named replacements: every bulletin whole, nothing left" 0 "$?"
  else
    skip "the checks without /proc need root and unshare -m"
  fi
else
  fail "the stress helper does not build"
fi

# agree WHAT DIR WAY FILE [PREFIX...]: --check says that the plain bulletin is
# written WAY ("replaced whole", "written in place (..."), and a run (with the
# PREFIX command in front) does just that: FILE, the host file that holds the
# bulletin, is a new file or the same one, with the new text, and nothing is
# left beside it (other than what others put there before).
agree() {
  local what=$1 dir=$2 way=$3 file=$4 said before others
  shift 4
  others=$(leftovers "$dir" "$(dirname "$file")")  # names that others took in advance
  said=$( (cd "$dir" && "$@" "$BIN" --check < /dev/null) | sed -n 's/^  a run writes it: //p' | head -1)
  [[ "$said" == "$way"* ]] && pass || fail "$what: --check says [$said], not [$way]"
  before=$(inode "$file" 2> /dev/null)
  run "$dir" "$@"
  expect_report "$what" "$dir" ""
  expect_file "$what: the new text" "$file" "$PLAIN"
  if [[ "$way" == replaced* ]]; then
    [ "$(inode "$file")" != "$before" ] && pass || fail "$what: not a new file"
  elif [ -n "$before" ]; then
    expect_eq "$what: the same file" "$before" "$(inode "$file")"
  fi
  expect_eq "$what: nothing left beside" "$others" "$(leftovers "$dir" "$(dirname "$file")")"
}

# Each case as root and as an unprivileged user, who owns the BBS folder.
as_users=(root)
[ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null && as_users+=(nobody)
[ "$(id -u)" -eq 0 ] || skip "the cases of another user need root"
# The taken names without /proc: a program built with the sanitizers cannot end
# a --check there, as the sanitizer's own unwinding needs /proc.
procs=(with without)
ldd "$BIN" 2> /dev/null | grep -q -e libasan -e libubsan && procs=(with) &&
  skip "the taken names without /proc need a program built without the sanitizers"
for user in "${as_users[@]}"; do
  prefix=() other=nobody
  if [ "$user" = nobody ]; then
    prefix=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    other=root
  fi
  own() { [ "$user" = root ] || chown -R nobody:nogroup "$@"; }

  # A symbolic link to a file whose name is 250 characters long: the temporary
  # names are cut to fit.
  d=$(bbs old) && own "$d"
  long=$(head -c 250 /dev/zero | tr '\0' n)
  mv "$d/CHAT.BBS" "$d/$long" && ln -s "$long" "$d/CHAT.BBS"
  agree "$user, a link to a 250-character name" "$d" "replaced whole" "$d/$long" "${prefix[@]}"

  # A folder with a default access list: the first run gives the bulletin the
  # folder's list, as any new file there gets it; later runs replace it too.
  d=$(bbs old) && own "$d"
  if ! command -v setfacl > /dev/null || ! setfacl -d -m u:nobody:rw "$d" 2> /dev/null; then
    skip "$user: no default access lists here (setfacl)"
  else
    agree "$user, default access list, no list yet" "$d" "replaced whole" "$d/CHAT.BBS" "${prefix[@]}"
    getfacl -cp "$d/CHAT.BBS" 2> /dev/null | grep -q '^user:nobody:rw-' && pass ||
      fail "$user, default access list: the bulletin has the folder's list"
    agree "$user, default access list, the folder's list" "$d" "replaced whole" "$d/CHAT.BBS" "${prefix[@]}"
    setfacl -m u:daemon:r "$d/CHAT.BBS"
    agree "$user, an access list of its own" "$d" "written in place (an access-control list" "$d/CHAT.BBS" "${prefix[@]}"
    getfacl -cp "$d/CHAT.BBS" 2> /dev/null | grep -q '^user:daemon:r--' && pass ||
      fail "$user, an access list of its own: kept"
  fi

  # Names taken in advance by another user: the fixed temporary name, and 16 or
  # 100 of the names that runs take while it is held. Where the folder of taken
  # names is another user's too, the run writes in place; where it is the run's
  # own, which of its names a run wants depends on its process id, and --check
  # says so. With /proc and without it.
  if [ "$(id -u)" -eq 0 ]; then
    for count in 16 100; do
      for proc in "${procs[@]}"; do
        in_ns=()
        [ "$proc" = without ] && in_ns=(unshare -m bash -c 'mount -t tmpfs none /proc && exec "$@"' _)
        d=$(bbs old) && own "$d"
        touch "$d/$own_file" && mkdir "$d/$own_folder"
        for i in $(seq 1 "$count"); do touch "$d/$own_folder/$i"; done
        chown -R "$other" "$d/$own_file" "$d/$own_folder"
        agree "$user, $count names taken, $proc /proc, another user's folder" "$d" \
          "written in place (its temporary names are taken" "$d/CHAT.BBS" "${in_ns[@]}" "${prefix[@]}"
        expect_eq "$user, $count names taken, $proc /proc: the other user's files stay" $((count + 2)) \
          "$(find "$d/$own_file" "$d/$own_folder" | wc -l)"
        rm -r "$d/$own_folder" && mkdir -m 0700 "$d/$own_folder"
        for i in $(seq 1 "$count"); do touch "$d/$own_folder/$i.chtbcn"; done
        chown -R "$other" "$d/$own_folder"/*
        [ "$user" = root ] || chown nobody:nogroup "$d/$own_folder"
        agree "$user, $count names taken, $proc /proc, the run's own folder" "$d" \
          "replaced whole, or written in place if the temporary names of the run's process id are taken" \
          "$d/CHAT.BBS" "${in_ns[@]}" "${prefix[@]}"
      done
    done
  fi

  # A bulletin that is a bind-mounted file (a container's volume): written in
  # place, the file mounted there gets the text and the one beneath keeps its own.
  # And a read-only folder whose bulletins are bind-mounted writable.
  if [ "$(id -u)" -eq 0 ] && unshare -m true 2> /dev/null; then
    d=$(bbs old) s=$(scratch)
    printf 'mounted' > "$s/plain" && printf 'mounted' > "$s/colour"
    own "$d" "$s"
    bind=(unshare -m sh -c 'mount --bind "$1" "$2" && mount --bind "$3" "$4" && shift 4 && exec "$@"' _
      "$s/plain" "$d/CHAT.BBS" "$s/colour" "$d/CHAT.ANS")
    agree "$user, a bind-mounted bulletin" "$d" "written in place (a mount point" "$s/plain" "${bind[@]}" "${prefix[@]}"
    expect_file "$user, a bind-mounted bulletin: the file beneath" "$d/CHAT.BBS" 'old plain'
    read_only=(unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' _ "$d")
    agree "$user, a read-only folder, its bulletins bind-mounted" "$d" "written in place (a mount point" "$s/plain" \
      "${read_only[@]}" "${bind[@]}" "${prefix[@]}"
  fi

  # An append-only folder (chattr +a): it takes new names but gives none up, so
  # the bulletins are written in place; a missing one is created there.
  d=$(bbs old) && own "$d"
  if chattr +a "$d" 2> /dev/null; then
    agree "$user, an append-only folder" "$d" "written in place (its folder is append-only" "$d/CHAT.BBS" "${prefix[@]}"
    chattr -a "$d" && rm "$d/CHAT.BBS" "$d/CHAT.ANS" && chattr +a "$d"
    agree "$user, an append-only folder, no bulletin yet" "$d" "written in place (its folder is append-only" \
      "$d/CHAT.BBS" "${prefix[@]}"
    chattr -a "$d"
  else
    skip "append-only folders need chattr on a file system that has them ($(stat -f -c %T "$d"))"
  fi
done

# A name held by a live run, stopped and in another process namespace: the
# lock decides, not the process id. The run takes a name of its own and leaves
# the held one alone; once its holder has ended, the next run removes it.
if [ "$(id -u)" -eq 0 ] && command -v flock > /dev/null && unshare -pf true 2> /dev/null; then
  d=$(bbs old)
  printf 'held' > "$d/$own_file"
  held=$(inode "$d/$own_file")
  # Killing the holder ends its namespace: the flock in it, and the stopped shell.
  unshare -pf --kill-child=SIGKILL flock "$d/$own_file" sh -c 'touch "$1.locked"; kill -STOP $$' _ \
    "$d/$own_file" 2> /dev/null &
  holder=$!
  wait_for "$d/$own_file.locked"
  rm "$d/$own_file.locked"
  run "$d"
  expect_report "a held name" "$d" ""
  expect_file "a held name: the bulletin replaced" "$d/CHAT.BBS" "$PLAIN"
  expect_eq "a held name: the holder's file untouched" "$held held" \
    "$(inode "$d/$own_file") $(cat "$d/$own_file")"
  expect_eq "a held name: nothing else beside" 1 "$(leftovers "$d")"
  kill -KILL "$holder" && wait "$holder" 2> /dev/null
  # The flock in the namespace is killed after unshare itself: its lock is gone
  # once another can take it.
  wait_until "the holder's lock to go" flock -n "$d/CHAT.BBS.chtbcn" true
  run "$d"
  expect_eq "a held name, its holder gone: removed by the next run" 0 "$(leftovers "$d")"
else
  skip "the held-name check needs root, flock and unshare -p"
fi

# What a killed run of an earlier version left under its names, "CHAT.BBS.chtbcn"
# and a file in "CHAT.BBS.chtbcn.d": removed by the same rules, after the commit.
d=$(bbs old)
printf 'dead' > "$d/CHAT.BBS.chtbcn"
mkdir -m 0700 "$d/CHAT.BBS.chtbcn.d" && printf 'dead' > "$d/CHAT.BBS.chtbcn.d/4242.chtbcn"
run "$d"
expect_report "an earlier version's leftovers" "$d" ""
expect_eq "an earlier version's leftovers: removed" 0 "$(leftovers "$d")"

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
