#!/usr/bin/env python3
"""Benchmarks talvorn side by side with the Linux serial terminals.

usage: bench.py --build DIR [options]      (make bench runs it)

Every program of programs.py is connected to the slave side of a
pseudo-terminal whose master side this script plays as the remote station,
and runs in a terminal: a tmux pane of 80 x 25 on a private tmux socket, or
a pseudo-terminal that this script plays as the terminal and drains at once.
Each measure is taken in rounds, the programs in a different order each
round, and RESULTS.md gets the median and the range of the rounds.
"""
import argparse
import ctypes
import datetime
import fcntl
import glob
import os
import platform
import pty
import random
import re
import select
import shutil
import socket
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
from programs import PROGRAMS  # noqa: E402
from pty_reader import Drain, PtyReader  # noqa: E402

MB = 1_000_000
KB = 1_000
COLS, ROWS = 80, 25
TERM = "tmux-256color"
# Flood text: no lower case, '#' or '@' (the probe and sentinel lines use
# them, so they cannot be mistaken for flood text), and no 'L', 'U' or '?',
# so that the sample settings' alert texts (URGENT, WRU?, BELL) never occur.
FLOOD_CHARS = "ABCDEFGHIJKMNOPQRSTVWXYZ0123456789 .,:;-/()+=*"


class BenchError(Exception):
    pass


def log(msg):
    print("bench: " + msg, file=sys.stderr, flush=True)


def until(cond, seconds, what, step=0.02):
    end = time.monotonic() + seconds
    while True:
        v = cond()
        if v:
            return v
        if time.monotonic() > end:
            raise BenchError("timed out after %g s waiting for %s" % (seconds, what))
        time.sleep(step)


# ---- the flood -----------------------------------------------------------

def flood_bytes(total, seed):
    """Text lines of 40 to 79 printable characters and CR LF, total bytes or just over."""
    rng = random.Random(seed)
    base = "".join(rng.choice(FLOOD_CHARS) for _ in range(8192)).encode()
    out = bytearray()
    while len(out) < total:
        n = rng.randint(40, 79)
        off = rng.randrange(0, len(base) - n)
        out += base[off:off + n] + b"\r\n"
    return bytes(out)


# The boot log's escape sequences: SGR (colours, bold, 256 colours) and EL.
SGR_RE = re.compile(rb"\x1b\[[0-9;]*[mK]")
# What must never show in the boot log's visible text: the probe's and end
# line's marks and the sample settings' alert texts.
BOOTLOG_BANNED = re.compile(rb"[a-z#@?]|URGENT|WRU|BELL")
UNIT_KINDS = [".SERVICE", ".TARGET", ".SOCKET", ".TIMER", ".DEVICE", ".PATH"]
UBOOT_BANNER = [
    b"U-BOOT 2023.04 (JAN 07 2025 - 10:12:45 +0000)",
    b"CPU:   ARMV8 CORTEX-A53 (4 CORES) AT 1200 MHZ",
    b"DRAM:  2 GB",
    b"HIT ANY KEY TO STOP AUTOBOOT:  0",
    b"STARTING KERNEL ...",
]


def bootlog_bytes(total, seed):
    """A coloured boot log, total bytes or just over: boots one after the other,
    each a boot loader's banner, kernel lines with timestamps (some bold, some
    in one of 256 colours) and the init system's lines ([  OK  ] in green,
    [FAILED] in red, unit names bold, a status line cleared with EL). The
    visible text keeps to the flood's characters but for the fixed words."""
    rng = random.Random(seed)
    base = "".join(rng.choice(FLOOD_CHARS) for _ in range(8192)).encode()

    def text(lo, hi):
        n = rng.randint(lo, hi)
        off = rng.randrange(0, len(base) - n)
        return base[off:off + n].strip() or b"X"

    def unit():
        return text(4, 14).replace(b" ", b"-") + rng.choice(UNIT_KINDS).encode()

    out = bytearray()
    while len(out) < total:
        for line in UBOOT_BANNER:
            out += line + b"\x1b[K\r\n"
        t = 0.0
        for _ in range(rng.randint(300, 600)):
            if len(out) >= total:
                break
            t += rng.expovariate(200)
            stamp = b"[%5d.%06d] " % (int(t), int(t * 1e6) % 1000000)
            kind = rng.random()
            if kind < 0.40:
                line = stamp + text(25, 64)
            elif kind < 0.45:
                line = stamp + b"\x1b[1m" + text(25, 64) + b"\x1b[0m"
            elif kind < 0.55:
                fg = b"\x1b[38;5;%dm" % rng.randrange(256)
                if rng.random() < 0.3:
                    fg = b"\x1b[1;38;5;%d;48;5;%dm" % (rng.randrange(256), rng.randrange(256))
                line = stamp + fg + text(25, 64) + b"\x1b[0m"
            elif kind < 0.85:
                verb = rng.choice([b"STARTED", b"REACHED TARGET", b"FINISHED"])
                line = (b"[\x1b[0;32m  OK  \x1b[0m] " + verb + b" \x1b[0;1;39m" + unit() +
                        b"\x1b[0m - " + text(5, 20) + b".")
            elif kind < 0.93:
                line = b"         STARTING \x1b[0;1;39m" + unit() + b"\x1b[0m - " + text(5, 20) + b"..."
            elif kind < 0.95:
                line = (b"[\x1b[0;1;31mFAILED\x1b[0m] FAILED TO START \x1b[0;1;39m" + unit() +
                        b"\x1b[0m - " + text(5, 12) + b".")
            else:
                # A status line, drawn over by the next line after CR and EL.
                k = rng.randrange(4)
                stars = b" " * k + b"\x1b[0;31m*\x1b[0;1;31m*\x1b[0m\x1b[0;31m*\x1b[0m" + b" " * (3 - k)
                out += (b"[" + stars + b"] A START JOB IS ACTIVE FOR " + unit() +
                        b" (%dS / 1MIN 30S)\r\x1b[K" % rng.randint(1, 90))
                continue
            out += line + (b"\x1b[K\r\n" if rng.random() < 0.2 else b"\r\n")
    out += b"\x1b[0m"
    if BOOTLOG_BANNED.search(SGR_RE.sub(b"", bytes(out))):
        raise BenchError("the boot log's visible text has a mark or an alert text in it")
    return bytes(out)


def token(rng):
    return "".join(rng.choice("abcdefghijkmnpqrstuvwxyz") for _ in range(10))


# ---- processes -----------------------------------------------------------

