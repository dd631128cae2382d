#!/usr/bin/python3
"""The "synthesiser" of the speech server's logging module: one run per utterance.

    printf %s TEXT | speech_synth.py LOG RATE

Synthesises the text with espeak-ng at RATE words a minute to learn how long it takes to
say, writes "START <id> <epoch> <seconds> <text>" to LOG, waits that long as a sound card
would, then writes "END <id> <epoch>". The speech server ends the run when the screen
reader cancels speech (a key press, a newer message): then there is no END line, and
"CUT <id> <epoch>" where the run could still see it happen.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import wave


def write(log, line):
    # One write per line on an O_APPEND file: lines of runs that overlap never mix.
    fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, (line + "\n").encode("utf-8", "replace"))
    finally:
        os.close(fd)


def spoken_length(text, rate, folder):
    """Seconds espeak-ng takes to say text; half a second when it cannot tell. The sound
    is written into folder, the run's own, which goes with the run even when the server
    ends this before it has cleaned up."""
    fd, path = tempfile.mkstemp(suffix=".wav", dir=folder)
    os.close(fd)
    try:
        subprocess.run(["espeak-ng", "-s", str(rate), "-w", path, "--", text],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        with wave.open(path, "rb") as w:
            return w.getnframes() / float(w.getframerate())
    except (OSError, EOFError, wave.Error):
        return 0.5
    finally:
        try:
            os.unlink(path)
        except OSError:
            pass


def main():
    log, rate = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 175
    text = " ".join(sys.stdin.read().split())
    ident = "%d.%d" % (os.getpid(), int(time.time() * 1000) % 100000)
    parent = os.getppid()

    def cut(*_):
        write(log, "CUT %s %.3f" % (ident, time.time()))
        os._exit(1)

    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGPIPE):
        signal.signal(sig, cut)
    length = spoken_length(text, rate, os.path.dirname(os.path.abspath(log)))
    write(log, "START %s %.3f %.2f %s" % (ident, time.time(), length, text))
    deadline = time.monotonic() + length
    # The server stops an utterance by killing the shell that runs this; a run whose
    # parent has gone was cut as well.
    while time.monotonic() < deadline:
        time.sleep(min(0.02, max(0.0, deadline - time.monotonic())))
        if os.getppid() != parent:
            cut()
    write(log, "END %s %.3f" % (ident, time.time()))


if __name__ == "__main__":
    main()
