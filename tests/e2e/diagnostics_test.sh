#!/usr/bin/env bash
# The diagnostic line on standard error, the exit status on request, and the
# options that do no job: on real files, with standard error a pipe, and on a
# pseudo-terminal.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

# Here the configuration names the node folder and the bulletins without a drive.
BBS_CONFIG='CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\nChat status\r\nEnd\r\n'

# diagnose DIR [PREFIX...] -- [ARGS...]: the program in DIR, standard output to
# DIR/out, standard error through a pipe into DIR/err; sets $status.
diagnose() {
  local dir=$1 prefix=()
  shift
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  (cd "$dir" && exec "${prefix[@]}" "$BIN" "$@" > "$dir/out" < /dev/null) 2>&1 | cat > "$dir/err"
  status=${PIPESTATUS[0]}
}

# Each kind of failure: its one line, standard output unchanged, the exit status.
d=$(bbs old)
rm "$d/CHTBCN.CFG"
diagnose "$d" -- --exit-code
expect_eq "missing configuration: line" \
  "chtbcn: opening the configuration for input $(dos "$d")\\CHTBCN.CFG (host path $d/CHTBCN.CFG): No such file or directory: File not found" \
  "$(cat "$d/err")"
expect_report "missing configuration" "$d" "File not found"
expect_eq "missing configuration: exit status with --exit-code" 1 "$status"

d=$(bbs old)
printf '1\r\n2\r\n3\r\n4\r\n5\r\n' > "$d/CHTBCN.CFG"
diagnose "$d" --
expect_eq "five lines: line" \
  "chtbcn: reading entry 6 (footer line) of the configuration $(dos "$d")\\CHTBCN.CFG (host path $d/CHTBCN.CFG): Input past end of file" \
  "$(cat "$d/err")"
expect_report "five lines" "$d" "Input past end of file"
expect_eq "five lines: exit status without --exit-code" 0 "$status"

d=$(bbs old)
printf 'CHTBCN\r\nSysop\r\nnodes/gone/deeper\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
diagnose "$d" -- --exit-code
expect_eq "node directory missing: line" \
  "chtbcn: opening the node data file for random access $(dos "$d")\\NODES/GONE/DEEPER/NODE.DAT (lookup stopped in host folder $d/nodes): No such file or directory: Path not found" \
  "$(cat "$d/err")"
expect_report "node directory missing" "$d" "Path not found"
expect_eq "node directory missing: exit status" 1 "$status"

d=$(bbs old)
rm "$d/CHAT.ANS" && ln -s /dev/full "$d/CHAT.ANS"
diagnose "$d" -- --exit-code
expect_eq "colour bulletin on /dev/full: line" \
  "chtbcn: writing the header line to the colour bulletin $(dos "$d")\\CHAT.ANS (host path $d/CHAT.ANS): No space left on device: Device I/O error" \
  "$(cat "$d/err")"
expect_report "colour bulletin on /dev/full" "$d" "Device I/O error"