def children_map():
    kids = {}
    for st in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(st) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        kids.setdefault(int(fields[1]), []).append(int(st.split("/")[2]))
    return kids


def tree(pid):
    """pid and every process below it."""
    kids = children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += kids.get(p, [])
    return out


def cpu_ns(pids):
    """Time on a CPU of every thread of pids, in ns (exact, from schedstat)."""
    total = 0
    for p in pids:
        for f in glob.glob("/proc/%d/task/*/schedstat" % p):
            try:
                with open(f) as fh:
                    total += int(fh.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return total


def hwm_kb(pids):
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/status" % p) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def end_pids(pids, grace=5):
    """SIGTERM, then SIGKILL for whatever is left after grace seconds; by process id."""
    for p in pids:
        try:
            os.kill(p, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    for p in pids:
        while time.monotonic() < deadline and os.path.exists("/proc/%d" % p) and not zombie(p):
            time.sleep(0.02)
        if os.path.exists("/proc/%d" % p) and not zombie(p):
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass


def zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


# ---- the station: the master side of the program's line -----------------

class Station:
    """Writes floods into the line and notes when bytes come back from it."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave, termios.TCSANOW)  # no echo before the program sets the line up
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)
        self.arrivals = []  # (perf_counter, bytes) of what the program sent
        self.cond = threading.Condition()
        self.reader = PtyReader(self.master, self._got)

    def _got(self, data, now):
        if data is None:
            time.sleep(0.05)  # no slave open just now
            return True
        with self.cond:
            self.arrivals.append((now, data))
            del self.arrivals[:-256]
            self.cond.notify_all()
        return True

    def write_all(self, data, timeout):
        view = memoryview(data)
        end = time.monotonic() + timeout
        while view:
            _, w, _ = select.select([], [self.master], [], 1)
            if time.monotonic() > end:
                raise BenchError("the line took no more bytes for %g s" % timeout)
            if not w:
                continue
            try:
                n = os.write(self.master, view[:65536])
            except BlockingIOError:
                continue
            view = view[n:]

    def queued(self):
        """Bytes written into the line that the program has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.master, termios.TIOCOUTQ, b"\0" * 4))[0]

    def mark(self):
        with self.cond:
            return len(self.arrivals), (self.arrivals[-1][0] if self.arrivals else 0)

    def wait_byte(self, after, timeout):
        """The time the first bytes arrived after arrival time after."""
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for t, _ in self.arrivals:
                    if t > after:
                        return t
                left = end - time.monotonic()
                if left <= 0:
                    raise BenchError("no byte reached the line within %g s" % timeout)
                self.cond.wait(left)

    def close(self):
        self.reader.stop()
        os.close(self.master)
        os.close(self.slave)


# ---- the program's surroundings ------------------------------------------

class Ctx:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.tmp = tempfile.mkdtemp(prefix="talvorn-bench-")
        self.rng = random.Random(args.seed)
        self.args = args
        self.serial = 0
        self.latency_sessions = 0


def fill(text, vals):
    for k, v in vals.items():
        text = text.replace("{" + k + "}", v)
    return text


def free_port():
    """A TCP port on 127.0.0.1 that nothing holds now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def slug(prog, serial):
    """prog's name as a directory or tmux session name (no blanks or dots), made unique."""
    return "%s-%d" % (re.sub(r"[^A-Za-z0-9-]+", "-", prog["name"]), serial)


def prepare(ctx, prog, line):
    """A fresh private directory for one start of prog; argv and environment."""
    ctx.serial += 1
    home = os.path.join(ctx.tmp, slug(prog, ctx.serial))
    os.mkdir(home)
    vals = {"line": line, "home": home, "build": ctx.build, "source": ctx.source,
            "port": str(free_port())}
    for d in prog.get("dirs", []):
        os.mkdir(os.path.join(home, d), 0o700)
    for name, text in prog.get("files", {}).items():
        dest = os.path.join(home, name)
        if text.startswith("@"):
            shutil.copy(fill(text[1:], vals), dest)
        else:
            with open(dest, "w") as f:
                f.write(fill(text, vals))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TERM": TERM,
           "LANG": "C.UTF-8"}
    for k, v in prog.get("env", {}).items():
        env[k] = fill(v, vals)
    argv = [fill(a, vals) for a in prog["argv"]]
    return home, argv, env


class Tmux:
    """A private tmux server; each program runs in a session of its own."""

    def __init__(self, ctx):
        self.sock = "talvorn-bench-%d" % os.getpid()
        self.conf = os.path.join(ctx.tmp, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g status off\nset -g exit-empty off\nset -g history-limit 2000\n"
                    "set -g default-size %dx%d\nset -g default-terminal %s\n"
                    # A program that ends early leaves its last words on the screen.
                    "set -g remain-on-exit on\n" % (COLS, ROWS, TERM))
        # A session that only keeps the server up between the measured ones.
        self.run("new-session", "-d", "-s", "keep", "-x", str(COLS), "-y", str(ROWS),
                 "sleep", "1000000")
        self.pid = int(self.run("display-message", "-p", "-t", "keep", "#{pid}").strip())

    def run(self, *args, check=True):
        p = subprocess.run(["tmux", "-L", self.sock, "-f", self.conf] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if check and p.returncode != 0:
            raise BenchError("tmux %s: %s" % (args[0], p.stderr.strip()))
        return p.stdout

    def close(self):
        self.run("kill-server", check=False)
        sock = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid(), self.sock)
        if os.path.exists(sock):
            os.unlink(sock)


class Run:
    """What a pane and a drained terminal share: the start steps and the ready probe."""

    timeout = 60

    def start_steps(self):
        name = self.prog["name"]
        for text, keys in self.prog.get("start", []):
            until(lambda: self.shows(text), self.timeout, "%s to show %r" % (name, text))
            if keys:
                self.keys(keys)

    def up(self):
        name = self.prog["name"]
        self.start_steps()
        probe = "#ready@%s#" % token(self.ctx.rng)
        # Sent again now and then: what arrives before the program has its
        # line open may be dropped when it opens it, and a frame drawn while
        # the probe was half taken splits it in a drained terminal's output.
        end = time.monotonic() + self.timeout
        while True:
            self.station.write_all(("\r\n%s\r\n" % probe).encode(), 30)
            try:
                until(lambda: self.shows(probe), 2, "the probe")
                return
            except BenchError:
                if time.monotonic() > end:
                    raise BenchError("timed out waiting for %s to show a line from the station:\n%s"
                                     % (name, self.screen()))


