#!/usr/bin/env python3
"""The receive path costs no system call and no terminal write per byte.

usage: receive_cost.py TALVORN SOURCE_DIR

Runs talvorn on a pseudo-terminal of its own (this script plays the host
terminal and drains it at once) with COM1 on a pty link (this script plays
the remote station), floods the line with text lines, and counts what the
flood cost talvorn: its read and write system calls (/proc/PID/io, all
threads) and the bytes it wrote to its terminal. Counts, not times, with
bounds far from both what the program does and what a per-byte path does.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

from pty_reader import Drain

FLOOD = 2_000_000
# Bounds per received byte. A path that reads the line a byte at a time or
# draws every byte stands at 1 or more (measured: 2.4 calls and 7.3 terminal
# bytes). The program stands at about a hundredth of a call (the line's reads
# and the wake-ups go by arrival, not by byte) and a few hundredths of a
# terminal byte: frames go out at most every 20 ms, so a slower run on a busy
# machine draws more of them; the bounds leave room for that.
MAX_CALLS_PER_BYTE = 0.25
MAX_TERM_BYTES_PER_BYTE = 0.5


def fail(msg):
    print("FAIL (receive_cost): " + msg, file=sys.stderr)
    sys.exit(1)


class Terminal(Drain):
    """The host terminal's side: drains everything, counts the bytes."""

    def __init__(self, fd):
        super().__init__(fd, 65536)

    def quiet_for(self):
        return time.perf_counter() - self.state()[1]


def until(cond, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.02)
    fail("timed out waiting for " + what)


def io_calls(pid):
    vals = {}
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            k, v = line.split(":")
            vals[k] = int(v)
    return vals["syscr"] + vals["syscw"]


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def settled(pid, peer):
    """The line's bytes all taken and talvorn idle: nothing left to draw."""
    last = cpu_ticks(pid)
    for _ in range(50):
        time.sleep(0.1)
        queued = struct.unpack("i", fcntl.ioctl(peer, termios.TIOCOUTQ, b"\0" * 4))[0]
        now = cpu_ticks(pid)
        if queued == 0 and now == last:
            return True
        last = now
    return False


def flood_lines(total):
    out = bytearray()
    n = 0
    while len(out) < total:
        body = ("FLOOD %06d " % n) + "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"[: 28 + n % 40]
        out += body.encode() + b"\r\n"
        n += 1
    return bytes(out)


def main():
    talvorn, src = sys.argv[1:3]
    tmp = tempfile.mkdtemp(prefix="talvorn-rxcost-")
    proc = None
    term = None
    try:
        shutil.copy(os.path.join(src, "samples", "talvorn.ini"), tmp)
        link = os.path.join(tmp, "line")
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8",
                   TALVORN_COM1="pty:" + link, TALVORN_SOUND="off",
                   TALVORN_PRN=os.path.join(tmp, "prn"))
        env.pop("LC_ALL", None)
        proc = subprocess.Popen([talvorn], cwd=tmp, env=env, stdin=slave, stdout=slave,
                                stderr=open(os.path.join(tmp, "stderr"), "wb"),
                                start_new_session=True,
                                preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        term = Terminal(master)
        until(lambda: term.seen(b"developers"), 20, "the about screen")
        os.write(master, b"\x1b")
        until(lambda: term.seen(b"Lev# 1"), 20, "the main screen")
        until(lambda: os.path.exists(link), 20, "the line")
        peer = os.open(link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(peer, termios.TCSANOW)
        if not settled(proc.pid, peer):
            fail("talvorn never went quiet after start-up")

        data = flood_lines(FLOOD)
        calls0, bytes0 = io_calls(proc.pid), term.count
        view = memoryview(data)
        while view:
            _, w, _ = select.select([], [peer], [], 10)
            if not w:
                fail("the line took no byte for 10 s")
            n = os.write(peer, view[:65536])
            view = view[n:]
        if not settled(proc.pid, peer):
            fail("talvorn never took the whole flood")
        until(lambda: term.quiet_for() > 0.3, 10, "the last frame")
        calls = io_calls(proc.pid) - calls0
        drawn = term.count - bytes0
        per_call = calls / len(data)
        per_byte = drawn / len(data)
        print("receive_cost: %d bytes received, %d read/write calls (%.5f a byte), "
              "%d bytes to the terminal (%.4f a byte)" % (len(data), calls, per_call, drawn, per_byte), flush=True)
        if drawn == 0:
            fail("nothing reached the terminal during the flood")
        if per_call > MAX_CALLS_PER_BYTE:
            fail("%.5f system calls per received byte (at most %g)" % (per_call, MAX_CALLS_PER_BYTE))
        if per_byte > MAX_TERM_BYTES_PER_BYTE:
            fail("%.4f terminal bytes per received byte (at most %g)" % (per_byte, MAX_TERM_BYTES_PER_BYTE))
        os.close(peer)
        print("PASS (receive_cost)")
    finally:
        if term:
            term.reader.done = True
        if proc and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
