#!/usr/bin/env python3
"""A remote station that floods the line and honours XON/XOFF.

usage: flood_peer.py LINK GO LINES REPORT

Opens LINK raw, waits for the file GO, then sends LINES numbered lines as
fast as the line takes them, stopping at XOFF (13h) and going on at XON
(11h). Writes REPORT once all is sent: the bytes sent and how many times it
was held by XOFF. Ends when talvorn closes its side, also in the middle of the flood.
"""
import os
import select
import sys
import time

from line_peer import open_link, put_file

XON, XOFF = 0x11, 0x13


def main():
    link, go, lines, report = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    fd = open_link(link, "flood_peer", os.O_NONBLOCK)
    open(report + ".ready", "w").close()
    while not os.path.exists(go):
        time.sleep(0.02)
    data = b"".join(b"L%05d the quick brown fox jumps over the lazy dog\r\n" % i
                    for i in range(1, lines + 1))
    sent, held, holds = 0, False, 0
    while sent < len(data):
        ready, writable, _ = select.select([fd], [] if held else [fd], [], 1.0)
        if ready:
            try:
                got = os.read(fd, 4096)
                if not got:
                    return  # talvorn closed the line
            except BlockingIOError:
                got = b""
            except OSError:
                return
            for b in got:
                if b == XOFF and not held:
                    held, holds = True, holds + 1
                elif b == XON:
                    held = False
        if writable and not held:
            try:
                # Small pieces, so that an XOFF is seen within a few bytes.
                sent += os.write(fd, data[sent:sent + 16])
            except BlockingIOError:
                pass
            except OSError:
                return  # talvorn closed the line
    put_file(report, "sent %d held %d\n" % (sent, holds))
    # Stay on the line until talvorn closes it, answering nothing.
    while True:
        ready, _, _ = select.select([fd], [], [], 1.0)
        if ready:
            try:
                if not os.read(fd, 4096):
                    return
            except BlockingIOError:
                continue
            except OSError:
                return


if __name__ == "__main__":
    main()
