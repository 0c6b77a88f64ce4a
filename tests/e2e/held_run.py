#!/usr/bin/env python3
"""A run held after it read the node record, while the node record changes.

The plain bulletin CHAT.BBS is a link to a pseudo-terminal whose output is
stopped (XOFF, with IXON set): the run reads the record, opens the bulletin and
waits in its write. Once the run has the terminal open, the driver changes the
node record as it is told to, lets the output go (XON) and waits for the run.
What the run wrote to the bulletin, every time, is what the terminal got.

The BBS folder must hold CHTBCN.CFG naming "nodes" and "CHAT", and
nodes/NODE.DAT saying available. Changes:
  none         the record is left alone
  rename-off   a new record, not available, renamed over it (as the adapters do)
  inplace-off  the record written in place, not available (as a BBS does)
  rename-on    a new record, still available, another byte changed
  folder-gone  the node folder renamed away, the record in it as it was

Prints KEY=VALUE lines: run (exit N, or the signal), bulletins (the status of
each plain bulletin the terminal got, in order, joined by "|"), whole ("yes"
when the terminal got whole bulletins and nothing else).
"""
import argparse
import os
import signal
import subprocess
import sys
import termios
import time
import tty

parser = argparse.ArgumentParser()
parser.add_argument("binary")
parser.add_argument("directory")
parser.add_argument("--change", choices=["none", "rename-off", "inplace-off", "rename-on", "folder-gone"], default="none")
args = parser.parse_args()

master, slave = os.openpty()
tty.setraw(slave)
settings = termios.tcgetattr(slave)
settings[0] |= termios.IXON
termios.tcsetattr(slave, termios.TCSANOW, settings)
slave_name = os.ttyname(slave)
bulletin = os.path.join(args.directory, "CHAT.BBS")
if os.path.lexists(bulletin):
    os.unlink(bulletin)
os.symlink(slave_name, bulletin)
os.write(master, b"\x13")  # XOFF: the terminal's output stops
# The line discipline takes the XOFF in its own time, and until it has, a write
# goes through: probe with writes that may not wait until one is refused.
os.set_blocking(slave, False)
deadline = time.monotonic() + 60
while True:
    try:
        os.write(slave, b"?")
    except BlockingIOError:
        break
    os.read(master, 1)  # the probe got through: take it back
    if time.monotonic() > deadline:
        sys.exit("held_run: the terminal's output never stopped")
    time.sleep(0.001)
os.set_blocking(slave, True)

run = subprocess.Popen([args.binary, "--exit-code"], cwd=args.directory, stdin=subprocess.DEVNULL,
                       stdout=open(os.path.join(args.directory, "out"), "wb"),
                       stderr=open(os.path.join(args.directory, "err"), "wb"))
# Until the run has the bulletin open, past its read of the record.
while True:
    try:
        links = [os.readlink("/proc/%d/fd/%s" % (run.pid, fd)) for fd in os.listdir("/proc/%d/fd" % run.pid)]
    except OSError:
        links = []
    if slave_name in links or run.poll() is not None:
        break
    time.sleep(0.01)

record = os.path.join(args.directory, "nodes", "NODE.DAT")
if args.change == "folder-gone":
    os.rename(os.path.join(args.directory, "nodes"), os.path.join(args.directory, "nodes.gone"))
elif args.change != "none":
    new = bytearray(256)
    new[115] = 1 if args.change.endswith("-on") else 0
    new[0] = 0x2A
    if args.change.startswith("rename"):
        with open(record + ".new", "wb") as f:
            f.write(new)
        os.rename(record + ".new", record)
    else:
        with open(record, "r+b") as f:
            f.write(new)
os.write(master, b"\x11")  # XON: the run's write goes on
status = run.wait()
print("run=%s" % ("exit %d" % status if status >= 0 else signal.Signals(-status).name))
os.set_blocking(master, False)
got = b""
try:
    while True:
        chunk = os.read(master, 4096)
        if not chunk:
            break
        got += chunk
except BlockingIOError:
    pass
# Each plain bulletin the run wrote, by its status; "whole" when the terminal
# got nothing but whole bulletins.
statuses = [part.split(b" for chat")[0].decode() for part in got.split(b"Sysop is: ")[1:]]
whole = b"".join(b"Chat status\r\nSysop is: %s for chat\r\n \r\nEnd\r\n" % s.encode() for s in statuses)
print("bulletins=%s" % "|".join(statuses))
print("whole=%s" % ("yes" if got == whole and got else repr(got)))
