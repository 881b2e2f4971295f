#!/usr/bin/env python3
"""A USB serial adapter that can be pulled out and plugged in again.

usage: terminal_unplug.py LINK OUT CMDS

LINK is the device path talvorn is given (a symbolic link, as udev makes
/dev/serial/by-id names). The adapter is a pseudo-terminal behind it. Lines
in the named pipe CMDS: "unplug" (the link goes, then the device; a stream
stops with it), "plug" (a new device behind the same path), "stream P N"
(N numbered lines "P00001 ..." every few milliseconds; OUT.streamed gets
"P N" once all are sent), anything else is sent to the line with \\r, \\n
escapes. What talvorn sends is appended to OUT. Writes OUT.plugged each time
a device is in place.
"""
import os
import select
import sys

from line_peer import Commands, put_file, unescape

STREAM_GAP = 0.005  # seconds between two streamed lines


class Stream:
    """Numbered lines, one at a time; a line the device does not take now
    is offered again, so that none is skipped."""

    def __init__(self, prefix, count):
        self.prefix, self.count, self.n = prefix, count, 0
        self.pending = b""

    def step(self, master):
        if not self.pending:
            self.n += 1
            self.pending = b"%s%05d the quick brown fox jumps over the lazy dog\r\n" % (
                self.prefix.encode(), self.n)
        try:
            done = os.write(master, self.pending)
        except BlockingIOError:
            return
        self.pending = self.pending[done:]

    def finished(self):
        return self.n == self.count and not self.pending


def plug(link, out_path):
    master, slave = os.openpty()
    os.symlink(os.ttyname(slave), link)
    open(out_path + ".plugged", "a").write("plugged\n")
    return master, slave


def main():
    link, out_path, cmds_path = sys.argv[1:4]
    master, slave = plug(link, out_path)
    cmds = Commands(cmds_path)
    stream = None
    with open(out_path, "ab", buffering=0) as out:
        while True:
            fds = [cmds] + ([master] if master >= 0 else [])
            ready, _, _ = select.select(fds, [], [], STREAM_GAP if stream else 1.0)
            if master >= 0 and master in ready:
                try:
                    out.write(os.read(master, 4096))
                except OSError:
                    pass
            if stream and master >= 0:
                stream.step(master)
                if stream.finished():
                    os.set_blocking(master, True)
                    put_file(out_path + ".streamed", "%s %d\n" % (stream.prefix, stream.count))
                    stream = None
            if cmds not in ready:
                continue
            for line in cmds.lines():
                text = line.decode("latin-1")
                if text.startswith("stream "):
                    _, prefix, count = text.split()
                    os.set_blocking(master, False)
                    stream = Stream(prefix, int(count))
                elif text == "unplug":
                    stream = None
                    os.unlink(link)
                    os.close(slave)
                    os.close(master)
                    master = slave = -1
                elif text == "plug":
                    master, slave = plug(link, out_path)
                elif master >= 0:
                    os.write(master, unescape(text))


if __name__ == "__main__":
    main()
