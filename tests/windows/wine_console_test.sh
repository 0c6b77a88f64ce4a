#!/usr/bin/env bash
# The Windows program on the console under Wine, in tmux: the banner placed as
# cells, a failure report and the return prompt, one key ending the wait, the
# cursor restored; each screen compared with the Linux build's for the same tree.
# Arguments: chtbcn.exe, chtbcn_hold.exe (unused here); CHTBCN_LINUX_BINARY names
# the Linux build.
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../e2e/tmux.sh"
WINE=$(realpath "$(dirname "$0")/wine.sh")
LINUX=${CHTBCN_LINUX_BINARY:-}
if [ -z "$LINUX" ] || [ ! -x "$LINUX" ]; then
  fail "CHTBCN_LINUX_BINARY must name the Linux build to compare with"
  finish
  exit 1
fi
LINUX=$(realpath "$LINUX")
# Both in shell command lines, where a path may hold a space.
QWINE=$(printf '%q' "$WINE")
QLINUX=$(printf '%q' "$LINUX")

source "$(dirname "$0")/wine_bbs.sh"

job() {
  local dir
  dir=$(scratch)
  mkdir "$dir/NODES"
  printf 'CHTBCN\r\nSysop\r\nNODES\\\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$dir/CHTBCN.CFG"
  printf '%s' "$dir"
}

# start WHO DIR LINES [LAST]: a fresh 80 by 25 pane on a cleared screen; LINES
# lines of text first, then LAST without a line end, then the program (WHO: linux
# or windows) in DIR. The terminal does not echo: a key typed after the end (see
# press_until_done) leaves the screen as it was. The Linux build's process id is
# written to DIR/pid.
start() {
  local who=$1 dir=$2 lines=$3 last=${4:-}
  rm -f "$dir/done"
  if [ "$who" = linux ]; then
    pane 80 25 "cd $dir; export TERM=xterm; stty -echo; clear; for i in \$(seq 1 $lines); do echo line \$i; done; printf '%s' '$last'; sh -c 'echo \$\$ > pid; exec \"\$0\"' $QLINUX; touch done; sleep 60"
  else
    # The lines come from the console's own output, in the console the program gets.
    local tail=''
    [ -z "$last" ] || tail="<nul set /p \"=$last\"\r\n"
    printf '@echo off\r\nfor /l %%%%i in (1,1,%d) do echo line %%%%i\r\n%b"%s"\r\n' "$lines" "$tail" "$(winpath "$BIN")" > "$dir/run.cmd"
    own "$dir"
    pane 80 25 "cd $dir; export TERM=xterm; stty -echo; clear; $QWINE cmd /c run.cmd; touch done; sleep 60"
  fi
}
screen() { "${TMUX_CMD[@]}" capture-pane -p -t e2e | sed 's/ *$//'; }
prompt_shown() { screen | grep -q "Hit any key to return to system"; }

# press_until_done KEY FILE: KEY typed, and again each second, until FILE exists.
# Under Wine the program's own state cannot be seen from here: a key typed
# during the pause after the prompt is discarded, as it must be, and the next
# one ends the wait.
press_until_done() {
  local i
  for i in $(seq 1 "$WAIT_SECONDS"); do
    keys "$1"
    poll_until 1 test -e "$2" && return 0
  done
  fail "no $2 after ${WAIT_SECONDS} s of keys"
  return 1
}

