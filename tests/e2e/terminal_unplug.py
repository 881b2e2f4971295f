#!/usr/bin/env python3
"""A USB serial adapter that can be pulled out and plugged in again.

usage: terminal_unplug.py LINK OUT CMDS

LINK is the device path talvorn is given (a symbolic link, as udev makes
/dev/serial/by-id names). The adapter is a pseudo-terminal behind it. Lines
in the named pipe CMDS: "unplug" (the link goes, then the device), "plug" (a
new device behind the same path), anything else is sent to the line with
\\r, \\n escapes. What talvorn sends is appended to OUT. Writes OUT.plugged
each time a device is in place.
"""
import os
import select
import sys


def plug(link, out_path):
    master, slave = os.openpty()
    os.symlink(os.ttyname(slave), link)
    open(out_path + ".plugged", "a").write("plugged\n")
    return master, slave


def main():
    link, out_path, cmds_path = sys.argv[1:4]
    master, slave = plug(link, out_path)
    cmds = os.open(cmds_path, os.O_RDWR | os.O_NONBLOCK)
    pending = b""
    with open(out_path, "ab", buffering=0) as out:
        while True:
            fds = [cmds] + ([master] if master >= 0 else [])
            ready, _, _ = select.select(fds, [], [], 1.0)
            if master >= 0 and master in ready:
                try:
                    out.write(os.read(master, 4096))
                except OSError:
                    pass
            if cmds not in ready:
                continue
            pending += os.read(cmds, 4096)
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                text = line.decode("latin-1")
                if text == "unplug":
                    os.unlink(link)
                    os.close(slave)
                    os.close(master)
                    master = slave = -1
                elif text == "plug":
                    master, slave = plug(link, out_path)
                elif master >= 0:
                    os.write(master, text.encode("latin-1").decode("unicode_escape").encode("latin-1"))


if __name__ == "__main__":
    main()
