#!/usr/bin/env bash
# A BBS folder shared by one group (chmod 2775), as co-sysops and door programs
# share them: a sysop and a second member of the group, by numeric ids through
# setpriv (no accounts are made). Whatever the member puts in the shared
# folder, the sysop's runs remove, write and read nothing that is not theirs;
# runs at once never write a bulletin in place; a run with one descriptor to
# spare replaces its bulletins whole; and --check says what the run does.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv > /dev/null; then
  skip "the ids of a sysop and a member need root and setpriv"
  finish
  exit $?
fi
SYSOP=61001 MEMBER=61002 GROUP=61500
as_sysop=(setpriv --reuid=$SYSOP --regid=$GROUP --clear-groups)
as_member=(setpriv --reuid=$MEMBER --regid=$GROUP --clear-groups)

# shared_bbs: a BBS folder of the sysop's that the group shares: 2775, its files 0664.
shared_bbs() {
  local d
  d=$(bbs old)
  chown -R $SYSOP:$GROUP "$d"
  chmod 2775 "$d" "$d/nodes"
  chmod 0664 "$d"/*.* "$d/nodes/NODE.DAT"
  printf '%s' "$d"
}
# private: a folder that only the sysop may enter.
private() {
  local p
  p=$(scratch)
  chown $SYSOP:$GROUP "$p" && chmod 0700 "$p"
  printf '%s' "$p"
}
# member DIR COMMAND...: COMMAND as the member, in DIR.
member() { (cd "$1" && "${as_member[@]}" "${@:2}"); }
sysop() { (cd "$1" && "${as_sysop[@]}" "${@:2}"); }
# snapshot_of PATH...: each entry below the paths, with owner, mode and bytes.
snapshot_of() { find "$@" -printf '%p %u %m %s\n' | sort; find "$@" -type f -exec md5sum {} + | sort; }
# said DIR [PREFIX...]: the report that --check says a run gives (its first line).
said() {
  local dir=$1
  shift
  (cd "$dir" && "$@" "$BIN" --check < /dev/null 2> /dev/null) | sed -n '/It would report:/{n;s/^  //;s/ in module.*//;p;q}'
}
# reported DIR: the report of the run whose output is DIR/out, without its location.
reported() { sed -n 's/ in module.*//p' "$1/out" | tr -d '\r'; }

# 1. Names of the run's temporary files that the member gives to the sysop's
# own files and folders, or to links: nothing there is removed, and the run
# replaces the bulletins all the same.
adopted_cases=(
  "a folder of numbered messages (0755) renamed to the folder of taken names"
  "the program's own names in a folder of mode 0750 renamed to it"
  "a link there to a private folder of the program's own names"
  "files renamed to the fixed names"
  "files and a folder of the program's names (0750) renamed to the names of earlier versions"
)
own_names CHAT.ANS
ans_file=$own_file ans_folder=$own_folder
own_names CHAT.BBS
for what in "${adopted_cases[@]}"; do
  d=$(shared_bbs) p=$(private)
  case "$what" in
    "a folder of numbered messages"*)
      sysop "$d" mkdir -m 0755 msgs && for i in 1 2 3 4; do sysop "$d" sh -c "echo message $i > msgs/$i"; done
      member "$d" mv msgs "$own_folder"
      kept=("$d/$own_folder") ;;
    "the program's own names"*)
      sysop "$d" mkdir -m 0750 mine && for i in 1 2 3; do sysop "$d" touch "mine/$i.chtbcn"; done
      member "$d" mv mine "$ans_folder"
      kept=("$d/$ans_folder") ;;
    "a link there"*)
      for i in $(seq 1 40); do sysop "$p" touch "$i.chtbcn"; done
      member "$d" ln -s "$p" "$own_folder"
      kept=("$p") ;;
    "files renamed"*)
      sysop "$d" sh -c 'echo notes > notes.txt && echo menu > menu.txt'
      member "$d" mv notes.txt "$own_file"
      member "$d" mv menu.txt "$ans_file"
      kept=("$d/$own_file" "$d/$ans_file") ;;
    "files and a folder of the program's names (0750) renamed to the names of earlier versions")
      sysop "$d" sh -c 'echo notes > notes.txt && mkdir -m 0750 mine && touch mine/1.chtbcn mine/2.chtbcn'
      member "$d" mv notes.txt CHAT.BBS.chtbcn
      member "$d" mv mine CHAT.ANS.chtbcn.d
      kept=("$d/CHAT.BBS.chtbcn" "$d/CHAT.ANS.chtbcn.d") ;;
  esac
  before=$(snapshot_of "${kept[@]}")
  expect_eq "$what: --check" "" "$(said "$d" "${as_sysop[@]}")"
  run "$d" "${as_sysop[@]}"
  expect_report "$what" "$d" ""
  expect_file "$what: the plain bulletin" "$d/CHAT.BBS" "$PLAIN"
  expect_file "$what: the colour bulletin" "$d/CHAT.ANS" "$COLOUR"
  expect_eq "$what: the sysop's files untouched" "$before" "$(snapshot_of "${kept[@]}")"