if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null && command -v unshare > /dev/null; then
  d=$(bbs old)
  diagnose "$d" setpriv --reuid=nobody --regid=nogroup --clear-groups -- --exit-code
  expect_eq "unprivileged: bulletin not writable: line" \
    "chtbcn: opening the plain bulletin for output $(dos "$d")\\CHAT.BBS (host path $d/CHAT.BBS): Permission denied: Path/File access error" \
    "$(cat "$d/err")"
  expect_report "unprivileged: bulletin not writable" "$d" "Path/File access error"
  expect_eq "unprivileged: exit status" 1 "$status"

  # A full disk: the bulletins on a small file system of a private mount.
  d=$(bbs old)
  mkdir "$d/full"
  printf 'CHTBCN\r\nSysop\r\nnodes\r\nfull/CHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
  (cd "$d" && unshare -m sh -c 'mount -t tmpfs -o size=8k tmpfs full && head -c 8192 /dev/zero > full/FILLER 2>/dev/null;
     exec "$0" --exit-code > out < /dev/null' "$BIN") 2>&1 | cat > "$d/err"
  status=${PIPESTATUS[0]}
  expect_eq "full disk: line" \
    "chtbcn: writing out and closing the plain bulletin $(dos "$d")\\FULL/CHAT.BBS (host path $d/full/CHAT.BBS): No space left on device: Disk full" \
    "$(cat "$d/err")"
  expect_report "full disk" "$d" "Disk full"
  expect_eq "full disk: exit status" 1 "$status"
else
  skip "the refused bulletin and the full disk need root, setpriv and unshare"
fi

# A drive whose folder is not ready: named in the same one line.
d=$(bbs old)
printf 'CHTBCN\r\nSysop\r\nE:\\NODES\\\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
diagnose "$d" env CHTBCN_DRIVE_C="$d" CHTBCN_DRIVE_E="$d/gone" -- --exit-code
expect_eq "drive not ready: line" \
  "chtbcn: opening the node data file for random access E:\\NODES\\/NODE.DAT: drive E: (CHTBCN_DRIVE_E) is not ready: $d/gone: No such file or directory: Disk not ready" \
  "$(cat "$d/err")"
expect_report "drive not ready" "$d" "Disk not ready"
expect_eq "drive not ready: exit status" 1 "$status"

# A start-up failure: the text alone on standard output, its line with the detail.
# A program built with the sanitizers cannot start under so small a data limit.
sanitized=false
ldd "$BIN" 2> /dev/null | grep -q -e libasan -e libubsan && sanitized=true
if ! $sanitized; then
  d=$(bbs old)
  (cd "$d" && ulimit -d 400 && exec "$BIN" --exit-code > out < /dev/null) 2>&1 | cat > "$d/err"
  status=${PIPESTATUS[0]}
  expect_eq "start-up failure: line" \
    "chtbcn: starting up: Out of memory: the host's data limit is below the run's 1048576 bytes" "$(cat "$d/err")"
  expect_file "start-up failure: standard output" "$d/out" '\r\nOut of memory\r\n'
  expect_eq "start-up failure: exit status" 1 "$status"
else
  skip "a start-up failure for want of memory needs a program built without the sanitizers"
fi

# A good run: nothing on standard error, status 0 either way.
for option in "" --exit-code; do
  d=$(bbs old)
  diagnose "$d" -- $option
  expect_eq "good run $option: standard error" "" "$(cat "$d/err")"
  expect_eq "good run $option: exit status" 0 "$status"
  expect_file "good run $option: standard output" "$d/out" "$BANNER"
done

# Options that do no job: nothing read or written, the tree as it was.
# traced OPTION...: the program in $d, its output in $o/out and $o/err (outside
# the tree), in $o/files its file requests that could reach the tree (a name in
# it, a relative name, the working directory); sets $status.
o=$(scratch)
traced() {
  (cd "$d" && strace -f -e trace=%file,getcwd -o "$o/trace" "$BIN" "$@" > "$o/out" 2> "$o/err" < /dev/null)
  status=$?
  grep -e "$d" -e 'getcwd' -e 'AT_FDCWD, "[^/]' -e '^[0-9]* [a-z0-9_]*("[^/]' "$o/trace" | grep -v 'execve(' > "$o/files"
}
if command -v strace > /dev/null; then
  for option in --help -h '/?'; do
    d=$(bbs old)
    before=$(snapshot "$d")
    traced "$option"
    expect_eq "$option: no file requests" "" "$(cat "$o/files")"
    expect_eq "$option: exit status" 0 "$status"
    expect_eq "$option: no banner, the usage" "Usage: chtbcn [--check] [--exit-code] [--log FILE]" "$(head -1 "$o/out")"
    expect_eq "$option: standard error" "" "$(cat "$o/err")"
    expect_eq "$option: the tree unchanged" "$before" "$(snapshot "$d")"
    cp "$o/out" "$o/usage"
  done
  d=$(bbs old)
  before=$(snapshot "$d")
  traced --version
  expect_eq "--version: no file requests" "" "$(cat "$o/files")"
  expect_file "--version: exactly one line" "$o/out" 'chtbcn 1.0\n'
  expect_eq "--version: exit status" 0 "$status"
  expect_eq "--version: the tree unchanged" "$before" "$(snapshot "$d")"
  # A misspelt option: refused before anything is read or written.
  for row in "--exitcodes --exit-code" "-chek --check" "--hlep --help" "--lgo --log"; do
    read -r option meant <<< "$row"
    d=$(bbs old)
    before=$(snapshot "$d")
    traced --exit-code "$option" CHTBCN.EXE
    expect_eq "$option: no file requests" "" "$(cat "$o/files")"
    expect_eq "$option: exit status 2" 2 "$status"
    expect_eq "$option: nothing on standard output" 0 "$(stat -c %s "$o/out")"
    expect_eq "$option: what is wrong" "chtbcn: unknown option $option (did you mean $meant?)" "$(head -1 "$o/err")"
    expect_eq "$option: then the usage" "$(cat "$o/usage")" "$(tail -n +2 "$o/err")"
    expect_eq "$option: the tree unchanged" "$before" "$(snapshot "$d")"
  done
else
  skip "the file requests of the options need strace"
fi

# An old event line's arguments change nothing: the same run as without them,
# words that begin with "-" or "/" and look like no option included.
d=$(bbs old)
diagnose "$d" -- CHTBCN.EXE 1 /N -1 /N1 -x --node=1
expect_eq "DOS-style arguments: exit status" 0 "$status"
expect_file "DOS-style arguments: standard output" "$d/out" "$BANNER"
expect_file "DOS-style arguments: the plain bulletin" "$d/CHAT.BBS" 'Chat status\r\nSysop is: AVAILABLE for chat\r\n \r\nEnd\r\n'
expect_eq "DOS-style arguments: standard error" "" "$(cat "$d/err")"

# On a pseudo-terminal that is the controlling terminal of the run.
# on_pty DIR HOW [PREFIX... --] ARGS...: HOW "none" puts standard output and
# error on the terminal, "stdout" sends standard output to DIR/out,
# "small-data-limit" gives the run less memory than it needs; PREFIX is a command
# that runs the program (the CHTBCN_ variables pass through). A key ends the wait
# after a failure. Sets $result to the driver's report (tests/e2e/pty_run.py).
on_pty() {
  local dir=$1 how=$2 options=(--key x --env PATH=/usr/bin:/bin:/usr/sbin:/sbin) word
  shift 2
  case $how in
    stdout) options+=(--stdout "$dir/out") ;;
    small-data-limit) options+=(--wrap=sh --wrap=-c --wrap='ulimit -d 400 && exec "$0" "$@"') ;;
  esac
  if [[ " $* " == *" -- "* ]]; then
    while [ "$1" != "--" ]; do options+=("--wrap=$1"); shift; done
    shift
  fi
  for word in "$@"; do options+=("--arg=$word"); done
  for word in $(compgen -e | grep '^CHTBCN_'); do options+=("--env=$word=${!word}"); done
  result=$(python3 "$PTY_RUN" "$BIN" "$dir" "${options[@]}")
}
screen() { sed -n 's/^output=//p' <<< "$result"; }

