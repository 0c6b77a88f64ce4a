#!/usr/bin/env python3
"""Runs the program on a fresh pseudo-terminal, as a shell's job would run.

A session leader takes the terminal as its controlling terminal and starts the
program in its own foreground process group, or (--background) in a process
group of its own while the leader keeps the foreground. The driver reads all
that the terminal shows, types what it is told to, answers the cursor position
report when told to, and prints one KEY=VALUE line each:

  exit, signal, stopped   how the program ended (stopped: the signal that stopped it)
  termios_same            1 when the terminal's settings after the run are those before it
  remaining               repr of the input the run left for the next program
  output                  repr of everything the terminal showed
  timed_out               1 when the run had not ended within --timeout (a safety limit)

A key (--key) or signal (--signal) goes to the run once it waits for a key: once
the prompt shows and the run is blocked in a read of the terminal, after the
pause that discards type-ahead (see key_wait.py).
"""
import argparse
import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import key_wait  # noqa: E402

PROMPT = b"Hit any key to return to system"

parser = argparse.ArgumentParser()
parser.add_argument("binary")
parser.add_argument("directory")
parser.add_argument("--term", default="xterm", help="TERM, or UNSET")
parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program")
parser.add_argument("--rows", type=int, default=25)
parser.add_argument("--columns", type=int, default=80)
parser.add_argument("--background", action="store_true")
parser.add_argument("--tostop", action="store_true")
parser.add_argument("--type-ahead", default="", help="typed before the run starts")
parser.add_argument("--answer-after", type=float, default=0.0,
                    help="seconds until the cursor report is answered; below 0 never")
parser.add_argument("--answer-late", action="store_true",
                    help="answer the cursor report only once the banner shows, when the run has given up on it")
parser.add_argument("--answer", default="\x1b[1;1R")
parser.add_argument("--settle", type=float, default=0.05, help="seconds to wait for late input after the run")
parser.add_argument("--signal", help="sent once the prompt shows, e.g. TERM")
parser.add_argument("--key", help="typed in one write once the prompt shows (after --signal)")
parser.add_argument("--ignore", action="append", default=[], help="a signal the program starts with ignored, e.g. HUP")
parser.add_argument("--stdin", help="a file, or 'closed'")
parser.add_argument("--stdout", help="a file, or 'closed'")
parser.add_argument("--arg", action="append", default=[], help="an argument for the program")
parser.add_argument("--wrap", action="append", default=[],
                    help="a word of the command that runs the program, e.g. --wrap setpriv --wrap --reuid=nobody")
parser.add_argument("--timeout", type=float, default=60, help="seconds; a safety limit, reported as timed_out")
args = parser.parse_args()


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", args.rows, args.columns, 0, 0))
settings = termios.tcgetattr(slave)
if args.tostop:
    settings[3] |= termios.TOSTOP
else:
    settings[3] &= ~termios.TOSTOP
termios.tcsetattr(slave, termios.TCSANOW, settings)
if args.type_ahead:
    os.write(master, unescape(args.type_ahead))