# scenario NAME LINES SETUP KEY [LAST]: the same tree and the same start for both
# builds; when KEY is given the run must wait for it at the prompt.
scenario() {
  local name=$1 lines=$2 setup=$3 key=$4 last=${5:-} who dir
  for who in linux windows; do
    dir=$(job)
    eval "$setup"
    start "$who" "$dir" "$lines" "$last"
    if [ -n "$key" ]; then
      wait_until "the prompt in $name on $who" prompt_shown
      if [ "$who" = linux ]; then
        waits_for_key "$name: linux" "$dir/pid" && waiting_linux=waiting || waiting_linux=ended
        hidden_linux=$(cursor | cut -d, -f3)
        keys "$key"
      else
        waiting_windows=$([ -e "$dir/done" ] && echo ended || echo waiting)
        hidden_windows=$(cursor | cut -d, -f3)
        press_until_done "$key" "$dir/done"
      fi
    fi
    wait_for "$dir/done" || true
    screen > "$SCRATCH_ROOT/$name.$who"
    eval "cursor_$who=\$(cursor)"
  done
  if cmp -s "$SCRATCH_ROOT/$name.linux" "$SCRATCH_ROOT/$name.windows"; then
    pass
  else
    fail "$name: the screens differ: $(diff "$SCRATCH_ROOT/$name.linux" "$SCRATCH_ROOT/$name.windows" | head -20)"
  fi
  if [ -n "$key" ]; then
    expect_eq "$name: windows waits for a key" waiting "$waiting_windows"
    expect_eq "$name: linux waits for a key" waiting "$waiting_linux"
    expect_eq "$name: the cursor hidden while waiting" 0 "$hidden_windows"
    expect_eq "$name: the cursor hidden while waiting, as on Linux" "$hidden_linux" "$hidden_windows"
  fi
}
shown_row() { sed -n "${1}p" "$SCRATCH_ROOT/$2.windows"; }

# On a cleared screen: the banner on rows 1 and 2, the cursor on row 3.
scenario cleared 0 ':' ''
expect_eq "cleared: row 1" "ChatBeacon v1.0" "$(shown_row 1 cleared)"
expect_eq "cleared: row 2" "Written by the ChatBeacon developers" "$(shown_row 2 cleared)"
expect_eq "cleared: the cursor on row 3, shown" "3,1,1" "$cursor_windows"
expect_eq "cleared: the cursor as on Linux" "$cursor_linux" "$cursor_windows"

# From the bottom row: rows 1 to 24 scroll as the banner comes, row 25 stays out of it.
scenario bottom 24 ':' ''
expect_eq "bottom: row 21" "line 24" "$(shown_row 21 bottom)"
expect_eq "bottom: row 22" "ChatBeacon v1.0" "$(shown_row 22 bottom)"
expect_eq "bottom: row 23" "Written by the ChatBeacon developers" "$(shown_row 23 bottom)"
expect_eq "bottom: row 25" "" "$(shown_row 25 bottom)"
expect_eq "bottom: the cursor on row 24, shown" "24,1,1" "$cursor_windows"
expect_eq "bottom: the cursor as on Linux" "$cursor_linux" "$cursor_windows"

# From the bottom row with text on it: that row keeps its text, the banner goes
# on the row above from the cursor's column.
scenario bottom-text 24 ':' '' 'line 25'
expect_eq "bottom-text: row 25 untouched" "line 25" "$(shown_row 25 bottom-text)"
expect_eq "bottom-text: row 22, from the cursor's column" "       ChatBeacon v1.0" "$(shown_row 22 bottom-text)"
expect_eq "bottom-text: row 23" "Written by the ChatBeacon developers" "$(shown_row 23 bottom-text)"
expect_eq "bottom-text: the cursor as on Linux" "$cursor_linux" "$cursor_windows"

# A failure: the report and the prompt through the console's own output, one key.
scenario failure 0 'rm "$dir/CHTBCN.CFG"' x
report=$(shown_row 4 failure)
if [[ "$report" =~ ^File\ not\ found\ in\ module\ CHTBCN\ \ \ at\ address\ [0-9A-F]{4}:[0-9A-F]{4}$ ]]; then
  pass
else
  fail "failure: report row is [$report]"
fi
expect_eq "failure: the prompt on row 6" "Hit any key to return to system" "$(shown_row 6 failure)"
expect_eq "failure: the cursor below the prompt, shown" "7,1,1" "$cursor_windows"
expect_eq "failure: the cursor as on Linux" "$cursor_linux" "$cursor_windows"

# An extended key ends the wait too; from the bottom row the report scrolls the
# whole console, and the cursor ends below the prompt, not over it.
scenario failure-bottom 24 'rm -r "$dir/NODES"' F1
expect_eq "failure-bottom: the prompt on row 24" "Hit any key to return to system" "$(shown_row 24 failure-bottom)"
expect_eq "failure-bottom: the cursor below the prompt, shown" "25,1,1" "$cursor_windows"
expect_eq "failure-bottom: the cursor as on Linux" "$cursor_linux" "$cursor_windows"

