"""Steps of a scenario: ordered test methods that stop the rest of their chain when one
fails, and that are reported as waiting (skipped with the reason) while the feature they
need has not landed yet."""

import functools
import os
import re
import shutil
import sys
import time
import unittest

import harness as ui

# The programs are being finished piece by piece. A step that needs a feature listed
# here (or the fix of a fault listed here) is reported as waiting while it fails; take
# the entry off once the feature has landed or the fault is fixed.
# With TREMLOW_E2E_STRICT=1 nothing is waiting: every step must pass.
WAITING = {
    "editor-save-heard": "the fix of a fault in the editor (it shows now and then): "
    "\"Saved ...\" is often not heard; the file browser's \"Length ...\" line is announced "
    "on the same control right after it and replaces it (after Save As it is also lost "
    "while the focus is not back yet)",
}
if os.environ.get("TREMLOW_E2E_STRICT") == "1":
    WAITING = {}


def step(*features, chain="main", blocking=True):
    """Marks a test method as a step needing features.

    A step whose chain is blocked by an earlier step is skipped. A failing step blocks
    its chain (unless blocking is false: a check that later steps do not depend on).
    While one of its features is listed in WAITING, a failure is
    reported as a skip naming what the step waits on, and a success is reported as a
    note that the feature has landed."""

    def wrap(method):
        @functools.wraps(method)
        def run(self):
            cls = type(self)
            blocked = cls.blocked.get(chain)
            if blocked:
                self.skipTest(blocked)
            waiting = [WAITING[f] for f in features if f in WAITING]
            try:
                method(self)
            except unittest.SkipTest as skip:
                if blocking:
                    cls.blocked[chain] = "skipped because %s was skipped (%s)" % (
                        method.__name__, skip)
                raise
            except Exception as error:
                if not waiting:
                    self.show_state(method.__name__)
                if blocking:
                    cls.blocked[chain] = "skipped because %s %s" % (
                        method.__name__, "is waiting" if waiting else "failed")
                if waiting:
                    text = str(error).strip()
                    first = text.splitlines()[0] if text else repr(error)
                    raise unittest.SkipTest("waiting on %s (fails now with: %s)" % (
                        "; ".join(waiting), first[:300]))
                raise
            if waiting:
                sys.stderr.write("note: %s passes now; take %s off WAITING\n" % (
                    method.__name__, ", ".join(f for f in features if f in WAITING)))

        run.step_features = features
        return run

    return wrap


def run_steps(case_class):
    """Runs the steps of a scenario in order; the exit code says whether they passed.

    TREMLOW_E2E_STEPS=console runs only the steps whose names hold "console" (several
    words are separated by commas)."""
    loader = unittest.TestLoader()
    if os.environ.get("TREMLOW_E2E_STEPS"):
        loader.testNamePatterns = ["*%s*" % p for p in os.environ["TREMLOW_E2E_STEPS"].split(",")]
    suite = loader.loadTestsFromTestCase(case_class)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