class PaneRun(Run):
    """One program in a tmux pane of 80 x 25, its line on a station or on the device line."""

    def __init__(self, ctx, tmux, prog, line=None):
        self.ctx, self.tmux, self.prog = ctx, tmux, prog
        self.station = None if line else Station()
        self.session = slug(prog, ctx.serial + 1)
        home, argv, env = prepare(ctx, prog, line or self.station.path)
        self.home = home
        envs = ["%s=%s" % kv for kv in env.items()]
        tmux.run("new-session", "-d", "-s", self.session, "-x", str(COLS), "-y", str(ROWS),
                 "-c", home, "env", "-i", *envs, *argv)
        self.pid = int(tmux.run("display-message", "-p", "-t", self.session, "#{pane_pid}").strip())

    def screen(self):
        return self.tmux.run("capture-pane", "-p", "-t", self.session, check=False)

    def shows(self, text):
        return text in self.screen()

    def keys(self, data):
        self.tmux.run("send-keys", "-t", self.session, "-H", *["%02x" % b for b in data])

    def press(self, *names):
        """tmux key names (F10, Enter, Escape)."""
        self.tmux.run("send-keys", "-t", self.session, *names)

    def type(self, text):
        self.tmux.run("send-keys", "-t", self.session, "-l", text)

    def pids(self):
        return tree(self.pid)

    def flood(self, data):
        """Seconds until the sentinel after data shows; the program's and tmux's CPU ns."""
        sentinel = "#end@%s#" % token(self.ctx.rng)
        pids = self.pids()
        cpu0, tmux0 = cpu_ns(pids), cpu_ns([self.tmux.pid])
        t0 = time.perf_counter()
        self.station.write_all(data + ("%s\r\n" % sentinel).encode(), 600)
        until(lambda: self.shows(sentinel), 600, "%s to show the flood's last line" % self.prog["name"],
              step=0.005)
        t1 = time.perf_counter()
        return t1 - t0, cpu_ns(pids) - cpu0, cpu_ns([self.tmux.pid]) - tmux0

    def close(self):
        end_pids(self.pids())
        self.tmux.run("kill-session", "-t", self.session, check=False)
        if self.station:
            self.station.close()


class Terminal(Drain):
    """The program's terminal played by this script: drains it at once, counts the bytes."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        super().__init__(self.master, 16384)

    def close(self):
        self.reader.stop()
        os.close(self.master)


class PtyRun(Run):
    """One program on a pseudo-terminal that this script drains, its line on a station."""

    def __init__(self, ctx, prog, wrap=None, timeout=60, grace=5, gated=False, cpu=None):
        self.ctx, self.prog, self.timeout, self.grace = ctx, prog, timeout, grace
        self.station = Station()
        self.term = Terminal()
        home, argv, env = prepare(ctx, prog, self.station.path)
        self.home = home
        if wrap:
            argv = wrap(home) + argv
        slave = self.term.slave
        keep = ()
        self.gate = None
        if gated:
            # A shell already forked, in its session and on its terminal,
            # waits for go() and then becomes the program: the clock of the
            # start-up row leaves out this script's fork, whose cost grows
            # with the floods it holds in memory.
            found = shutil.which(argv[0], path=env["PATH"])
            if not found:
                raise BenchError("%s: no %s on PATH" % (prog["name"], argv[0]))
            wait_fd, self.gate = os.pipe()
            keep = (wait_fd,)
            argv = ["/bin/sh", "-c", 'read _ <&%d; exec %d<&-; exec "$@"' % (wait_fd, wait_fd),
                    "sh", found] + argv[1:]

        def ctty():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if cpu is not None:
                os.sched_setaffinity(0, {cpu})

        self.proc = subprocess.Popen(argv, cwd=home, env=env, stdin=slave, stdout=slave,
                                     stderr=slave, start_new_session=True, preexec_fn=ctty,
                                     pass_fds=keep)
        os.close(slave)
        for fd in keep:
            os.close(fd)

    def go(self):
        """A gated start: the program is started now; the perf_counter time."""
        t0 = time.perf_counter()
        os.write(self.gate, b"\n")
        return t0

    def shows(self, text):
        return self.term.seen(text.encode())

    def screen(self):
        with self.term.lock:
            return self.term.tail[-2000:].decode(errors="replace")

    def keys(self, data):
        os.write(self.term.master, data)

    def pids(self):
        return tree(self.proc.pid)

    def settle(self, timeout, since=None):
        """Until the line is taken and the terminal has been quiet 0.5 s, having drawn after
        since (when given); the time of its last byte."""
        until(lambda: self.station.queued() == 0, timeout, "%s to take the flood" % self.prog["name"])

        def quiet():
            last = self.term.state()[1]
            return (since is None or last > since) and time.perf_counter() - last > 0.5

        until(quiet, timeout, "%s to finish drawing" % self.prog["name"])
        return self.term.state()[1]

    def flood(self, data, timeout=600):
        """Seconds from the first byte to the last terminal byte, and the terminal bytes."""
        sentinel = "#end@%s#" % token(self.ctx.rng)
        n0 = self.term.state()[0]
        t0 = time.perf_counter()
        self.station.write_all(data + ("%s\r\n" % sentinel).encode(), timeout)
        # A flood small enough for the kernel's buffers is taken at once; the
        # quiet before it must not pass for the quiet after it.
        t1 = self.settle(timeout, since=t0)
        return t1 - t0, self.term.state()[0] - n0

    def key(self):
        """Seconds from a key written into the terminal until its byte arrives at the station."""
        _, last = self.station.mark()
        t0 = time.perf_counter()
        os.write(self.term.master, b"k")
        return self.station.wait_byte(max(last, t0), 10) - t0

    def close(self):
        if self.gate is not None:
            os.close(self.gate)
        end_pids(self.pids(), self.grace)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        self.term.close()
        self.station.close()


# ---- the measures ---------------------------------------------------------

class Results:
    def __init__(self):
        self.rows = {}  # measure -> program -> [values]
        self.order = []

    def add(self, measure, prog, value):
        if measure not in self.rows:
            self.rows[measure] = {}
            self.order.append(measure)
        self.rows[measure].setdefault(prog, []).append(value)


def in_row(prog, key):
    """Whether prog takes part in row key: the boot log's rows only with an ANSI
    reader, the start-up row unless the program's entry leaves it out."""
    if key.startswith("bootlog"):
        return bool(prog.get("bootlog"))
    return key != "startup" or prog.get("startup", {}) is not None


def rotated(progs, r):
    k = r % len(progs)
    return progs[k:] + progs[:k]


