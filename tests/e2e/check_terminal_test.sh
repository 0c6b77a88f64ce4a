#!/usr/bin/env bash
# --check on a terminal only asks: it sets no terminal mode, and changes no
# signal's disposition that a check off a terminal leaves alone (so Ctrl-C and
# Ctrl-Z act on it as on any command). A run on the same terminal takes it,
# from console detection on.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pty.sh"

if ! command -v strace > /dev/null || ! strace -o /dev/null true 2> /dev/null; then
  skip "strace is not installed, or may not trace here"
  finish
  exit
fi
o=$(scratch)
calls=trace=rt_sigaction,ioctl

# changes TRACE: each signal given a new disposition, with that disposition
# (a handler's address as "handler"), one a line, sorted; and each TCSETS*.
changes() {
  sed -n -e 's/^\(.*: \)\{0,1\}rt_sigaction(\(SIG[A-Z0-9_]*\), {sa_handler=\(SIG_IGN\|SIG_DFL\|0x[0-9a-f]*\).*/\2 \3/p' \
    -e 's/^.*ioctl([0-9]*, \([A-Z_]* or \)\{0,1\}\(TCSETS[WF]\{0,1\}\),.*/\2/p' "$1" | sed 's/ 0x[0-9a-f]*$/ handler/' | sort -u
}

d=$(bbs)
(cd "$d" && strace -o "$o/off" -e "$calls" "$BIN" --check < /dev/null > /dev/null 2>&1)
off=$(changes "$o/off")
expect_eq "off a terminal: the check changes no terminal mode" "" "$(grep TCSETS <<< "$off")"

for where in "" --background; do
  what="--check on a terminal${where:+, in the background}"
  on_pty "$d" $where --wrap strace --wrap=-o --wrap="$o/on" --wrap=-e --wrap="$calls" --arg=--check
  ended "$what"
  shows "$what: the check's text shown" "Configuration: "
  on=$(changes "$o/on")
  expect_eq "$what: no terminal mode set" "" "$(grep TCSETS <<< "$on")"
  expect_eq "$what: no disposition beyond a check's off a terminal" "" "$(comm -23 <(echo "$on") <(echo "$off"))"
done

# The run on the terminal does take it: the same trace shows it, so the
# checks above can fail.
on_pty "$d" --wrap strace --wrap=-o --wrap="$o/run" --wrap=-e --wrap="$calls"
ended "a run on a terminal"
run_changes=$(changes "$o/run")
[[ "$run_changes" == *TCSETS* ]] && pass || fail "a run on a terminal sets no terminal mode: $run_changes"
expect_eq "a run on a terminal: Ctrl-Z cannot leave the terminal changed" "SIGTSTP SIG_IGN" "$(grep SIGTSTP <<< "$run_changes")"
# With only standard input the terminal the run takes it too, from console
# detection on: keys typed while it runs are not echoed.
on_pty "$d" --stdout "$o/out" --wrap strace --wrap=-o --wrap="$o/input" --wrap=-e --wrap="$calls"
ended "a run with standard input on a terminal"
input_changes=$(changes "$o/input")
[[ "$input_changes" == *TCSETS* ]] && pass || fail "a run with standard input on a terminal sets no terminal mode: $input_changes"
finish
