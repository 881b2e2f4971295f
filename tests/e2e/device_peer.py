#!/usr/bin/env python3
"""A remote station behind a serial device of its own, for the end-to-end tests.

usage: device_peer.py DEVFILE OUT CMDS

Makes a pseudo-terminal pair and writes the name of its terminal side into
DEVFILE: talvorn opens that name as an ordinary serial device (lock file,
flock, TIOCEXCL and all), and the device outlives every talvorn run of the
test. The station holds the other side: it appends every byte that arrives
to OUT and acts on the lines that appear in the named pipe CMDS:

  TEXT              sends TEXT (a Python string literal body: \\r, \\n, \\x1b)
  !flood N          sends N numbered lines as fast as the line takes them,
                    holding at XOFF and going on at XON; OUT.flood appears
                    once all are sent
  !quiet            ends a flood
  !answer WORD SECS TEXT
                    sends TEXT SECS seconds after each time WORD arrives
  !run ARGV...      runs ARGV (lrzsz's sx or rx) on the line in the
                    directory of OUT; its PID goes into OUT.pid, and OUT.rc
                    gets its exit status once it ends (the station does not
                    read the line meanwhile)
  !flush            throws away what waits in both directions of the device

Runs until it is killed.
"""
import os
import pty
import select
import subprocess
import sys
import termios
import time
import tty

from line_peer import Commands, put_file, unescape

XON, XOFF = 0x11, 0x13
LINE = b"%06d The quick brown fox jumps over the lazy dog 0123456789\r\n"


class Station:
    def __init__(self, out_path):
        self.master, self.slave = pty.openpty()
        # The station's own hold on the terminal side keeps the device in
        # being between two runs of talvorn (the other side then never reads
        # end of file), and lets it flush what a run left behind.
        tty.setraw(self.slave, termios.TCSANOW)
        os.set_blocking(self.master, False)
        self.out_path = out_path
        self.child = None
        self.flood_left = 0
        self.flood_no = 0
        self.held = False
        self.pending = b""
        self.answers = []
        self.due = []
        self.heard = b""

    def write_some(self, data):
        try:
            return os.write(self.master, data)
        except BlockingIOError:
            return 0

    def send(self, data):
        self.pending += data

    def wants_write(self):
        if self.child:
            return False
        return bool(self.pending) or (self.flood_left > 0 and not self.held)

    def pump(self):
        if self.pending:
            n = self.write_some(self.pending[:512])
            self.pending = self.pending[n:]
            return
        if self.flood_left <= 0 or self.held:
            return
        line = LINE % self.flood_no
        n = self.write_some(line)
        if n < len(line):
            # A part line goes out later whole: the flood stays in lines.
            self.pending = line[n:]
        self.flood_no += 1
        self.flood_left -= 1
        if self.flood_left == 0:
            open(self.out_path + ".flood", "w").close()

    def got(self, data, out):
        out.write(data)
        if XOFF in data or XON in data:
            last_off, last_on = data.rfind(bytes([XOFF])), data.rfind(bytes([XON]))
            self.held = last_off > last_on
        # talvorn's own XON and XOFF may stand inside a word.
        self.heard = (self.heard + data.replace(b"\x11", b"").replace(b"\x13", b""))[-256:]
        for word, secs, reply in self.answers:
            while word in self.heard:
                self.heard = self.heard[self.heard.index(word) + len(word):]
                self.due.append((time.monotonic() + secs, reply))

    # Answers whose time has come go out; returns the seconds until the next.
    def answer_due(self):
        now = time.monotonic()
        for when, reply in [d for d in self.due if d[0] <= now]:
            self.send(reply)
        self.due = [d for d in self.due if d[0] > now]
        return min(d[0] for d in self.due) - now if self.due else None

    def run(self, argv):
        for name in (".pid", ".rc"):
            try:
                os.unlink(self.out_path + name)
            except FileNotFoundError:
                pass
        # lrzsz reads and writes the line blocking; the file description is shared.
        os.set_blocking(self.master, True)
        self.child = subprocess.Popen(argv, stdin=self.master, stdout=self.master,
                                      stderr=open(self.out_path + ".err", "ab"),
                                      cwd=os.path.dirname(os.path.abspath(self.out_path)))
        put_file(self.out_path + ".pid", "%d\n" % self.child.pid)

    def reap(self):
        if self.child and self.child.poll() is not None:
            put_file(self.out_path + ".rc", "%d\n" % self.child.returncode)
            self.child = None
            os.set_blocking(self.master, False)

    def command(self, line):
        text = line.decode("latin-1")
        word, _, rest = text.partition(" ")
        if word == "!flood":
            self.flood_left = int(rest)
            self.held = False
            try:
                os.unlink(self.out_path + ".flood")
            except FileNotFoundError:
                pass
        elif word == "!quiet":
            self.flood_left = 0
        elif word == "!answer":
            trigger, secs, reply = rest.split(" ", 2)
            self.answers.append((unescape(trigger), float(secs), unescape(reply)))
        elif word == "!run":
            self.run(rest.split())
        elif word == "!flush":
            self.pending = b""
            self.flood_left = 0
            termios.tcflush(self.slave, termios.TCIOFLUSH)
        else:
            self.send(unescape(text))


def main():
    devfile, out_path, cmds_path = sys.argv[1:4]
    st = Station(out_path)
    put_file(devfile, os.ttyname(st.slave))
    cmds = Commands(cmds_path)
    with open(out_path, "ab", buffering=0) as out:
        while True:
            rd = [cmds] if st.child else [cmds, st.master]
            next_answer = st.answer_due()
            wr = [st.master] if st.wants_write() else []
            # A running child is looked at twice a second; nothing else wakes it.
            wake = 0.5 if st.child else next_answer
            if st.child and next_answer is not None:
                wake = min(wake, next_answer)
            ready, writable, _ = select.select(rd, wr, [], wake)
            if st.master in ready:
                try:
                    data = os.read(st.master, 4096)
                except (BlockingIOError, OSError):
                    data = b""
                if data:
                    st.got(data, out)
            if writable:
                st.pump()
            if cmds in ready:
                for line in cmds.lines():
                    st.command(line)
            st.reap()


if __name__ == "__main__":
    main()
