#!/usr/bin/env bash
# The built program on what a sysop's machine holds besides plain files: FIFOs,
# sockets, endless devices, read-only and full file systems, a small file-size
# limit, odd names beside the real ones, many inherited descriptors and odd
# working directories. Every run has a time limit: none may wait for ever.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/bbs.sh"

LIMIT=(timeout "$WAIT_SECONDS")  # a safety limit: a run that waits is stopped, and fails
NOT_AVAILABLE='Chat status\r\nSysop is: NOT AVAILABLE for chat\r\n \r\nEnd\r\n'
as_root=0
[ "$(id -u)" -eq 0 ] && unshare -m true 2> /dev/null && as_root=1

# run_ns DIR SETUP [PREFIX...]: the program in DIR, in a private mount namespace
# after SETUP (shell commands run in DIR); stdout to DIR/out.
run_ns() {
  local dir=$1 setup=$2
  shift 2
  (cd "$dir" && unshare -m bash -c "$setup"' && exec "$@"' ns "$@" "$BIN" > "$dir/out" < /dev/null)
  expect_eq "exit code in $dir" 0 "$?"
}

# bulletins_in DIR FOLDER: the configuration names bulletins in DIR/FOLDER.
bulletins_in() {
  mkdir -p "$1/$2"
  printf 'CHTBCN\r\nSysop\r\nC:NODES\\\r\n%s\\CHAT\r\nChat status\r\nEnd\r\n' "$2" > "$1/CHTBCN.CFG"
}

# --- FIFOs and sockets are refused as access denied, never waited on.
make_socket() { python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1"; }
command -v python3 > /dev/null || skip "sockets are made with python3, which is not installed"
for target in CHTBCN.CFG nodes/NODE.DAT CHAT.BBS CHAT.ANS; do
  for kind in fifo held-fifo socket; do
    [ "$kind" = socket ] && ! command -v python3 > /dev/null && continue
    d=$(bbs)
    rm -f "$d/$target"
    case $kind in
      fifo) mkfifo "$d/$target" ;;        # no writer for a read, no reader for a write
      held-fifo) mkfifo "$d/$target" && exec 7<> "$d/$target" ;;  # a peer at both ends
      socket) make_socket "$d/$target" ;;
    esac
    run "$d" "${LIMIT[@]}"
    [ "$kind" = held-fifo ] && exec 7<&-
    expect_report "$kind as $target" "$d" "Path/File access error"
    if [ "$kind" = socket ]; then test -S "$d/$target"; else test -p "$d/$target"; fi
    expect_eq "$kind as $target: left as it was" 0 "$?"
  done
done

# --- Character devices that never end.
d=$(bbs)
ln -sf /dev/zero "$d/CHTBCN.CFG"
run "$d" "${LIMIT[@]}"
expect_report "/dev/zero as configuration: 64 KiB without an entry" "$d" "Input past end of file"
d=$(bbs)
ln -sf /dev/zero "$d/nodes/NODE.DAT"
run "$d" "${LIMIT[@]}"
expect_file "/dev/zero as node data file: one record of zeros" "$d/CHAT.BBS" "$NOT_AVAILABLE"
d=$(bbs)
ln -sf /dev/urandom "$d/CHTBCN.CFG"
run "$d" "${LIMIT[@]}"   # (whatever random entries make of the run, it ends)

# --- A file-size limit and a full disk: a short write, "Disk full", never a signal.
for limit in 0 1; do  # in blocks of 1,024 bytes; the second lets two 512-byte blocks through
  d=$(bbs)
  printf 'CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\n%s\r\nEnd\r\n' "$(head -c 2000 /dev/zero | tr '\0' h)" > "$d/CHTBCN.CFG"
  # Standard output goes through a pipe: the limit is for the bulletins alone.
  run "$d" bash -o pipefail -c '(ulimit -f '"$limit"' && exec "$0") | cat'
  expect_report "ulimit -f $limit" "$d" "Disk full"
done
if [ "$as_root" -eq 1 ]; then
  for bulletin in existing missing; do
    d=$(bbs)
    bulletins_in "$d" full
    setup='mount -t tmpfs -o size=16k tmpfs full'
    [ "$bulletin" = existing ] && setup+=' && : > full/CHAT.BBS'
    setup+=' && { dd if=/dev/zero of=full/fill bs=4k 2> /dev/null; true; }'
    run_ns "$d" "$setup" "${LIMIT[@]}"
    expect_report "full tmpfs, $bulletin bulletin" "$d" "Disk full"
  done
else
  skip "a full tmpfs needs root and unshare -m"
fi