class Scenario(unittest.TestCase):
    """Base of a scenario: steps run in the order of their names, in a run folder of
    their own that is removed afterwards (kept with TREMLOW_E2E_KEEP=1)."""

    blocked = {}

    @classmethod
    def setUpClass(cls):
        cls.root = ui.make_temp_folder()
        cls.programs = []
        cls.apps = {}
        cls.desktop = None
        cls.started = time.monotonic()

    @classmethod
    def tearDownClass(cls):
        for program in cls.programs:
            program.kill()
        if cls.desktop is not None:
            cls.desktop.stop()
        sys.stderr.write("%s: %.0f s\n" % (cls.__name__, time.monotonic() - cls.started))
        if os.environ.get("TREMLOW_E2E_KEEP") == "1":
            with open(os.path.join(cls.root, "events.txt"), "w") as f:
                for event in ui.events_since(0):
                    f.write("%8.2f %s %d %r\n" % (event.when - cls.started, event.role,
                                                   event.pid, event))
            sys.stderr.write("run folder kept: %s\n" % cls.root)
        else:
            shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def start_desktop(cls):
        if cls.desktop is None:
            cls.desktop = ui.Desktop(cls.root)
            cls.desktop.start()

    def start_program(self, path, args, env, label):
        started = ui.Program(path, args, env, self.root, label)
        type(self).programs.append(started)
        return started

    def accessible_apps(self):
        """The programs' accessible applications to show when a step fails, by label."""
        return list(self.apps.items())

    def show_state(self, step_name):
        """Writes what the screen reader had to go on when a step failed."""
        out = ["", "---- %s: what the screen reader had ----" % step_name]
        for label, app in self.accessible_apps():
            if app is None:
                continue
            try:
                out.append("%s, focused: %s" % (label, ui.describe(ui.focused(app))))
                for w in app:
                    if w is not None and ui.is_showing(w):
                        out.append(ui.dump(w))
            except Exception as error:
                out.append("%s: the tree could not be read (%s)" % (label, error))
        out.append("last events: %r" % ui.events_since(time.monotonic() - 5)[-12:])
        for program in self.programs:
            text = program.output_text().strip()
            if text:
                out.append("%s said:\n%s" % (program.label, text[-1500:]))
        sys.stderr.write("\n".join(out) + "\n")

    # -----------------------------------------------------------------------------------
    # What an operator does in any window

    def before_key(self):
        """Waits as the operator does before the next key of a step: here not at all."""

    def after_typing(self, text, since):
        """Waits as the operator does once text is typed (since then): here not at all."""

    def wait_focus(self, app, role_name, name, what):
        def probe():
            f = ui.focused(app)
            ok = f is not None and f.getRoleName() == role_name and ui.matches(name, f.name)
            return ui.Seen(f if ok else None, ui.describe(f))
        return ui.wait_until(probe, ui.SHORT, what)

    def file_dialog(self, app, title, path):
        """Answers a file dialog by typing the full path into its focused name box."""
        dialog = ui.window(app, "dialog", title, timeout=ui.SHORT)
        box = self.wait_focus(app, "text", re.compile(r"."), "the dialog's file name box to "
                              "have the focus and a name")
        before = set(ui.open_popups())
        typed = time.time()
        ui.type_text(path)
        self.after_typing(path, typed)
        ui.wait_until(lambda: ui.Seen(ui.text(box) == path, ui.text(box)), ui.SHORT,
                      "the file name box to hold the path typed")

        # The name of an existing file opens the box's completion list. Qt (6.4, xcb) does
        # not recover from a dialog closed while that list is open: the program's window
        # keeps no keyboard focus. An operator closes the list with Escape first.
        if set(ui.open_popups()) - before:
            self.before_key()
            ui.keys("Escape")
            ui.wait_until(lambda: not set(ui.open_popups()) - before, ui.SHORT,
                          "the completion list to close")
        self.before_key()
        ui.keys("Return")
        ui.wait_until(lambda: not ui.is_showing(dialog) or dialog not in list(app), ui.SHORT,
                      "the dialog %r to close" % title)
        self.wait_main_window_active(app)

    def wait_main_window_active(self, app):
        """Keys typed before the main window has the focus back would be lost."""
        def probe():
            window = ui.active(app)
            return ui.Seen(window is not None and window.getRoleName() == "frame",
                           ui.describe(window))
        ui.wait_until(probe, ui.SHORT,
                      "the main window of %s to have the focus again" % app.name)

    def answer(self, app, question, button, back_to_window=True):
        """A question box: reads its text, moves to the button and presses it."""
        box = ui.wait_until(lambda: next(
            (w for w in app if w is not None and ui.is_showing(w)
             and w.getRoleName() in ("dialog", "alert")), None), ui.SHORT, "the question box")
        ui.wait_for(box, "label", question, what="the question %r in the box" % question)
        wanted = re.compile(r"^&?%s$" % re.escape(button))
        for _ in range(4):
            f = ui.focused(app)
            if f is not None and f.getRoleName() == "push button" and wanted.match(f.name or ""):
                break
            ui.keys("Tab")
            time.sleep(0.2)
        self.wait_focus(app, "push button", wanted, "the %s button" % button)
        ui.keys("space")
        ui.wait_until(lambda: not ui.is_showing(box), ui.SHORT, "the question box to close")
        if back_to_window:
            self.wait_main_window_active(app)
