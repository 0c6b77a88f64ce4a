#!/usr/bin/env bash
# Signals while the program holds a pseudo-terminal (during the key wait after
# a failure): the terminal is left as it was found, whatever the signal.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pty.sh"

# Signals during the key wait. Those that end the process restore the terminal
# (settings, cursor, rendition) and end it with the signal itself.
for sig in TERM HUP ALRM USR1 USR2 XCPU VTALRM PROF IO PWR; do
  d=$(bbs -)
  on_pty "$d" --signal "$sig"
  expect_eq "SIG$sig: ended by the signal" "SIG$sig" "$(field signal)"
  expect_eq "SIG$sig: terminal settings restored" 1 "$(field termios_same)"
  tail=$(output)
  tail=${tail##*Hit any key to return to system}
  [[ "$tail" == *'\x1b[0m'*'\x1b[?25h'* ]] && pass || fail "SIG$sig: rendition and cursor after the prompt: $tail"
done
# Ignored ones stay ignored (SIGHUP under nohup); the interrupt keys' signals
# are ignored while break checking is off; Ctrl-Z's signal cannot stop the run.
for sig in HUP:--ignore=HUP INT: QUIT: TSTP:; do
  name=${sig%%:*}
  d=$(bbs -)
  on_pty "$d" --signal "$name" --key x ${sig#*:}
  ended "SIG$name ${sig#*:}: the run goes on to the key"
  shows "SIG$name ${sig#*:}: the line end after the key" 'Hit any key to return to system\r\r\n'
done

finish