done

# 2. A racer of the member's swaps a folder of taken names that passes every
# check (the sysop's, 0700, holding only a name of the program's own form: a
# file of the member's, which the run leaves alone, so the folder never empties)
# with a link to a private folder that would pass them as well (40 files of
# the sysop's under the program's names, that no run holds): runs (3,000 at
# most, for 30 seconds at most) never remove one of them.
helper=$(scratch)/swap_names
if cc -O2 -o "$helper" "$(dirname "$0")/swap_names.c"; then
  d=$(shared_bbs) p=$(private)
  for i in $(seq 1 40); do sysop "$p" touch "$i.chtbcn"; done
  sysop "$d" mkdir -m 0700 "$own_folder" && touch "$d/$own_folder/1.chtbcn" &&
    chown $MEMBER:$GROUP "$d/$own_folder/1.chtbcn"
  member "$d" ln -s "$p" swap
  stop=$(scratch)/stop
  member "$d" "$helper" "$own_folder" swap "$stop" > "$d/../swaps" &
  racer=$!
  runs=0 failed=0 lost=0 ends=$((SECONDS + 30))
  while [ "$runs" -lt 3000 ] && [ "$SECONDS" -lt "$ends" ]; do
    (cd "$d" && "${as_sysop[@]}" "$BIN" --exit-code < /dev/null > /dev/null 2>&1) || failed=$((failed + 1))
    runs=$((runs + 1))
    left=$(find "$p" -name '*.chtbcn' | wc -l)
    [ "$left" -eq 40 ] || { lost=$((40 - left)) && break; }
  done
  touch "$stop"
  wait "$racer"
  expect_eq "racer: it swapped the names throughout" 0 "$?"
  echo "racer: $runs runs, $(cat "$d/../swaps"), $failed failed, $lost private files lost"
  [ "$runs" -ge 20 ] || [ "$lost" -gt 0 ] && pass || fail "racer: only $runs runs"
  expect_eq "racer: every private file of the sysop's stays" 0 "$lost"
  expect_eq "racer: every run succeeds" 0 "$failed"
else
  fail "the racer does not build"
fi

