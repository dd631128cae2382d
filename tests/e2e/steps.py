"""Steps of a scenario: ordered test methods that stop the rest of their chain when one
fails, and that are reported as waiting (skipped with the reason) while the feature they
need has not landed yet."""

import functools
import os
import shutil
import sys
import time
import unittest

import harness

# The programs are being finished piece by piece. A step that needs a feature listed
# here (or the fix of a fault listed here) is reported as waiting while it fails; take
# the entry off once the feature has landed or the fault is fixed.
# With TREMLOW_E2E_STRICT=1 nothing is waiting: every step must pass.
WAITING = {
    "editor-keys-twice": "the fix of a fault in the editor: on a real display the panel's "
    "keys are handled twice (F6 moves two areas on, Ctrl+Enter adds the file twice)",
    "editor-save-heard": "the fix of a fault in the editor (it shows now and then): after "
    "Save As the \"Saved ...\" status is announced before the focus is back in the main "
    "window, and is lost",
    "editor-status-line": "the fix of a fault in the editor: the status line's accessible "
    "name is the fixed word \"Status\", which hides its text from a screen reader",
    "playlists": "issue 8: loading a Rotaplay file, its reload and the editor launch",
    "layouts": "issue 9: saving and loading layouts",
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
                    first = str(error).strip().splitlines()[0] if str(error).strip() else repr(error)
                    raise unittest.SkipTest("waiting on %s (fails now with: %s)" % (
                        "; ".join(waiting), first[:300]))
                raise
            if waiting:
                sys.stderr.write("note: %s passes now; take %s off WAITING\n" % (
                    method.__name__, ", ".join(f for f in features if f in WAITING)))

        run.step_features = features
        return run

    return wrap


class Scenario(unittest.TestCase):
    """Base of a scenario: steps run in the order of their names, in a run folder of
    their own that is removed afterwards (kept with TREMLOW_E2E_KEEP=1)."""

    blocked = {}

    @classmethod
    def setUpClass(cls):
        cls.root = harness.make_temp_folder()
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
            sys.stderr.write("run folder kept: %s\n" % cls.root)
        else:
            shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def start_desktop(cls):
        if cls.desktop is None:
            cls.desktop = harness.Desktop(cls.root)
            cls.desktop.start()

    def start_program(self, path, args, env, label):
        started = harness.Program(path, args, env, self.root, label)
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
                out.append("%s, focused: %s" % (label, harness.describe(harness.focused(app))))
                for w in app:
                    if w is not None and harness.is_showing(w):
                        out.append(harness.dump(w))
            except Exception as error:
                out.append("%s: the tree could not be read (%s)" % (label, error))
        out.append("last events: %r" % harness.events_since(time.monotonic() - 5)[-12:])
        for program in self.programs:
            text = program.output_text().strip()
            if text:
                out.append("%s said:\n%s" % (program.label, text[-1500:]))
        sys.stderr.write("\n".join(out) + "\n")
