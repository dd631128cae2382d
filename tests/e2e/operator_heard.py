#!/usr/bin/env python3
"""What a blind operator hears from a real screen reader: a short stretch of work in each
program under Orca, driven by the keyboard alone, checked against the words Orca sent to
speech and whether each was heard to the end or cut off.

    operator_heard.py <folder of the built programs>

The editor: Alt+I to the group's files, the next group, a group added at the end, a file
added and one removed, a save. The console: a playlist loaded, on air, pause, resume, the
time call (F2), the end-of-file warning, a skipped file, the next group cued, a question
box, stop.

Set TREMLOW_E2E_KEEP=1 to keep the run's folder (the speech log, Orca's debug log, the
programs' output).
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness as ui  # noqa: E402
import screenreader  # noqa: E402
import station  # noqa: E402
from screenreader import press  # noqa: E402
from steps import Scenario, run_steps, step  # noqa: E402

SHORT = ui.SHORT
LONG = ui.LONG

T = station.tone

# The console's files. Each is long enough that the checks made while it plays are over
# before its end-of-file warning (10 s before the end) or its end would speak over them.
READING = station.Tone("Reading", ".wav", 500, 50.0, ["-c:a", "pcm_s16le"])
JINGLE = station.Tone("Jingle", ".wav", 600, 25.0, ["-c:a", "pcm_s16le"])
OUTRO = station.Tone("Outro", ".wav", 700, 40.0, ["-c:a", "pcm_s16le"])
CONSOLE_TONES = [READING, JINGLE, OUTRO]


class OperatorHeard(Scenario):
    blocked = {}
    bin_folder = None
    reader = None
    back_after_dialog = "the console's load step did not run"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.prepare()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def prepare(cls):
        cls.audio_folder = os.path.join(cls.root, "Audio")
        cls.program_folder = os.path.join(cls.root, "Station")
        cls.home = os.path.join(cls.root, "home")
        station.make_audio(cls.audio_folder)
        station.make_audio(cls.audio_folder, CONSOLE_TONES)
        station.make_program_folder(cls.bin_folder, cls.program_folder)
        station.write_settings(cls.program_folder, [
            "[Options]", "AutoSequence=0", "WaveDir=" + cls.audio_folder])
        cls.editor_playlist = os.path.join(cls.root, "morning.rpl")
        cls.write_playlist(cls.editor_playlist, [
            ["Morning Theme", "Weather"], ["Station ID"], ["News"]], station.TONES)
        cls.console_playlist = os.path.join(cls.root, "evening.rpl")
        cls.missing = os.path.join(cls.audio_folder, "Lost Feature.wav")
        cls.write_playlist(cls.console_playlist,
                           [["Reading", cls.missing, "Jingle"], ["Outro"]], CONSOLE_TONES)
        tools = station.fake_document_opener(os.path.join(cls.root, "tools"),
                                             os.path.join(cls.root, "opened.txt"))
        cls.start_desktop()
        cls.reader = screenreader.ScreenReader(cls.root)
        cls.reader.start()
        cls.env = station.program_environment(cls.home, os.devnull, tools)
        # Sound goes nowhere, at the pace of a sound card.
        cls.env["SDL_AUDIODRIVER"] = "dummy"
        cls.editor = cls.console = None
        cls.editor_app = cls.console_app = None

    @classmethod
    def write_playlist(cls, path, groups, tones):
        lines = ["[Tremlow Rotaplay File]"]
        for number, files in enumerate(groups, 1):
            lines.append("[Group %d]" % number)
            for name in files:
                known = [t for t in tones if t.title == name]
                lines.append(os.path.join(cls.audio_folder, known[0].file_name) if known else name)
        lines.append("[End]")
        with open(path, "w", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")

    @classmethod
    def tearDownClass(cls):
        for program in cls.programs:
            program.kill()
        if cls.reader is not None:
            cls.reader.stop()
        super().tearDownClass()

    def accessible_apps(self):
        return [("editor", self.editor_app), ("console", self.console_app)]

    def start(self, program, args, label):
        return self.start_program(os.path.join(self.program_folder, program), args, self.env,
                                  label)

    def before_key(self):
        # An operator presses the next key once the screen reader has said what the last
        # ones did. A path typed at machine speed leaves the screen reader with a queue of
        # events it works through for seconds, and while its queue is that long it drops
        # every notification.
        self.reader.wait_quiet()

    def after_typing(self, text, since):
        # An operator goes on once the screen reader has echoed what was typed. Orca can be
        # silent for seconds while the keys still wait in its queue: then a key pressed
        # next, and what it makes the program say, come behind that queue, and Orca drops
        # notifications while the queue is long.
        self.reader.wait_typed(text, since)

    def heard(self, pattern, since, what=None, timeout=screenreader.SPEAK_TIMEOUT):
        return self.reader.wait_heard(pattern, since, timeout, what)

    def key_heard(self, chord, pattern, what=None, timeout=screenreader.SPEAK_TIMEOUT):
        """Presses a key once the screen reader is silent, and waits until it has said
        pattern to the end."""
        self.reader.wait_quiet()
        mark = time.time()
        press(chord)
        return self.heard(pattern, mark, what or "%s after %s" % (
            pattern.pattern if isinstance(pattern, re.Pattern) else repr(pattern), chord),
            timeout)

    # -----------------------------------------------------------------------------------
    # The editor

    def editor_window(self):
        return ui.window(self.editor_app, "frame", re.compile(r"^Rotaplay Editor - "))

    def group_list(self):
        return ui.wait_for(self.editor_window(), "tree", re.compile(r"^Files of group \d+ of \d+"),
                           what="the group's file list, named for the group")

    @step("editor", chain="editor")
    def test_01_editor_opens_the_playlist(self):
        cls = type(self)
        mark = time.time()
        cls.editor = self.start("RotaplayEditor", [self.editor_playlist], "editor")
        cls.editor_app = ui.application_of(program=self.editor, timeout=LONG)
        ui.active_window(self.editor_app, timeout=LONG)
        self.heard("Rotaplay Editor - morning.rpl", mark, "the editor's window title",
                   timeout=LONG)

    @step("editor", chain="editor")
    def test_02_editor_alt_i_goes_to_the_files_of_the_group(self):
        folder_box = ui.wait_for(self.editor_window(), "text", "Folder", what="the folder box")
        folder = ui.text(folder_box)
        self.key_heard("alt+i", "Files of group 1 of 3")
        self.wait_focus(self.editor_app, "tree", "Files of group 1 of 3",
                        "Alt+I to focus the group's file list")
        self.assertEqual(ui.text(folder_box), folder, "Alt+I typed into the folder box")

    @step("editor", chain="editor")
    def test_02b_editor_row_says_its_length_once(self):
        weather = T("Weather")
        utterance = self.key_heard("Down", weather.file_name)
        self.reader.wait_quiet()
        heard = " ".join(self.reader.heard_since(utterance.start))
        for text in (weather.file_name, station.duration_text(weather.seconds, True)):
            self.assertEqual(screenreader.normalized(heard).count(screenreader.normalized(text)),
                             1, "%r is said once for the row: %r" % (text, heard))

    @step("editor", chain="editor", blocking=False)
    def test_03_editor_says_which_group_is_open(self):
        self.key_heard("ctrl+Next", "Group 2 of 3")
        ui.wait_until(lambda: ui.Seen(self.group_list().name == "Files of group 2 of 3",
                                      self.group_list().name), SHORT, "group 2 to be shown")

    @step("editor", chain="editor", blocking=False)
    def test_04_editor_says_the_group_added(self):
        self.key_heard("ctrl+shift+i", "Group 4 added")

    @step("editor", chain="editor", blocking=False)
    def test_05_editor_adding_from_the_browser_names_no_other_list(self):
        self.reader.wait_quiet()
        press("alt+l")
        self.wait_focus(self.editor_app, "tree", "Available files", "Alt+L to the browser")
        type(self).add_marks = []
        wrong = []
        for tone in (T("Promo"), T("News")):
            self.reader.wait_quiet()
            time.sleep(0.5)  # a letter typed later than the last one starts a new search
            press(tone.title[0].lower())
            ui.wait_until(lambda: ui.Seen(
                ui.selected_row_texts(ui.focused(self.editor_app)) == [[tone.file_name]],
                ui.selected_row_texts(ui.focused(self.editor_app))), SHORT,
                "%s to be selected in the browser" % tone.file_name)
            self.reader.wait_quiet()
            mark = time.time()
            press("ctrl+Return")
            self.add_marks.append((tone, mark))
            ui.wait_until(lambda: ui.Seen(ui.table_rows(self.group_list())[-1:][0][:1]
                                          == [tone.file_name], ui.table_rows(self.group_list())),
                          SHORT, "%s to be added to the group" % tone.file_name)
            self.reader.wait_quiet()
            self.wait_focus(self.editor_app, "tree", "Available files",
                            "the focus to stay in the browser")
            # The focus stayed in the browser: nothing may name the group's list.
            heard = self.reader.heard_since(mark)
            if any("Files of group" in t for t in heard):
                wrong.append(heard)
        self.assertFalse(wrong, "the screen reader named the group's list after Ctrl+Enter "
                         "in the browser: %r" % wrong)

    @step("editor", chain="editor", blocking=False)
    def test_05b_editor_says_the_files_added(self):
        for tone, mark in self.add_marks:
            self.heard("Added " + tone.file_name, mark, timeout=1)

    @step("editor", chain="editor", blocking=False)
    def test_05c_editor_says_the_file_removed(self):
        self.reader.wait_quiet()
        press("alt+i")
        self.wait_focus(self.editor_app, "tree", "Files of group 4 of 4",
                        "Alt+I to the files of group 4")
        self.key_heard("Delete", "Removed " + T("News").file_name)

    @step("editor", chain="editor")
    def test_06_editor_says_the_save(self):
        self.key_heard("ctrl+s", re.compile(r"Saved morning\.rpl at \d\d:\d\d:\d\d"))
        with open(self.editor_playlist, encoding="utf-8", newline="") as f:
            saved = f.read()
        self.assertIn("[Group 4]\r\n%s\r\n" % T("Promo").path, saved)

    @step("editor", chain="editor-exit", blocking=False)
    def test_09_editor_exits(self):
        if self.editor is None:
            self.skipTest("the editor did not start")
        self.reader.wait_quiet()
        press("alt+f")
        ui.wait_for(self.editor_app, "menu item", "Exit", what="the File menu")
        press("x")
        if ui.safe(lambda: self.editor.wait_exit(SHORT), None) is None:
            # Unsaved changes of a step that failed: drop them.
            self.answer(self.editor_app, re.compile(r"^Save the changes"), "No",
                        back_to_window=False)
            self.editor.wait_exit(SHORT)

    # -----------------------------------------------------------------------------------
    # The console

    def console_window(self):
        return ui.window(self.console_app, "frame", re.compile(r"^Tremlow"))

    @step("console", chain="console")
    def test_10_console_loads_the_playlist(self):
        cls = type(self)
        cls.console = self.start("Tremlow", [], "console")
        cls.console_app = ui.application_of(program=self.console, timeout=LONG)
        ui.active_window(self.console_app, timeout=LONG)
        self.reader.wait_quiet()
        press("ctrl+a")
        type(self).loaded_mark = time.time()
        self.file_dialog(self.console_app, "Load Rotaplay file", self.console_playlist)
        ui.wait_for(self.console_window(), "label", re.compile(r"^evening\.rpl   2 groups"),
                    what="the playlist line to name evening.rpl")
        # Told where the keyboard is once the dialog has gone, without a key pressed.
        closed = time.time()
        try:
            self.heard(re.compile(r"Tremlow|Rotaplay"), closed, "the window after the dialog",
                       timeout=SHORT)
            type(self).back_after_dialog = None
        except ui.StepFailure as failure:
            type(self).back_after_dialog = str(failure)
        self.reader.wait_quiet()
        press("alt+r")
        self.wait_focus(self.console_app, "tree", re.compile(r"^Rotaplay"),
                        "Alt+R to the Rotaplay cart's list")
        # The screen reader follows the keyboard in the window again.
        self.key_heard("End", JINGLE.file_name, "the cart's last row after End")
        self.key_heard("Home", READING.file_name, "the cart's first row after Home")

    @step("console", "dialog-focus", chain="console", blocking=False)
    def test_10a_console_window_is_heard_after_the_dialog(self):
        if self.back_after_dialog:
            self.fail(self.back_after_dialog)

    @step("console", "console-loaded", chain="console", blocking=False)
    def test_10b_console_says_the_playlist_loaded(self):
        self.heard("Loaded evening.rpl", self.loaded_mark, "the playlist loaded")

    @step("console", chain="console")
    def test_11_console_on_air(self):
        self.key_heard("F5", "On air: Rotaplay, group 1, file 1 of 3, Reading")

    @step("console", chain="console")
    def test_12_console_pause_and_resume(self):
        self.key_heard("F9", re.compile(r"Paused at \d+:\d\d"))
        self.key_heard("F9", "Resumed")

    @step("console", chain="console")
    def test_13_console_time_call(self):
        self.key_heard("F2", re.compile(
            r"\d+:\d\d left of Reading, \d+:\d\d played, \d+:\d\d left in group 1, "
            r"time \d\d:\d\d"))

    @step("console", chain="console")
    def test_14_console_end_of_file_warning(self):
        mark = time.time()
        self.heard("10 seconds left", mark, "the end-of-file warning", timeout=READING.seconds)

    @step("console", chain="console")
    def test_15_console_skip_notice(self):
        mark = time.time()
        self.heard(re.compile(r"SKIPPED.*Lost Feature"), mark, "the skipped file's notice",
                   timeout=LONG)

    @step("console", chain="console")
    def test_16_console_group_cued(self):
        mark = time.time()
        self.heard("Group 2 cued", mark, "the next group cued", timeout=JINGLE.seconds + LONG)

    @step("console", chain="console")
    def test_17_console_question_box(self):
        self.key_heard("F5", "On air: Rotaplay, group 2, file 1 of 1, Outro")
        self.key_heard("ctrl+x", "Audio is on air. Stop it and exit Tremlow?",
                       "the question of Ctrl+X while on air")
        self.answer(self.console_app, "Audio is on air. Stop it and exit Tremlow?", "No")

    @step("console", chain="console")
    def test_18_console_stop(self):
        self.key_heard("F12", re.compile(r"Stopped, played \d+:\d\d of \d+:\d\d"))

    @step("console", chain="console-exit", blocking=False)
    def test_19_console_exits(self):
        if self.console is None:
            self.skipTest("the console did not start")
        self.reader.wait_quiet()
        press("F12")
        press("ctrl+x")
        self.assertEqual(self.console.wait_exit(SHORT), 0, "the console's exit code")


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: operator_heard.py <folder of the built programs>")
    ui.run_on_own_session_bus()
    OperatorHeard.bin_folder = os.path.abspath(sys.argv[1])
    run_steps(OperatorHeard)


if __name__ == "__main__":
    main()
