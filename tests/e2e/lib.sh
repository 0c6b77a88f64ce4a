# Shared helpers of the end-to-end tests: scratch directories, checks that count
# failures and skips, the match of a run's report, and waits that end with their
# event. Each test script takes the built program as its first argument.
set -u
BIN=$(realpath "$1")
# The program in a command line for a shell (its path may hold a space).
QBIN=$(printf '%q' "$BIN")
# The drivers of a run on a bare pseudo-terminal and of a wait for a blocked read.
PTY_RUN="$(dirname "${BASH_SOURCE[0]}")/pty_run.py"
KEY_WAIT="$(dirname "${BASH_SOURCE[0]}")/key_wait.py"
failures=0
checks=0
skipped=0
# The exit status that CTest reads as a skipped test (its SKIP_RETURN_CODE).
SKIP_STATUS=77

# Every scratch directory of a test run lies in one folder, made here in the
# test's own shell: scratch runs in a command substitution, whose variables die
# with it, so the folder is what the clean-up removes.
SCRATCH_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/chtbcn-e2e.XXXXXX")
chmod 0755 "$SCRATCH_ROOT"

scratch() {
  local dir
  dir=$(mktemp -d "$SCRATCH_ROOT/XXXXXX")
  chmod 0755 "$dir"
  printf '%s' "$dir"
}

cleanup() { rm -rf "$SCRATCH_ROOT"; }

# The build folder of the program, for the scripts that need its other files.
BIN_DIR=$(dirname "$BIN")
# A program that another user cannot read where it was built (a clone inside a
# private folder) is run from a copy in the scratch folder, so that the runs as
# nobody reach it too.
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null &&
  ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -r "$BIN" 2> /dev/null; then
  cp -p "$BIN" "$SCRATCH_ROOT/$(basename "$BIN")"
  BIN=$SCRATCH_ROOT/$(basename "$BIN")
  QBIN=$(printf '%q' "$BIN")
fi
trap cleanup EXIT
# Ended by a signal (a test's time limit), the script still cleans up.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

pass() { checks=$((checks + 1)); }
fail() {
  checks=$((checks + 1))
  failures=$((failures + 1))
  printf 'FAIL: %s\n' "$*" >&2
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" == "$3" ]; then pass; else fail "$1: expected [$(printf '%q' "$2")] got [$(printf '%q' "$3")]"; fi
}

# expect_file WHAT FILE BYTES: the file holds exactly BYTES (printf %b form).
expect_file() {
  local want
  want=$(mktemp "$SCRATCH_ROOT/want.XXXXXX")
  printf '%b' "$3" > "$want"
  if cmp -s "$want" "$2"; then pass; else fail "$1: $2 is [$(od -An -c "$2" 2>&1 | head -5)]"; fi
  rm -f "$want"
}

# expect_crlf WHAT FILE: FILE has lines, each ended by CR LF, the last one too.
expect_crlf() {
  local lines
  lines=$(wc -l < "$2")
  if [ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$2")" -eq "$lines" ] && [ "$(tail -c 2 "$2" | od -An -tx1 | tr -d ' ')" = 0d0a ]; then
    pass
  else
    fail "$1: not every line ends in CR LF: [$(od -An -c "$2" | head -4)]"
  fi
}

# The waits end with their event; the limit only keeps a broken run from
# holding the suite for ever, and running out of it is a failure.
WAIT_SECONDS=120

# poll_until SECONDS COMMAND...: until COMMAND succeeds, for SECONDS at most;
# the status of the last try.
poll_until() {
  local i
  for i in $(seq 1 $(($1 * 20))); do
    "${@:2}" && return 0
    sleep 0.05
  done
  return 1
}

# wait_until WHAT COMMAND...: until COMMAND succeeds; WHAT names it in the failure.
wait_until() {
  poll_until "$WAIT_SECONDS" "${@:2}" && return 0
  fail "waited ${WAIT_SECONDS} s for $1"
  return 1
}

# wait_for FILE: until FILE exists.
wait_for() { wait_until "$1" test -e "$1"; }

# skip WHY: checks that this machine cannot run; the test then ends as skipped.
skip() {
  skipped=$((skipped + 1))
  printf 'SKIP: %s\n' "$*"
}

# The banner as a run writes it to a standard output that is not the console.
BANNER='ChatBeacon v1.0\r\nWritten by the ChatBeacon developers\r\n'

# expect_report WHAT PLACE TEXT: the output of a run (PLACE: its directory, whose
# file out holds it, or the file itself) is the banner and then the one failure
# report TEXT with its location, CR LF, and nothing more; TEXT "" for a clean run:
# the banner alone.
expect_report() {
  local what=$1 file=$2 text=$3 out head
  [ -d "$file" ] && file=$file/out
  if [ -z "$text" ]; then
    expect_file "$what: a clean run" "$file" "$BANNER"
    return
  fi
  out=$(od -An -tx1 -v "$file" | tr -d ' \n')
  head=$(printf "${BANNER}\r\n%s in module CHTBCN   at address " "$text" | od -An -tx1 -v | tr -d ' \n')
  if [[ "$out" == "$head"* ]] && [ ${#out} -eq $((${#head} + 22)) ] && [ "${out: -4}" == 0d0a ] &&
    [[ "$(tail -c 11 "$file" | head -c 9)" =~ ^[0-9A-F]{4}:[0-9A-F]{4}$ ]]; then
    pass
  else
    fail "$what: the output is [$(od -An -c "$file" | head -6)], not the report \"$text\""
  fi
}

# Ends the script: status 1 when a check failed, else $SKIP_STATUS when checks
# were skipped, else 0.
finish() {
  printf '%s: %d checks, %d failed, %d skipped\n' "$(basename "$0")" "$checks" "$failures" "$skipped"
  [ "$failures" -eq 0 ] || return 1
  [ "$skipped" -eq 0 ] || return "$SKIP_STATUS"
}

# own_names NAME: the names that a run gives its own entries beside the bulletin
# whose host name is NAME (src/runtime/host/own_short_names.h): its new file in
# $own_file, the folder of taken names in $own_folder.
own_names() {
  local hash
  hash=$(python3 -c 'import os, sys
h = 2166136261
for b in os.fsencode(sys.argv[1]):
    h = ((h ^ b) * 16777619) & 0xFFFFFFFF
print("%08X" % h)' "$1")
  own_file=$hash.~CN
  own_folder=$hash.~CD
}
