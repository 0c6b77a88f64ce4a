#!/usr/bin/env bash
# The built program on a real terminal: the screen captured and compared.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux.sh"

CLEAR='printf "\033[H\033[2J"'
# The program, its process id first written to the file pid.
BIN_PID="sh -c 'echo \$\$ > pid; exec \"\$0\"' $QBIN"

# A directory where a run succeeds.
job() {
  local dir
  dir=$(scratch)
  mkdir "$dir/nodes"
  printf 'CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$dir/CHTBCN.CFG"
  printf '%s' "$dir"
}

# On a cleared screen: the banner on rows 1 and 2, the cursor on row 3.
d=$(job)
pane 80 25 "cd $d; stty -g > before; $CLEAR; $QBIN; stty -g > after; touch done; sleep 60"
wait_for "$d/done"
expect_eq "cleared: row 1" "ChatBeacon v1.0" "$(row 1)"
expect_eq "cleared: row 2" "Written by the ChatBeacon developers" "$(row 2)"
expect_eq "cleared: row 3" "" "$(row 3)"
expect_eq "cleared: cursor on row 3, column 1, shown" "3,1,1" "$(cursor)"
expect_eq "cleared: terminal settings restored" "$(cat "$d/before")" "$(cat "$d/after")"

# Started from the bottom row: rows 1 to 24 scroll, row 25 keeps what it had.
d=$(job)
pane 80 25 "cd $d; $CLEAR; for i in \$(seq 1 24); do echo line \$i; done; printf 'line 25\r'; $QBIN; touch done; sleep 60"
wait_for "$d/done"
expect_eq "bottom: row 1" "line 4" "$(row 1)"
expect_eq "bottom: row 21" "line 24" "$(row 21)"
expect_eq "bottom: row 22" "ChatBeacon v1.0" "$(row 22)"
expect_eq "bottom: row 23" "Written by the ChatBeacon developers" "$(row 23)"
expect_eq "bottom: row 24" "" "$(row 24)"
expect_eq "bottom: row 25 untouched" "line 25" "$(row 25)"
expect_eq "bottom: cursor on row 24" "24,1,1" "$(cursor)"

# Taller than 255 rows or wider than 254 columns: the banner where the cursor
# is, as on any terminal. (tall ROWS LINES: LINES numbered lines from row 1 on
# a pane of ROWS rows, then the run.)
tall() {
  d=$(job)
  pane 80 "$1" "cd $d; $CLEAR; for i in \$(seq 1 $2); do echo line \$i; done; $QBIN; touch done; sleep 60"
  wait_for "$d/done"
}
for lines in 4 279; do
  tall 300 "$lines"
  what="300 rows, the cursor on row $((lines + 1))"
  expect_eq "$what: the line above kept" "line $lines" "$(row "$lines")"
  expect_eq "$what: the banner on its row" "ChatBeacon v1.0" "$(row $((lines + 1)))"
  expect_eq "$what: the credit below it" "Written by the ChatBeacon developers" "$(row $((lines + 2)))"
  expect_eq "$what: the cursor below them" "$((lines + 3)),1,1" "$(cursor)"
done
# From the bottom row the whole terminal scrolls, its last row kept, as on 25.
d=$(job)
pane 80 300 "cd $d; $CLEAR; for i in \$(seq 1 299); do echo line \$i; done; printf 'line 300\r'; $QBIN; touch done; sleep 60"
wait_for "$d/done"
expect_eq "300 rows, from the bottom: row 1" "line 4" "$(row 1)"
expect_eq "300 rows, from the bottom: row 296" "line 299" "$(row 296)"
expect_eq "300 rows, from the bottom: row 297" "ChatBeacon v1.0" "$(row 297)"
expect_eq "300 rows, from the bottom: row 298" "Written by the ChatBeacon developers" "$(row 298)"
expect_eq "300 rows, from the bottom: row 300 untouched" "line 300" "$(row 300)"
expect_eq "300 rows, from the bottom: cursor on row 299" "299,1,1" "$(cursor)"
# A cursor right of column 254: the banner goes on from it.
d=$(job)
pane 300 30 "cd $d; $CLEAR; echo top; printf '%279s' x; $QBIN; touch done; sleep 60"
wait_for "$d/done"
expect_eq "300 columns, the cursor on column 280: the banner behind the text" "$(printf '%279s' x)ChatBeacon v1.0" "$(row 2)"
expect_eq "300 columns: the credit from column 1" "Written by the ChatBeacon developers" "$(row 3)"
expect_eq "300 columns: the cursor below" "4,1,1" "$(cursor)"