# Ctrl-C never stops the run: it ends as a run does after the key, with status
# 0. (Wine's console on a terminal turns Ctrl-C into a break event even with
# processed input off; typed during the pause it is discarded like a key.)
# The program is started alone: Wine's command interpreter gives up a batch on Ctrl-C.
d=$(job)
rm "$d/CHTBCN.CFG"
own "$d"
pane 80 25 "cd $d; export TERM=xterm; stty -echo; clear; $QWINE $QBIN; echo \$? > rc; touch done; sleep 60"
wait_for_row 6 "Hit any key to return to system"
keys C-c
press_until_done x "$d/done"
expect_eq "Ctrl-C: the run not stopped by it, its status 0" 0 "$(cat "$d/rc")"
# (Wine's console shows the ^C it took behind the prompt.)
expect_eq "Ctrl-C: the prompt still there" "Hit any key to return to system" "$(row 6 | sed 's/\^C$//')"
expect_eq "Ctrl-C: a key then ends the wait, the cursor below the prompt" "7,1,1" "$(cursor)"

# The screen device with standard output redirected: the bulletin placed on the
# console window, the banner in the file.
for who in linux windows; do
  d=$(job)
  printf 'CHTBCN\r\nSysop\r\nNODES\\\r\nSCRN:\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
  own "$d"
  program=$QLINUX
  [ "$who" = windows ] && program="$QWINE $QBIN"
  pane 80 25 "cd $d; export TERM=xterm; clear; $program > $d/out; touch done; sleep 60"
  wait_for "$d/done"
  screen > "$SCRATCH_ROOT/scrn.$who"
  expect_file "SCRN: on $who: the banner in the redirected output" "$d/out" \
    'ChatBeacon v1.0\r\nWritten by the ChatBeacon developers\r\n'
done
expect_eq "SCRN: the bulletin's first line on row 1" "Chat status" "$(shown_row 1 scrn)"
expect_eq "SCRN: the screens of both builds" "$(cat "$SCRATCH_ROOT/scrn.linux")" "$(cat "$SCRATCH_ROOT/scrn.windows")"

# The Task Scheduler script on a console: input from NUL, so a failure is
# logged and the run ends without a prompt or a wait.
d=$(job)
rm "$d/CHTBCN.CFG"
tools=$(scratch)
cp "$BIN" "$tools/chtbcn.exe" && cp "$(dirname "$0")/../../dist/windows/chtbcn-task.cmd" "$tools/"
own "$d" && own "$tools"
pane 80 25 "cd $tools; export TERM=xterm; clear; $QWINE cmd /c chtbcn-task.cmd $(winpath "$d" | sed 's/\\/\\\\/g'); touch $d/done; sleep 60"
wait_for "$d/done"
if grep -q "^[^ ]* -; -; chtbcn: opening the configuration .*: File not found; exit status 1$" "$d/chtbcn.log"; then pass; else
  fail "task script on a console: no line of the failure in [$(cat "$d/chtbcn.log")]"; fi
expect_eq "task script on a console: no prompt" 0 "$(screen | grep -c 'Hit any key')"
expect_eq "task script on a console: nothing of the run on the screen" 0 "$(screen | grep -c 'ChatBeacon v1.0')"

# CON on a console is the console: the Windows host's own test of it, in a console.
tests=$BIN_DIR/chtbcn_tests.exe
d=$(scratch)
own "$d"
pane 80 25 "cd $d; export TERM=xterm; $QWINE $(printf '%q' "$tests") --gtest_filter=WindowsFiles.DevicesAndFilesTellThemselvesApart > $d/log 2>&1; echo \$? > $d/rc; touch done; sleep 60"
wait_for "$d/done"
expect_eq "CON in a console: the device test passes" 0 "$(cat "$d/rc")"
[ "$(cat "$d/rc")" = 0 ] || cat "$d/log" >&2

finish
