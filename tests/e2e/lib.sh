# Shared helpers of the end-to-end tests: scratch directories and checks that
# count failures. Each test script takes the built program as its first argument.
set -u
BIN=$(realpath "$1")
failures=0
checks=0
scratch_dirs=()

scratch() {
  local dir
  dir=$(mktemp -d /tmp/chtbcn-e2e.XXXXXX)
  chmod 0755 "$dir"
  scratch_dirs+=("$dir")
  printf '%s' "$dir"
}

cleanup() { [ ${#scratch_dirs[@]} -eq 0 ] || rm -rf "${scratch_dirs[@]}"; }
trap cleanup EXIT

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
  want=$(mktemp)
  printf '%b' "$3" > "$want"
  if cmp -s "$want" "$2"; then pass; else fail "$1: $2 is [$(od -An -c "$2" 2>&1 | head -5)]"; fi
  rm -f "$want"
}

finish() {
  printf '%s: %d checks, %d failed\n' "$(basename "$0")" "$checks" "$failures"
  [ "$failures" -eq 0 ]
}
