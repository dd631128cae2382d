"""A real screen reader on the test's desktop, and what the operator heard from it.

Orca runs with a debug log that is written line by line: each "SPEECH OUTPUT: '...'" line
is a text Orca sent to speech. Speech goes to a speech server of the run's own whose one
voice is a logging module: speech_synth.py synthesises each utterance with espeak-ng to
learn its length, logs its start, waits that long as a sound card would and logs its end.
The server cancels an utterance by ending that run, so an utterance without an end was
cut off (by a key press, a focus change or a newer message). No sound card is needed:
libao's null driver stands in for the one the server opens.

Orca runs once per Unix user on the whole machine (a second one refuses to start, and
"orca --replace" kills every other Orca of the user, other sessions' included), so this
never replaces one: it waits for another Orca of this user to end, and the tests that use
it take turns (ctest RESOURCE_LOCK).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

import harness as ui

HERE = os.path.dirname(os.path.abspath(__file__))

# espeak-ng's rate in words a minute: what an operator typically listens at.
RATE = 175
# Generous for a loaded machine: Orca with its debug log takes 0.5 to 3 s from an event
# to speech.
SPEAK_TIMEOUT = 20

SPEECHD_CONFIG = """LogLevel 3
LogDir "{logs}"
DefaultVolume 100
DefaultModule logspeech
DefaultLanguage "en"
AddModule "logspeech" "sd_generic" "logspeech.conf"
AudioOutputMethod "libao"
"""

# The generic module runs GenericExecuteSynth through the shell with the text in $DATA.
MODULE_CONFIG = """Debug 0
GenericExecuteSynth "printf %s \\'$DATA\\' | {python} {synth} {log} {rate}"
GenericCmdDependency "espeak-ng"
GenericPunctNone " "
GenericPunctSome " "
GenericPunctMost " "
GenericPunctAll " "
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "MALE1" "en"
"""

# Orca buffers its debug file; the test reads it while Orca runs. Its full log (every
# event, at debug.LEVEL_ALL) slows Orca down so much on a busy machine that Qt's
# accessibility bridge gives up waiting for Orca's answer to key presses (100 ms) and
# delivers them on its own; the speech lines and cuts are at LEVEL_INFO.
# TREMLOW_E2E_ORCA_LOG=all keeps everything.
ORCA_CUSTOMIZATIONS = """from orca import debug
if debug.debugFile:
    debug.debugFile.reconfigure(line_buffering=True)
    debug.debugLevel = {level}
