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

from line_peer import Commands, open_link, unescape


def main():
    link, out_path, cmds_path = sys.argv[1:4]
    fd = open_link(link, "terminal_peer")
    open(out_path + ".ready", "w").close()
    cmds = Commands(cmds_path)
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
                for line in cmds.lines():
                    os.write(fd, unescape(line.decode("latin-1")))


if __name__ == "__main__":
    main()