def measure_pane(ctx, tmux, prog, floods, bootlog, res):
    name = prog["name"]
    run = PaneRun(ctx, tmux, prog)
    try:
        run.up()
        cpu_total, tmux_total, bytes_total = 0, 0, 0
        for mb, data in floods:
            secs, cpu, tcpu = run.flood(data)
            res.add("tmux %g" % mb, name, len(data) / secs / MB)
            cpu_total += cpu
            tmux_total += tcpu
            bytes_total += len(data)
        res.add("cpu", name, cpu_total / 1e6 / (bytes_total / MB))
        res.add("tmuxcpu", name, tmux_total / 1e6 / (bytes_total / MB))
        # Read before the boot log, so that every column has had the same floods.
        kb = hwm_kb(run.pids())
        res.add("hwm", name, kb * 1024 / MB)
        res.add("hwmkb", name, kb)
        if bootlog and in_row(prog, "bootlog tmux"):
            secs, _, _ = run.flood(bootlog)
            res.add("bootlog tmux", name, len(bootlog) / secs / MB)
    finally:
        run.close()


def measure_idle(ctx, tmux, progs, seconds, res):
    runs = []
    try:
        for prog in progs:
            runs.append(PaneRun(ctx, tmux, prog))
            runs[-1].up()
        time.sleep(2)  # start-up's last frames and timers out of the way
        pids = [run.pids() for run in runs]
        t0 = time.perf_counter()
        before = [cpu_ns(p) for p in pids]
        time.sleep(seconds)
        after = [cpu_ns(p) for p in pids]
        wall = time.perf_counter() - t0
        for run, a, b in zip(runs, before, after):
            res.add("idle", run.prog["name"], (b - a) / 1e9 / wall * 100)
    finally:
        for run in runs:
            run.close()


def measure_latency(ctx, progs, keys, sessions, res):
    """All programs at once, each on a drained terminal, the keys dealt out
    in turn: whatever the machine does meanwhile falls on all of them alike.

    Each program runs on a processor of its own and this script on another
    (while there are processors enough), and the keys of a round are spread
    over sessions, the programs started afresh for each on other
    processors. In a virtual machine a wake-up on a processor that sits
    halted costs tens of microseconds more than one on a processor kept
    busy: left to the scheduler, a program that happened to land beside
    this script (whose every key starts there) would be the quicker for it,
    and a thread mostly stays where it first landed, so one placement a
    round made a program's latency that round's luck. The median of all the
    round's keys is the program's.

    The terminals are not read while the keys are timed: what a program
    draws for a key (a few bytes; talvorn echoes it) would wake this
    script's reader of that terminal, and its turn would be counted against
    the program. They are read again once the keys are done.
    """
    lat = {prog["name"]: [] for prog in progs}
    mine = os.sched_getaffinity(0)
    cpus = sorted(mine)
    # The same processors for every program, each taking the next one at
    # the next session: over the rounds each visits all of them alike.
    cpus = cpus[1:len(progs) + 1]
    slot = {name: i for i, name in enumerate(sorted(lat))}
    try:
        if cpus:
            # Set before the session's reader threads start: they inherit it.
            os.sched_setaffinity(0, {min(mine)})
        for s in range(sessions):
            share = keys // sessions + (1 if s < keys % sessions else 0)
            if share == 0:
                continue
            turn = ctx.latency_sessions
            ctx.latency_sessions += 1
            where = {name: cpus[(i + turn) % len(cpus)] for name, i in slot.items()} if cpus else {}
            latency_session(ctx, rotated(progs, s), share, where, lat)
    finally:
        os.sched_setaffinity(0, mine)
    for name, secs in lat.items():
        res.add("latency", name, statistics.median(secs) * 1000)


def latency_session(ctx, progs, keys, where, lat):
    """keys to each of progs, each on the processor where names for it (if any)."""
    runs = []
    try:
        for prog in progs:
            runs.append(PtyRun(ctx, prog, cpu=where.get(prog["name"])))
            runs[-1].up()
        for run in runs:
            run.settle(60)
        for run in runs:
            run.term.reader.park()
        try:
            for _ in range(keys):
                for run in runs:
                    time.sleep(ctx.rng.uniform(0.02, 0.05))  # the program idle again
                    lat[run.prog["name"]].append(run.key())
        finally:
            for run in runs:
                run.term.reader.resume()
    finally:
        for run in runs:
            run.close()


def measure_pty(ctx, prog, data, res):
    name = prog["name"]
    run = PtyRun(ctx, prog)
    try:
        run.up()
        run.settle(60)
        secs, drawn = run.flood(data)
        res.add("pty", name, len(data) / secs / MB)
        res.add("termbytes", name, drawn / len(data))
    finally:
        run.close()


def callgrind_total(path):
    with open(path) as f:
        for line in f:
            if line.startswith("summary:"):
                return int(line.split()[1])
    raise BenchError("no instruction total in " + path)


def callgrind_run(ctx, prog, data):
    """Instructions of every process of prog, from its start to its end, with data received."""
    homes = []

    def wrap(home):
        homes.append(home)
        return ["valgrind", "--tool=callgrind", "--quiet", "--vgdb=no",
                "--callgrind-out-file=%s/callgrind.%%p" % home] + prog.get("valgrind", [])

    # Ended with SIGTERM: each process writes its counts as it ends.
    run = PtyRun(ctx, prog, wrap=wrap, timeout=300, grace=120)
    try:
        run.up()
        run.settle(300)
        run.flood(data, timeout=1800)
    finally:
        run.close()
    files = glob.glob(os.path.join(homes[0], "callgrind.*"))
    if not files:
        raise BenchError("callgrind wrote no counts for " + prog["name"])
    return sum(callgrind_total(f) for f in files)


def measure_callgrind(ctx, prog, data, bootlog, res):
    """Instructions per received byte: a run with the flood less a run without it
    (the one run without serves the boot log as well)."""
    with_flood = callgrind_run(ctx, prog, data)
    without = callgrind_run(ctx, prog, b"")
    res.add("instr", prog["name"], (with_flood - without) / len(data))
    if bootlog and in_row(prog, "bootlog instr"):
        with_log = callgrind_run(ctx, prog, bootlog)
        res.add("bootlog instr", prog["name"], (with_log - without) / len(bootlog))


# ---- start-up ------------------------------------------------------------

IN_OPEN = 0x20  # <sys/inotify.h>
_libc = ctypes.CDLL(None, use_errno=True)


