# Shared helpers of the end-to-end tests: scratch directories and checks that
# count failures. Each test script takes the built program as its first argument.
set -u
BIN=$(realpath "$1")
failures=0
checks=0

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

finish() {
  printf '%s: %d checks, %d failed\n' "$(basename "$0")" "$checks" "$failures"
  [ "$failures" -eq 0 ]
}
