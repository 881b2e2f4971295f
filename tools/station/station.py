#!/usr/bin/env python3
"""The simulated remote station: a peer for TALVORN II on a pseudo-terminal.

It greets with a banner, echoes every line it receives and answers a few
commands, each on a line of its own:

    help        the list of commands
    time        the station's date and time
    flood N     N numbered lines, as fast as the line takes them
    sx FILE     the station sends FILE with XMODEM (lrzsz's sx)
    rx FILE     the station receives FILE with XMODEM (lrzsz's rx)
    bye         the station says goodbye, then greets the next session on
                the same line as at its start (with --once it ends)

Two ways to meet the terminal:

    station.py --device PATH   open PATH, for example the link talvorn makes
                               for TALVORN_COM1=pty:PATH (waits for it)
    station.py --link PATH     make a pseudo-terminal of its own and a link
                               PATH to it, for TALVORN_COM1=PATH

XON and XOFF from the terminal pause and resume what the station sends.
Files for sx and rx are plain names inside --dir; nothing from the line
names any other path. Only the standard library is used; logs go to
standard error.
"""

import argparse
import datetime
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import termios
import time
import tty

XON = 0x11
XOFF = 0x13
LINE_MAX = 256
FLOOD_MAX = 100000
XMODEM_SECONDS = 600
FILE_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9._-]{0,63}$")

BANNER = [
    "",
    "TALVORN TEST STATION",
    "Type help for the commands.",
    "",
]

HELP = [
    "Commands:",
    "  help        this text",
    "  time        the station's date and time",
    "  flood N     N numbered lines, as fast as the line takes them",
    "  sx FILE     the station sends FILE by XMODEM: receive it now",
    "  rx FILE     the station receives FILE by XMODEM: send it now",
    "  bye         end the session; the next one starts with the banner",
    "From TALVORN II with the sample settings: Shift-F1 help, Shift-F2 time,",
    "Shift-F3 flood 10, Shift-F4 flood 100, Alt-F10 bye; F4 sends the time",
    "stamp, Alt-R types a one-line macro and Alt-P plays it, F8 runs macro files.",
    "Any other line is echoed back.",
]


def log(msg):
    print("station: " + msg, file=sys.stderr, flush=True)


class Hangup(Exception):
    """The other end went away."""


class Line:
    """One end of the link: a raw tty descriptor. Sending honours XOFF and
    XON from the other end; bytes that arrive meanwhile are kept."""

    def __init__(self, fd):
        self.fd = fd
        self.held = False
        self.pending = b""

    def _take(self, data):
        kept = bytearray()
        for b in data:
            if b == XOFF:
                if not self.held:
                    log("held by XOFF")
                self.held = True
            elif b == XON:
                self.held = False
            else:
                kept.append(b)
        self.pending += bytes(kept)

    def _read(self, timeout):
        p = select.poll()
        p.register(self.fd, select.POLLIN)
        events = p.poll(None if timeout is None else int(timeout * 1000))
        if not events:
            return False
        try:
            data = os.read(self.fd, 4096)
        except OSError:
            raise Hangup()
        if not data:
            raise Hangup()
        self._take(data)
        return True

    def receive(self, timeout=None):
        """Bytes from the other end, XON and XOFF taken out."""
        if not self.pending:
            self._read(timeout)
        data, self.pending = self.pending, b""
        return data

    def send(self, data):
        while data:
            while self.held:
                self._read(None)
            p = select.poll()
            p.register(self.fd, select.POLLOUT | select.POLLIN)
            for _, ev in p.poll(1000):
                if ev & select.POLLIN:
                    self._read(0)
                if ev & (select.POLLHUP | select.POLLERR) and not ev & select.POLLOUT:
                    raise Hangup()
            if self.held:
                continue
            try:
                n = os.write(self.fd, data[:256])
            except BlockingIOError:
                continue
            except OSError:
                raise Hangup()
            data = data[n:]

    def say(self, *lines):
        self.send(b"".join(s.encode("latin-1", "replace") + b"\r\n" for s in lines))

    def drain(self):
        try:
            termios.tcdrain(self.fd)
        except termios.error:
            pass


