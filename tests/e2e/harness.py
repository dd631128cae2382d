"""A desktop for driving Tremlow's programs as a blind operator does.

Keys go in through the X keyboard (xdotool, the same path a real keyboard takes); what
comes back is read from the accessibility tree over AT-SPI, as a screen reader reads it:
names, roles, states, descriptions, the focused object and the focus and description
events. Nothing here looks inside the programs.

The desktop is its own: a private D-Bus session (the script re-runs itself under
dbus-run-session), an Xvfb display and a small window manager, so that new windows and
dialogs take the keyboard focus as they do on an operator's desktop.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUS_MARK = "TREMLOW_E2E_OWN_BUS"

# Every wait is bounded; these are generous for a busy two-core machine.
SHORT = 10
LONG = 25

# A poll of the tree costs a few D-Bus round trips per object; ten polls a second are
# plenty for changes made by a person's key presses.
POLL_SECONDS = 0.1


def run_on_own_session_bus():
    """Re-runs this script under a private D-Bus session, once."""
    if os.environ.get(BUS_MARK) == "1":
        return
    runner = shutil.which("dbus-run-session")
    if not runner:
        sys.exit("dbus-run-session is missing (package dbus); run scripts/setup --tests")
    env = dict(os.environ)
    env[BUS_MARK] = "1"
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    os.execvpe(runner, [runner, "--", sys.executable] + sys.argv, env)


class StepFailure(AssertionError):
    pass


def wait_until(probe, timeout, what, interval=POLL_SECONDS):
    """Polls probe() until it answers something true and returns that.

    probe may return a (value, seen) pair through a Seen object to make the failure
    message say what was there instead."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        pump_events()
        try:
            value = probe()
            last_error = None
        except StepFailure:
            raise
        except Exception as error:  # objects vanish while a window closes
            value = None
            last_error = error
        if isinstance(value, Seen):
            last = value.seen
            value = value.value
        if value:
            return value
        if time.monotonic() >= deadline:
            detail = ""
            if last is not None:
                detail = "; last seen: %r" % (last,)
            elif last_error is not None:
                detail = "; last error: %s" % last_error
            raise StepFailure("timed out after %.1f s waiting for %s%s" % (timeout, what, detail))
        time.sleep(interval)


class Seen:
    """A probe's answer together with what it saw, for the failure message."""

    def __init__(self, value, seen):
        self.value = value
        self.seen = seen


# ---------------------------------------------------------------------------------------
# The display


class Desktop:
    """Xvfb, a window manager and the accessibility bus, for the life of the object."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.display = None

    def start(self):
        for tool in ("Xvfb", "openbox", "xdotool", "xprop"):
            if not shutil.which(tool):
                raise SystemExit("%s is missing; run scripts/setup --tests" % tool)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.folder, "xvfb.log"), "w"))
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or xvfb.poll() is not None:
                raise SystemExit("Xvfb did not start; see xvfb.log")
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.display
        os.environ.pop("WAYLAND_DISPLAY", None)
        # Services the bus starts from now on (the accessibility bus) see the display.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        config = os.path.join(self.folder, "openbox-rc.xml")
        with open(config, "w") as f:
            f.write(OPENBOX_CONFIG)
        wm = subprocess.Popen(["openbox", "--sm-disable", "--config-file", config],
                              stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(self.folder, "openbox.log"), "w"))
        self.processes.append(wm)
        wait_until(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
            text=True).stdout, 20, "the window manager to start")
        start_accessibility()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []


# A window manager that focuses every new window and binds no keys of its own, so that
# every key reaches the programs.
OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
"""


def open_popups():
    """The X windows that are mapped over the desktop outside the window manager's frames
    (menus, completion lists): Qt does not show a completion list on the accessibility
    bus, so only the display can tell that one is open."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                             text=True).stdout
    popups = []
    for line in listing.splitlines():
        match = re.match(r"\s+(0x[0-9a-f]+) ", line)
        if not match:
            continue
        info = subprocess.run(["xwininfo", "-id", match.group(1)], capture_output=True,
                              text=True).stdout
        if "Map State: IsViewable" in info and "Override Redirect State: yes" in info:
            popups.append(match.group(1))
    return popups


def keys(*names):
    """Presses keys as xdotool names them: "ctrl+a", "F5", "Return", "alt+f"."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "60"] + list(names),
                   check=True)


