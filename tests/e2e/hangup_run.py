#!/usr/bin/env python3
"""A run whose controlling terminal hangs up while the run is under way.

A shell is the session leader of a fresh pseudo-terminal, as a BBS's event runs
one, and starts the program with the handles it is told to leave on the
terminal (none, or one of stdin, stdout, stderr); the others are files. The
program reads CHTBCN.CFG from a second pseudo-terminal, which holds the run at
that read until the driver writes the configuration: there the driver closes
the first terminal (the kernel hangs it up and signals the session), waits for
the shell to end, then writes the configuration and waits for the run.

Prints KEY=VALUE lines:
  leader   how the shell ended (exit N, or the signal)
  run      how the program ended (exit N, or the signal)
"""
import argparse
import ctypes
import os
import signal
import sys
import termios
import time
import tty

parser = argparse.ArgumentParser()
parser.add_argument("binary")
parser.add_argument("directory")
parser.add_argument("--on-terminal", choices=["none", "stdin", "stdout", "stderr"], default="none")
parser.add_argument("--config", default="CHTBCN\r\nSysop\r\nnodes\r\nCHAT\r\nChat status\r\nEnd\r\n")
args = parser.parse_args()

PR_SET_CHILD_SUBREAPER = 36
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit("prctl: cannot become a subreaper")


def describe(status):
    if os.WIFSIGNALED(status):
        return signal.Signals(os.WTERMSIG(status)).name
    return "exit %d" % os.WEXITSTATUS(status)


# The terminal that holds the run: raw, so the configuration's CR LF pass as they are.
hold_master, hold_slave = os.openpty()
tty.setraw(hold_slave)
hold_name = os.ttyname(hold_slave)
config = os.path.join(args.directory, "CHTBCN.CFG")
if os.path.lexists(config):
    os.unlink(config)
os.symlink(hold_name, config)

master, slave = os.openpty()
slave_name = os.ttyname(slave)
os.close(slave)
redirections = {"stdin": "< /dev/null", "stdout": "> out", "stderr": "2> err"}
line = '"$0" --exit-code ' + " ".join(r for h, r in redirections.items() if h != args.on_terminal)
leader = os.fork()
if leader == 0:
    os.close(master)
    os.close(hold_master)
    os.close(hold_slave)
    os.setsid()
    fd = os.open(slave_name, os.O_RDWR)  # the session's controlling terminal
    for handle in (0, 1, 2):
        os.dup2(fd, handle)
    os.close(fd)
    binary = os.path.abspath(args.binary)
    os.chdir(args.directory)
    os.execv("/bin/sh", ["sh", "-c", line, binary])

# The run, once it has the holding terminal open: past its start-up, at the read.
run = None
while run is None:
    try:
        children = open("/proc/%d/task/%d/children" % (leader, leader)).read().split()
    except OSError:
        children = []
    for child in children:
        try:
            links = [os.readlink("/proc/%s/fd/%s" % (child, fd)) for fd in os.listdir("/proc/%s/fd" % child)]
        except OSError:
            continue
        if hold_name in links:
            run = int(child)
    if run is None:
        pid, status = os.waitpid(leader, os.WNOHANG)
        if pid == leader:
            print("leader=%s before the run reached its configuration" % describe(status))
            sys.exit(1)
        time.sleep(0.01)

os.close(master)  # the last handle on the terminal's master: the kernel hangs the terminal up
_, status = os.waitpid(leader, 0)
print("leader=%s" % describe(status))
os.write(hold_master, args.config.encode("latin-1"))
_, status = os.waitpid(run, 0)
print("run=%s" % describe(status))
