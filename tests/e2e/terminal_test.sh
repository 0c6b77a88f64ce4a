#!/usr/bin/env bash
# The built program on a real terminal: the screen captured and compared.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux.sh"

CLEAR='printf "\033[H\033[2J"'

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
pane 80 25 "cd $d; stty -g > before; $CLEAR; $BIN; stty -g > after; touch done; sleep 60"
wait_for "$d/done"
expect_eq "cleared: row 1" "ChatBeacon v1.0" "$(row 1)"
expect_eq "cleared: row 2" "Written by the ChatBeacon developers" "$(row 2)"
expect_eq "cleared: row 3" "" "$(row 3)"
expect_eq "cleared: cursor on row 3, column 1, shown" "3,1,1" "$(cursor)"
expect_eq "cleared: terminal settings restored" "$(cat "$d/before")" "$(cat "$d/after")"

# Started from the bottom row: rows 1 to 24 scroll, row 25 keeps what it had.
d=$(job)
pane 80 25 "cd $d; $CLEAR; for i in \$(seq 1 24); do echo line \$i; done; printf 'line 25\r'; $BIN; touch done; sleep 60"
wait_for "$d/done"
expect_eq "bottom: row 1" "line 4" "$(row 1)"
expect_eq "bottom: row 21" "line 24" "$(row 21)"
expect_eq "bottom: row 22" "ChatBeacon v1.0" "$(row 22)"
expect_eq "bottom: row 23" "Written by the ChatBeacon developers" "$(row 23)"
expect_eq "bottom: row 24" "" "$(row 24)"
expect_eq "bottom: row 25 untouched" "line 25" "$(row 25)"
expect_eq "bottom: cursor on row 24" "24,1,1" "$(cursor)"

finish