class OpenWatch:
    """Tells when a file is opened, by anyone (inotify IN_OPEN; devpts sends it)."""

    def __init__(self, path):
        self.fd = _libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise BenchError("inotify_init1: " + os.strerror(ctypes.get_errno()))
        if _libc.inotify_add_watch(self.fd, path.encode(), IN_OPEN) < 0:
            err = os.strerror(ctypes.get_errno())
            os.close(self.fd)
            raise BenchError("inotify_add_watch %s: %s" % (path, err))

    def opened(self):
        """True when an opening has been told since the watch began or the last wait."""
        r, _, _ = select.select([self.fd], [], [], 0)
        if r:
            os.read(self.fd, 4096)
        return bool(r)

    def wait(self, timeout):
        """The perf_counter time at which the next opening is told (a blocking wait)."""
        r, _, _ = select.select([self.fd], [], [], timeout)
        now = time.perf_counter()
        if not r:
            raise BenchError("the line was not opened within %g s" % timeout)
        os.read(self.fd, 4096)
        return now

    def close(self):
        os.close(self.fd)


def measure_startup(ctx, prog, starts, res):
    """ms from the program's exec until it opens its line, the median of starts.

    Each start is gated: the program's shell waits, already forked, and
    the watch on the line is set before it is let go. The program is then
    brought up as in the other rows (its start steps, the ready probe), so
    that it is known to have worked, and ended.
    """
    prog = dict(prog, **prog.get("startup", {}))
    secs = []
    for _ in range(starts):
        run = PtyRun(ctx, prog, gated=True)
        watch = OpenWatch(run.station.path)
        try:
            if watch.opened():
                raise BenchError("%s: its line was opened before the program started" % prog["name"])
            t0 = run.go()
            secs.append(watch.wait(run.timeout) - t0)
            run.up()
        finally:
            watch.close()
            run.close()
    res.add("startup", prog["name"], statistics.median(secs) * 1000)


# ---- XMODEM --------------------------------------------------------------
#
# Every transfer runs over two pseudo-terminals joined by socat, so each end
# has a line of its own. talvorn runs in a tmux pane of 80 x 25 on the first
# and is driven through its transfer keys as an operator would; lrzsz (or the
# comm kit alone, through bench/xmdrv) is on the second.

XM_TIMEOUT = 600
XM_DONE = "File transfer completed."
XM_FAILED = "Error Code #"


class XmPair:
    """One transfer's directory, file, socat pair and processes."""

    def __init__(self, ctx, kind, size):
        self.ctx, self.kind, self.size = ctx, kind, size
        self.dir = tempfile.mkdtemp(dir=ctx.tmp, prefix="xm-")
        self.data = random.Random(ctx.rng.random()).randbytes(size)
        self.src, self.dst = os.path.join(self.dir, "out.bin"), os.path.join(self.dir, "in.bin")
        with open(self.src, "wb") as f:
            f.write(self.data)
        # Names of their own: a link's lock file is named after the link,
        # and other runs of this harness may be under way on the machine.
        ctx.serial += 1
        tag = "xm%d-%d" % (os.getpid(), ctx.serial)
        self.first = os.path.join(self.dir, tag + "-first")
        self.second = os.path.join(self.dir, tag + "-second")
        self.errs = open(os.path.join(self.dir, "stderr"), "wb")
        self.procs = []
        self.run = None
        self.held = None
        # The second pseudo-terminal appears once the first is open.
        # socat looks for a line's opening every pty-interval (1 s unless
        # told): a transfer whose clock starts as its second line is opened
        # (lrzsz to lrzsz, the kit sending) would otherwise count up to a
        # second of socat's looking, one whose line was opened before (talvorn
        # sending) none.
        pty = "pty,rawer,wait-slave,pty-interval=0.002,link="
        self.spawn(["socat", pty + self.first, pty + self.second])

    def fail(self, why):
        raise BenchError("XMODEM %s: %s" % (self.kind, why))

    def spawn(self, argv, stdin=None, stdout=None, stderr=None):
        p = subprocess.Popen(argv, cwd=self.dir, stdin=stdin, stdout=stdout,
                             stderr=stderr or self.errs)
        self.procs.append(p)
        return p

    def line(self, path):
        until(lambda: os.path.exists(path), 30, "socat to make " + path)
        return os.open(path, os.O_RDWR | os.O_NOCTTY)

    def hold(self, fd):
        """Keeps lrzsz's line open (a second descriptor) until release.

        Once lrzsz exits and nothing has its line open, socat ends and takes
        talvorn's line with it, while talvorn may still be waiting for the
        answer to its EOT: lrzsz may have dropped its last ACK on the way out.
        """
        self.held = os.dup(fd)

    def release(self):
        if self.held is not None:
            os.close(self.held)
            self.held = None

    def sender(self, fd):
        """lrzsz sx on fd, once it waits for the receiver (it empties the line as it starts)."""
        p = self.spawn(["sx", "-X", "out.bin"], fd, fd, subprocess.PIPE)
        os.close(fd)
        waiting = threading.Event()

        def drain():
            seen = b""
            for chunk in iter(lambda: p.stderr.read1(4096), b""):
                seen = (seen + chunk)[-4096:]
                if b"receive command now" in seen:
                    waiting.set()

        threading.Thread(target=drain, daemon=True).start()
        if not waiting.wait(60):
            self.fail("sx never got ready")
        time.sleep(0.5)  # from its message to its first read, not timed
        return p

    def receiver(self, fd):
        p = self.spawn(["rx", "-X", "-c", "-q", "in.bin"], fd, fd)
        os.close(fd)
        return p

    def driver(self, way):
        """bench/xmdrv on the first line, once it has the line armed."""
        until(lambda: os.path.exists(self.first), 30, "socat to make " + self.first)
        p = self.spawn([os.path.join(self.ctx.build, "xmdrv"), way, self.first,
                        self.src if way == "send" else self.dst], subprocess.PIPE, subprocess.PIPE)
        if p.stdout.readline().strip() != b"ready":
            self.fail("xmdrv did not open %s" % self.first)
        return p

    def ok(self, p, what):
        # A blocking wait, its time limit kept by a timer: Popen.wait with a
        # time-out looks only every 50 ms, coarse against a transfer of one
        # or two seconds.
        late = threading.Event()

        def give_up():
            late.set()
            end_pids([p.pid])

        timer = threading.Timer(XM_TIMEOUT, give_up)
        timer.start()
        try:
            p.wait()
        finally:
            timer.cancel()
        if late.is_set():
            self.fail("%s did not end within %d s" % (what, XM_TIMEOUT))
        if p.returncode != 0:
            with open(os.path.join(self.dir, "stderr"), "rb") as f:
                why = f.read().decode(errors="replace").strip()
            self.fail("%s ended with %d: %s" % (what, p.returncode, why))

    def let_go(self, p, seconds):
        """A sender left waiting for the ACK of its EOT is given a moment, then ended."""
        try:
            p.wait(seconds)
        except subprocess.TimeoutExpired:
            end_pids([p.pid])
            p.wait()

    def check(self, path):
        with open(path, "rb") as f:
            got = f.read()
        if got[:self.size] != self.data or len(got) - self.size >= 128:
            self.fail("the received file differs from the sent one")

    def close(self):
        if self.run:
            self.run.close()
        self.release()
        for p in reversed(self.procs):
            if p.poll() is None:
                end_pids([p.pid])
                p.wait()
        self.errs.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def talvorn_on(pair, tmux):
    """talvorn in a pane on the first line, ready at its main screen; the second line's fd.

    What the program sends as it starts (the sample settings' start-up
    macro) is read off the second line here, so that lrzsz never sees it.
    socat passes bytes on only some time after the second line is opened
    (it polls for that): a line on talvorn's screen from the second line
    shows it has begun, and only then is the line's quiet worth anything.
    """
    prog = next(p for p in PROGRAMS if p["name"] == "talvorn")
    until(lambda: os.path.exists(pair.first), 30, "socat to make " + pair.first)
    run = pair.run = PaneRun(pair.ctx, tmux, prog, line=pair.first)

    def shown(text, seconds, what, fd=None):
        try:
            until(lambda: run.shows(text), seconds, what)
        except BenchError as e:
            if fd is not None:
                os.close(fd)
            pair.fail("%s:\n%s" % (e, run.screen()))

    run.start_steps()
    shown("Lev# 1", 60, "talvorn to show its main screen")
    fd = pair.line(pair.second)
    probe = "#line@%s#" % token(pair.ctx.rng)
    os.write(fd, ("\r\n%s\r\n" % probe).encode())
    shown(probe, 30, "socat to pass a line on to talvorn", fd)
    end = time.monotonic() + 60
    last = time.monotonic()
    while True:
        r, _, _ = select.select([fd], [], [], 0.1)
        now = time.monotonic()
        if r:
            os.read(fd, 4096)
            last = now
        elif now - last > 0.5 and not run.shows("WAIT"):
            return run, fd
        if now > end:
            os.close(fd)
            pair.fail("talvorn's line never fell quiet after start-up:\n" + run.screen())


