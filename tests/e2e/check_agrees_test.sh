#!/usr/bin/env bash
# --check and the run it foretells, on trees that fail in every way a sysop meets:
# for each, the check's exit status, report and diagnostic line equal the run's,
# and a watch on the tree sees no write, close after write, create, delete or
# move while the check runs. Root runs it in a mount namespace of its own, for
# the trees that need a mount (a tmpfs without inodes, a bind mount).
if [ "$(id -u)" -eq 0 ] && [ -z "${CHTBCN_OWN_MOUNTS:-}" ] && unshare -m true 2> /dev/null; then
  CHTBCN_OWN_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

command -v inotifywait > /dev/null || { fail "inotifywait is not installed (scripts/deps.sh installs it)"; finish; exit; }
root=0
[ "$(id -u)" -eq 0 ] && [ -n "${CHTBCN_OWN_MOUNTS:-}" ] && command -v setpriv > /dev/null && root=1
nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

o=$(scratch)
marks=$(scratch)
sentinel=0
# watch DIR: records what happens in the tree below DIR until unwatch.
watch() {
  : > "$o/events"
  : > "$o/watch.err"
  inotifywait -m -r -e close_write,modify,create,delete,moved_from,moved_to,delete_self,move_self \
    --format '%e %w%f' "$1" "$marks" > "$o/events" 2> "$o/watch.err" &
  watcher=$!
  wait_until "the watch on $1" grep -q 'Watches established' "$o/watch.err"
}
# unwatch: the events in the tree up to now. One watch queues every event in
# order, so a file made beside the tree marks the end of what came before.
unwatch() {
  sentinel=$((sentinel + 1))
  local mark="$marks/end-$sentinel"
  : > "$mark"
  wait_until "the end of the watch's queue" grep -qF "$mark" "$o/events"
  kill "$watcher"
  wait "$watcher" 2> /dev/null
  grep -vF "$marks/" "$o/events"
}

# piped OUT ERR COMMAND...: COMMAND with its standard output and error through
# pipes into OUT and ERR (a file-size limit is the command's, not its output's);
# gives its status.
piped() {
  local out=$1 err=$2
  shift 2
  { { "$@"; echo $? > "$o/status"; } 2>&1 1>&3 3>&- | cat > "$err"; } 3>&1 | cat > "$out"
  return "$(cat "$o/status")"
}

# agree WHAT DIR [PREFIX...]: --check, then the run, in DIR under PREFIX.
agree() {
  local what=$1 dir=$2
  shift 2
  watch "$dir"
  (cd "$dir" && piped "$o/check" "$o/check.err" "$@" "$BIN" --check < /dev/null)
  local check_status=$? events
  events=$(unwatch)
  expect_eq "$what: no write, create, delete or move during --check" "" "$events"
  expect_eq "$what: --check's standard error" "" "$(cat "$o/check.err")"
  (cd "$dir" && piped "$o/run" "$o/run.err" "$@" "$BIN" --exit-code < /dev/null)
  local run_status=$?
  expect_eq "$what: --check's status is the run's" "$run_status" "$check_status"
  # The run's first report, and the check's words for it.
  local run_report check_report run_line check_line
  run_report=$(tr -d '\r' < "$o/run" | sed -n '3,$p' | grep -v '^$' | head -1)
  check_report=$(grep -A1 -x 'A run would fail: .*It would report:' "$o/check" | sed -n '2s/^  //p' | sed 's/<CR><LF>.*//')
  expect_eq "$what: the report" "$run_report" "$check_report"
  run_line=$(head -1 "$o/run.err")
  check_line=$(sed -n 's/^  and on standard error: //p' "$o/check")
  expect_eq "$what: the diagnostic line" "$run_line" "$check_line"
  [ -n "${expected:-}" ] && expect_eq "$what: the run's report" "$expected" "${run_report% in module *}"
  expected=""
}

