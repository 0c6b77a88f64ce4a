#!/usr/bin/env bash
# The key wait after a failure on a pseudo-terminal: one key press is one key,
# whatever bytes it sends.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pty.sh"

# One key press is one key: the key wait takes the whole of it.
for key in 'x' '\x1b' '\x1b[A' '\x1bOP' '\x1b[15~' '\x1b[1;5C' '\x1bx' '\xc3\xa9' '\xe2\x82\xac'; do
  d=$(bbs -)
  on_pty "$d" --key "$key"
  ended "key [$key]"
  expect_eq "key [$key]: nothing of it left" "b''" "$(field remaining)"
done

finish