def xm_dialog(run, key, name):
    """Level 2, the transfer key, item 4 and the file name typed: Enter starts it."""
    run.press("F10")
    until(lambda: run.shows("Lev# 2"), 30, "talvorn's level-2 keys")
    run.press(key)
    until(lambda: run.shows("4 - X-Modem"), 30, "talvorn's transfer menu")
    run.type("4")
    until(lambda: run.shows("File Name:"), 30, "talvorn's file-name prompt")
    run.type(name)
    until(lambda: run.shows(name), 30, "the file name in talvorn's prompt")


def xm_notice(pair, run, timeout):
    """Until talvorn shows how the transfer ended; fails unless it completed."""
    last = [""]

    def ended():
        last[0] = run.screen()
        return XM_DONE in last[0] or XM_FAILED in last[0]

    until(ended, timeout, "talvorn to end the XMODEM transfer", step=0.005)
    if XM_DONE not in last[0]:
        pair.fail("talvorn reported a failure:\n" + last[0])


def xm_talvorn_sends(pair, tmux):
    """rx's start, talvorn waiting for its request, to rx's exit with the whole file.

    rx is started once the transfer window shows (its first request would
    otherwise reach the terminal's screen, not the transfer), and timed as
    it is against sx: from its start, the sender waiting. The clock stops
    when rx has the file and exits, not at talvorn's notice: rx flushes its
    line as it ends, which may take its last ACK with it, and talvorn then
    waits out its EOT time before it calls the transfer done.
    """
    run, fd = talvorn_on(pair, tmux)
    pair.hold(fd)
    shutil.copy(pair.src, os.path.join(run.home, "out.bin"))
    xm_dialog(run, "F5", "out.bin")
    run.press("Enter")
    until(lambda: run.shows("X-Modem Operation"), 30, "talvorn's transfer window", step=0.005)
    t0 = time.perf_counter()
    rx = pair.receiver(fd)
    pair.ok(rx, "rx")
    secs = time.perf_counter() - t0
    xm_notice(pair, run, 120)
    pair.release()
    pair.check(pair.dst)
    return secs


def xm_talvorn_receives(pair, tmux):
    """Enter on the file name to talvorn's completion notice (the kit has closed the file)."""
    run, fd = talvorn_on(pair, tmux)
    pair.hold(fd)
    sx = pair.sender(fd)
    xm_dialog(run, "F6", "in.bin")
    t0 = time.perf_counter()
    run.press("Enter")
    xm_notice(pair, run, XM_TIMEOUT)
    secs = time.perf_counter() - t0
    pair.release()
    pair.let_go(sx, 10)
    pair.check(os.path.join(run.home, "in.bin"))
    return secs


def xm_kit_sends(pair, tmux):
    # The kit waits for the first request only once it is called: rx starts
    # once it listens.
    drv = pair.driver("send")
    drv.stdin.write(b"go\n")
    drv.stdin.flush()
    time.sleep(0.5)
    t0 = time.perf_counter()
    rx = pair.receiver(pair.line(pair.second))
    pair.ok(rx, "rx")
    secs = time.perf_counter() - t0
    drv.stdin.close()
    pair.let_go(drv, 2)
    pair.check(pair.dst)
    return secs


def xm_kit_receives(pair, tmux):
    drv = pair.driver("recv")
    sx = pair.sender(pair.line(pair.second))
    t0 = time.perf_counter()
    drv.stdin.write(b"go\n")
    drv.stdin.flush()
    status = drv.stdout.readline().decode(errors="replace").strip()
    secs = time.perf_counter() - t0
    if not status.startswith("XMODEM Download Complete"):
        pair.fail("the kit reported %r" % status)
    pair.let_go(sx, 10)
    drv.stdin.close()
    pair.ok(drv, "xmdrv")
    pair.check(pair.dst)
    return secs


def xm_lrzsz(pair, tmux):
    # The waiting side takes the first line, so that no request is lost on a
    # line nobody reads yet.
    sx = pair.sender(pair.line(pair.first))
    t0 = time.perf_counter()
    rx = pair.receiver(pair.line(pair.second))
    pair.ok(rx, "rx")
    secs = time.perf_counter() - t0
    pair.let_go(sx, 2)
    pair.check(pair.dst)
    return secs


