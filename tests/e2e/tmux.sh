# Running the program in a real terminal: a private tmux server, one pane of a
# chosen size, its screen and cursor read back.
panes=0
TMUX_CMD=(tmux -L "chtbcn-e2e-$$-0" -f /dev/null)
trap 'cleanup; "${TMUX_CMD[@]}" kill-server 2> /dev/null' EXIT

# pane COLUMNS ROWS COMMAND: a fresh pane, on a server of its own, running COMMAND under sh.
pane() {
  "${TMUX_CMD[@]}" kill-server 2> /dev/null
  panes=$((panes + 1))
  TMUX_CMD=(tmux -L "chtbcn-e2e-$$-$panes" -f /dev/null)
  "${TMUX_CMD[@]}" new-session -d -s e2e -x "$1" -y "$2" "$3"
  "${TMUX_CMD[@]}" set-option -t e2e status off > /dev/null
}

# wait_for FILE: until the pane's command has made FILE (10 s at most).
wait_for() {
  local i
  for i in $(seq 1 200); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  fail "timed out waiting for $1"
  return 1
}

# wait_for_row N TEXT: until screen row N shows TEXT (10 s at most).
wait_for_row() {
  local i
  for i in $(seq 1 200); do
    [ "$(row "$1")" == "$2" ] && return 0
    sleep 0.05
  done
  fail "timed out waiting for row $1 to show [$2]; it shows [$(row "$1")]"
  return 1
}

# row N: the text of screen row N (1-based), trailing blanks removed.
row() { "${TMUX_CMD[@]}" capture-pane -p -t e2e | sed -n "${1}p" | sed 's/ *$//'; }

# cursor: "row,column,visible" with row and column 1-based.
cursor() {
  "${TMUX_CMD[@]}" display -p -t e2e '#{cursor_y} #{cursor_x} #{cursor_flag}' |
    awk '{ printf "%d,%d,%d", $1 + 1, $2 + 1, $3 }'
}

keys() { "${TMUX_CMD[@]}" send-keys -t e2e "$@"; }
