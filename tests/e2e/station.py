"""A station for the operator tests: the programs in a folder of their own, audio files
made for the run, and readers for what the programs leave behind (the play log and the
sound that went to the output device).

Everything lives in one temporary folder, so a run never touches the build's program
folder, the user's settings or another run.
"""

import array
import os
import re
import shutil
import stat
import subprocess
import sys


class Tone:
    """An audio file of one steady tone: its frequency identifies it in the device output."""

    def __init__(self, title, extension, frequency, seconds, codec):
        self.title = title
        self.extension = extension
        self.frequency = frequency
        self.seconds = seconds
        self.codec = codec
        self.path = None

    @property
    def file_name(self):
        return self.title + self.extension


# The morning's audio, one distinct tone each, in several of the formats a station plays.
# A key the steps press while a file is on air must land on that file, and the checks made
# while a file plays need it still on air: every file that is on air while the steps read
# the screen lasts well beyond the longest those reads take on a loaded machine (one read of
# the window's tree can take 2.5 s there, and SDL's disk driver runs up to 8 % faster than
# the clock). "Morning Theme" is paused, resumed and skipped; "Weather" and "Promo" play to
# their end while the steps check them; "Long Reading" stays on air while the playlist is
# edited; "News" plays until the steps stop it. The lengths keep every total clear of a
# whole second, so that an encoder's few samples more or less do not change a total shown.
TONES = [
    Tone("Morning Theme", ".wav", 440, 30.0, ["-c:a", "pcm_s16le"]),
    Tone("Weather", ".flac", 550, 12.5, ["-c:a", "flac"]),
    Tone("Long Reading", ".mp3", 660, 120.25, ["-c:a", "libmp3lame", "-b:a", "96k"]),
    Tone("Station ID", ".ogg", 770, 2.05, ["-c:a", "libvorbis", "-q:a", "3"]),
    Tone("News", ".wav", 880, 12.0, ["-c:a", "pcm_s16le"]),
    Tone("Traffic", ".wav", 990, 2.5, ["-c:a", "pcm_s16le"]),
    Tone("Promo", ".wav", 1100, 12.0, ["-c:a", "pcm_s16le"]),
]


def tone(title):
    for t in TONES:
        if t.title == title:
            return t
    raise KeyError(title)


def duration_text(seconds, tenths=False):
    """A length as the programs show it: m:ss, or m:ss.t with tenths; cut, not rounded."""
    tenth = int(seconds * 10 + 1e-6)
    text = "%d:%02d" % (tenth // 600, tenth // 10 % 60)
    return text + (".%d" % (tenth % 10) if tenths else "")


def length_text(title):
    """A file's length as its row shows it; None for the MP3 file, whose last tenth
    depends on the encoder."""
    t = tone(title)
    return None if t.extension == ".mp3" else duration_text(t.seconds, True)


def total_text(*titles):
    return duration_text(sum(tone(title).seconds for title in titles))


def make_audio(folder, tones=None):
    """Writes every tone of tones (TONES unless given) into folder."""
    if not shutil.which("ffmpeg"):
        raise SystemExit("ffmpeg is missing; run scripts/setup --tests")
    os.makedirs(folder, exist_ok=True)
    for t in TONES if tones is None else tones:
        t.path = os.path.join(folder, t.file_name)
        subprocess.run(
            ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=%d:duration=%s:sample_rate=44100" % (t.frequency, t.seconds),
             "-ac", "2"] + t.codec + [t.path], check=True)


# The programs write the device's sound to a file each (SDL's disk driver). The editor
# opens the output device as soon as it starts and the driver truncates its file, so an
# editor that the console starts must not inherit the console's file: the station's
# "RotaplayEditor" is a small launcher that gives every editor a file of its own before it
# runs the real program, which lies beside it in the same folder (and so shares the
# console's settings file, as installed programs do).
EDITOR_LAUNCHER = """#!/bin/sh
here=$(dirname "$0")
SDL_DISKAUDIOFILE="$here/../editor-audio-$$.raw"
export SDL_DISKAUDIOFILE
printf '%s\\n' "$@" > "$here/../editor-arguments-$$.txt"
exec "$here/RotaplayEditor.program" "$@"
"""