# A failure on the console: the report, the prompt, and a wait for one key.
d=$(job)
rm "$d/CHTBCN.CFG"
pane 80 25 "cd $d; stty -g > before; $CLEAR; $BIN_PID; stty -g > after; touch done; sleep 60"
wait_for_row 6 "Hit any key to return to system"
expect_eq "failure: row 3 empty" "" "$(row 3)"
report=$(row 4)
if [[ "$report" =~ ^File\ not\ found\ in\ module\ CHTBCN\ \ \ at\ address\ [0-9A-F]{4}:[0-9A-F]{4}$ ]]; then
  pass
else
  fail "failure: report row is [$report]"
fi
expect_eq "failure: row 5 empty" "" "$(row 5)"
waits_for_key "failure" "$d/pid"
keys x
wait_for "$d/done"
expect_eq "failure: the cursor below the prompt, shown" "7,1,1" "$(cursor)"
expect_eq "failure: terminal settings restored" "$(cat "$d/before")" "$(cat "$d/after")"

# Keys typed while the program holds the console are never echoed: the first
# ends the wait, the others stay unread and unseen. (Keys typed before the wait
# are discarded: key_wait_test.sh.)
d=$(job)
rm "$d/CHTBCN.CFG"
pane 80 25 "cd $d; $CLEAR; $BIN_PID; touch done; sleep 60"
wait_for_row 6 "Hit any key to return to system"
waits_for_key "typed keys" "$d/pid"
keys abc
wait_for "$d/done"
expect_eq "typed keys: not echoed on the prompt row" "Hit any key to return to system" "$(row 6)"
expect_eq "typed keys: not echoed below it" "" "$(row 7)"

# Ctrl-C ends the wait like any other key, and does not stop the shell behind it.
d=$(job)
rm "$d/CHTBCN.CFG"
pane 80 25 "cd $d; $CLEAR; $BIN_PID; touch done; sleep 60"
wait_for_row 6 "Hit any key to return to system"
waits_for_key "Ctrl-C" "$d/pid"
keys C-c
wait_for "$d/done"
expect_eq "Ctrl-C: the run ended and the shell went on" "yes" "$([ -e "$d/done" ] && echo yes)"
expect_eq "Ctrl-C: the cursor below the prompt, shown" "7,1,1" "$(cursor)"

# Standard input redirected: the report on the screen, no prompt, no wait.
d=$(job)
rm "$d/CHTBCN.CFG"
pane 80 25 "cd $d; $CLEAR; $QBIN < /dev/null; touch done; sleep 60"
wait_for "$d/done"
expect_eq "stdin redirected: report shown" "File not found in module CHTBCN   at" "$(row 4 | cut -c1-36)"
expect_eq "stdin redirected: no prompt" "" "$(row 6)"

# The bulletins on the screen device, with the glyphs of code page 437.
d=$(job)
printf 'CHTBCN\r\nSysop\r\nnodes\r\nSCRN:\r\nChat \001 status\r\nEnd \x80\xfe\r\n' > "$d/CHTBCN.CFG"
pane 80 25 "cd $d; $CLEAR; LANG=C.UTF-8 $QBIN; touch done; sleep 60"
wait_for "$d/done"
expect_eq "SCRN: plain header" "Chat ☺ status" "$(row 3)"
expect_eq "SCRN: plain status" "Sysop is: NOT AVAILABLE for chat" "$(row 4)"
expect_eq "SCRN: plain footer" "End Ç■" "$(row 6)"
expect_eq "SCRN: colour header, ESC as its glyph" "←[37mChat ☺ status" "$(row 7)"
expect_eq "SCRN: colour status" "Sysop is: ←[36mNOT AVAILABLE for chat" "$(row 8)"

d=$(job)
printf 'CHTBCN\r\nSysop\r\nnodes\r\nSCRN:\r\n\033[1mbold?\r\nEnd\r\n' > "$d/CHTBCN.CFG"
pane 80 25 "cd $d; $CLEAR; LANG=C $QBIN; touch done; sleep 60"
wait_for "$d/done"
expect_eq "SCRN: no UTF-8 locale, ? for what is not ASCII" "?[1mbold?" "$(row 3)"

