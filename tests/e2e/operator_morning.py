#!/usr/bin/env python3
"""One operator's morning with Tremlow, driven by the keyboard alone and checked through
what a screen reader reads.

    operator_morning.py <folder of the built programs>

The operator builds a three-group Rotaplay playlist in the Rotaplay Editor and saves it;
loads it in the console, plays, pauses, resumes, skips and lets it run into the next
group; opens the editor from the console, changes the group on air and saves; hears that
the file will reload when Rotaplay stops, stops, and hears that it reloaded; saves, clears
and loads a layout; plays the changed group and closes the console. Afterwards the day's
play log is read line by line and the sound that reached the output device is checked
for the files in order.

Set TREMLOW_E2E_KEEP=1 to keep the run's folder (programs, settings, logs, sound).
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness as ui  # noqa: E402
import station  # noqa: E402
from steps import Scenario, run_steps, step  # noqa: E402

SHORT = ui.SHORT
LONG = ui.LONG

T = station.tone
L = station.length_text
TOTAL = station.total_text
GROUP_1 = ["Morning Theme", "Weather"]
GROUP_2 = ["Long Reading", "Station ID"]
GROUP_3 = ["News", "Traffic"]
# Group 2 as the operator changes it while it is on air.
NEW_GROUP_2 = GROUP_2 + ["Promo"]
NEW_TOTAL = TOTAL(*GROUP_1, *NEW_GROUP_2, *GROUP_3)

ON_AIR_TEXTS = re.compile(r"^(ON AIR|PAUSED)  ")
# The buttons as a screen reader names them: the caption's words and key, the cart's name
# where it helps ("Play Rotaplay (F5)").
PLAY_ROTAPLAY = re.compile(r"^Play\b.*\(F5\)$")
PAUSE = re.compile(r"^Pause\b.*\(F9\)$")
RESUME = re.compile(r"^Resume\b.*\(F9\)$")
STOP = re.compile(r"^Stop\b.*\(F12\)$")
ELAPSED = re.compile(r"^(Elapsed )?\d+:\d\d\.\d$")



class OperatorMorning(Scenario):
    blocked = {}
    bin_folder = None
    # How long the steps kept each file that plays to its end busy with checks (seconds by
    # the clock, from the key that started it): what its length leaves to spare.
    checks_on_air = {}

    # -----------------------------------------------------------------------------------
    # The run's folder and desktop

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.audio_folder = os.path.join(cls.root, "Audio")
        cls.playlist_folder = os.path.join(cls.root, "Playlists")
        cls.program_folder = os.path.join(cls.root, "Station")
        cls.home = os.path.join(cls.root, "home")
        cls.opened_record = os.path.join(cls.root, "opened.txt")
        os.makedirs(cls.playlist_folder)
        station.make_audio(cls.audio_folder)
        station.make_program_folder(cls.bin_folder, cls.program_folder)
        # The station logs each play and moves on from group to group by itself.
        station.write_settings(cls.program_folder, [
            "[Options]", "Logging=1", "AutoSequence=1"])
        tools = station.fake_document_opener(os.path.join(cls.root, "tools"), cls.opened_record)
        cls.start_desktop()
        cls.console_audio = os.path.join(cls.root, "console-audio.raw")
        cls.console_env = station.program_environment(cls.home, cls.console_audio, tools)
        cls.editor_env = station.program_environment(
            cls.home, os.path.join(cls.root, "editor-audio.raw"), tools)
        cls.playlist = os.path.join(cls.playlist_folder, "morning.rpl")
        cls.layout = os.path.join(cls.playlist_folder, "morning.lyt")
        cls.editor = cls.console = None
        cls.editor_app = cls.console_app = None

    def start(self, program, args, env, label):
        return self.start_program(os.path.join(self.program_folder, program), args, env, label)

    def accessible_apps(self):
        return [("editor", self.editor_app), ("console", self.console_app)]

    # -----------------------------------------------------------------------------------
    # Reading the editor

    def editor_window(self):
        return ui.window(self.editor_app, "frame", re.compile(r"^Rotaplay Editor - "))

    def editor_parts(self):
        w = self.editor_window()
        return {
            "window": w,
            "browser": ui.wait_for(w, "tree", "Available files", what="the file browser list"),
            "group list": ui.wait_for(w, "tree", re.compile(r"^Files of group \d+ of \d+$"),
                                      what="the group's file list named \"Files of group n of m\""),
            "groups": ui.wait_for(w, "combo box", what="the group chooser"),
        }

    def wait_editor_ready(self, app):
        """The editor's window, with its group menu: the editor program has landed."""
        w = ui.window(app, "frame", timeout=LONG)
        if ui.find(w, "menu item", "Group") is None:
            raise ui.StepFailure("the editor's window has no Group menu")
        return w

    def wait_announced(self, app, mark, pattern, what, timeout=SHORT):
        """A text that reached the screen reader since mark: the program showed a
        notification that holds it (what Orca speaks; several texts may come in one
        announcement)."""
        pid = ui.safe(lambda: app.get_process_id())

        def holds(text):
            if isinstance(pattern, re.Pattern):
                return pattern.search(text) is not None
            return pattern in text

        def probe():
            heard = ui.announcements_since(mark, pid)
            return ui.Seen(any(holds(text) for text in heard), heard[-5:])
        ui.wait_until(probe, timeout, "the screen reader to be told %s" % what)

    def wait_rows(self, view, expected, what, timeout=SHORT):
        """The list's rows: expected is a list of (first cell starts with, length). The
        length is one of the cells after the first (the console's carts show the loudness
        after it)."""
        def probe():
            rows = ui.table_rows(view)
            ok = len(rows) == len(expected) and all(
                r and r[0].startswith(name) and (length is None or length in r[1:])
                for r, (name, length) in zip(rows, expected))
            return ui.Seen(ok, rows)
        ui.wait_until(probe, timeout, what)

    def choose_in_browser(self, parts, tone):
        """Type-ahead in the browser list: the file's first letter selects it."""
        # The list takes letters typed within Qt's keyboard input interval (400 ms) as one
        # search; a pause keeps this letter from joining the last one.
        time.sleep(0.5)
        ui.type_text(tone.title[0])

        def probe():
            rows = ui.selected_row_texts(parts["browser"])
            return ui.Seen(rows == [[tone.file_name]], rows)
        ui.wait_until(probe, SHORT, "%s to be the selected row of the browser" % tone.file_name)

    def add_from_browser(self, parts, tone, expected_rows):
        self.choose_in_browser(parts, tone)
        ui.keys("Return")
        self.wait_rows(parts["group list"], expected_rows,
                       "%s to be added to the group with its length" % tone.file_name)

    def editor_starts(self):
        """The arguments of every editor started so far, as the station's editor launcher
        wrote them down, by the file they are in."""
        starts = {}
        for name in os.listdir(self.root):
            if name.startswith("editor-arguments-"):
                with open(os.path.join(self.root, name)) as f:
                    starts[name] = f.read().splitlines()
        return starts

    def editor_exit(self, editor, discard=None):
        """File > Exit by the keyboard, as the operator does (the editor has no shortcut
        for it); with discard, the name of the file whose changes are dropped."""
        ui.keys("alt+f")
        ui.wait_for(self.editor_app, "menu item", "Exit", what="the File menu to open on Exit")
        ui.keys("x")
        if discard:
            self.answer(self.editor_app, "Save the changes to %s?" % discard, "No",
                        back_to_window=False)
        code = editor.wait_exit(SHORT)
        self.assertEqual(code, 0, "the editor's exit code")

    # -----------------------------------------------------------------------------------
    # Reading the console

    def console_window(self):
        return ui.window(self.console_app, "frame", re.compile(r"^Tremlow"))

    def labels(self, w):
        """Every showing label of the window as a screen reader's flat review has it:
        (text, the label), the status bar's apart."""
        found = []
        for obj in ui.walk(w, prune=lambda o: o.getRoleName() == "status bar"):
            if ui.safe(lambda: obj.getRoleName()) == "label":
                found.append((ui.text(obj), obj))
        return found

    def status_line(self, w):
        return ui.status_line(w)

    def wait_status(self, pattern, what=None, timeout=SHORT):
        w = self.console_window()

        def probe():
            line = self.status_line(w)
            return ui.Seen(ui.matches(pattern, line), line)
        ui.wait_until(probe, timeout, "the status line to read %s" % (what or repr(pattern)))

    def now_playing(self, w):
        for text, _ in self.labels(w):
            if ON_AIR_TEXTS.match(text) or text == "Ready":
                return text
        return None

    def wait_now_playing(self, expected, timeout=SHORT):
        w = self.console_window()

        def probe():
            line = self.now_playing(w)
            return ui.Seen(line == expected, line)
        ui.wait_until(probe, timeout, "the now-playing line to read %r" % expected)

    def wait_elapsed(self, seconds):
        """The elapsed clock has reached seconds."""
        w = self.console_window()

        def probe():
            clocks = [t for t, _ in self.labels(w) if ELAPSED.match(t)]
            value = None
            if clocks:
                minutes, rest = clocks[0].split()[-1].split(":")
                value = int(minutes) * 60 + float(rest)
            return ui.Seen(value is not None and value >= seconds, clocks)
        ui.wait_until(probe, SHORT, "the elapsed clock to reach %.1f s" % seconds)

    def wait_label(self, pattern, what, timeout=SHORT):
        w = self.console_window()

        def probe():
            texts = [t for t, _ in self.labels(w)]
            return ui.Seen(any(ui.matches(pattern, t) for t in texts), texts)
        ui.wait_until(probe, timeout, what)

    def rotaplay_list(self):
        w = self.console_window()
        return ui.wait_for(
            w, where=lambda o: o.getRoleName() in ("tree", "table", "list", "tree table")
            and "Rotaplay" in (o.name or ""),
            what="the Rotaplay cart's file list, named for the cart")

    def button(self, name):
        return ui.wait_for(self.console_window(), "push button", name,
                           what="the button %r" % name)

    def menu_item(self, name):
        item = ui.find(self.console_window(), "menu item", name, showing_only=False)
        if item is None:
            raise ui.StepFailure("the console has no menu item %r" % name)
        return item

    def wait_enabled(self, obj, enabled, what):
        ui.wait_until(lambda: ui.is_enabled(obj) == enabled, SHORT,
                      "%s to be %s" % (what, "enabled" if enabled else "disabled"))

    def wait_focused_row(self, view, first_cell, what):
        """The console's cart list has the focus and its selected row starts with
        first_cell."""
        def probe():
            rows = ui.selected_row_texts(view)
            ok = ui.is_focused(view) and len(rows) == 1 and rows[0][0].startswith(first_cell)
            return ui.Seen(ok, (ui.is_focused(view), rows))
        ui.wait_until(probe, SHORT, what)

    # -----------------------------------------------------------------------------------
    # The editor: building the playlist

    @step("editor", chain="editor")
    def test_01_editor_starts_with_a_new_playlist(self):
        cls = type(self)
        cls.editor = self.start("RotaplayEditor", [], self.editor_env, "editor")
        cls.editor_app = ui.application_of(program=self.editor, timeout=LONG)
        w = self.wait_editor_ready(self.editor_app)
        self.assertEqual(w.name, "Rotaplay Editor - Untitled")
        ui.active_window(self.editor_app)
        parts = self.editor_parts()
        ui.wait_until(lambda: parts["groups"].name == "Group 1   (0 files, 0:00)", SHORT,
                      "the group chooser to read \"Group 1   (0 files, 0:00)\"")
        self.assertEqual(parts["group list"].name, "Files of group 1 of 1")
        focus = ui.focused(self.editor_app)
        self.assertIsNotNone(focus, "nothing has the keyboard focus in the new editor")
        self.assertTrue(focus.name, "the focused %s has no name" % focus.getRoleName())

    @step("editor", chain="editor")
    def test_02_editor_goes_to_the_audio_folder(self):
        ui.keys("ctrl+l")
        box = self.wait_focus(self.editor_app, "text", re.compile(r"."),
                              "Ctrl+L to focus the folder box, which has a name")
        mark = time.monotonic()
        ui.type_text(self.audio_folder)
        ui.keys("Return")
        summary = "Available files  (%d audio, 0 folders)" % len(station.TONES)
        ui.wait_for(self.editor_window(), "label", summary, what="the browser's label %r" % summary)
        self.wait_announced(self.editor_app, mark, summary, repr(summary))
        self.assertTrue(ui.is_focused(box), "the folder box lost the focus")

    @step("editor-keys-twice", chain="editor", blocking=False)
    def test_03_editor_f6_moves_to_the_next_area(self):
        ui.keys("ctrl+l")
        self.wait_focus(self.editor_app, "text", re.compile(r"."), "the folder box")
        time.sleep(0.3)
        ui.keys("F6")
        self.wait_focus(self.editor_app, "tree", "Available files",
                        "F6 to move from the folder box to the file browser")
        # A second handling of the same key would move on to the group's list.
        time.sleep(0.5)
        self.wait_focus(self.editor_app, "tree", "Available files",
                        "the focus to stay on the file browser after one F6")

    @step("editor", "audio", chain="editor")
    def test_04_editor_builds_group_1(self):
        parts = self.editor_parts()
        ui.keys("alt+l")
        self.wait_focus(self.editor_app, "tree", "Available files",
                        "Alt+L (\"Available files\") to focus the file browser")
        a, b = T("Morning Theme"), T("Weather")
        self.add_from_browser(parts, a, [(a.file_name, L(a.title))])
        self.add_from_browser(parts, b, [(a.file_name, L(a.title)), (b.file_name, L(b.title))])
        ui.wait_for(parts["window"], "label", "Total %s,  2 files" % TOTAL(*GROUP_1),
                    what="the group's totals line")
        groups = "Group 1   (2 files, %s)" % TOTAL(*GROUP_1)
        ui.wait_until(lambda: parts["groups"].name == groups, SHORT,
                      "the group chooser to count the two files")
        ui.wait_until(lambda: parts["window"].name == "Rotaplay Editor - Untitled *", SHORT,
                      "the title to mark the playlist changed")
        self.wait_focus(self.editor_app, "tree", "Available files",
                        "the focus to stay in the file browser while adding")

    @step("editor", "audio", chain="editor")
    def test_05_editor_adds_groups_2_and_3(self):
        for number, files in ((2, ["Long Reading", "Station ID"]), (3, ["News", "Traffic"])):
            mark = time.monotonic()
            ui.keys("ctrl+Next")
            self.wait_announced(self.editor_app, mark, "Group %d added" % number,
                                "\"Group %d added\"" % number)
            parts = self.editor_parts()
            ui.wait_until(lambda: parts["group list"].name
                          == "Files of group %d of %d" % (number, number), SHORT, "the group's list to be named \"Files of group %d of %d\""
                          % (number, number))
            expected = []
            for title in files:
                t = T(title)
                expected.append((t.file_name, None))
                self.add_from_browser(parts, t, expected)
        parts = self.editor_parts()
        lengths = [r[-1] for r in ui.table_rows(parts["group list"])]
        self.assertEqual(lengths, [L("News"), L("Traffic")])
        ui.wait_for(parts["window"], "label", "Whole file:  3 groups,  6 files,  %s"
                    % TOTAL(*GROUP_1, *GROUP_2, *GROUP_3),
                    what="the whole-file summary")

    @step("editor", "audio", chain="editor")
    def test_06_editor_saves_the_playlist(self):
        type(self).save_mark = time.monotonic()
        ui.keys("ctrl+s")
        self.file_dialog(self.editor_app, "Save Rotaplay file", self.playlist)
        ui.wait_until(lambda: self.editor_window().name == "Rotaplay Editor - morning.rpl",
                      SHORT, "the title to name the saved file")
        with open(self.playlist, encoding="utf-8") as f:
            lines = f.read().splitlines()
        expected = ["[Tremlow Rotaplay File]",
                    "[Group 1]", T("Morning Theme").path, T("Weather").path,
                    "[Group 2]", T("Long Reading").path, T("Station ID").path,
                    "[Group 3]", T("News").path, T("Traffic").path, "[End]"]
        self.assertEqual([l for l in lines if l.strip()], expected)

    @step("editor-save-heard", chain="editor", blocking=False)
    def test_07a_editor_save_is_heard(self):
        self.wait_announced(self.editor_app, self.save_mark,
                            re.compile(r"Saved morning\.rpl at \d\d:\d\d:\d\d"),
                            "\"Saved morning.rpl at hh:nn:ss\" after Save As", timeout=2)

    @step("editor-status-line", chain="editor", blocking=False)
    def test_07b_editor_status_line_can_be_read(self):
        w = self.editor_window()
        bar = ui.find(w, "status bar")
        self.assertIsNotNone(bar, "the editor has no status bar")
        texts = [ui.text(bar.getChildAtIndex(i)) for i in range(bar.childCount)]
        self.assertTrue(any(re.match(r"^Saved morning\.rpl at ", t) for t in texts),
                        "a screen reader reading the status bar hears %r, not the "
                        "status text" % texts)

    @step("editor-keys-twice", chain="editor", blocking=False)
    def test_07c_editor_ctrl_enter_adds_the_file_once(self):
        parts = self.editor_parts()
        ui.keys("alt+l")
        self.wait_focus(self.editor_app, "tree", "Available files", "the file browser")
        self.choose_in_browser(parts, T("Promo"))
        ui.keys("ctrl+Return")
        rows = [(T(title).file_name, L(title)) for title in GROUP_3 + ["Promo"]]
        self.wait_rows(parts["group list"], rows, "Ctrl+Enter to add Promo to group 3")
        time.sleep(0.5)  # a second handling of the key would add it again
        self.wait_rows(parts["group list"], rows, "Promo to be added once")

    @step("editor-keys-twice", chain="editor", blocking=False)
    def test_07d_editor_keys_pressed_back_to_back_act_once_each(self):
        parts = self.editor_parts()
        ui.keys("alt+l")
        self.wait_focus(self.editor_app, "tree", "Available files", "the file browser")
        news = T("News")
        self.choose_in_browser(parts, news)
        rows = [(r[0], r[-1]) for r in ui.table_rows(parts["group list"])]
        rows.append((news.file_name, L(news.title)))
        below = ui.selected_rows(parts["browser"])[0] + 1

        def browser_row():
            selected = ui.selected_rows(parts["browser"])
            return ui.Seen(selected == [below], selected)
        # A key press that the accessibility bridge holds back must not make an earlier key
        # act again.
        ui.keys_at_once("ctrl+Return", "Down")
        self.wait_rows(parts["group list"], rows, "Ctrl+Enter to add News to the group")
        ui.wait_until(browser_row, SHORT, "Down to select the browser's next row")
        time.sleep(0.5)  # a second handling of Ctrl+Enter would add News again
        self.wait_rows(parts["group list"], rows, "News to be added once")
        ui.wait_until(browser_row, SHORT, "the browser's selection to move one row")

        ui.keys("ctrl+l")
        self.wait_focus(self.editor_app, "text", re.compile(r"."), "the folder box")
        time.sleep(0.3)
        ui.keys_at_once("F6", "F6")
        group_list = re.compile(r"^Files of group \d+ of \d+$")
        self.wait_focus(self.editor_app, "tree", group_list,
                        "F6 twice to move two areas, from the folder box to the group's list")
        time.sleep(0.5)  # a third move would go round to the folder box
        self.wait_focus(self.editor_app, "tree", group_list,
                        "the focus to stay on the group's list after two F6")

    @step("editor", chain="editor")
    def test_08_editor_exits_from_the_file_menu(self):
        changed = self.editor_window().name.endswith(" *")
        self.editor_exit(self.editor, discard="morning.rpl" if changed else None)
        type(self).editor_app = None

    # -----------------------------------------------------------------------------------
    # The console: loading and playing

    @step("console")
    def test_10_console_starts_ready(self):
        cls = type(self)
        if not os.path.exists(self.playlist):
            # The editor could not make it: the console part runs on a file of the same
            # contents, written here.
            with open(self.playlist, "w", encoding="utf-8", newline="") as f:
                f.write("\r\n".join([
                    "[Tremlow Rotaplay File]",
                    "[Group 1]", T("Morning Theme").path, T("Weather").path,
                    "[Group 2]", T("Long Reading").path, T("Station ID").path,
                    "[Group 3]", T("News").path, T("Traffic").path, "[End]"]) + "\r\n")
        cls.console = self.start("Tremlow", [], self.console_env, "console")
        cls.console_app = ui.application_of(program=self.console, timeout=LONG)
        w = ui.window(self.console_app, "frame", timeout=LONG)
        if ui.find(w, "menu bar") is None:
            raise ui.StepFailure("the console's window has no menu bar")
        self.assertTrue(w.name.startswith("Tremlow"), "window title %r" % w.name)
        self.wait_status("Ready")
        self.wait_now_playing("Ready")
        self.wait_label("No Rotaplay file loaded  (File > Load Rotaplay File, Ctrl+A)",
                        "the playlist line to say that no Rotaplay file is loaded")
        self.wait_enabled(self.button(PLAY_ROTAPLAY), False, "the Rotaplay cart's Play button")
        focus = ui.focused(self.console_app)
        self.assertIsNotNone(focus, "nothing has the keyboard focus in the console")
        self.assertTrue(focus.name, "the focused %s has no name" % focus.getRoleName())

    @step("console", "playlists", "audio")
    def test_11_console_loads_the_playlist(self):
        ui.keys("ctrl+a")
        self.file_dialog(self.console_app, "Load Rotaplay file", self.playlist)
        self.wait_status("Loaded morning.rpl")
        self.wait_label("morning.rpl   3 groups, %s" % TOTAL(*GROUP_1, *GROUP_2, *GROUP_3),
                        "the playlist line")
        ui.keys("alt+r")
        view = self.rotaplay_list()
        a, b = T("Morning Theme"), T("Weather")
        self.wait_rows(view, [(a.file_name, L(a.title)), (b.file_name, L(b.title))],
                       "the Rotaplay cart to show group 1")
        # The loudness is shown and read only while files are levelled, which is off here.
        ui.wait_until(lambda: ui.Seen(
            all(len(r) == 3 and r[2] == "" for r in ui.table_rows(view)),
            ui.table_rows(view)),
            SHORT, "the Rotaplay cart to read no loudness while levelling is off")
        self.wait_focused_row(view, a.file_name,
                              "Alt+R to focus the Rotaplay cart on its first file")
        ui.wait_for(self.console_window(), "combo box", "Group 1  (%s)" % TOTAL(*GROUP_1),
                    what="the group list to read group 1 with its length")
        self.wait_enabled(self.button(PLAY_ROTAPLAY), True, "the Rotaplay cart's Play button")

    @step("console", "playlists", "audio")
    def test_12_console_plays_pauses_and_resumes(self):
        a = T("Morning Theme")
        ui.keys("F5")
        self.wait_status("Playing Morning Theme.wav")
        self.wait_now_playing("ON AIR  Rotaplay  -  Group 1, file 1 of 2")
        self.wait_label("Next: Weather", "the next line to name the next file")
        view = self.rotaplay_list()
        self.wait_focused_row(view, "> " + a.file_name, "the file on air to be the focused row")
        self.wait_enabled(self.button(STOP), True, "Stop")
        self.wait_enabled(self.menu_item("Load Rotaplay File..."), False,
                          "File > Load Rotaplay File while Rotaplay is on air")
        time.sleep(1.0)  # a second of the theme
        ui.keys("F9")
        self.wait_status("Paused")
        self.wait_now_playing("PAUSED  Rotaplay  -  Group 1, file 1 of 2")
        self.button(RESUME)
        w = self.console_window()
        clock = [t for t, _ in self.labels(w) if ELAPSED.match(t)]
        self.assertEqual(len(clock), 1, "no elapsed clock among the labels")
        time.sleep(0.6)
        self.assertEqual([t for t, _ in self.labels(w) if ELAPSED.match(t)], clock,
                         "the elapsed clock moved while paused")
        time.sleep(0.6)  # a pause the device output must show as silence
        ui.keys("F9")
        self.wait_status("Playing Morning Theme.wav")
        self.wait_now_playing("ON AIR  Rotaplay  -  Group 1, file 1 of 2")
        self.button(PAUSE)

    @step("console", "playlists", "audio")
    def test_13_console_skips_and_runs_into_group_2(self):
        b, c = T("Weather"), T("Long Reading")
        time.sleep(0.5)
        started = time.monotonic()
        ui.keys("F11")
        self.wait_status("Playing Weather.flac")
        self.wait_now_playing("ON AIR  Rotaplay  -  Group 1, file 2 of 2")
        self.wait_label("Next: group 2", "the next line to announce group 2")
        # The keyboard's row stays where it was; the marker shows the file on air.
        view = self.rotaplay_list()
        ui.wait_until(lambda: ui.Seen(
            [r[0] for r in ui.table_rows(view)][1:2] == ["> " + b.file_name],
            ui.table_rows(view)), SHORT, "the skipped-to file to carry the on-air marker")
        self.wait_focused_row(view, T("Morning Theme").file_name,
                              "the focused row to stay where it was")
        self.checks_on_air[b.title] = time.monotonic() - started
        # Weather plays to its end; Auto sequence then starts group 2.
        self.wait_status("Playing Long Reading.mp3", timeout=LONG)
        self.wait_now_playing("ON AIR  Rotaplay  -  Group 2, file 1 of 2")
        group = ui.wait_for(self.console_window(), "combo box", "Group 2  (%s)" % TOTAL(*GROUP_2),
                            what="the group list to show group 2")
        self.wait_enabled(group, False, "the group list while Rotaplay is on air")
        self.wait_rows(self.rotaplay_list(), [("> " + c.file_name, None),
                                              (T("Station ID").file_name, L("Station ID"))],
                       "the Rotaplay cart to show group 2 with its file on air")

    # -----------------------------------------------------------------------------------
    # Editing the playlist while it is on air

    second_save_heard = "the editor did not save"
    on_air_save_mark = 0.0

    @step("console", "playlists", "editor", "audio")
    def test_14_console_opens_the_editor_on_the_group_on_air(self):
        cls = type(self)
        before = set(self.editor_starts())
        ui.keys("ctrl+e")
        self.wait_status("Rotaplay Editor started; changes are picked up when the file is saved")
        known = {p.pid for p in self.programs}
        cls.editor_app = ui.application_of(name="RotaplayEditor", exclude_pids=known, timeout=LONG)
        self.wait_editor_ready(self.editor_app)
        ui.wait_until(lambda: self.editor_window().name == "Rotaplay Editor - morning.rpl", SHORT,
                      "the editor to open morning.rpl")
        parts = self.editor_parts()
        ui.wait_until(lambda: parts["group list"].name == "Files of group 2 of 3", SHORT,
                      "the editor to show group 2, the group on air")
        groups = "Group 2   (2 files, %s)" % TOTAL(*GROUP_2)
        ui.wait_until(lambda: parts["groups"].name == groups, SHORT,
                      "the group chooser to read group 2")
        ui.active_window(self.editor_app)
        started = [args for name, args in self.editor_starts().items() if name not in before]
        self.assertEqual(started, [[self.playlist, "/group=2"]],
                         "what the console passed to the editor")

    @step("console", "playlists", "editor", blocking=False)
    def test_15_editor_opens_in_the_folder_it_used_last(self):
        summary = "Available files  (%d audio, 0 folders)" % len(station.TONES)
        ui.wait_for(self.editor_window(), "label", summary,
                    what="the browser to list the audio folder of the first session "
                    "(kept in the shared settings)")

    @step("console", "playlists", "editor", "audio")
    def test_16_editor_changes_the_group_on_air_and_saves(self):
        parts = self.editor_parts()
        summary = "Available files  (%d audio, 0 folders)" % len(station.TONES)
        if ui.find(parts["window"], "label", summary) is None:
            ui.keys("ctrl+l")
            self.wait_focus(self.editor_app, "text", re.compile(r"."), "the folder box")
            ui.type_text(self.audio_folder)
            ui.keys("Return")
            ui.wait_for(parts["window"], "label", summary, what="the audio folder")
        ui.keys("alt+l")
        self.wait_focus(self.editor_app, "tree", "Available files", "the file browser")
        c, d, p = T("Long Reading"), T("Station ID"), T("Promo")
        self.add_from_browser(parts, p, [(c.file_name, None), (d.file_name, L(d.title)),
                                         (p.file_name, L(p.title))])
        mark = time.monotonic()
        type(self).on_air_save_mark = mark  # the console says once that it waits to reload
        ui.keys("ctrl+s")
        ui.wait_until(lambda: self.editor_window().name == "Rotaplay Editor - morning.rpl", SHORT,
                      "the title to lose its changed mark")
        try:
            self.wait_announced(self.editor_app, mark,
                                re.compile(r"Saved morning\.rpl at \d\d:\d\d:\d\d"),
                                "\"Saved morning.rpl at hh:nn:ss\" after Ctrl+S", timeout=2)
            type(self).second_save_heard = None
        except ui.StepFailure as error:
            type(self).second_save_heard = str(error)
        with open(self.playlist, encoding="utf-8") as f:
            self.assertIn(p.path, f.read().splitlines(), "Promo is not in the saved file")
        editors = [a for a in ui.applications() if ui.safe(lambda: a.name) == "RotaplayEditor"]
        self.editor_exit(_ExitWatch(editors[0] if editors else None))
        type(self).editor_app = None

    @step("editor-save-heard", chain="main", blocking=False)
    def test_16b_editor_save_is_heard(self):
        if self.second_save_heard:
            raise ui.StepFailure(self.second_save_heard)

    @step("console", "playlists", "editor", "audio")
    def test_17_console_waits_to_reload_while_on_air(self):
        text = "The Rotaplay file has changed; it will reload when Rotaplay stops."
        ui.active_window(self.console_app)
        self.wait_status(text)
        # Said once, when the watch first sees the file changed: maybe while the editor
        # was still closing.
        self.wait_announced(self.console_app, self.on_air_save_mark, text, repr(text))
        self.wait_now_playing("ON AIR  Rotaplay  -  Group 2, file 1 of 2")
        self.wait_rows(self.rotaplay_list(), [("> " + T("Long Reading").file_name, None),
                                              (T("Station ID").file_name, L("Station ID"))],
                       "the group on air to stay as it was until Rotaplay stops")

    @step("console", "playlists", "editor", "audio")
    def test_18_console_stops_and_reloads(self):
        text = "Rotaplay file reloaded (it was changed)"
        mark = time.monotonic()
        ui.keys("F12")
        self.wait_status(text)
        self.wait_announced(self.console_app, mark, text, repr(text))
        self.wait_now_playing("Ready")
        view = self.rotaplay_list()
        c, d, p = T("Long Reading"), T("Station ID"), T("Promo")
        self.wait_rows(view, [(c.file_name, None), (d.file_name, L(d.title)),
                              (p.file_name, L(p.title))],
                       "the Rotaplay cart to show group 2 as the editor saved it")
        self.wait_focused_row(view, c.file_name, "the first file of group 2 to be the focused row")
        ui.wait_for(self.console_window(), "combo box", "Group 2  (%s)" % TOTAL(*NEW_GROUP_2),
                    what="the group list to read the new group 2")
        self.wait_label("morning.rpl   3 groups, %s" % NEW_TOTAL,
                        "the playlist line after the reload")

    # -----------------------------------------------------------------------------------
    # Layouts

    @step("console", "playlists", "layouts", "audio")
    def test_20_console_saves_clears_and_loads_a_layout(self):
        ui.keys("ctrl+s")
        self.file_dialog(self.console_app, "Save layout", self.layout)
        self.wait_status("Layout saved: morning.lyt")
        self.assertTrue(os.path.exists(self.layout), "no layout file was written")
        ui.keys("ctrl+c")
        self.answer(self.console_app, "Clear all carts and unload the Rotaplay file?", "Yes")
        self.wait_status("Layout cleared")
        self.wait_label("No Rotaplay file loaded  (File > Load Rotaplay File, Ctrl+A)",
                        "the playlist line to say that no Rotaplay file is loaded")
        self.wait_rows(self.rotaplay_list(), [], "the Rotaplay cart to be empty")
        ui.keys("ctrl+l")
        self.file_dialog(self.console_app, "Load layout", self.layout)
        self.wait_status("Layout loaded: morning.lyt")
        self.wait_label("morning.rpl   3 groups, %s" % NEW_TOTAL,
                        "the playlist line after the layout")
        c, d, p = T("Long Reading"), T("Station ID"), T("Promo")
        self.wait_rows(self.rotaplay_list(), [(c.file_name, None), (d.file_name, L(d.title)),
                                              (p.file_name, L(p.title))],
                       "the layout to bring back group 2")

    @step("console", "playlists", "layouts", "audio")
    def test_21_console_plays_the_changed_group_from_the_selected_file(self):
        view = self.rotaplay_list()
        ui.keys("alt+r")
        self.wait_focused_row(view, T("Long Reading").file_name, "the cart's first file")
        ui.keys("Down", "Down")
        self.wait_focused_row(view, T("Promo").file_name, "Down twice to reach Promo")
        started = time.monotonic()
        ui.keys("F5")
        self.wait_status("Playing Promo.wav")
        self.wait_now_playing("ON AIR  Rotaplay  -  Group 2, file 3 of 3")
        self.wait_label("Next: group 3", "the next line to announce group 3")
        self.checks_on_air["Promo"] = time.monotonic() - started
        self.wait_status("Playing News.wav", timeout=LONG)
        self.wait_now_playing("ON AIR  Rotaplay  -  Group 3, file 1 of 2")
        self.wait_elapsed(1.0)  # enough of the news to be told apart in the device output
        ui.keys("F12")
        self.wait_status("Stopped")
        self.wait_now_playing("Ready")

    @step("console")
    def test_22_console_exits(self):
        ui.keys("ctrl+x")
        self.assertEqual(self.console.wait_exit(SHORT), 0, "the console's exit code")
        type(self).console_app = None

    # -----------------------------------------------------------------------------------
    # What the morning left behind

    @step("console", "playlists", "layouts", "audio", "editor")
    def test_30_play_log_line_by_line(self):
        logs = os.path.join(self.program_folder, "Logs")
        names = sorted(n for n in os.listdir(logs)
                       if re.match(r"^Tremlow \d{4}-\d\d-\d\d\.log$", n))
        self.assertTrue(names, "no play log in %s" % logs)
        lines = []
        for name in names:
            part, problems = station.read_play_log(os.path.join(logs, name))
            self.assertEqual(problems, [], name)
            day = name[len("Tremlow "):-len(".log")]
            for line in part:
                self.assertEqual(line.stamp[:10], day, "a line in the log of another day")
            lines += part
        stamps = [l.stamp for l in lines]
        self.assertEqual(stamps, sorted(stamps), "time stamps go backwards")
        self.assertFalse(any(n.startswith("Tremlow Errors ") for n in os.listdir(logs)),
                         "an error log was written: %r"
                         % [l.raw for l in lines if l.event == "ERROR"])
        rpl, lyt = self.playlist, self.layout
        t = r"\d+:\d\d\.\d"

        def cart(text):
            return "Rotaplay  " + text

        expected = [
            ("START", re.escape("Tremlow 2.0 started")),
            ("LOAD", re.escape("Rotaplay file %s  (3 groups, 6 files, %s)" % (
                rpl, TOTAL(*GROUP_1, *GROUP_2, *GROUP_3)))),
            ("PLAY", re.escape(cart("Group 1, file 1 of 2  " + T("Morning Theme").path))),
            ("PAUSE", cart("at (%s)" % t)),
            ("RESUME", cart("at (%s)" % t)),
            ("SKIP", cart("played %s of %s" % (t, re.escape(L("Morning Theme"))))),
            ("PLAY", re.escape(cart("Group 1, file 2 of 2  " + T("Weather").path))),
            ("END", re.escape(cart("played " + L("Weather")))),
            ("PLAY", re.escape(cart("Group 2, file 1 of 2  " + T("Long Reading").path))),
            ("STOP", cart("played %s of %s\\.\\d" % (
                t, re.escape(station.duration_text(T("Long Reading").seconds))))),
            ("LOAD", re.escape("Rotaplay file %s  (3 groups, 7 files, %s)" % (rpl, NEW_TOTAL))),
            ("LAYOUT", re.escape("Saved " + lyt)),
            ("UNLOAD", re.escape("Rotaplay file " + rpl)),
            ("LAYOUT", "Cleared"),
            ("LOAD", re.escape("Rotaplay file %s  (3 groups, 7 files, %s)" % (rpl, NEW_TOTAL))),
            ("LAYOUT", re.escape("Loaded " + lyt)),
            ("PLAY", re.escape(cart("Group 2, file 3 of 3  " + T("Promo").path))),
            ("END", re.escape(cart("played " + L("Promo")))),
            ("PLAY", re.escape(cart("Group 3, file 1 of 2  " + T("News").path))),
            ("STOP", cart("played %s of %s" % (t, re.escape(L("News"))))),
            ("EXIT", re.escape("Tremlow closed")),
        ]
        self.write_audio_margins(lines)
        got = [(l.event, l.text) for l in lines]
        report = "\n".join(l.raw for l in lines)
        self.assertEqual(len(got), len(expected), "the log's lines:\n" + report)
        for i, ((event, text), (want_event, pattern)) in enumerate(zip(got, expected)):
            self.assertEqual(event, want_event, "line %d of the log:\n%s" % (i + 1, report))
            self.assertRegex(text, "^%s$" % pattern, "line %d of the log" % (i + 1))
        pause = re.match(r"^Rotaplay  at (.*)$", lines[3].text).group(1)
        resume = re.match(r"^Rotaplay  at (.*)$", lines[4].text).group(1)
        self.assertEqual(pause, resume, "the resume did not continue where the pause stopped")

    def write_audio_margins(self, lines):
        """Writes how much of each file the steps used while it was on air: the files
        stopped or skipped by a key from the play log, the others by the clock."""
        used = {}
        playing = None
        for line in lines:
            if line.event == "PLAY":
                playing = next((t.title for t in station.TONES if line.text.endswith(t.path)),
                               None)
            played = re.match(r"^Rotaplay  played (\d+):(\d\d\.\d) of ", line.text)
            if line.event in ("SKIP", "STOP") and played and playing:
                used[playing] = int(played.group(1)) * 60 + float(played.group(2))
        used.update(self.checks_on_air)
        sys.stderr.write("on air, used of the file's length: %s\n" % ", ".join(
            "%s %.1f of %.1f s" % (title, used[title], T(title).seconds)
            for title in ("Morning Theme", "Weather", "Long Reading", "Promo", "News")
            if title in used))

    @step("console", "playlists", "layouts", "audio", "editor")
    def test_31_device_output_holds_the_files_in_order(self):
        heard = station.heard_titles(station.read_device_output(self.console_audio))
        sounds = [title for title, _ in heard if title is not None]
        order = []
        for title in sounds:
            if not order or order[-1] != title:
                order.append(title)
        self.assertEqual(order, ["Morning Theme", "Weather", "Long Reading", "Promo", "News"],
                         "what reached the output device: %r" % heard)
        theme = [i for i, (title, _) in enumerate(heard) if title == "Morning Theme"]
        self.assertEqual(len(theme), 2, "the theme should be heard in two parts, around "
                         "the pause: %r" % heard)
        gap = sum(s for title, s in heard[theme[0] + 1:theme[1]])
        self.assertGreaterEqual(gap, 0.5, "the pause was not silent: %r" % heard)
        durations = {title: s for title, s in heard if title in ("Weather", "Promo")}
        self.assertAlmostEqual(durations["Weather"], T("Weather").seconds, delta=0.35,
                               msg="Weather was not played whole: %r" % heard)
        self.assertAlmostEqual(durations["Promo"], T("Promo").seconds, delta=0.35,
                               msg="Promo was not played whole: %r" % heard)


class _ExitWatch:
    """The editor the console started, seen from outside: it is not our child, so its
    end is seen in the accessibility tree."""

    def __init__(self, app):
        self.app = app

    def wait_exit(self, timeout):
        pid = ui.safe(lambda: self.app.get_process_id())
        ui.wait_until(lambda: all(ui.safe(lambda: a.get_process_id()) != pid
                                  for a in ui.applications()), timeout,
                      "the editor started by the console to end")
        return 0


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: operator_morning.py <folder of the built programs>")
    ui.run_on_own_session_bus()
    OperatorMorning.bin_folder = os.path.abspath(sys.argv[1])
    run_steps(OperatorMorning)

if __name__ == "__main__":
    main()