def make_program_folder(bin_folder, folder):
    """The programs, plug-ins and help files of bin_folder, side by side in folder."""
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(bin_folder):
        source = os.path.join(bin_folder, name)
        if not os.path.isfile(source):
            continue
        target = os.path.join(folder, name)
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)
    for program in ("Tremlow", "RotaplayEditor"):
        if not os.path.isfile(os.path.join(folder, program)):
            raise SystemExit("%s is not in %s: build it first" % (program, bin_folder))
    os.rename(os.path.join(folder, "RotaplayEditor"),
              os.path.join(folder, "RotaplayEditor.program"))
    launcher = os.path.join(folder, "RotaplayEditor")
    with open(launcher, "w") as f:
        f.write(EDITOR_LAUNCHER)
    os.chmod(launcher, os.stat(launcher).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def write_settings(program_folder, lines):
    """A settings file as a station would have it before the morning."""
    with open(os.path.join(program_folder, "Tremlow.ini"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def fake_document_opener(folder, record):
    """A folder for PATH whose xdg-open writes what it was asked to open into record:
    the programs open their help files through it."""
    os.makedirs(folder, exist_ok=True)
    opener = os.path.join(folder, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % record)
    os.chmod(opener, 0o755)
    return folder


def program_environment(home, audio_file, path_prefix):
    """The environment both programs run in: the test's display and buses, the
    accessibility bridge on, SDL's disk driver, and a home folder of the run's own."""
    env = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                 "SESSION_MANAGER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"):
        env.pop(name, None)
    runtime = os.path.join(home, "runtime")
    for sub in ("config", "data", "state", "cache"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update({
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "SDL_AUDIODRIVER": "disk",
        "SDL_DISKAUDIOFILE": audio_file,
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_STATE_HOME": os.path.join(home, "state"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": runtime,
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "PATH": path_prefix + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
    })
    return env


# ---------------------------------------------------------------------------------------
# The play log

LOG_LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)  (\S+ *) (.*)$")


class LogLine:
    def __init__(self, stamp, event, text, raw):
        self.stamp = stamp
        self.event = event
        self.text = text
        self.raw = raw

    def __repr__(self):
        return self.raw


def read_play_log(path):
    """The lines of a play log, checked for the file's form: UTF-8 without a byte-order
    mark, every line ended by CR LF, time stamp, two blanks, the event padded to eight
    characters, one blank, the text."""
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append("the log begins with a byte-order mark")
    text = data.decode("utf-8")
    if text and not text.endswith("\r\n"):
        problems.append("the last line is not ended by CR LF")
    lines = []
    for raw in text.split("\r\n")[:-1] if text else []:
        if "\n" in raw or "\r" in raw:
            problems.append("a line ended by a bare LF or CR: %r" % raw)
            continue
        match = LOG_LINE.match(raw)
        if not match:
            problems.append("a line not in the log's form: %r" % raw)
            continue
        padded = match.group(2)
        event = padded.rstrip(" ")
        if len(padded) < 8:
            problems.append("event not padded to 8 characters: %r" % raw)
        elif len(event) < 8 and len(padded) != 8:
            problems.append("event padded past 8 characters: %r" % raw)
        lines.append(LogLine(match.group(1), event, match.group(3), raw))
    return lines, problems


# ---------------------------------------------------------------------------------------
# The device output


def read_device_output(path):
    """The left channel of what a program sent to the output device, as floats."""
    with open(path, "rb") as f:
        data = f.read()
    data = data[: len(data) // 8 * 8]
    samples = array.array("f")
    samples.frombytes(data)
    if sys.byteorder != "little":
        samples.byteswap()
    left = samples[0::2]
    peak = max((abs(v) for v in left[: 44100 * 5]), default=0.0)
    if not (peak <= 1.5):  # not float samples (or NaN): read as 16-bit integers
        ints = array.array("h")
        ints.frombytes(data[: len(data) // 4 * 4])
        if sys.byteorder != "little":
            ints.byteswap()
        left = array.array("f", (v / 32768.0 for v in ints[0::2]))
    return left


def tone_runs(samples, window=4410, silence=0.01):
    """The signal cut into windows, each either silent (None) or the crossings per sample
    of its tone; consecutive windows of one kind joined into runs:
    [(crossings per sample or None, number of windows)]."""
    runs = []
    for start in range(0, len(samples) - window + 1, window):
        part = samples[start : start + window]
        if max(part) < silence and -min(part) < silence:
            value = None
        else:
            crossings = 0
            previous = part[0] >= 0
            for v in part:
                now = v >= 0
                if now != previous:
                    crossings += 1
                    previous = now
            value = crossings / float(window)
        if runs and ((value is None and runs[-1][0] is None) or (
                value is not None and runs[-1][0] is not None
                and abs(value - runs[-1][0]) <= 0.04 * runs[-1][0])):
            old, count = runs[-1]
            if value is not None:
                value = (old * count + value) / (count + 1)
            runs[-1] = (value, count + 1)
        else:
            runs.append((value, 1))
    return runs


def heard_titles(samples, rates=(44100, 48000, 22050, 32000, 96000), window_seconds=0.1):
    """Which tones of TONES were heard, in order, with silences between them:
    a list of (title or None for silence, seconds). Tones are told apart by frequency;
    the output's sample rate is the one that fits the tones best."""
    best = None
    for rate in rates:
        window = int(rate * window_seconds)
        runs = tone_runs(samples, window)
        labelled = []
        error = 0.0
        for value, count in runs:
            seconds = count * window_seconds
            if value is None:
                labelled.append((None, seconds))
                continue
            frequency = value * rate / 2.0
            nearest = min(TONES, key=lambda t: abs(t.frequency - frequency))
            if count >= 2:
                error += abs(nearest.frequency - frequency) / nearest.frequency * count
            labelled.append((nearest.title, seconds))
        if best is None or error < best[0]:
            best = (error, labelled)
    # Join what belongs together and drop the short transitions between two files.
    joined = []
    for title, seconds in best[1]:
        if seconds < 0.25 and title is not None:
            continue
        if joined and joined[-1][0] == title:
            joined[-1] = (title, joined[-1][1] + seconds)
        else:
            joined.append((title, seconds))
    return [(title, round(seconds, 1)) for title, seconds in joined]