# A 40-column terminal: a line longer than the row goes on on the next one.
d=$(job)
printf 'CHTBCN\r\nSysop\r\nnodes\r\nSCRN:\r\n%s\r\nEnd\r\n' "$(printf 'H%.0s' $(seq 1 45))" > "$d/CHTBCN.CFG"
pane 40 25 "cd $d; $CLEAR; $QBIN; touch done; sleep 60"
wait_for "$d/done"
expect_eq "40 columns: banner" "ChatBeacon v1.0" "$(row 1)"
expect_eq "40 columns: a full row" "$(printf 'H%.0s' $(seq 1 40))" "$(row 3)"
expect_eq "40 columns: the rest" "HHHHH" "$(row 4)"
expect_eq "40 columns: its line end moves to the row after" "Sysop is: NOT AVAILABLE for chat" "$(row 5)"

# The default rendition for the run's text, whatever colours the program before
# left the terminal in.
d=$(job)
pane 80 25 "cd $d; $CLEAR; printf '\033[31;44m'; $QBIN; touch done; sleep 60"
wait_for "$d/done"
expect_eq "colours left before: the banner in the default rendition" "ChatBeacon v1.0" \
  "$("${TMUX_CMD[@]}" capture-pane -e -p -t e2e | sed -n 1p | sed 's/ *$//')"

# The screen device with standard output redirected: the terminal's own size.
d=$(job)
printf 'CHTBCN\r\nSysop\r\nnodes\r\nSCRN:\r\n%s\r\nEnd\r\n' "$(printf 'H%.0s' $(seq 1 45))" > "$d/CHTBCN.CFG"
pane 40 25 "cd $d; $CLEAR; $QBIN > out; touch done; sleep 60"
wait_for "$d/done"
expect_eq "SCRN:, output redirected, 40 columns: a full row" "$(printf 'H%.0s' $(seq 1 40))" "$(row 1)"
expect_eq "SCRN:, output redirected, 40 columns: the rest" "HHHHH" "$(row 2)"
expect_eq "SCRN:, output redirected, 40 columns: its line end moves to the row after" \
  "Sysop is: NOT AVAILABLE for chat" "$(row 3)"
expect_file "SCRN:, output redirected: the banner in the file" "$d/out" \
  'ChatBeacon v1.0\r\nWritten by the ChatBeacon developers\r\n'

# A failure started from the bottom row: the terminal scrolls for the report,
# and the cursor ends below the last line shown, so the shell's prompt never
# covers the report (or the return prompt).
d=$(job)
rm "$d/CHTBCN.CFG"
pane 80 25 "cd $d; $CLEAR; for i in \$(seq 1 24); do echo line \$i; done; printf 'line 25\r'; $QBIN < /dev/null; touch done; sleep 60"
wait_for "$d/done"
expect_eq "bottom, failing: banner" "ChatBeacon v1.0" "$(row 21)"
expect_eq "bottom, failing: report" "File not found in module CHTBCN   at" "$(row 24 | cut -c1-36)"
expect_eq "bottom, failing: the cursor below the report" "25,1,1" "$(cursor)"

d=$(job)
rm "$d/CHTBCN.CFG"
pane 80 25 "cd $d; $CLEAR; for i in \$(seq 1 24); do echo line \$i; done; printf 'line 25\r'; $BIN_PID; touch done; sleep 60"
wait_for_row 25 "Hit any key to return to system"
waits_for_key "bottom, failing on the console" "$d/pid"
keys x
wait_for "$d/done"
expect_eq "bottom, failing on the console: report" "File not found in module CHTBCN   at" "$(row 22 | cut -c1-36)"
expect_eq "bottom, failing on the console: prompt" "Hit any key to return to system" "$(row 24)"
expect_eq "bottom, failing on the console: the cursor below the prompt" "25,1,1" "$(cursor)"

# SIGTERM during the key wait: the terminal is restored before the program ends.
d=$(job)
rm "$d/CHTBCN.CFG"
pane 80 25 "cd $d; stty -g > before; $CLEAR; $BIN_PID; stty -g > after; touch done; sleep 60"
wait_for_row 6 "Hit any key to return to system"
waits_for_key "SIGTERM" "$d/pid"
kill -TERM "$(cat "$d/pid")"
wait_for "$d/done"
expect_eq "SIGTERM: terminal settings restored" "$(cat "$d/before")" "$(cat "$d/after")"
expect_eq "SIGTERM: cursor shown" "1" "$(cursor | cut -d, -f3)"

finish
