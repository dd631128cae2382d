#!/usr/bin/env python3
"""The console's own keys through a real X server with the accessibility bridge on.

    console_keys.py <folder of the built programs>

Keys sent back to back act in the order they were pressed (Down then F6 plays the second
file of Cart 1: F6 passes through the bridge like Down, instead of acting as a shortcut
before it), and Pause and Stop act on air while a dialog of the console has the keyboard.

Set TREMLOW_E2E_KEEP=1 to keep the run's folder.
"""

import math
import os
import re
import struct
import subprocess
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness as ui  # noqa: E402
import station  # noqa: E402
from steps import Scenario, run_steps, step  # noqa: E402

SHORT = ui.SHORT
FILES = ["first take", "second take"]
ROUNDS = 3


def write_tone(path, frequency, seconds, rate=44100):
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            frames += struct.pack("<h", int(8000 * math.sin(2 * math.pi * frequency * i / rate)))
        f.writeframes(bytes(frames))


def back_to_back(*names):
    """Keys pressed one right after the other, as a fast typist or a braille display
    sends them."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "0"] + list(names),
                   check=True)


class ConsoleKeys(Scenario):
    blocked = {}
    bin_folder = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        audio = os.path.join(cls.root, "Audio")
        os.makedirs(audio)
        cls.paths = []
        for n, title in enumerate(FILES):
            path = os.path.join(audio, title + ".wav")
            write_tone(path, 440 + 110 * n, 30.0)
            cls.paths.append(path)
        cls.program_folder = os.path.join(cls.root, "Station")
        station.make_program_folder(cls.bin_folder, cls.program_folder)
        autosave = os.path.join(cls.root, "cart1.lyt")
        with open(autosave, "w", newline="") as f:
            f.write("\r\n".join(["[Header]", "Type=Tremlow Layout File", "[Cart1]"] +
                                ["File%d=%s" % (n, p) for n, p in enumerate(cls.paths)]) +
                    "\r\n")
        station.write_settings(cls.program_folder, [
            "[Options]", "Logging=1", "Start With Selected File=1",
            "[AutoRecover]", "AutoSave File=" + autosave])
        cls.start_desktop()
        home = os.path.join(cls.root, "home")
        tools = station.fake_document_opener(os.path.join(cls.root, "tools"),
                                             os.path.join(cls.root, "opened.txt"))
        cls.env = station.program_environment(
            home, os.path.join(cls.root, "console-audio.raw"), tools)
        cls.console_app = None

    def accessible_apps(self):
        return [("console", self.console_app)]

    def console_window(self):
        return ui.window(self.console_app, "frame", re.compile(r"^Tremlow"))

    def status_line(self):
        return ui.status_line(self.console_window())

    def wait_status(self, expected, what):
        def probe():
            line = self.status_line()
            return ui.Seen(line == expected, line)
        ui.wait_until(probe, SHORT, "the status line to read %r (%s)" % (expected, what))

    def cart1_list(self):
        return ui.wait_for(
            self.console_window(),
            where=lambda o: o.getRoleName() in ("tree", "table", "tree table")
            and (o.name or "").startswith("Cart 1"),
            what="Cart 1's file list")

    def focus_first_row(self):
        view = self.cart1_list()
        ui.keys("alt+1")
        self.wait_focus(self.console_app, view.getRoleName(), re.compile(r"^Cart 1"),
                        "Cart 1's list to have the focus")
        ui.keys("End", "Home")  # a list given the focus has a current row, not selected

        def probe():
            rows = ui.selected_row_texts(view)
            return ui.Seen(bool(rows) and rows[0][0].startswith(FILES[0]), rows)
        ui.wait_until(probe, SHORT, "the first row of Cart 1 to be selected")

    @step()
    def test_01_console_starts_with_cart_1_restored(self):
        program = self.start_program(os.path.join(self.program_folder, "Tremlow"), [],
                                     self.env, "console")
        type(self).console_app = ui.application_of(program)
        self.wait_status("Ready - last layout restored", "the start-up restore")

    @step()
    def test_02_down_then_f6_back_to_back_plays_the_second_file(self):
        for round_number in range(ROUNDS):
            with self.subTest(round=round_number):
                self.focus_first_row()
                back_to_back("Down", "F6")
                self.wait_status("Playing %s.wav" % FILES[1],
                                 "F6 after Down: the file Down moved to")
                ui.keys("F12")
                self.wait_status("Stopped", "F12")

    @step()
    def test_03_pause_and_stop_act_while_preferences_is_open(self):
        self.focus_first_row()
        ui.keys("F6")
        self.wait_status("Playing %s.wav" % FILES[0], "F6")
        ui.keys("ctrl+p")
        dialog = ui.window(self.console_app, "dialog", re.compile(r"Preferences"),
                           timeout=SHORT)
        ui.wait_until(lambda: ui.active(self.console_app) == dialog, SHORT,
                      "the Preferences dialog to have the keyboard")
        ui.keys("F9")
        self.wait_status("Paused", "F9 in Preferences")
        ui.keys("F12")
        self.wait_status("Stopped", "F12 in Preferences")
        self.assertTrue(ui.is_showing(dialog), "Preferences stays open")
        ui.keys("Escape")
        ui.wait_until(lambda: not ui.is_showing(dialog) or dialog not in list(self.console_app),
                      SHORT, "Preferences to close")
        self.wait_main_window_active(self.console_app)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    ui.run_on_own_session_bus()
    ConsoleKeys.bin_folder = os.path.abspath(sys.argv[1])
    run_steps(ConsoleKeys)