# kind, label in RESULTS.md, transfer
XMODEM_WAYS = [
    ("talvorn-lrzsz", "talvorn sends (level-2 F5 in tmux), lrzsz `rx` receives", xm_talvorn_sends),
    ("lrzsz-talvorn", "lrzsz `sx` sends, talvorn receives (level-2 F6 in tmux)", xm_talvorn_receives),
    ("lrzsz-lrzsz", "lrzsz `sx` sends, lrzsz `rx` receives", xm_lrzsz),
    ("kit-lrzsz", "the comm kit alone sends (`bench/xmdrv`), lrzsz `rx` receives", xm_kit_sends),
    ("lrzsz-kit", "lrzsz `sx` sends, the comm kit alone receives (`bench/xmdrv`)", xm_kit_receives),
]


def xmodem_once(ctx, tmux, way, size):
    """KB/s of one transfer, the received file checked after."""
    kind, _, transfer = way
    pair = XmPair(ctx, kind, size)
    try:
        return size / transfer(pair, tmux) / KB
    finally:
        pair.close()


# ---- RESULTS.md ----------------------------------------------------------

def cell(vals, fmt):
    if not vals:
        return "-"
    med = statistics.median(vals)
    if len(vals) == 1:
        return fmt % med
    return ("%s (%s-%s)" % (fmt, fmt, fmt)) % (med, min(vals), max(vals))


def versions():
    out = []
    for pkg in ["picocom", "minicom", "tio", "screen", "tmux", "lrzsz", "valgrind"]:
        p = subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
        out.append("%s %s" % (pkg, p.stdout.strip() or "?"))
    return ", ".join(out)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_stat():
    """The machine's CPU time so far, in clock ticks: (ran, stolen).

    ran is the time the machine's CPUs worked, stolen the time a hypervisor
    gave to others while this machine had work for them (0 on bare metal).
    """
    with open("/proc/stat") as f:
        ticks = [int(v) for v in f.readline().split()[1:]]
    user, nice, system, _idle, _iowait, irq, softirq, steal = (ticks + [0] * 8)[:8]
    return user + nice + system + irq + softirq, steal


def stolen_text(before, after):
    ran, stolen = after[0] - before[0], after[1] - before[1]
    hz = os.sysconf("SC_CLK_TCK")
    share = 100.0 * stolen / (ran + stolen) if ran + stolen else 0.0
    return "%.0f s of CPU time stolen by the host, %.1f %% of the %.0f s it had work for" % (
        stolen / hz, share, (ran + stolen) / hz)


def ratio(res, num, den, fmt="%.2fx"):
    """The median of num over the median of den, each (row, program); or why there is none."""
    a, b = (res.rows.get(key, {}).get(name) for key, name in (num, den))
    if not a or not b:
        return "n/a (no figure of %s)" % (num if not a else den)[1]
    if statistics.median(b) == 0:
        return "n/a (%s's figure is 0)" % den[1]
    return fmt % (statistics.median(a) / statistics.median(b))


def ratio_lines(args, res):
    """talvorn against the floor (the relay) and against picocom: printed, not judged."""

    def vs(key, other):
        return ratio(res, (key, "talvorn"), (key, other))

    out = ["%g MB end to end in a tmux pane, talvorn / relay (MB/s): %s"
           % (mb, vs("tmux %g" % mb, "relay")) for mb in args.sizes]
    out += [
        "%g MB into a drained terminal, talvorn / relay (MB/s): %s"
        % (args.drain_mb, vs("pty", "relay")),
        "instructions per received byte, talvorn / picocom: %s" % vs("instr", "picocom"),
        "peak resident memory, talvorn: %s kB (VmHWM); talvorn / picocom: %s" % (
            cell(res.rows.get("hwmkb", {}).get("talvorn", []), "%.0f"), vs("hwm", "picocom")),
        "key to line latency, talvorn / picocom: %s" % vs("latency", "picocom"),
        "spawn to an open line, talvorn -q / picocom: %s" % vs("startup", "picocom"),
        "instructions per byte, the coloured boot log through talvorn --ansi / the text lines through "
        "talvorn: %s" % ratio(res, ("bootlog instr", "talvorn --ansi"), ("instr", "talvorn")),
    ]
    return out


def write_results(path, args, res, xm, progs, load_before, load_after, started, stolen):
    names = [p["name"] for p in progs]
    rows = [("tmux %g" % mb, "%g MB of text lines end to end in a tmux pane, MB/s" % mb, "%.2f")
            for mb in args.sizes]
    rows += [
        ("bootlog tmux", "%g MB coloured boot log end to end in a tmux pane, MB/s" % args.bootlog_mb,
         "%.2f"),
        ("pty", "%g MB into a pseudo-terminal drained at once, MB/s" % args.drain_mb, "%.2f"),
        ("termbytes", "bytes written to the terminal per byte received", "%.3f"),
        ("cpu", "program CPU per MB received (tmux floods), ms", "%.1f"),
        ("tmuxcpu", "tmux server CPU per MB received (tmux floods), ms", "%.1f"),
        # A tenth: the relay's figure is well under one.
        ("instr", "user-space instructions per received byte (callgrind, %g MB)" % args.callgrind_mb,
         "%.1f"),
        ("bootlog instr", "user-space instructions per byte of the coloured boot log (callgrind, %g MB)"
         % args.bootlog_mb, "%.1f"),
        ("idle", "idle CPU over %g s with a quiet line, %% of a core (schedstat)" % args.idle, "%.4f"),
        ("latency", "key to line latency, median of %d keys in %d starts, ms"
         % (args.keys, max(1, args.key_sessions)), "%.3f"),
        ("hwm", "peak resident memory (VmHWM), MB", "%.2f"),
        ("startup", "spawn to an open line, median of %d starts, ms" % args.starts, "%.2f"),
    ]

    lines = [
        "# Benchmark results",
        "",
        "Written by `make bench` (`bench/bench.py`); see `bench/README.md` for what each row measures.",
        "",
        "- run: %s, %d rounds, the programs in a different order each round" % (started, args.runs),
        "- machine: %s, %d cores; load average %s at the start, %s at the end; %s" % (
            platform.machine(), os.cpu_count(), load_before, load_after, stolen),
        "- versions: %s" % versions(),
        "- cells: median of the rounds (lowest-highest); MB = 10^6 bytes, KB = 10^3 bytes",
        "",
        "| measure | " + " | ".join(names) + " |",
        "|---|" + "---|" * len(names),
    ]
    for key, label, fmt in rows:
        if key not in res.rows:
            continue
        lines.append("| %s | %s |" % (label, " | ".join(
            cell(res.rows[key].get(p["name"], []), fmt) if in_row(p, key) else "n/a" for p in progs)))
    lines += ["", "talvorn's ratios, of the medians above:", ""]
    lines += ["- " + t for t in ratio_lines(args, res)]
    if xm.rows:
        lines += [
            "",
            "XMODEM (CRC-16, 128-byte blocks) of a %g KB file over two pseudo-terminals joined "
            "by socat, KB/s, the received file compared with the sent one. talvorn runs in a "
            "tmux pane of 80 x 25 and is driven through its transfer keys (level 2, item 4, "
            "the file name). talvorn sends: timed as lrzsz to lrzsz is, from the start of rx "
            "(the sender waiting for its request) until rx has exited with the file. "
            "talvorn receives: from the Enter on the name until talvorn shows \"%s\". "
            "The comm kit alone is the same XMODEM without the terminal. Cells: median of "
            "the %d transfers of each way (%d in each round), lowest-highest."
            % (args.xmodem_kb, XM_DONE, args.runs * args.xmodem_each, args.xmodem_each),
            "",
            "| transfer | KB/s |",
            "|---|---|",
        ]
        for kind, label, _ in XMODEM_WAYS:
            if kind in xm.rows:
                lines.append("| %s | %s |" % (label, cell(xm.rows[kind]["xm"], "%.1f")))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- main ----------------------------------------------------------------