"""


def normalized(text):
    """Text compared as heard: letters and digits only, in lower case."""
    return re.sub(r"[\W_]+", "", text.lower())


def clock(epoch):
    return time.strftime("%H:%M:%S", time.localtime(epoch)) + (".%03d" % (epoch % 1 * 1000))


class Utterance:
    """One text the speech server spoke: when it started, how long it takes to say,
    and whether it ended (heard in full) or was cut off."""

    def __init__(self, ident, start, length, text):
        self.ident = ident
        self.start = start
        self.length = length
        self.text = text
        self.end = None
        self.cut = None

    @property
    def heard_in_full(self):
        return self.end is not None

    def state(self):
        if self.end is not None:
            return "heard in full (%.1f s)" % self.length
        if self.cut is not None:
            return "CUT after %.1f of %.1f s" % (self.cut - self.start, self.length)
        return "speaking (%.1f s)" % self.length

    def __repr__(self):
        return "%s %r [%s]" % (clock(self.start), self.text, self.state())


def holds(pattern, text):
    """pattern (a compiled expression, or a text compared as heard) is in text."""
    if isinstance(pattern, re.Pattern):
        return pattern.search(text) is not None
    return normalized(pattern) in normalized(text)


def first_holding(pattern, utterances, span=4):
    """The first run of at most span consecutive utterances whose texts together hold
    pattern, as short as it can be; None when there is none."""
    for i in range(len(utterances)):
        for j in range(i, min(i + span, len(utterances))):
            text = " ".join(u.text for u in utterances[i:j + 1])
            if holds(pattern, text):
                # The run begins where the text begins to be needed.
                while i < j and holds(pattern, " ".join(u.text for u in utterances[i + 1:j + 1])):
                    i += 1
                return utterances[i:j + 1]
    return None


class ScreenReader:
    """Orca and its speech server for the life of the object."""

    def __init__(self, folder):
        self.folder = os.path.join(folder, "screenreader")
        self.home = os.path.join(self.folder, "home")
        self.runtime = os.path.join(self.folder, "runtime")
        self.speech_log = os.path.join(self.folder, "speech.log")
        self.orca_log = os.path.join(self.folder, "orca-debug.log")
        self.speechd = None
        self.orca = None
        self.env = None

    # -----------------------------------------------------------------------------------
    # Starting and stopping

    def start(self, timeout=60):
        """Starts the speech server, then Orca, and waits until Orca has said that it is
        on. The desktop (display and session bus) must be up."""
        for tool in ("orca", "speech-dispatcher", "espeak-ng"):
            if not shutil.which(tool):
                raise SystemExit("%s is missing; run scripts/setup --tests" % tool)
        self.write_configuration()
        self.env = self.environment()
        self.wait_for_other_orcas(timeout)
        self.start_speech_server()
        open(self.speech_log, "a").close()
        self.orca = subprocess.Popen(
            ["orca", "--debug-file", self.orca_log], env=self.env,
            stdout=open(os.path.join(self.folder, "orca.out"), "w"), stderr=subprocess.STDOUT,
            start_new_session=True)
        self.wait_heard("Screen reader on", 0, timeout=timeout)

    def write_configuration(self):
        logs = os.path.join(self.folder, "speechd-logs")
        modules = os.path.join(self.home, "config", "speech-dispatcher", "modules")
        orca_data = os.path.join(self.home, "data", "orca")
        for folder in (logs, modules, orca_data, os.path.join(self.home, "cache")):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        with open(os.path.join(self.home, ".libao"), "w") as f:
            f.write("default_driver=null\nquiet\n")
        with open(os.path.join(modules, "..", "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONFIG.format(logs=logs))
        with open(os.path.join(modules, "logspeech.conf"), "w") as f:
            f.write(MODULE_CONFIG.format(python=sys.executable,
                                         synth=os.path.join(HERE, "speech_synth.py"),
                                         log=self.speech_log, rate=RATE))
        with open(os.path.join(orca_data, "orca-customizations.py"), "w") as f:
            full = os.environ.get("TREMLOW_E2E_ORCA_LOG") == "all"
            f.write(ORCA_CUSTOMIZATIONS.format(
                level="debug.LEVEL_ALL" if full else "debug.LEVEL_INFO"))

    def environment(self):
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "SPEECHD_ADDRESS",
                     "SESSION_MANAGER", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "GSETTINGS_BACKEND": "memory",
            "PYTHONDONTWRITEBYTECODE": "1",
        })
        return env

    def wait_for_other_orcas(self, timeout):
        def others():
            found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                                   capture_output=True, text=True).stdout.split()
            return ui.Seen(not found, found)
        ui.wait_until(others, timeout, "another Orca of this user to end (Orca runs once per "
                      "user; this test never replaces one)", interval=0.5)

    def start_speech_server(self):
        socket = os.path.join(self.runtime, "speech-dispatcher", "speechd.sock")
        self.speechd = subprocess.Popen(
            ["speech-dispatcher", "--run-single", "--timeout", "0"], env=self.env,
            stdout=open(os.path.join(self.folder, "speechd.out"), "w"),
            stderr=subprocess.STDOUT, start_new_session=True)

        def ready():
            if self.speechd.poll() is not None:
                raise ui.StepFailure("speech-dispatcher ended (exit code %s); see %s" % (
                    self.speechd.returncode, self.folder))
            return os.path.exists(socket)
        ui.wait_until(ready, 20, "the speech server's socket", interval=0.1)

    def stop(self):
        for process in (self.orca, self.speechd):
            if process is None or process.poll() is not None:
                continue
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(8)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.orca = self.speechd = None

    # -----------------------------------------------------------------------------------
    # What was heard

    def utterances(self, since=0.0):
        """The utterances that started at or after since (epoch seconds), in order."""
        by_id = {}
        order = []
        try:
            with open(self.speech_log, errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return []
        for line in lines:
            parts = line.split(" ", 4)
            if len(parts) >= 4 and parts[0] == "START":
                u = Utterance(parts[1], float(parts[2]), float(parts[3]),
                              parts[4] if len(parts) > 4 else "")
                by_id[u.ident] = u
                order.append(u)
            elif len(parts) >= 3 and parts[0] in ("END", "CUT") and parts[1] in by_id:
                setattr(by_id[parts[1]], parts[0].lower(), float(parts[2]))
        # An utterance the server stopped before the run could note it has no end;
        # the next utterance's start is then the moment it was cut.
        for earlier, later in zip(order, order[1:]):
            if earlier.end is None and earlier.cut is None:
                earlier.cut = later.start
        return [u for u in order if u.start >= since]

    def sent(self, since=0.0):
        """What Orca sent to speech since then, from its debug log: (time, text) with
        None for each cut ("Interrupting presentation")."""
        since_text = clock(since)[:12]
        found = []
        held = None
        try:
            with open(self.orca_log, errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return []
        ending = re.compile(r"'( voice=\w+)? ?[\[{]")
        for line in lines:
            if held is not None:
                held += " / " + line.strip()
                if not ending.search(line):
                    continue
                line, held = held, None
            elif " - SPEECH OUTPUT: '" in line and not ending.search(line):
                held = line
                continue
            match = re.match(r"(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*)'( voice=\w+)? ?[\[{]",
                             line)
            if match and match.group(1)[:12] >= since_text:
                found.append((match.group(1)[:12], match.group(2).strip()))
            elif " - DEFAULT: Interrupting presentation" in line and line[:12] >= since_text:
                found.append((line[:12], None))
        return found

    def transcript(self, since):
        """What Orca sent and what was heard since then, for a failure message."""
        lines = ["Orca sent:"]
        for when, text in self.sent(since):
            lines.append("  %s %s" % (when, "--- (speech cut)" if text is None else repr(text)))
        lines.append("The operator heard:")
        lines.extend("  %r" % u for u in self.utterances(since))
        return "\n".join(lines)

    def wait_heard(self, pattern, since, timeout=SPEAK_TIMEOUT, what=None):
        """The utterances since then that hold pattern, once they have been said to the
        end: usually one, or a few in a row where Orca cut a text into sentences or
        lines. Fails when they are not said in time or one is cut off."""
        what = what or repr(pattern.pattern if isinstance(pattern, re.Pattern) else pattern)

        def started():
            heard = self.utterances(since)
            return ui.Seen(first_holding(pattern, heard), [u.text for u in heard[-6:]])
        try:
            found = ui.wait_until(started, timeout, "the screen reader to say %s" % what,
                                  interval=0.1)
        except ui.StepFailure as failure:
            raise ui.StepFailure("%s\n%s" % (failure, self.transcript(since))) from None
        idents = [u.ident for u in found]

        def finished():
            now = [u for u in self.utterances(since) if u.ident in idents]
            return ui.Seen(now if all(u.end or u.cut for u in now) else None, now)
        try:
            done = ui.wait_until(finished, sum(u.length for u in found) + SPEAK_TIMEOUT,
                                 "%s to be said to the end" % what, interval=0.1)
        except ui.StepFailure as failure:
            raise ui.StepFailure("%s\n%s" % (failure, self.transcript(since))) from None
        cut = [u for u in done if not u.heard_in_full]
        if cut:
            raise ui.StepFailure("%s was cut off: %r\n%s" % (what, cut, self.transcript(since)))
        return done[0]

    def wait_quiet(self, seconds=1.0, timeout=SPEAK_TIMEOUT):
        """Until nothing has been said for that long: so that a key about to be pressed
        does not cut what the last step made the screen reader say."""
        def quiet():
            heard = self.utterances(time.time() - 120)
            if not heard:
                return True
            last = heard[-1]
            finished = last.end or last.cut
            return finished is not None and time.time() - finished >= seconds
        ui.wait_until(quiet, timeout, "the screen reader to fall silent", interval=0.1)

    def keys_handled(self, since):
        """The key presses (modifiers left out) Orca has handled since then (epoch seconds),
        from its debug log, each a KEYBOARD_EVENT block with the time Orca had it: their
        texts in order."""
        try:
            with open(self.orca_log, errors="replace") as f:
                log = f.read()
        except OSError:
            return []
        keys = []
        for block in re.finditer(r"^KEYBOARD_EVENT:  type=ATSPI_KEY_PRESSED_EVENT\n((?: {17}.*\n)+)",
                                 log, re.MULTILINE):
            fields = dict(re.findall(r"^ +(\w+)=(.*)$", block.group(1), re.MULTILINE))
            if fields.get("keyType") != "modifier" and float(fields.get("time", 0)) >= since:
                keys.append(fields.get("event_string", "()")[1:-1])
        return keys

    def wait_typed(self, text, since, timeout=SPEAK_TIMEOUT):
        """Until Orca has handled the keys of text, typed since then. Keys typed at machine
        speed reach Orca long after the program has them when Orca is busy: it works
        through them for seconds, silent between the echoes, and meanwhile its queue is so
        long that it ignores the notifications that come in."""
        def probe():
            keys = self.keys_handled(since)
            return ui.Seen(len(keys) >= len(text) and keys[-1] == text[-1], keys[-6:])
        ui.wait_until(probe, timeout, "Orca to handle the %d keys of %r (the last ones it "
                      "handled)" % (len(text), text), interval=0.2)

    def heard_since(self, since):
        return [u.text for u in self.utterances(since)]


# How long a person holds a modifier down before the key. Qt's accessibility bridge
# hands each key press to the screen reader and delivers it after the answer (or after
# 100 ms without one), while a shortcut such as a label's Alt+letter acts at once: a key
# pressed sooner after Alt than that can act before the Alt press arrives, and the late
# Alt press and release then put the menu bar into keyboard mode.
MODIFIER_LEAD = 0.25


def press(*chords):
    """Presses keys as a person does: a chord "ctrl+shift+i" holds its modifiers down
    around the key."""
    for chord in chords:
        parts = chord.split("+")
        for modifier in parts[:-1]:
            subprocess.run(["xdotool", "keydown", modifier], check=True)
            time.sleep(MODIFIER_LEAD)
        subprocess.run(["xdotool", "key", parts[-1]], check=True)
        for modifier in reversed(parts[:-1]):
            time.sleep(0.08)
            subprocess.run(["xdotool", "keyup", modifier], check=True)
        time.sleep(0.1)