# Each case: a fresh tree with old bulletins, changed as the case says.
expected=""
d=$(bbs old); agree "good tree" "$d"
d=$(bbs old); rm "$d/CHTBCN.CFG"; expected="File not found"; agree "no CHTBCN.CFG" "$d"
d=$(bbs old); printf 'CHTBCN\r\nSysop\r\nnodes/\r\nCHAT\r\nChat status\r\n' > "$d/CHTBCN.CFG"
expected="Input past end of file"; agree "five lines" "$d"
d=$(bbs old); printf 'CHTBCN\nSysop\nnodes\nCHAT\nChat status\nEnd\n' > "$d/CHTBCN.CFG"
expected="Input past end of file"; agree "LF lines" "$d"
d=$(bbs old); rm -r "$d/nodes"; expected="Path not found"; agree "a missing node directory" "$d"
d=$(bbs old); rm "$d/nodes/NODE.DAT"; agree "NODE.DAT missing" "$d"
d=$(bbs old); rm "$d/nodes/NODE.DAT"; mkdir "$d/nodes/NODE.DAT"; expected="Path/File access error"
agree "NODE.DAT a directory" "$d"
d=$(bbs old); rm "$d/nodes/NODE.DAT"; mkfifo "$d/nodes/NODE.DAT"; expected="Path/File access error"
agree "NODE.DAT a FIFO" "$d"
d=$(bbs old); rm "$d/nodes/NODE.DAT"; ln -s /nonexistent/x "$d/nodes/NODE.DAT"; expected="File not found"
agree "NODE.DAT a dangling link" "$d"
d=$(bbs old); rm "$d/nodes/NODE.DAT"; ln -s /dev/null "$d/nodes/NODE.DAT"; agree "NODE.DAT the null device" "$d"
d=$(bbs old); rm "$d/CHAT.BBS"; ln -s /nonexistent/x "$d/CHAT.BBS"; expected="File not found"
agree "a bulletin a dangling link" "$d"
d=$(bbs old); rm "$d/CHAT.BBS"; mkdir "$d/CHAT.BBS"; expected="Path/File access error"
agree "a bulletin a directory" "$d"
d=$(bbs old); rm "$d/CHAT.BBS"; ln -s /dev/full "$d/CHAT.BBS"; expected="Device I/O error"
agree "a bulletin that leads to /dev/full" "$d"
d=$(bbs old); expected="Disk full"; agree "a file-size limit of 0" "$d" prlimit --fsize=0
d=$(bbs old); mkdir "$d/drive"; printf "CHTBCN\r\nSysop\r\nC:NODES\\\\\r\nD:CHAT\r\nChat status\r\nEnd\r\n" > "$d/CHTBCN.CFG"
expected="Disk not ready"
agree "a mapped drive not ready" "$d" env CHTBCN_DRIVE_C=/ CHTBCN_DRIVE_D="$d/drive/gone"

if [ "$root" -eq 1 ]; then
  d=$(bbs old); mkdir -m 0555 "$d/locked"; rm "$d/CHAT.BBS"; ln -s "$d/locked/x" "$d/CHAT.BBS"
  expected="Path/File access error"; agree "a bulletin that links into an unwritable folder" "$d" "${nobody[@]}"
  d=$(bbs old); chmod 0444 "$d/CHAT.BBS"; chmod 0777 "$d"; expected="Path/File access error"
  agree "a read-only bulletin" "$d" "${nobody[@]}"
  d=$(bbs old); chmod 0666 "$d/CHAT.BBS" "$d/CHAT.ANS"; chmod 0755 "$d"; agree "an unwritable folder" "$d" "${nobody[@]}"

  # A tmpfs whose inodes are used up, with the bulletins missing and present.
  for present in no yes; do
    t=$(scratch); mount -t tmpfs -o nr_inodes=16,size=1m tmpfs "$t"
    mkdir "$t/nodes"; printf "$BBS_CONFIG" > "$t/CHTBCN.CFG"
    { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$t/nodes/NODE.DAT"
    [ "$present" = yes ] && printf old > "$t/CHAT.BBS" && printf old > "$t/CHAT.ANS"
    i=0; while : 2> /dev/null > "$t/filler$i"; do i=$((i + 1)); done 2> /dev/null
    [ "$present" = no ] && expected="Too many files"
    agree "a tmpfs without free inodes, bulletins present: $present" "$t"
    umount "$t"
  done

  d=$(bbs old); printf 'elsewhere' > "$d/other"; mount --bind "$d/other" "$d/CHAT.BBS"
  agree "a bind-mounted bulletin" "$d"
  umount "$d/CHAT.BBS"
  d=$(bbs old)
  if chattr +a "$d/CHAT.BBS" 2> /dev/null; then
    expected="Path/File access error"; agree "an append-only bulletin" "$d"
    chattr -a "$d/CHAT.BBS"
  else
    skip "the file system of $d has no append-only flag"
  fi
  d=$(bbs old)
  if chattr +a "$d" 2> /dev/null; then
    agree "a bulletin in an append-only folder" "$d"
    chattr -a "$d"
  else
    skip "the file system of $d has no append-only flag"
  fi
  d=$(bbs old)
  if setfacl -d -m u:nobody:rw "$d" 2> /dev/null; then
    agree "a bulletin in a folder with a default ACL" "$d"
  else
    skip "the file system of $d has no access-control lists"
  fi
else
  skip "the trees of another user, a tmpfs and a bind mount need root, setpriv and unshare -m"
fi

finish