report_read, report_write = os.pipe()
leader = os.fork()
if leader == 0:
    os.close(master)
    os.close(report_read)
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    before = termios.tcgetattr(slave)
    # The leader takes the terminal back after the run, from the background.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    signal.signal(signal.SIGTTIN, signal.SIG_IGN)
    program = os.fork()
    if program == 0:
        # A job of its own, as a shell makes it; in a group that is not
        # orphaned, so that stop signals stop it.
        os.setpgid(0, 0)
        if not args.background:
            os.tcsetpgrp(slave, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        signal.signal(signal.SIGTTIN, signal.SIG_DFL)
        for name in args.ignore:
            signal.signal(signal.Signals["SIG" + name], signal.SIG_IGN)
        os.chdir(args.directory)
        for fd, how in ((0, args.stdin), (1, args.stdout), (2, None)):
            if how == "closed":
                os.close(fd)
            elif how is not None:
                flags = os.O_RDONLY if fd == 0 else os.O_WRONLY | os.O_CREAT | os.O_TRUNC
                os.dup2(os.open(how, flags, 0o644), fd)
            else:
                os.dup2(slave, fd)
        if slave > 2:
            os.close(slave)
        env = {"PATH": "/usr/bin:/bin"}
        if args.term != "UNSET":
            env["TERM"] = args.term
        for pair in args.env:
            name, value = pair.split("=", 1)
            env[name] = value
        command = args.wrap + [args.binary] + args.arg
        os.execvpe(command[0], command, env)
    os.write(report_write, b"pid=%d\n" % program)
    stopped = ""
    while True:
        _, status = os.waitpid(program, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            stopped = signal.Signals(os.WSTOPSIG(status)).name
            os.kill(program, signal.SIGKILL)
            os.kill(program, signal.SIGCONT)
            continue
        break
    os.tcsetpgrp(slave, os.getpgrp())
    after = termios.tcgetattr(slave)
    time.sleep(args.settle)  # for what the terminal sends late
    # What the run left in the input queue, read without waiting.
    raw = termios.tcgetattr(slave)
    raw[3] &= ~(termios.ICANON | termios.ECHO)
    raw[6][termios.VMIN] = 0
    raw[6][termios.VTIME] = 0
    termios.tcsetattr(slave, termios.TCSANOW, raw)
    remaining = b""
    while True:
        chunk = os.read(slave, 1024)
        if not chunk:
            break
        remaining += chunk
    lines = [
        "exit=%s" % (os.WEXITSTATUS(status) if os.WIFEXITED(status) else ""),
        "signal=%s" % (signal.Signals(os.WTERMSIG(status)).name if os.WIFSIGNALED(status) else ""),
        "stopped=%s" % stopped,
        "termios_same=%d" % (before == after),
        "remaining=%r" % remaining,
    ]
    os.write(report_write, ("\n".join(lines) + "\n").encode())
    os._exit(0)

os.close(report_write)
out = b""
report = b""
program_pid = None
answer_at = None
prompt_seen = False
signal_sent = key_sent = False
deadline = time.monotonic() + args.timeout
while time.monotonic() < deadline:
    ready, _, _ = select.select([master, report_read], [], [], 0.02)
    if master in ready:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            chunk = b""
        out += chunk
    if report_read in ready:
        chunk = os.read(report_read, 4096)
        report += chunk
        if program_pid is None and b"\n" in report:
            program_pid = int(report.split(b"\n", 1)[0].split(b"=")[1])
        if not chunk:
            break
    now = time.monotonic()
    if args.answer_after >= 0 and answer_at is None and b"\x1b[6n" in out:
        if not args.answer_late:
            answer_at = now + args.answer_after
        elif b"ChatBeacon v1.0" in out:
            answer_at = now
    if answer_at is not None and now >= answer_at:
        os.write(master, unescape(args.answer))
        answer_at = float("inf")
    prompt_seen = prompt_seen or PROMPT in out
    waiting = (args.signal and not signal_sent) or (args.key and not key_sent)
    if prompt_seen and waiting and program_pid and key_wait.reading_input(program_pid):
        if args.signal and not signal_sent:
            signal_sent = True
            os.kill(program_pid, signal.Signals["SIG" + args.signal])
        elif args.key and not key_sent:
            key_sent = True
            os.write(master, unescape(args.key))
else:
    # The run did not end in time: end it, and say so.
    if program_pid:
        os.kill(program_pid, signal.SIGKILL)
    report += os.read(report_read, 4096)
    print("timed_out=1")
os.waitpid(leader, 0)
# What the terminal still shows after the end.
while select.select([master], [], [], 0.05)[0]:
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
sys.stdout.write(report.decode().split("\n", 1)[1] if b"\n" in report else "")
print("output=%r" % out)