# 3. Links. In the shared folder, the member's links are not followed: not to
# a file of the sysop's that the member cannot read, nor at a folder on the
# way, nor where nothing is yet; the run fails as "Path/File access error",
# names the link and its owner, and --check says so. The sysop's own links
# work as before. A run as root follows only root's links there.
secret_config() { printf 'CHTBCN\r\nSecret name\r\nC:NODES\\\r\nC:CHAT\r\nSecret header\r\nSecret footer\r\n'; }
link_cases=(
  # who made the link | who runs | the link | its target | the report
  "member|sysop|CHAT.BBS|secret|Path/File access error"
  "member|sysop|CHAT.BBS|missing|Path/File access error"
  "member|sysop|CHTBCN.CFG|config|Path/File access error"
  "member|sysop|nodes/NODE.DAT|record|Path/File access error"
  "member|sysop|nodes|folder|Path/File access error"
  "member|root|CHAT.BBS|secret|Path/File access error"
  "sysop|sysop|nodes/NODE.DAT|node.dat|"
  "sysop|sysop|CHAT.BBS|menu|"
  "sysop|root|nodes/NODE.DAT|node.dat|Path/File access error"
  "root|root|nodes/NODE.DAT|node.dat|"
)
for row in "${link_cases[@]}"; do
  IFS='|' read -r maker runner link target want <<< "$row"
  what="a link of the $maker's at $link to $target, run as $runner"
  d=$(shared_bbs) p=$(private)
  printf 'secret' > "$p/secret" && secret_config > "$p/config" && mkdir "$p/nodes" && mkdir "$p/menu"
  cp "$d/nodes/NODE.DAT" "$p/record" && cp "$d/nodes/NODE.DAT" "$p/nodes/NODE.DAT"
  cp "$d/CHAT.BBS" "$p/menu/CHAT.BBS"
  chown -R $SYSOP:$GROUP "$p" && chmod 0600 "$p/secret" "$p/config" "$p/record"
  case "$target" in
    node.dat) to=node.dat && mv "$d/nodes/NODE.DAT" "$d/nodes/node.dat" ;;
    menu) to=$p/menu/CHAT.BBS && chmod 0755 "$p" ;;  # a menu folder the sysop lets others read
    folder) to=$p/nodes ;;
    *) to=$p/$target ;;
  esac
  rm -rf "${d:?}/$link"
  case "$maker" in
    member) member "$d" ln -s "$to" "$link" ;;
    sysop) sysop "$d" ln -s "$to" "$link" ;;
    root) (cd "$d" && ln -s "$to" "$link") ;;
  esac
  prefix=()
  [ "$runner" = sysop ] && prefix=("${as_sysop[@]}")
  before=$(snapshot_of "$p")
  check=$(said "$d" "${prefix[@]}")
  (cd "$d" && "${prefix[@]}" "$BIN" < /dev/null > "$d/out" 2> "$d/err")
  expect_eq "$what: the report" "$want" "$(reported "$d")"
  expect_eq "$what: --check says the same" "$want" "$check"
  if [ -n "$want" ]; then
    owner=$(stat -c %u "$d/$link")
    grep -q "host path $d/$link): a symbolic link of user $owner in a folder others may write" "$d/err" && pass ||
      fail "$what: the diagnostic line names the link and its owner: [$(cat "$d/err")]"
    expect_eq "$what: nothing of the sysop's changed" "$before" "$(snapshot_of "$p")"
    grep -q -a Secret "$d/CHAT.BBS" "$d/CHAT.ANS" 2> /dev/null && fail "$what: a secret line published" || pass
  elif [ "$target" = menu ]; then
    expect_file "$what: the file it leads to replaced" "$p/menu/CHAT.BBS" "$PLAIN"
    [ -L "$d/CHAT.BBS" ] && pass || fail "$what: the link stays a link"
  else
    expect_file "$what: the plain bulletin" "$d/CHAT.BBS" "$PLAIN"
  fi
done

# 4. Runs at once in the shared folder (one run per node from the same timer):
# eight rounds of 400, with a reader of the bulletins. No read is ever empty or
# partial, and no run writes a bulletin in place (inotify sees no write to
# either name): a folder of taken names that other runs remove at the same
# moment is tried again. (As the sysop: the member's runs write the sysop's
# bulletins in place, as for any file whose owner a run may not give a new file.)
stress=$(scratch)/replace_stress
if command -v inotifywait > /dev/null && cc -O2 -o "$stress" "$(dirname "$0")/replace_stress.c"; then
  d=$(shared_bbs) refs=$(scratch)
  printf 'CHTBCN\r\nSysop\r\nC:NODES\\\r\nC:CHAT\r\n%s\r\nEnd\r\n' "$(head -c 8000 /dev/zero | tr '\0' h)" > "$d/CHTBCN.CFG"
  for a in 0 1; do
    { head -c 115 /dev/zero; printf "\\00$a"; head -c 140 /dev/zero; } > "$d/nodes/NODE.DAT"
    run "$d" "${as_sysop[@]}"
    cp "$d/CHAT.BBS" "$refs/plain.$a" && cp "$d/CHAT.ANS" "$refs/colour.$a"
  done
  chown -R $SYSOP:$GROUP "$d" && chmod 0755 "$refs"
  events=$(scratch)
  inotifywait -m -e modify --format '%e %f' "$d" > "$events/log" 2> "$events/err" &
  watcher=$!
  wait_until "the watch on $d" grep -q 'Watches established' "$events/err"
  "${as_sysop[@]}" "$stress" crowd "$BIN" "$d" "$refs" 8 400
  expect_eq "runs at once with a reader: every read whole, every run done, nothing left" 0 "$?"
  kill "$watcher" && wait "$watcher" 2> /dev/null
  expect_eq "runs at once: no bulletin written in place" "" "$(grep -E ' (CHAT\.BBS|CHAT\.ANS)$' "$events/log" | sort | uniq -c)"