class Station:
    def __init__(self, line, args):
        self.line = line
        self.args = args

    def greet(self):
        self.line.say(*BANNER)

    def serve(self):
        """Reads lines until bye; False when the session ended by bye."""
        acc = bytearray()
        after_cr = False
        while True:
            for b in self.line.receive():
                if b in (13, 10):
                    if not (b == 10 and after_cr):
                        if not self.command(acc.decode("latin-1")):
                            return False
                        acc.clear()
                    after_cr = b == 13
                    continue
                after_cr = False
                if b in (8, 127):
                    del acc[-1:]
                elif b >= 32 and len(acc) < LINE_MAX:
                    acc.append(b)

    def command(self, text):
        words = text.split()
        if not words:
            return True
        log("line: " + text)
        handlers = {
            "help": self.do_help,
            "time": self.do_time,
            "flood": self.do_flood,
            "sx": self.do_sx,
            "rx": self.do_rx,
            "bye": self.do_bye,
        }
        handler = handlers.get(words[0].lower())
        if handler is None:
            self.line.say("ECHO: " + text)
            return True
        return handler(words[1:])

    def do_help(self, _):
        self.line.say(*HELP)
        return True

    def do_time(self, _):
        now = datetime.datetime.now().replace(microsecond=0)
        self.line.say("TIME " + now.isoformat(sep=" "))
        return True

    def do_flood(self, rest):
        if len(rest) != 1 or not rest[0].isdigit() or not 1 <= int(rest[0]) <= FLOOD_MAX:
            self.line.say("ERROR: flood takes a count from 1 to %d" % FLOOD_MAX)
            return True
        n = int(rest[0])
        for i in range(1, n + 1):
            self.line.say("FLOOD %05d THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG" % i)
        self.line.say("FLOOD END %d" % n)
        return True

    def file_arg(self, cmd, rest):
        if len(rest) != 1 or not FILE_NAME.match(rest[0]):
            self.line.say("ERROR: %s takes one plain file name (letters, digits, . _ -)" % cmd)
            return None
        return rest[0]

    def xmodem(self, label, argv, prompt):
        tool = shutil.which(argv[0])
        if tool is None:
            self.line.say("ERROR: %s needs lrzsz, which is not installed" % argv[0])
            return True
        self.line.say(prompt)
        self.line.drain()
        log("running " + " ".join(argv))
        try:
            rc = subprocess.run([tool] + argv[1:], stdin=self.line.fd, stdout=self.line.fd,
                                cwd=self.args.dir, timeout=XMODEM_SECONDS).returncode
        except subprocess.TimeoutExpired:
            rc = -1
        self.line.held = False
        self.line.pending = b""
        log("%s ended with %d" % (argv[0], rc))
        self.line.say(label + (" DONE" if rc == 0 else " FAILED %d" % rc))
        return True

    def do_sx(self, rest):
        name = self.file_arg("sx", rest)
        if name is None:
            return True
        if not os.path.isfile(os.path.join(self.args.dir, name)):
            self.line.say("ERROR: no file %s at the station" % name)
            return True
        return self.xmodem("SX " + name, ["sx", "-X", "-q", name],
                           "SX %s: start your XMODEM receive now" % name)

    def do_rx(self, rest):
        name = self.file_arg("rx", rest)
        if name is None:
            return True
        target = os.path.join(self.args.dir, name)
        if os.path.lexists(target):
            os.unlink(target)
        return self.xmodem("RX " + name, ["rx", "-X", "-c", "-q", name],
                           "RX %s: start your XMODEM send now" % name)

    def do_bye(self, _):
        self.line.say("GOODBYE")
        self.line.drain()
        return False


def make_raw(fd):
    # TCSANOW: what the terminal typed before the station opened the line
    # (its start-up macro) is answered, not flushed away.
    try:
        tty.setraw(fd, termios.TCSANOW)
    except termios.error:
        pass


def session(fd, args):
    """One session on an open line; True when it ended by bye."""
    line = Line(fd)
    station = Station(line, args)
    try:
        time.sleep(args.greet_delay)
        station.greet()
        return not station.serve()
    except Hangup:
        log("the other end hung up")
        return False


def wait_for(path, seconds):
    end = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() >= end:
            return False
        time.sleep(0.1)
    return True


def serve_line(fd, args):
    """Sessions on fd, a new one after each bye, until the other end hangs
    up; True when --once ended it."""
    while True:
        ended_by_bye = session(fd, args)
        if args.once:
            return True
        if not ended_by_bye:
            return False


def run_device(args):
    while True:
        log("waiting for " + args.device)
        if not wait_for(args.device, args.wait):
            log("no device at %s after %g s" % (args.device, args.wait))
            return 1
        try:
            fd = os.open(args.device, os.O_RDWR | os.O_NOCTTY)
        except OSError as e:
            log("cannot open %s: %s" % (args.device, e.strerror))
            return 1
        make_raw(fd)
        log("connected to " + args.device)
        done = serve_line(fd, args)
        os.close(fd)
        if done:
            return 0
        time.sleep(0.5)


def connected(master):
    """Whether a program has the other end of our pty open: the master
    reports a hang-up exactly while nobody has."""
    p = select.poll()
    p.register(master, select.POLLIN)
    return not any(ev & select.POLLHUP for _, ev in p.poll(0))


def run_link(args):
    master, slave = os.openpty()
    name = os.ttyname(slave)
    make_raw(slave)
    # Closing our own hold on the other end makes the master report a
    # hang-up until the terminal opens it: that is how we see it connect.
    os.close(slave)
    if os.path.islink(args.link):
        os.unlink(args.link)
    os.symlink(name, args.link)
    log("serving %s -> %s" % (args.link, name))
    try:
        while True:
            while not connected(master):
                time.sleep(0.2)
            log("the terminal opened " + args.link)
            if serve_line(master, args):
                return 0
    finally:
        if os.path.islink(args.link) and os.readlink(args.link) == name:
            os.unlink(args.link)


def main():
    ap = argparse.ArgumentParser(description="The simulated remote station for TALVORN II.")
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--device", help="open this tty (for example talvorn's pty:PATH link)")
    where.add_argument("--link", help="make a pty and a symbolic link PATH to it")
    ap.add_argument("--once", action="store_true", help="end after one session")
    ap.add_argument("--dir", default=".", help="directory of the files for sx and rx")
    ap.add_argument("--wait", type=float, default=30.0, help="seconds to wait for --device")
    ap.add_argument("--greet-delay", type=float, default=0.5,
                    help="seconds between connecting and the banner")
    args = ap.parse_args()
    args.dir = os.path.abspath(args.dir)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(0))
    try:
        return run_device(args) if args.device else run_link(args)
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main())
