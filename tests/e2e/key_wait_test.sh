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

# Keys typed before the wait are discarded: with them still queued the run
# waits (the key goes in only once it is blocked reading the terminal), and the
# key then typed is the one that ends it.
d=$(bbs -)
on_pty "$d" --type-ahead 'abc\x1b[A' --key x
ended "typed before the wait"
expect_eq "typed before the wait: discarded, and the key taken" "b''" "$(field remaining)"
shows "typed before the wait: the line end after the key" 'Hit any key to return to system\r\r\n'

finish
