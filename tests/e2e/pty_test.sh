#!/usr/bin/env bash
# The built program on a bare pseudo-terminal that never answers the cursor
# position report, and on one whose TERM has no cursor addressing.
source "$(dirname "$0")/lib.sh"

d=$(scratch)
mkdir "$d/nodes"
printf 'CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\nChat status\r\nEnd\r\n' > "$d/CHTBCN.CFG"

# on_pty TERM: runs the program as the session leader of a new 25 x 80
# pseudo-terminal, answers nothing, and prints everything it wrote (repr form).
on_pty() {
  python3 - "$BIN" "$d" "$1" << 'PY'
import fcntl, os, select, struct, sys, termios
binary, directory, term = sys.argv[1:4]
master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
pid = os.fork()
if pid == 0:
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    for fd in (0, 1, 2):
        os.dup2(slave, fd)
    os.chdir(directory)
    os.execve(binary, [binary], {"TERM": term, "PATH": "/usr/bin:/bin"})
os.close(slave)
out = b""
while True:
    ready, _, _ = select.select([master], [], [], 10)
    if not ready:
        break
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
_, status = os.waitpid(pid, 0)
print(os.waitstatus_to_exitcode(status))
print(repr(out))
PY
}

result=$(on_pty xterm)
expect_eq "silent terminal: exit code" 0 "$(head -1 <<< "$result")"
out=$(tail -1 <<< "$result")
contains() { [[ "$out" == *"$1"* ]] && pass || fail "$2: [$1] not in $out"; }
contains '\x1b[6n' "silent terminal: the cursor report was asked for"
contains '\x1b[1;24r\x1b[24;1H\x1bD\x1b[r' "silent terminal: taken to stand on the bottom row, rows 1-24 scroll"
contains '\x1b[24;1HChatBeacon v1.0' "silent terminal: the banner on row 24"
contains '\x1b[?25h' "silent terminal: cursor shown at the end"
expect_eq "silent terminal: the bulletins written (no node file: away)" 55 "$(stat -c %s "$d/CHAT.BBS")"

result=$(on_pty dumb)
out=$(tail -1 <<< "$result")
expect_eq "dumb terminal: plain bytes, no controls" \
  "b'ChatBeacon v1.0\r\r\nWritten by the ChatBeacon developers\r\r\n'" "$out"

finish
