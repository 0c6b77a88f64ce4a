# A BBS directory to run the program in, and a run of the program there.
# Sourced after lib.sh.

PLAIN='Chat status\r\nSysop is: AVAILABLE for chat\r\n \r\nEnd\r\n'
COLOUR='\033[37mChat status\r\nSysop is: \033[36mAVAILABLE for chat\r\n \r\n\033[37mEnd\r\n'

# The configuration of a new BBS directory (printf form): DOS-style, with CR LF,
# upper case and a drive letter. A script may set another before it makes one.
BBS_CONFIG='CHTBCN\r\nSysop\r\nC:NODES\\\r\nC:CHAT\r\nChat status\r\nEnd\r\n'

# bbs [old]: a BBS directory: the configuration and a node data file with the
# sysop available; with "old", also bulletins that hold old text, and every file
# of the tree with mode 0644.
bbs() {
  local dir
  dir=$(scratch)
  mkdir "$dir/nodes"
  printf "$BBS_CONFIG" > "$dir/CHTBCN.CFG"
  { head -c 115 /dev/zero; printf '\001'; head -c 140 /dev/zero; } > "$dir/nodes/NODE.DAT"
  if [ "${1:-}" == old ]; then
    printf 'old plain' > "$dir/CHAT.BBS"
    printf 'old colour' > "$dir/CHAT.ANS"
    chmod 0644 "$dir"/*.* "$dir/nodes/NODE.DAT"
  fi
  printf '%s' "$dir"
}

# dos PATH: the DOS name of a host path as the file-name rules make it behind C:.
dos() { printf 'C:%s' "${1//\//\\}"; }

# snapshot DIR: every entry of a tree with its kind, mode, size, time and bytes.
snapshot() { (cd "$1" && find . -printf '%p %y %m %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }

# run DIR [PREFIX...]: the program in DIR, stdout to DIR/out, stdin from /dev/null.
run() {
  local dir=$1
  shift
  (cd "$dir" && "$@" "$BIN" > "$dir/out" < /dev/null)
  expect_eq "exit code in $dir" 0 "$?"
}
