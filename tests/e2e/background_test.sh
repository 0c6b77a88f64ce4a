#!/usr/bin/env bash
# The program as a background job of an interactive shell in tmux, the way a
# sysop starts it by hand or a BBS loop starts it with `&`: with TOSTOP set and
# unset, the job ends by itself with exit 0, writes its bulletins and leaves
# the terminal's settings as they were.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tmux.sh"

SHELL_CMD="env -i PATH=/usr/bin:/bin TERM=xterm PS1='$ ' bash --norc --noprofile -i"
jobs=(
  "$QBIN &"
  "$QBIN > log < /dev/null &"
  "nohup $QBIN > log 2>&1 &"
)

for tostop in -tostop tostop; do
  for job in "${jobs[@]}"; do
    what="stty $tostop; ${job/"$QBIN"/chtbcn}"
    d=$(scratch)
    mkdir "$d/nodes"
    printf 'CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
    pane 80 25 "$SHELL_CMD"
    wait_for_row 1 '$'  # the shell's prompt: it reads the line
    keys "cd $d; stty $tostop; stty -g > before; $job wait \$!; echo \$? > rc; stty -g > after; touch done" Enter
    wait_for "$d/done"
    expect_eq "$what: the job's exit code" 0 "$(cat "$d/rc")"
    expect_eq "$what: terminal settings unchanged" "$(cat "$d/before")" "$(cat "$d/after")"
    expect_eq "$what: plain bulletin written" 55 "$(stat -c %s "$d/CHAT.BBS" 2> /dev/null)"
    expect_eq "$what: colour bulletin written" 70 "$(stat -c %s "$d/CHAT.ANS" 2> /dev/null)"
    if [[ "${job//$BIN/}" == *log* ]]; then  # (the program's own path may hold "log")
      # (after what nohup says of itself on standard error)
      banner=$'ChatBeacon v1.0\r\nWritten by the ChatBeacon developers\r\n'
      expect_eq "$what: the log ends with the banner" "$(printf '%s' "$banner" | od -c)" \
        "$(tail -c ${#banner} "$d/log" | od -c)"
    else
      shown=$("${TMUX_CMD[@]}" capture-pane -p -t e2e | grep -c '^ChatBeacon v1.0$')
      expect_eq "$what: the banner shown once, as plain lines" 1 "$shown"
    fi
  done
done

finish
