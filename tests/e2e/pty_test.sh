#!/usr/bin/env bash
# The built program on a bare pseudo-terminal (tests/e2e/pty_run.py), as a job
# of a shell: in the foreground and in the background, with keys typed early and
# cursor reports answered late or never.
source "$(dirname "$0")/lib.sh"

source "$(dirname "$0")/pty.sh"

# A terminal that never answers the cursor report.
d=$(bbs)
on_pty "$d" --answer-after -1
ended "silent terminal"
shows "silent terminal: the cursor report was asked for" '\x1b[6n'
shows "silent terminal: taken to stand on the bottom row, rows 1-24 scroll" '\x1b[1;24r\x1b[24;1H\x1bD\x1b[r'
shows "silent terminal: the banner on row 24" '\x1b[24;1HChatBeacon v1.0'
shows "silent terminal: cursor shown at the end" '\x1b[?25h'
expect_eq "silent terminal: the bulletins written (no node file: away)" 55 "$(stat -c %s "$d/CHAT.BBS")"

# Attribute 7 is the terminal's default rendition, set before the first cell.
before_cells=$(output)
before_cells=${before_cells%%ChatBeacon v1.0*}
[[ "$before_cells" == *'\x1b[0m'* ]] && pass || fail "default rendition before the cells: $before_cells"

# Standard output to a file: the screen route is not used, so the terminal is
# not asked anything and shows nothing.
d=$(bbs)
on_pty "$d" --stdout "$d/out"
ended "standard output to a file"
expect_eq "standard output to a file: nothing on the terminal" "b''" "$(output)"

# Without cursor addressing: plain bytes on the terminal, standard output the
# terminal or a file; the screen device's text goes to the terminal too.
for term in UNSET "" dumb; do
  d=$(bbs)
  on_pty "$d" --term "$term"
  ended "TERM [$term]"
  expect_eq "TERM [$term]: plain bytes, no controls" "b'$TERMINAL_BANNER'" "$(output)"
  d=$(bbs "$SCREEN_CONFIG")
  on_pty "$d" --term "$term" --stdout "$d/out"
  ended "TERM [$term], SCRN:, standard output to a file"
  expect_file "TERM [$term], SCRN:: the file holds the banner only" "$d/out" \
    'ChatBeacon v1.0\r\nWritten by the ChatBeacon developers\r\n'
  expect_eq "TERM [$term], SCRN:: both bulletins on the terminal as plain bytes" \
    "b'Chat status\r\r\nSysop is: NOT AVAILABLE for chat\r\r\n \r\r\nEnd\r\r\n\x1b[37mChat status\r\r\nSysop is: \x1b[36mNOT AVAILABLE for chat\r\r\n \r\r\n\x1b[37mEnd\r\r\n'" \
    "$(output)"
done

# In the background (another process group has the terminal), with TOSTOP set
# and unset: no terminal change, no cursor report, no screen route, no prompt;
# standard output gets the redirected route's bytes; the run is never stopped.
for tostop in "" --tostop; do
  what="background${tostop:+, TOSTOP}"
  d=$(bbs)
  on_pty "$d" --background $tostop
  ended "$what"
  expect_eq "$what: the banner as plain bytes" "b'$TERMINAL_BANNER'" "$(output)"
  expect_eq "$what: the bulletins written" 55 "$(stat -c %s "$d/CHAT.BBS")"

  d=$(bbs)
  on_pty "$d" --background $tostop --stdout "$d/out" --stdin /dev/null
  ended "$what, output to a file"
  expect_eq "$what, output to a file: nothing on the terminal" "b''" "$(output)"
  expect_eq "$what, output to a file: the bulletins written" 70 "$(stat -c %s "$d/CHAT.ANS")"

  d=$(bbs "$SCREEN_CONFIG")
  on_pty "$d" --background $tostop
  ended "$what, SCRN:"
  shows "$what, SCRN:: the bulletins as the redirected route writes them" \
    'Written by the ChatBeacon developers\r\r\nChat status\r\r\nSysop is: NOT AVAILABLE for chat\r\r\n \r\r\nEnd\r\r\n\x1b[37mChat status'
  shows_no "$what, SCRN:: no cursor report" '\x1b[6n'

  d=$(bbs 'CHTBCN\r\nSysop\r\nnodes\r\nCON\r\nChat status\r\nEnd\r\n')
  on_pty "$d" --background $tostop --stdout "$d/out"
  ended "$what, CON"
  expect_eq "$what, CON: nothing on the terminal" "b''" "$(output)"
  expect_file "$what, CON: the bulletins to standard output" "$d/out" \
    'ChatBeacon v1.0\r\nWritten by the ChatBeacon developers\r\nChat status\r\nSysop is: NOT AVAILABLE for chat\r\n \r\nEnd\r\n\033[37mChat status\r\nSysop is: \033[36mNOT AVAILABLE for chat\r\n \r\n\033[37mEnd\r\n'

  d=$(bbs -)
  on_pty "$d" --background $tostop
  ended "$what, failing"
  shows "$what, failing: the report" 'File not found in module CHTBCN'
  shows_no "$what, failing: no prompt" 'Hit any key'
done

# A closed standard input is not the console: the report, no prompt, no wait.
d=$(bbs -)
on_pty "$d" --stdin closed
ended "standard input closed"
shows_no "standard input closed: no prompt" 'Hit any key'

# Keys typed ahead reach the next program: with input waiting the cursor
# report is not asked for, and the run takes the bottom row.
d=$(bbs)
on_pty "$d" --type-ahead 'ls\x1b[D'
ended "typed ahead"
expect_eq "typed ahead: the keys are left" "b'ls\x1b[D'" "$(field remaining)"
shows_no "typed ahead: no cursor report asked" '\x1b[6n'
shows "typed ahead: the banner on row 24" '\x1b[24;1HChatBeacon v1.0'

# Cursor reports: in time they place the banner; after the run has given up on
# one (the banner shows), it is read at the end, with echo off, and dropped.
for when in "in time" late; do
  d=$(bbs)
  how=(--answer-after 0)
  [ "$when" = late ] && how=(--answer-late)
  on_pty "$d" "${how[@]}" --answer '\x1b[5;1R' --settle 0.3
  ended "reply $when"
  expect_eq "reply $when: nothing left for the shell" "b''" "$(field remaining)"
  shows_no "reply $when: not echoed" '[5;1R'
done
shows_no "late reply: taken as not answered" '\x1b[5;1HChatBeacon'
d=$(bbs)
on_pty "$d" --answer '\x1b[5;1R'
shows "reply in time: the banner on row 5" '\x1b[5;1HChatBeacon v1.0'

finish
