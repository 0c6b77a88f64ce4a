#!/usr/bin/env bash
# The hangup of a controlling terminal that the run does not use (a BBS's
# event closing its pseudo-terminal while a run logs to files): the run goes on
# and ends as always. A run with a standard handle on that terminal ends by the
# hangup, as it always did. Each run is held at its configuration read until
# the terminal has hung up (tests/e2e/hangup_run.py).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pty.sh"

plain='Chat status\r\nSysop is: NOT AVAILABLE for chat\r\n \r\nEnd\r\n'
colour='\x1b[37mChat status\r\nSysop is: \x1b[36mNOT AVAILABLE for chat\r\n \r\n\x1b[37mEnd\r\n'
for handle in none stdin stdout stderr; do
  d=$(bbs -)
  printf 'old plain' > "$d/CHAT.BBS"
  printf 'old colour' > "$d/CHAT.ANS"
  result=$(python3 "$(dirname "$0")/hangup_run.py" "$BIN" "$d" --on-terminal "$handle")
  expect_eq "$handle on the terminal: the shell that held it ends by the hangup" SIGHUP "$(field leader)"
  left=$(cd "$d" && ls -A | grep -v -x -e CHAT.BBS -e CHAT.ANS -e CHTBCN.CFG -e nodes -e out -e err)
  expect_eq "$handle on the terminal: nothing left beside the bulletins" "" "$left"
  if [ "$handle" == none ]; then
    expect_eq "no handle on the terminal: the run goes on" "exit 0" "$(field run)"
    expect_file "no handle on the terminal: the plain bulletin, new and whole" "$d/CHAT.BBS" "$plain"
    expect_file "no handle on the terminal: the colour bulletin, new and whole" "$d/CHAT.ANS" "$colour"
    expect_eq "no handle on the terminal: no diagnostic" "" "$(cat "$d/err")"
  else
    expect_eq "$handle on the terminal: the run ends by the hangup" SIGHUP "$(field run)"
    expect_file "$handle on the terminal: the plain bulletin as it was" "$d/CHAT.BBS" 'old plain'
    expect_file "$handle on the terminal: the colour bulletin as it was" "$d/CHAT.ANS" 'old colour'
  fi
done

finish
