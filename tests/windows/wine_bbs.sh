# A BBS folder for the Windows program under Wine, and what the tests need
# around it. Sourced after ../e2e/lib.sh.

# Wine runs as an unprivileged user when the tests run as root: the tree is theirs.
own() { [ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$1"; }
# The Windows name of a host path: Wine's drive Z: is the host's root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# bbs [old]: a BBS folder as a Windows sysop keeps it (relative names, CR LF
# lines); with "old", also bulletins that hold old text.
bbs() {
  local dir
  dir=$(scratch)
  mkdir "$dir/NODES"
  printf 'CHTBCN\r\nSysop\r\nNODES\\\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$dir/CHTBCN.CFG"
  { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$dir/NODES/NODE.DAT"
  if [ "${1:-}" == old ]; then
    printf 'old' > "$dir/CHAT.BBS"
    printf 'old' > "$dir/CHAT.ANS"
  fi
  own "$dir"
  printf '%s' "$dir"
}
snapshot() { (cd "$1" && find . -printf '%p %y %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }

# hold [--shared] FILE: another Windows program holds FILE until `release`,
# without sharing or, with --shared, sharing read and write (HOLD: the holder
# program, chtbcn_hold.exe).
hold() {
  local fifo
  fifo=$(scratch)/fifo
  mkfifo "$fifo"
  own "$(dirname "$fifo")"
  "$WINE" "$HOLD" "${@:1:$#-1}" "$(winpath "${!#}")" < "$fifo" > "$fifo.said" &
  holder=$!
  exec 8> "$fifo"
  wait_until "the holder to hold ${!#}" grep -q held "$fifo.said"
}
release() {
  exec 8>&-
  wait "$holder"
}
