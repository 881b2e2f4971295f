"""A pty master read in a thread of its own, for the scripts that play a
program's terminal or its remote station on pseudo-terminals
(receive_cost.py, bench/bench.py).

  PtyReader(FD, GOT)   hands each read to GOT(data, now) as it comes
  PtyReader.park()     stops reading until resume() (returns once parked)
  PtyReader.stop()     ends the thread and waits for it
  Drain(FD, KEEP)      a program's terminal: the bytes counted, the last KEEP kept
"""
import os
import select
import threading
import time


class PtyReader:
    """Hands each read of FD at once, with the perf_counter time it came, to
    got(data, now); data is None when the read failed. got returns False to
    end the thread."""

    def __init__(self, fd, got):
        self.fd, self.got = fd, got
        self.done = False
        self.parked = threading.Event()
        self.go_on = threading.Event()  # cleared while parked
        self.go_on.set()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.done:
            if not self.go_on.is_set():
                self.parked.set()
                self.go_on.wait()
                continue
            # A tick long, so that stop() and park() are seen soon on a quiet line.
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if not r or not self.go_on.is_set():
                continue
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            except OSError:
                data = None
            if not self.got(data, time.perf_counter()):
                return

    def park(self):
        """Until resume(), nothing is read: the thread neither wakes nor takes
        the interpreter's lock from a thread that times something. Bytes
        wait in the pseudo-terminal meanwhile."""
        self.go_on.clear()
        self.parked.wait()

    def resume(self):
        self.parked.clear()
        self.go_on.set()

    def stop(self):
        self.done = True
        self.resume()
        self.thread.join()


class Drain:
    """A program's terminal played by the script, read at once until it
    closes: how many bytes came, the last keep of them and when the last came."""

    def __init__(self, fd, keep):
        self.keep = keep
        self.count = 0
        self.tail = b""
        self.last = time.perf_counter()
        self.lock = threading.Lock()
        self.reader = PtyReader(fd, self._got)

    def _got(self, data, now):
        if not data:
            return False
        with self.lock:
            self.count += len(data)
            self.tail = (self.tail + data)[-self.keep:]
            self.last = now
        return True

    def seen(self, text):
        with self.lock:
            return text in self.tail

    def state(self):
        """The bytes so far and the perf_counter time the last came."""
        with self.lock:
            return self.count, self.last
