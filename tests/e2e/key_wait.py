#!/usr/bin/env python3
"""Waits until a process waits for a key: blocked in a read of its standard input.

  key_wait.py PID [SECONDS]

Exits 0 once the process is blocked in read(0, ...), 1 when it ended first, 2
when SECONDS (default 120, a safety limit only) passed first. Imported by
pty_run.py, which waits so before it types a key or sends a signal.

The kernel shows what a blocked process waits in (/proc/PID/syscall); the
number of read(2) is taken from a child of this script blocked in a read of a
pipe, so no table of system-call numbers is needed on any machine.
"""
import os
import sys
import time


def _waiting_in(pid):
    """(number, first argument) of the call the process is blocked in, or None."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return None
    if len(fields) < 2 or fields[0] in ("running", "-1"):
        return None
    return int(fields[0]), int(fields[1], 16)


_read_number = None


def read_number():
    """The number of read(2) on this machine, as /proc shows it."""
    global _read_number
    if _read_number is None:
        out, into = os.pipe()
        child = os.fork()
        if child == 0:
            os.close(into)
            os.read(out, 1)
            os._exit(0)
        os.close(out)
        try:
            while _read_number is None:
                seen = _waiting_in(child)
                if seen is not None and seen[1] == out:
                    _read_number = seen[0]
                else:
                    time.sleep(0.001)
        finally:
            os.close(into)
            os.waitpid(child, 0)
    return _read_number


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def reading_input(pid):
    """True when the process is blocked in a read of descriptor 0."""
    return _waiting_in(pid) == (read_number(), 0)


def wait(pid, seconds=120.0):
    """0 once PID reads its standard input, 1 if it ended first, 2 after SECONDS."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if reading_input(pid):
            return 0
        if not alive(pid):
            return 1
        time.sleep(0.005)
    return 2


if __name__ == "__main__":
    sys.exit(wait(int(sys.argv[1]), float(sys.argv[2]) if len(sys.argv) > 2 else 120.0))
