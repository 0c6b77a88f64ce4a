#!/usr/bin/env bash
# --help, --version and --check whose standard output takes nothing (a full
# device, or one closed at the start) exit 1 with one line on standard error,
# as other tools do.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

d=$(bbs old)
before=$(snapshot "$d")
for option in --help --version --check; do
  (cd "$d" && "$BIN" "$option" > /dev/full 2> "$d/../err" < /dev/null)
  expect_eq "$option to /dev/full: status" 1 "$?"
  expect_eq "$option to /dev/full: one line on standard error" \
    "chtbcn: writing standard output: No space left on device" "$(cat "$d/../err")"
  (cd "$d" && "$BIN" "$option" >&- 2> "$d/../err" < /dev/null)
  expect_eq "$option with standard output closed: status" 1 "$?"
  expect_eq "$option with standard output closed: one line on standard error" \
    "chtbcn: writing standard output: Bad file descriptor" "$(cat "$d/../err")"
  # A closed pipe: ended by SIGPIPE as other tools are, or told as a full device.
  (cd "$d" && "$BIN" "$option" 2> "$d/../err" < /dev/null | true)
  status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] || [ "$status" -eq 1 ] || [ "$status" -eq 141 ] && pass || fail "$option to a closed pipe: status $status"
  (cd "$d" && "$BIN" "$option" > "$d/../out" 2> "$d/../err" < /dev/null)
  expect_eq "$option to a file: status" 0 "$?"
  expect_eq "$option to a file: nothing on standard error" "" "$(cat "$d/../err")"
done
expect_eq "the tree as it was" "$before" "$(snapshot "$d")"
finish