# Each kind of failure with both on the terminal: the report and the prompt on
# the screen, no line.
# kind_setup KIND DIR: makes DIR fail that way; sets prefix to the command that
# runs the program, and report to the report.
kind_setup() {
  local d=$2
  prefix=()
  case $1 in
    "missing configuration") rm "$d/CHTBCN.CFG"; report="File not found" ;;
    "five lines") printf '1\r\n2\r\n3\r\n4\r\n5\r\n' > "$d/CHTBCN.CFG"; report="Input past end of file" ;;
    "node directory missing") rm -r "$d/nodes"; report="Path not found" ;;
    "colour bulletin on /dev/full")
      rm "$d/CHAT.ANS" && ln -s /dev/full "$d/CHAT.ANS"; report="Device I/O error" ;;
    "drive not ready")
      printf 'C\r\nS\r\nE:\\N\r\nCHAT\r\nh\r\nf\r\n' > "$d/CHTBCN.CFG"
      prefix=(env "CHTBCN_DRIVE_C=$d" "CHTBCN_DRIVE_E=$d/gone"); report="Disk not ready" ;;
    "unprivileged: bulletin not writable")
      prefix=(setpriv --reuid=nobody --regid=nogroup --clear-groups); report="Path/File access error" ;;
    "full disk")
      mkdir "$d/full"
      printf 'C\r\nS\r\nnodes\r\nfull/CHAT\r\nh\r\nf\r\n' > "$d/CHTBCN.CFG"
      prefix=(unshare -m sh -c 'mount -t tmpfs -o size=8k tmpfs full && head -c 8192 /dev/zero > full/FILLER 2>/dev/null; exec "$0" "$@"')
      report="Disk full" ;;
  esac
}
kinds=("missing configuration" "five lines" "node directory missing" "colour bulletin on /dev/full" "drive not ready")
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null && command -v unshare > /dev/null; then
  kinds+=("unprivileged: bulletin not writable" "full disk")
fi
for what in "${kinds[@]}"; do
  d=$(bbs old)
  kind_setup "$what" "$d"
  if [ ${#prefix[@]} -gt 0 ]; then
    on_pty "$d" none "${prefix[@]}" -- --exit-code
  else
    on_pty "$d" none --exit-code
  fi
  expect_eq "terminal, $what: exit status" 1 "$(sed -n 's/^exit=//p' <<< "$result")"
  screen=$(screen)
  [[ "$screen" == *"$report in module CHTBCN"* ]] && pass || fail "terminal, $what: the report on the screen: $screen"
  [[ "$screen" == *"Hit any key to return to system"* ]] && pass || fail "terminal, $what: the prompt: $screen"
  [[ "$screen" != *"chtbcn:"* ]] && pass || fail "terminal, $what: no diagnostic line on the screen: $screen"
done

d=$(bbs old)
rm "$d/CHTBCN.CFG"
on_pty "$d" stdout
screen=$(screen)
[[ "$screen" == *"chtbcn: opening the configuration for input"*"File not found"* ]] && pass ||
  fail "terminal, standard output redirected: the line on the terminal: $screen"
expect_report "terminal, standard output redirected" "$d" "File not found"

if ! $sanitized; then
  d=$(bbs old)
  on_pty "$d" small-data-limit
  screen=$(screen)
  [[ "$screen" == *"chtbcn: starting up: Out of memory"* ]] && pass ||
    fail "terminal, start-up failure: the line on the terminal: $screen"
fi

finish
