# Running the program on a bare pseudo-terminal with tests/e2e/pty_run.py, and
# checks of what the terminal showed and what the run left behind.

CONFIG='CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\nChat status\r\nEnd\r\n'
SCREEN_CONFIG='CHTBCN\r\nSysop\r\nnodes\r\nSCRN:\r\nChat status\r\nEnd\r\n'
TERMINAL_BANNER='ChatBeacon v1.0\r\r\nWritten by the ChatBeacon developers\r\r\n'  # as the terminal shows it (ONLCR)

# bbs [CONFIG]: a directory where a run succeeds (the sysop away); without a
# configuration (CONFIG "-") every run fails with "File not found".
bbs() {
  local dir
  dir=$(scratch)
  mkdir "$dir/nodes"
  [ "${1:-}" == "-" ] || printf "${1:-$CONFIG}" > "$dir/CHTBCN.CFG"
  printf '%s' "$dir"
}

# on_pty DIR [OPTIONS...]: one run; its report in $result.
on_pty() {
  local dir=$1
  shift
  result=$(python3 "$PTY_RUN" "$BIN" "$dir" "$@")
}
field() { sed -n "s/^$1=//p" <<< "$result"; }
output() { field output; }
shows() { [[ "$(output)" == *"$2"* ]] && pass || fail "$1: [$2] not in $(output)"; }
shows_no() { [[ "$(output)" != *"$2"* ]] && pass || fail "$1: [$2] in $(output)"; }
# ended WHAT: the run ended by itself with exit 0, was never stopped, and left
# the terminal's settings as it found them.
ended() {
  expect_eq "$1: not stopped" "" "$(field stopped)"
  expect_eq "$1: not timed out" "" "$(field timed_out)"
  expect_eq "$1: exit code" 0 "$(field exit)"
  expect_eq "$1: terminal settings as before" 1 "$(field termios_same)"
}