# --- Read-only mounts: refused at an open, write-protected at a create; never sync().
if [ "$as_root" -eq 1 ]; then
  read_only='mount --bind "$0" "$0" && mount -o remount,bind,ro "$0"'
  d=$(bbs)
  (cd "$d" && unshare -m bash -c "$read_only"' && exec "$1" > out < /dev/null' nodes "$BIN")
  expect_file "read-only node directory: NODE.DAT is read" "$d/CHAT.BBS" "$PLAIN"
  d=$(bbs)
  bulletins_in "$d" bull
  printf 'old' > "$d/bull/CHAT.BBS"
  (cd "$d" && unshare -m bash -c "$read_only"' && exec "$1" > out < /dev/null' bull "$BIN")
  expect_report "read-only mount, existing bulletin" "$d" "Path/File access error"
  expect_file "read-only mount, existing bulletin: kept" "$d/bull/CHAT.BBS" 'old'
  d=$(bbs)
  bulletins_in "$d" bull
  trace=(env)
  command -v strace > /dev/null && trace=(strace -f -qq -e trace=sync,syncfs,fsync,fdatasync -o "$d/trace")
  (cd "$d" && unshare -m bash -c "$read_only"' && exec "$@" > out < /dev/null' bull "${trace[@]}" "$BIN")
  expect_report "read-only mount, missing bulletin" "$d" "Permission denied"
  if [ -f "$d/trace" ]; then
    expect_eq "write-protected: no sync or syncfs" "" "$(grep -E '^[0-9]+ +(sync|syncfs)\(' "$d/trace")"
  else
    skip "strace is not installed"
  fi
else
  skip "read-only mounts need root and unshare -m"
fi

# --- Names: the DOS form finds directories only, and only one of a form.
d=$(bbs)
rm "$d/nodes/NODE.DAT"
for stale in nodes/node.dat~ chat.bbs-old chat.bbs~ chat.ans.bak; do printf 'old' > "$d/$stale"; done
run "$d"
expect_file "backups beside the files: the node data file is made" "$d/nodes/NODE.DAT" ''
expect_file "backups beside the files: the bulletin is made" "$d/CHAT.BBS" "$NOT_AVAILABLE"
for stale in nodes/node.dat~ chat.bbs-old chat.bbs~ chat.ans.bak; do
  expect_file "backups beside the files: $stale untouched" "$d/$stale" 'old'
done
d=$(bbs)
mv "$d/CHTBCN.CFG" "$d/chtbcn.cfg~"
run "$d"
expect_report "only a backup of the configuration" "$d" "File not found"
d=$(bbs)
mv "$d/nodes" "$d/synchronet01" && cp -r "$d/synchronet01" "$d/synchronet02"
printf 'CHTBCN\r\nSysop\r\nsynchronet01\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
run "$d"
expect_report "two directories of one DOS form" "$d" "Path not found"
expect_eq "two directories of one DOS form: no bulletin" "" "$(ls "$d" | grep -i chat)"

# --- NUL and CON: devices where their directory exists; the null device makes no file.
d=$(bbs)
printf 'CHTBCN\r\nSysop\r\nnodes\r\nNOSUCH\\NUL\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"
run "$d"
expect_report "NOSUCH\\NUL" "$d" "Path not found"
if [ "$as_root" -eq 1 ]; then
  for device in NUL CON; do  # a host without /dev/null and /dev/tty, as in a chroot
    d=$(bbs)
    printf 'CHTBCN\r\nSysop\r\nnodes\r\n%s\r\nChat status\r\nEnd\r\n' "$device" > "$d/CHTBCN.CFG"
    (cd "$d" && "${LIMIT[@]}" unshare -m bash -c \
      'mount -t tmpfs tmpfs /dev && "$0" > out < CHTBCN.CFG; ls -A /dev > dev-after' "$BIN")
    expect_eq "$device without /dev: nothing made there" "" "$(cat "$d/dev-after")"
    if [ "$device" = NUL ]; then
      expect_file "NUL without /dev/null: a clean run" "$d/out" "$BANNER"
    else
      expect_report "CON without /dev/tty" "$d" "Device unavailable"
    fi
  done
else
  skip "a host without /dev needs root and unshare -m"
fi

# --- Descriptors: 300 inherited, the host's new ones above 255.
d=$(bbs)
run "$d" bash -c 'for fd in $(seq 3 302); do eval "exec $fd< /dev/null"; done; exec "$0"'
expect_file "300 inherited descriptors: standard output" "$d/out" "$BANNER"
expect_file "300 inherited descriptors: bulletin" "$d/CHAT.ANS" "$COLOUR"

# --- Working directories: a deep one works; one with a '\' in a name is refused.
d=$(bbs)
deep=$d
for part in 1 2 3 4 5 6; do deep+=/$(printf "directory-%s-%040d" "$part" 0); done
mkdir -p "$deep" && mv "$d/CHTBCN.CFG" "$d/nodes" "$deep/"
run "$deep"
expect_file "working directory of ${#deep} characters: standard output" "$deep/out" "$BANNER"
expect_file "working directory of ${#deep} characters: bulletin" "$deep/CHAT.BBS" "$PLAIN"
d=$(bbs)
mkdir -p "$d/a\\b" "$d/a/b"
cp -r "$d/CHTBCN.CFG" "$d/nodes" "$d/a\\b/"
cp -r "$d/CHTBCN.CFG" "$d/nodes" "$d/a/b/"  # where the '\' would lead as a separator
run "$d/a\\b"
expect_file "a '\\' in the working directory: a start-up failure" "$d/a\\b/out" '\r\nBad working directory name\r\n'
expect_eq "a '\\' in the working directory: no bulletin anywhere" "" "$(find "$d" -iname 'chat.*')"

finish
