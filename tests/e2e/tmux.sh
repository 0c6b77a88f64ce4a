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

# wait_for_row N TEXT: until screen row N shows TEXT.
shows_row() { [ "$(row "$1")" == "$2" ]; }
wait_for_row() {
  wait_until "row $1 showing [$2]" shows_row "$1" "$2" && return 0
  echo "row $1 shows [$(row "$1")]" >&2
  return 1
}

# waits_for_key WHAT PIDFILE: until the program whose process id the pane's
# command wrote to PIDFILE waits for a key (blocked reading its terminal, past
# the pause that discards type-ahead); a check of its own, failed when the
# program ends instead.
waits_for_key() {
  wait_for "$2" || return 1
  python3 "$KEY_WAIT" "$(cat "$2")" "$WAIT_SECONDS"
  case $? in
    0) pass ;;
    1) fail "$1: the program ended without waiting for a key" ; return 1 ;;
    *) fail "$1: the program did not wait for a key in ${WAIT_SECONDS} s" ; return 1 ;;
  esac
}

# row N: the text of screen row N (1-based), trailing blanks removed.
row() { "${TMUX_CMD[@]}" capture-pane -p -t e2e | sed -n "${1}p" | sed 's/ *$//'; }

# cursor: "row,column,visible" with row and column 1-based.
cursor() {
  "${TMUX_CMD[@]}" display -p -t e2e '#{cursor_y} #{cursor_x} #{cursor_flag}' |
    awk '{ printf "%d,%d,%d", $1 + 1, $2 + 1, $3 }'
}

keys() { "${TMUX_CMD[@]}" send-keys -t e2e "$@"; }
