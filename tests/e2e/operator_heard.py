#!/usr/bin/env python3
"""What a blind operator hears from a real screen reader: a short stretch of work in each
program under Orca, driven by the keyboard alone, checked against the words Orca sent to
speech and whether each was heard to the end or cut off.

    operator_heard.py <folder of the built programs>

The editor: Alt+I to the group's files, the next group, a group added at the end, a file
added and one removed, a file moved, a save. The console: a playlist loaded, on air, a
refused play key, pause, resume, the time call (F2), the end-of-file warning, a skipped
file, the next group cued, a question box, stop; then a restart that restores the layout,
a group of short files that end by themselves (each news heard while still true, or not
at all), and the values of the Preferences (a page's name, a text box's value after its
name).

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
# A group of short files that end by themselves, each shorter than its news can wait.
STING = station.Tone("Sting", ".wav", 800, 2.2, ["-c:a", "pcm_s16le"])
TRAIL = station.Tone("Trail", ".wav", 900, 4.2, ["-c:a", "pcm_s16le"])
TAG = station.Tone("Tag", ".wav", 1000, 3.2, ["-c:a", "pcm_s16le"])
SHORT_TONES = [STING, TRAIL, TAG]
# How long after its end a file's news may still start: the device's buffer.
ON_AIR_SLACK = 0.3
# A text box's value in the Preferences (nothing streams: the stream is off).
STREAM_HOST = "icecast.example"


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
        station.make_audio(cls.audio_folder, SHORT_TONES)
        station.make_program_folder(cls.bin_folder, cls.program_folder)
        station.write_settings(cls.program_folder, [
            "[Options]", "AutoSequence=0", "WaveDir=" + cls.audio_folder,
            "[Stream]", "Host=" + STREAM_HOST])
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

    @step("editor", chain="editor", blocking=False)
    def test_05d_editor_confirms_a_move(self):
        for _ in range(3):
            self.key_heard("ctrl+Prior", re.compile(r"Group [123] of 4"))
        self.wait_focus(self.editor_app, "tree", "Files of group 1 of 4",
                        "Ctrl+Page Up to the files of group 1")
        weather = T("Weather")
        self.key_heard("End", weather.file_name)
        self.key_heard("ctrl+Up", "Moved up: %s, now 1 of 2" % weather.file_name)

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
        self.key_heard("F5", "On air: Reading")

    @step("console", chain="console", blocking=False)
    def test_11b_console_says_why_a_play_key_is_refused(self):
        self.key_heard("F6", "Cart 1 not started: the Rotaplay cart is on air")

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
        self.key_heard("F5", "On air: Outro")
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

    # -----------------------------------------------------------------------------------
    # The console again: the layout restored, short files, the Preferences

    @step("console", chain="console-again")
    def test_20_console_restores_the_layout_saying_nothing_untrue(self):
        if self.console is None or self.console.running():
            self.skipTest("the console did not exit")
        cls = type(self)
        # The playlist the saved layout names now holds short files.
        self.write_playlist(self.console_playlist, [["Sting", "Trail", "Tag"]] * 2,
                            SHORT_TONES)
        mark = time.time()
        cls.console = self.start("Tremlow", [], "console again")
        cls.console_app = ui.application_of(program=self.console, timeout=LONG)
        ui.active_window(self.console_app, timeout=LONG)
        self.heard("last layout restored", mark, "the restore's news", timeout=LONG)
        self.reader.wait_quiet()
        heard = self.reader.heard_since(mark)
        untrue = [t for t in heard if "No Rotaplay file loaded" in t]
        self.assertFalse(untrue, "said at the start although the layout was being restored: "
                         "%r" % heard)

    @step("console", chain="console-again", blocking=False)
    def test_20b_console_list_says_its_row_when_it_gets_the_keyboard(self):
        # The console starts in the Rotaplay list: Alt+1 leaves it first.
        self.reader.wait_quiet()
        press("alt+1")
        self.wait_focus(self.console_app, "tree", re.compile(r"^Cart 1"), "Alt+1 to Cart 1")
        self.reader.wait_quiet()
        mark = time.time()
        press("alt+r")
        self.wait_focus(self.console_app, "tree", re.compile(r"^Rotaplay"),
                        "Alt+R to the Rotaplay cart's list")
        self.heard(STING.file_name, mark, "the current row after Alt+R")

    @step("console", chain="console-again")
    def test_21_console_short_files_are_told_while_on_air(self):
        self.reader.wait_quiet()
        press("alt+r")
        self.wait_focus(self.console_app, "tree", re.compile(r"^Rotaplay"),
                        "Alt+R to the Rotaplay cart's list")
        self.reader.wait_quiet()
        mark = time.time()
        press("F5")
        ends, at = {}, mark
        for tone in SHORT_TONES:
            at += tone.seconds
            ends[tone.title] = at
        self.heard(re.compile(r"Group \d cued|End of the Rotaplay playlist"), mark,
                   "the end of the group", timeout=at - mark + LONG)
        self.reader.wait_quiet()
        utterances = self.reader.utterances(mark)
        late = []
        for u in utterances:
            for tone in SHORT_TONES:
                if screenreader.holds("On air: " + tone.title, u.text) and \
                        u.start > ends[tone.title] + ON_AIR_SLACK:
                    late.append("%r started %.1f s after %s ended" % (
                        u.text, u.start - ends[tone.title], tone.file_name))
            if "seconds left" in u.text and u.start > at + ON_AIR_SLACK:
                late.append("%r after the group had ended" % u.text)
        type(self).short_heard = [(round(u.start - mark, 1), u.text, u.state())
                                  for u in utterances]
        print("heard while the short files played (s after F5): %r" % self.short_heard)
        self.assertFalse(late, "stale news:\n%s\n%s" % ("\n".join(late),
                                                        self.reader.transcript(mark)))
        self.assertTrue(any(screenreader.holds("On air: " + STING.title, u.text)
                            for u in utterances), "the first file's news after F5: %s"
                        % self.reader.transcript(mark))
        # The keyboard's row stayed where it was; no row was read over the news.
        rows = [u.text for u in utterances if u.text.startswith(("> ", TRAIL.file_name,
                                                                  TAG.file_name))]
        self.assertFalse(rows, "rows read while the files changed: %r" % rows)

    @step("console", "preferences", chain="console-again", blocking=False)
    def test_22_console_preferences_say_each_value_with_its_name(self):
        self.key_heard("ctrl+p", re.compile(r"^Preferences"), "the Preferences dialog")
        ui.wait_for(self.console_app, "dialog", "Preferences", what="the dialog")
        opening = " ".join(self.reader.heard_since(time.time() - 6))
        self.assertNotIn("seconds before the end", opening, "the dialog's opening words")
        wanted = {"End-of-file warning": re.compile(r"End-of-file warning.*\b10\b"),
                  "Air output": re.compile(r"Air output: \w+"),
                  "Cue output": re.compile(r"Cue output: \w+")}
        said = {}
        for _ in range(12):
            if len(said) == len(wanted):
                break
            self.reader.wait_quiet()
            mark = time.time()
            press("Tab")
            self.reader.wait_quiet()
            text = " ".join(self.reader.heard_since(mark))
            for name, pattern in wanted.items():
                if name in text and name not in said:
                    said[name] = text
                    self.assertRegex(text, pattern, "%s with its value" % name)
                    self.assertEqual(text.count(name), 1, "%s said once: %r" % (name, text))
        self.assertEqual(sorted(said), sorted(wanted), "the controls reached: %r" % said)
        # The check box's line is said whole, with the target after it.
        said["Level files to"] = self.key_heard(
            "alt+v", re.compile(r"Level files to -\d+ LUFS check box")).text
        # A page says its name; a text box its name, then its value, and nothing as
        # selected.
        self.key_heard("alt+t", "Stream page")
        self.reader.wait_quiet()
        mark = time.time()
        press("alt+v")
        self.heard(re.compile(r"Server\W+text"), mark, "the server box's name")
        self.reader.wait_quiet()
        text = " ".join(self.reader.heard_since(mark))
        said["Server"] = text
        # Orca 43 leaves a Qt 6.4 text box's last letter out of its line.
        self.assertRegex(text, r"Server\W+text\W+" + re.escape(STREAM_HOST[:-1]),
                         "the server box's name, then its value")
        self.assertNotIn("selected", text, "the server box's text said as selected")
        self.assertEqual(text.count("Server"), 1, "the server box's name said once: %r" % text)
        type(self).preferences_heard = said
        print("heard in the Preferences: %r" % said)
        self.reader.wait_quiet()
        press("Escape")
        self.wait_main_window_active(self.console_app)

    @step("console", chain="console-again-exit", blocking=False)
    def test_29_console_exits_again(self):
        if self.console is None or not self.console.running():
            self.skipTest("the console is not running")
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