else
  skip "the runs at once need inotifywait and a C compiler"
fi

# 5. One descriptor free below the limit (3 of 0 to 3, the standard ones open
# and no other): both bulletins replaced whole, as --check says.
# only_standard COMMAND...: COMMAND with no descriptor but 0, 1 and 2 handed
# down (a test runner may hand down others): those above 2 that an exec keeps
# (their flags without O_CLOEXEC, 02000000) are closed.
only_standard() {
  local fd flags
  for fd in /proc/$BASHPID/fd/*; do
    fd=${fd##*/}
    flags=$(sed -n 's/^flags:[[:space:]]*//p' "/proc/$BASHPID/fdinfo/$fd" 2> /dev/null)
    [ "$fd" -gt 2 ] && [ -n "$flags" ] && [ $((0$flags & 02000000)) -eq 0 ] && eval "exec $fd>&-"
  done
  "$@"
}
if ldd "$BIN" 2> /dev/null | grep -q -e libasan -e libubsan; then
  skip "one free descriptor needs a program built without the sanitizers (they open files of their own)"
else
  d=$(shared_bbs)
  plain=$(stat -c %i "$d/CHAT.BBS") colour=$(stat -c %i "$d/CHAT.ANS")
  ways=$( (cd "$d" && only_standard "${as_sysop[@]}" prlimit --nofile=4 "$BIN" --check < /dev/null) |
    sed -n 's/^  a run writes it: //p' | cut -c1-14 | xargs)
  expect_eq "one free descriptor: --check" "replaced whole replaced whole" "$ways"
  run "$d" only_standard "${as_sysop[@]}" prlimit --nofile=4
  expect_report "one free descriptor" "$d" ""
  [ "$(stat -c %i "$d/CHAT.BBS")" != "$plain" ] && [ "$(stat -c %i "$d/CHAT.ANS")" != "$colour" ] && pass ||
    fail "one free descriptor: the bulletins are not new files"
  expect_file "one free descriptor: the plain bulletin" "$d/CHAT.BBS" "$PLAIN"
fi

# 6. A full disk (a private tmpfs, filled): --check says "Disk full" where the
# run does, for a bulletin replaced and for one created.
if unshare -m true 2> /dev/null; then
  for present in yes no; do
    d=$(shared_bbs)
    [ "$present" = no ] && rm "$d/CHAT.BBS" "$d/CHAT.ANS"
    unshare -m bash -c '
      d=$1 && shift && cp -a "$d" "$d.copy" && mount -t tmpfs -o size=256k tmpfs "$d" && cp -a "$d.copy/." "$d" &&
        chown '$SYSOP:$GROUP' "$d" && chmod 2775 "$d" && { cat /dev/zero > "$d/filler"; } 2> /dev/null
      cd "$d" && "$@" "$0" --check < /dev/null | sed -n "/It would report:/{n;s/^  //;s/ in module.*//;p;q}" > "$d.check"
      "$@" "$0" < /dev/null > "$d.out" 2> /dev/null
      ls -A "$d" > "$d.entries"' "$BIN" "$d" "${as_sysop[@]}"
    expect_eq "a full disk, bulletins present: $present: --check" "Disk full" "$(cat "$d.check")"
    expect_eq "a full disk, bulletins present: $present: the run" "Disk full" "$(sed -n 's/ in module.*//p' "$d.out" | tr -d '\r')"
  done
else
  skip "the full disk needs unshare -m"
fi

finish
