#!/usr/bin/env bash
# The data limit (prlimit --data): a limit that passes the start-up check is
# enough for a run of the longest entries, and one that passes --check's own
# check is enough for the check; a limit one byte smaller stops each at start.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

# A program built with the sanitizers cannot start under such limits.
if ldd "$BIN" 2> /dev/null | grep -q -e libasan -e libubsan; then
  skip "data limits need a program built without the sanitizers"
  finish
  exit
fi
if ! command -v prlimit > /dev/null; then
  skip "prlimit is not installed"
  finish
  exit
fi

# The longest entries that still make both bulletins (the sysop available):
# header and footer with the white sequence in front, and the display name
# with " is: ", the cyan sequence and the status text behind it, each one byte
# short of a string's 32,767.
is_available=" is: AVAILABLE for chat"
d=$(bbs old)
python3 -c '
import sys
entries = [b"CHTBCN", b"d" * 32739, b"C:NODES\\", b"C:CHAT", b"h" * 32762, b"f" * 32762]
open(sys.argv[1], "wb").write(b"".join(e + b"\r\n" for e in entries))' "$d/CHTBCN.CFG"
plain_size=$((32762 + 2 + 32739 + ${#is_available} + 2 + 3 + 32762 + 2))
colour_size=$((plain_size + 15))

# limited BYTES ARGS...: the program in $d under a data limit of BYTES; its
# status in $status, its standard output in $d/out, its standard error in $d/err.
limited() {
  (cd "$d" && prlimit --data="$1" "$BIN" "${@:2}" > out 2> err < /dev/null)
  status=$?
}
# The number in a start-up line "... below the run's N bytes" (or the check's).
need_in() { grep -o "below the[^0-9]*[0-9]* bytes" "$d/err" | grep -o '[0-9]*'; }

# Far too little: the run says how much it needs.
limited 409600 --exit-code
expect_eq "a small limit: a start-up failure" 1 "$status"
run_need=$(need_in)
[ -n "$run_need" ] && pass || fail "a small limit: no need named in [$(cat "$d/err")]"

limited "$run_need" --exit-code
expect_eq "a limit of exactly the run's need: the run succeeds" 0 "$status"
expect_eq "a limit of exactly the run's need: nothing on standard error" "" "$(cat "$d/err")"
expect_eq "a limit of exactly the run's need: the plain bulletin" "$plain_size" "$(stat -c %s "$d/CHAT.BBS")"
expect_eq "a limit of exactly the run's need: the colour bulletin" "$colour_size" "$(stat -c %s "$d/CHAT.ANS")"

limited $((run_need - 1)) --exit-code
expect_eq "one byte less: a start-up failure" 1 "$status"
expect_eq "one byte less: the line" \
  "chtbcn: starting up: Out of memory: the host's data limit is below the run's $run_need bytes" "$(cat "$d/err")"

# --check needs more than the run: it keeps what the run would write and shows it.
limited "$run_need" --check
expect_eq "--check under the run's need: exit status" 1 "$status"
check_need=$(need_in)
expect_eq "--check under the run's need: the line" \
  "chtbcn: --check: the host's data limit is below the $check_need bytes a check needs; it cannot tell what a run would do" \
  "$(cat "$d/err")"
limited "$check_need" --check
expect_eq "--check at its own need: exit status" 0 "$status"
expect_eq "--check at its own need: nothing on standard error" "" "$(cat "$d/err")"
expect_eq "--check at its own need: a run would succeed" \
  "A run would succeed: exit status 0, unless the disk, or a quota, is full (this check cannot know that without writing)." \
  "$(tail -1 "$d/out")"
finish
