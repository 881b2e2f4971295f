"""What the remote stations of the end-to-end tests share (flood_peer.py,
terminal_peer.py, device_peer.py, terminal_unplug.py). They are run as
scripts from this folder, which puts it first on the module path.

  open_link(PATH, WHO, FLAGS, SECONDS)  the pty link once it appears, raw; exits naming WHO
  unescape(TEXT)                        a Python string literal body (\\r, \\n, \\x1b) as bytes
  put_file(PATH, TEXT)                  PATH holds TEXT whole or not at all
  Commands(PATH)                        the named pipe of commands, read line by line
"""
import os
import sys
import termios
import time
import tty


def open_link(path, who, flags=0, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY | flags)
            # TCSANOW: what talvorn sent already must not be flushed away.
            tty.setraw(fd, termios.TCSANOW)
            return fd
        except OSError:
            time.sleep(0.05)
    sys.exit("%s: %s never appeared" % (who, path))


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


# Written aside and renamed, so that a test polling for PATH never reads half.
def put_file(path, text):
    with open(path + ".new", "w") as f:
        f.write(text)
    os.rename(path + ".new", path)


class Commands:
    """The test's named pipe of commands; select() takes it as it is."""

    def __init__(self, path):
        # Opened read-write so that the pipe never reports end of file.
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        self.pending = b""

    def fileno(self):
        return self.fd

    # The whole lines that have come since, without their newlines; a part
    # line waits for the rest.
    def lines(self):
        self.pending += os.read(self.fd, 4096)
        lines = self.pending.split(b"\n")
        self.pending = lines.pop()
        return lines