def numbers(text):
    return [float(x) for x in text.split(",") if x]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="the build directory (talvorn, xmdrv)")
    ap.add_argument("--out", default=None, help="where RESULTS.md goes (default bench/RESULTS.md)")
    ap.add_argument("--programs", default=None, help="comma-separated names (default: all)")
    ap.add_argument("--runs", type=int, default=5, help="rounds of every measure (default 5)")
    ap.add_argument("--sizes", type=numbers, default=[5, 20], help="tmux floods, MB (default 5,20)")
    ap.add_argument("--drain-mb", type=float, default=5, help="drained-terminal flood, MB (default 5)")
    ap.add_argument("--callgrind-mb", type=float, default=0.5,
                    help="callgrind flood, MB (default 0.5; 0 skips callgrind)")
    ap.add_argument("--bootlog-mb", type=float, default=20,
                    help="coloured boot log through the ANSI reader, in tmux and under callgrind, MB "
                    "(default 20; 0 skips it)")
    ap.add_argument("--starts", type=int, default=5,
                    help="starts of each program a round for the start-up row (default 5; 0 skips it)")
    ap.add_argument("--idle", type=float, default=20, help="idle spell, s (default 20)")
    ap.add_argument("--keys", type=int, default=60, help="keys for the latency a round (default 60)")
    ap.add_argument("--key-sessions", type=int, default=3,
                    help="fresh starts of the programs a round, the keys shared among them (default 3)")
    ap.add_argument("--xmodem-each", type=int, default=3,
                    help="XMODEM transfers of each way in a round (default 3)")
    ap.add_argument("--xmodem-kb", type=float, default=512,
                    help="XMODEM file, KB (default 512; 0 skips XMODEM)")
    ap.add_argument("--seed", type=int, default=12)
    args = ap.parse_args()
    out = args.out or os.path.join(os.path.dirname(os.path.abspath(__file__)), "RESULTS.md")
    progs = PROGRAMS
    if args.programs:
        want = args.programs.split(",")
        progs = [p for p in PROGRAMS if p["name"] in want]
        unknown = set(want) - {p["name"] for p in progs}
        if unknown:
            sys.exit("bench: no program called %s in programs.py" % ", ".join(sorted(unknown)))
    # Ended from outside, the tmux server and the programs still go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("bench: ended by SIGTERM"))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit("bench: ended by SIGHUP"))
    ctx = Ctx(args)
    started = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    load_before = load()
    stat_before = cpu_stat()
    floods = [(mb, flood_bytes(int(mb * MB), args.seed + i)) for i, mb in enumerate(args.sizes)]
    drain = flood_bytes(int(args.drain_mb * MB), args.seed + 100)
    cg = flood_bytes(int(args.callgrind_mb * MB), args.seed + 200) if args.callgrind_mb > 0 else None
    bootlog = bootlog_bytes(int(args.bootlog_mb * MB), args.seed + 300) if args.bootlog_mb > 0 else None
    res, xm = Results(), Results()
    tmux = None
    try:
        tmux = Tmux(ctx)
        for r in range(args.runs):
            order = rotated(progs, r)
            log("round %d of %d: %s" % (r + 1, args.runs, " ".join(p["name"] for p in order)))
            for prog in order:
                log("  %s: floods in tmux" % prog["name"])
                measure_pane(ctx, tmux, prog, floods, bootlog, res)
            log("  idle, %g s" % args.idle)
            measure_idle(ctx, tmux, order, args.idle, res)
            for prog in order:
                log("  %s: drained terminal" % prog["name"])
                measure_pty(ctx, prog, drain, res)
            log("  latency, %d keys each in %d sessions, dealt out in turn"
                % (args.keys, args.key_sessions))
            measure_latency(ctx, order, args.keys, max(1, args.key_sessions), res)
            if cg:
                for prog in order:
                    log("  %s: callgrind" % prog["name"])
                    measure_callgrind(ctx, prog, cg, bootlog, res)
            if args.starts > 0:
                for prog in order:
                    if in_row(prog, "startup"):
                        log("  %s: start-up, %d starts" % (prog["name"], args.starts))
                        measure_startup(ctx, prog, args.starts, res)
            if args.xmodem_kb > 0:
                # Several of each: one lost block costs a transfer the 6 s of
                # rx's time-out (see bench/README.md), so the medians need more
                # than five to stand on.
                for k in range(args.xmodem_each):
                    for way in rotated(XMODEM_WAYS, r * args.xmodem_each + k):
                        log("  XMODEM %s" % way[0])
                        xm.add(way[0], "xm", xmodem_once(ctx, tmux, way, int(args.xmodem_kb * KB)))
            write_results(out, args, res, xm, progs, load_before, load(), started,
                          stolen_text(stat_before, cpu_stat()))
    except BenchError as e:
        sys.exit("bench: " + str(e))
    finally:
        if tmux:
            tmux.close()
        shutil.rmtree(ctx.tmp, ignore_errors=True)
    log("wrote " + out)


if __name__ == "__main__":
    main()