def keys_at_once(*names):
    """Presses keys one right after the other, without the pause that keys() leaves
    between them: a quick typist's keys arrive together, before the program has handled
    the first one."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "0"] + list(names),
                   check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--clearmodifiers", "--delay", "15", text], check=True)


# ---------------------------------------------------------------------------------------
# The accessibility tree

pyatspi = None
Atspi = None
GLib = None
_events = []


def start_accessibility():
    """Connects to the accessibility bus of this session and records the events a
    screen reader acts on: focus changes, description changes and notifications shown."""
    global pyatspi, Atspi, GLib
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi as atspi_module, GLib as glib_module
    import pyatspi as pyatspi_module
    pyatspi, Atspi, GLib = pyatspi_module, atspi_module, glib_module
    # Read every property from the program each time: without a running main loop the
    # library's cache would not follow the changes.
    pyatspi.Registry.getDesktop(0).set_cache_mask(Atspi.Cache.NONE)
    pyatspi.Registry.registerEventListener(
        _record, "object:state-changed:focused", "object:property-change:accessible-description",
        "object:state-changed:showing")


def _record(event):
    try:
        source = event.source
        if event.type.startswith("object:state-changed:focused") and not event.detail1:
            return
        if event.type.startswith("object:state-changed:showing") and not (
                event.detail1 and source.getRole() == pyatspi.ROLE_NOTIFICATION):
            return
        _events.append(Event(time.monotonic(), event, source))
    except Exception:
        pass


class Event:
    def __init__(self, when, event, source):
        self.when = when
        self.kind = event.type
        self.source = source
        # Read at once: the object may be gone or changed later.
        self.role = safe(lambda: source.getRoleName(), "")
        self.name = safe(lambda: source.name, "")
        self.pid = safe(lambda: source.get_process_id(), 0)
        # A description change carries the new text: the object's description may have
        # changed again by the time the event is read.
        self.description = None
        if self.kind.startswith("object:property-change:accessible-description"):
            value = safe(lambda: event.any_data)
            if isinstance(value, str):
                self.description = value
        if self.description is None:
            self.description = safe(lambda: source.description, "")

    def __repr__(self):
        return "%s %s %r %r" % (self.kind, self.role, self.name, self.description)


def pump_events():
    if GLib is None:
        return
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def events_since(mark):
    pump_events()
    return [e for e in _events if e.when >= mark]


def announcements_since(mark, pid=None):
    """What the programs announced since mark: the texts of the notifications they showed
    (what Orca speaks), and description changes."""
    heard = []
    for e in events_since(mark):
        if pid is not None and e.pid != pid:
            continue
        if e.kind.startswith("object:state-changed:showing"):
            heard.append(e.name)
        elif e.kind.startswith("object:property-change:accessible-description"):
            heard.append(e.description)
    return heard


def safe(getter, default=None):
    try:
        return getter()
    except Exception:
        return default


def desktop():
    return pyatspi.Registry.getDesktop(0)


def applications():
    result = []
    for app in desktop():
        if app is not None:
            result.append(app)
    return result


def states(obj):
    return {pyatspi.stateToString(s) for s in obj.getState().getStates()}


def is_showing(obj):
    return safe(lambda: obj.getState().contains(pyatspi.STATE_SHOWING), False)


def is_enabled(obj):
    return safe(lambda: obj.getState().contains(pyatspi.STATE_SENSITIVE), False)


def is_focused(obj):
    return safe(lambda: obj.getState().contains(pyatspi.STATE_FOCUSED), False)


def role(obj):
    return obj.getRoleName()


def text(obj):
    """What is displayed: the text of a text object, else the name."""
    try:
        content = obj.queryText()
        return content.getText(0, content.characterCount)
    except Exception:
        return obj.name or ""


def matches(pattern, value):
    if pattern is None:
        return True
    if callable(pattern) and not isinstance(pattern, re.Pattern):
        return bool(pattern(value))
    if isinstance(pattern, re.Pattern):
        return value is not None and pattern.search(value) is not None
    return value == pattern


def walk(root, showing_only=True, max_children=200, prune=None):
    """Every object below root, depth first. Containers with more children than
    max_children (long lists), and objects for which prune() is true, are not entered."""
    stack = [root]
    while stack:
        obj = stack.pop()
        yield obj
        count = safe(lambda: obj.childCount, 0)
        if count > max_children or (prune is not None and safe(lambda: prune(obj), False)):
            continue
        children = []
        for i in range(count):
            child = safe(lambda: obj.getChildAtIndex(i))
            if child is None:
                continue
            if showing_only and not is_showing(child):
                continue
            children.append(child)
        stack.extend(reversed(children))


def matching(root, role_name=None, name=None, showing_only=True, where=None):
    """The objects below root of that role and name for which where() holds, as found."""
    for obj in walk(root, showing_only):
        if role_name is not None and safe(lambda: obj.getRoleName()) != role_name:
            continue
        if name is not None and not matches(name, safe(lambda: obj.name)):
            continue
        if where is not None and not safe(lambda: where(obj), False):
            continue
        yield obj


def find(root, role_name=None, name=None, showing_only=True, where=None):
    return next(matching(root, role_name, name, showing_only, where), None)


def status_line(window):
    """The text of a window's status bar: its first label, else the bar's own text."""
    bar = find(window, "status bar")
    if bar is None:
        return None
    for i in range(bar.childCount):
        child = bar.getChildAtIndex(i)
        if child is not None and child.getRoleName() == "label":
            return text(child)
    return text(bar)


def wait_for(root, role_name=None, name=None, timeout=10, where=None, what=None):
    """The first showing object of that role and name, once there is one."""
    what = what or "a %s named %r" % (role_name or "object", name)
    return wait_until(lambda: find(root, role_name, name, where=where), timeout, what)


ITEM_ROLES = {"table cell", "list item", "tree item", "table row"}


def focused(app):
    """The control that has the keyboard focus in app's active window: the deepest
    focused object (a container of the focused control may say it is focused too). A
    list's current row is marked focused as well, also while the list itself has no
    focus: that is focused_item()."""
    result = None
    for window in app:
        if window is None or not safe(lambda: "active" in states(window), False):
            continue
        for obj in walk(window):
            if is_focused(obj) and safe(lambda: obj.getRoleName()) not in ITEM_ROLES:
                result = obj
    return result


def focused_item(view):
    """The current row (first cell) of a list view."""
    for obj in walk(view):
        if obj is not view and is_focused(obj):
            return obj
    return None


def describe(obj):
    if obj is None:
        return "nothing"
    return "%s %r (description %r)" % (safe(lambda: obj.getRoleName(), "?"),
                                       safe(lambda: obj.name, ""),
                                       safe(lambda: obj.description, ""))


def dump(root, limit=400):
    """The showing tree as text, for failure reports."""
    lines = []

    def visit(obj, depth):
        if len(lines) >= limit:
            return
        st = safe(lambda: states(obj), set())
        marks = [s for s in ("focused", "selected", "checked") if s in st]
        if "sensitive" not in st:
            marks.append("disabled")
        lines.append("%s%s %r%s%s" % (
            "  " * depth, safe(lambda: obj.getRoleName(), "?"), safe(lambda: obj.name, ""),
            " [%s]" % ", ".join(marks) if marks else "",
            " desc=%r" % obj.description if safe(lambda: obj.description) else ""))
        count = safe(lambda: obj.childCount, 0)
        if count > 60:
            lines.append("%s  ... %d children" % ("  " * depth, count))
            return
        for i in range(count):
            child = safe(lambda: obj.getChildAtIndex(i))
            if child is not None and is_showing(child):
                visit(child, depth + 1)

    visit(root, 0)
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------
# Tables and lists (report-style list views)


def table_rows(view):
    """The rows of a list view as lists of cell texts."""
    table = view.queryTable()
    rows = []
    for r in range(table.nRows):
        row = []
        for c in range(table.nColumns):
            cell = table.getAccessibleAt(r, c)
            row.append(cell.name if cell is not None else "")
        rows.append(row)
    return rows


def selected_rows(view):
    table = view.queryTable()
    rows = []
    for r in range(table.nRows):
        if table.isRowSelected(r):
            rows.append(r)
    return rows


def selected_row_texts(view):
    rows = table_rows(view)
    return [rows[r] for r in selected_rows(view) if r < len(rows)]


# ---------------------------------------------------------------------------------------
# Programs


class Program:
    """A program started by the test, with its output kept in the run folder."""

    def __init__(self, path, args, env, folder, label):
        self.label = label
        self.output = os.path.join(folder, label + ".out")
        self.process = subprocess.Popen([path] + list(args), env=env,
                                        stdout=open(self.output, "w"),
                                        stderr=subprocess.STDOUT, cwd=folder)
        self.pid = self.process.pid

    def output_text(self):
        with open(self.output, errors="replace") as f:
            return f.read()

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise StepFailure("%s did not end within %d s" % (self.label, timeout))

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def application_of(program=None, name=None, exclude_pids=(), timeout=20):
    """The accessible application of a program we started, or of a program by name that
    is not one of exclude_pids, once it shows a window."""
    pid = program.pid if program is not None else None

    def probe():
        if program is not None and not program.running():
            raise StepFailure("%s ended (exit code %s) before it showed a window:\n%s" % (
                program.label, program.process.returncode, program.output_text()[-1500:]))
        seen = []
        for app in applications():
            app_pid = safe(lambda: app.get_process_id())
            app_name = safe(lambda: app.name)
            seen.append((app_name, app_pid))
            if pid is not None and app_pid != pid:
                continue
            if name is not None and app_name != name:
                continue
            if app_pid in exclude_pids:
                continue
            if any(w is not None and is_showing(w) for w in app):
                return Seen(app, seen)
        return Seen(None, seen)

    return wait_until(probe, timeout, "the program %s to show a window on the accessibility bus"
                      % (name or pid))


def window(app, role_name=None, title=None, timeout=10):
    """A showing top-level window of app: a frame, a dialog or an alert."""

    def probe():
        for w in app:
            if w is None or not is_showing(w):
                continue
            if role_name is not None and w.getRoleName() != role_name:
                continue
            if title is not None and not matches(title, w.name):
                continue
            return w
        return None

    return wait_until(probe, timeout, "a window %r of %s" % (title, safe(lambda: app.name)))


def active(app):
    """The window of app that has the focus, or None."""
    for w in app:
        if w is not None and "active" in safe(lambda: states(w), set()):
            return w
    return None


def active_window(app, timeout=10):
    return wait_until(lambda: active(app), timeout,
                      "%s to have the active window" % safe(lambda: app.name))


def make_temp_folder(parent=None):
    return tempfile.mkdtemp(prefix="tremlow-e2e-", dir=parent)
