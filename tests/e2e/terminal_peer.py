#!/usr/bin/env python3
"""The remote station's side of a pty link for the terminal's end-to-end tests.

usage: terminal_peer.py LINK OUT CMDS

Writes OUT.ready once the line is open.
Waits for LINK (the pty:PATH link talvorn makes) to appear, opens it raw,
appends every byte that arrives to OUT, and writes to the line whatever
lines appear in the named pipe CMDS, each line taken as a Python string
literal body (so \\r, \\n, \\x1b work). Ends when talvorn closes its side.
"""
import os
import select
import sys
import termios
import time
import tty


def open_link(path, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
            # TCSANOW: what talvorn sent already must not be flushed away.
            tty.setraw(fd, termios.TCSANOW)
            return fd
        except OSError:
            time.sleep(0.05)
    sys.exit("terminal_peer: %s never appeared" % path)


def main():
    link, out_path, cmds_path = sys.argv[1:4]
    fd = open_link(link)
    open(out_path + ".ready", "w").close()
    # Opened read-write so that the pipe never reports end of file.
    cmds = os.open(cmds_path, os.O_RDWR | os.O_NONBLOCK)
    pending = b""
    with open(out_path, "ab", buffering=0) as out:
        while True:
            ready, _, _ = select.select([fd, cmds], [], [], 1.0)
            if fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    return
                if not data:
                    return
                out.write(data)
            if cmds in ready:
                pending += os.read(cmds, 4096)
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    text = line.decode("latin-1").encode("latin-1").decode("unicode_escape")
                    os.write(fd, text.encode("latin-1"))


if __name__ == "__main__":
    main()
