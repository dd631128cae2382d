#!/usr/bin/env python3
"""The installation and the Debian package, checked as a station would use them.

    installation.py <build folder>

`cmake --install` into a temporary prefix must give a working installation: both
programs start from <prefix>/bin, answer --version and --help without a display, find
their plug-in and help files, and the console finds the editor. CPack must build a .deb
holding the programs, the plug-in, the help files, the desktop entries and the icon, and
the programs unpacked from it must start too. The package is one Debian accepts: stripped
programs, the copyright file and changelog, manual pages that say what --help says, the
programs' own version, no error from lintian; and its tremlow-make-demo makes a demo.
"""

import configparser
import glob
import gzip
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness as ui  # noqa: E402
import station  # noqa: E402
from steps import WAITING, Scenario, run_steps, step  # noqa: E402

PROGRAMS = ("Tremlow", "RotaplayEditor")
# The commands of the package, each with its manual page.
COMMANDS = PROGRAMS + ("tremlow-make-demo",)
SHORT = ui.SHORT
LONG = ui.LONG


def process_ended(pid):
    """Whether the process is gone or only waits for its parent to reap it."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def cache_value(build, key):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition("=")
            if name.split(":")[0] == key:
                return value
    return None


def without_display():
    """An environment in which a program that opens a window fails at once."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"):
        env.pop(name, None)
    return env


def desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    return entry["Desktop Entry"]


class Installation(Scenario):
    blocked = {}
    build = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = os.path.join(cls.root, "prefix")
        # The programs' own version, which the package takes too.
        cls.version = cache_value(cls.build, "TREMLOW_PROGRAM_VERSION")

    # -----------------------------------------------------------------------------------

    def program_folder(self, root):
        """Where the installed programs really lie: the folder the bin links lead to."""
        folders = set()
        for program in PROGRAMS:
            link = os.path.join(root, "bin", program)
            self.assertTrue(os.path.islink(link), "%s is not a link" % link)
            target = os.path.realpath(link)
            self.assertTrue(os.path.isfile(target) and os.access(target, os.X_OK),
                            "%s leads to %s, which is not a program" % (link, target))
            self.assertFalse(os.path.isabs(os.readlink(link)),
                             "%s is an absolute link; a package or DESTDIR install breaks it"
                             % link)
            folders.add(os.path.dirname(target))
        self.assertEqual(len(folders), 1, "the programs are not side by side: %s" % folders)
        return folders.pop()

    def check_help_files(self, folder):
        for help_file in ("Tremlow.html", "RotaplayEditor.html"):
            self.assertTrue(os.path.isfile(os.path.join(folder, help_file)),
                            "%s is not beside the programs in %s" % (help_file, folder))

    def check_plugin(self, folder):
        plugins = [os.path.basename(p) for p in glob.glob(os.path.join(folder, "bass*.so"))]
        self.assertIn("bassflac.so", plugins,
                      "the FLAC plug-in is not beside the programs in %s: %s" % (
                          folder, sorted(os.listdir(folder))))

    def answers_without_a_window(self, bin_folder, program, option):
        started = time.monotonic()
        result = subprocess.run([os.path.join(bin_folder, program), option],
                                env=without_display(), capture_output=True, text=True,
                                timeout=SHORT, cwd=self.root)
        self.assertEqual(result.returncode, 0, "%s %s failed:\n%s%s" % (
            program, option, result.stdout, result.stderr))
        self.assertLess(time.monotonic() - started, SHORT)
        return result.stdout

    def check_answers(self, bin_folder, program):
        version = self.answers_without_a_window(bin_folder, program, "--version")
        self.assertRegex(version.strip().splitlines()[0],
                         r"^(Tremlow|RotaplayEditor|Rotaplay Editor)\b.*\b%s\b"
                         % re.escape(self.version),
                         "%s --version should name the program and its version" % program)
        usage = self.answers_without_a_window(bin_folder, program, "--help")
        self.assertRegex(usage, r"(?i)usage", "%s --help prints no usage" % program)
        self.assertIn("--version", usage, "%s --help does not list --version" % program)

    # -----------------------------------------------------------------------------------
    # cmake --install

    @step(chain="install")
    def test_01_install_into_a_prefix(self):
        result = subprocess.run(["cmake", "--install", self.build, "--prefix", self.prefix],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        type(self).installed_folder = self.program_folder(self.prefix)

    @step(chain="install", blocking=False)
    def test_02_help_files_beside_the_programs(self):
        self.check_help_files(self.installed_folder)

    @step("audio", chain="install", blocking=False)
    def test_03_plugin_beside_the_programs(self):
        self.check_plugin(self.installed_folder)

    @step(chain="install", blocking=False)
    def test_04_desktop_entries_icon_and_file_type(self):
        share = os.path.join(self.prefix, "share")
        console = desktop_entry(os.path.join(share, "applications", "tremlow.desktop"))
        editor = desktop_entry(os.path.join(share, "applications", "rotaplay-editor.desktop"))
        for entry, program in ((console, "Tremlow"), (editor, "RotaplayEditor")):
            self.assertEqual(entry.get("Type"), "Application")
            self.assertEqual(entry.get("Exec", "").split()[0], program)
            self.assertTrue(os.path.exists(os.path.join(self.prefix, "bin", program)))
            icon = entry.get("Icon")
            self.assertTrue(glob.glob(os.path.join(share, "icons", "hicolor", "*", "apps",
                                                   icon + ".*")), "no icon %r" % icon)
        self.assertRegex(editor.get("Exec"), r"%[fFuU]", "the editor's entry takes no file")
        types = [t for t in editor.get("MimeType", "").split(";") if t]
        self.assertTrue(types, "the editor's entry opens no file type")
        definitions = "".join(open(p, encoding="utf-8").read() for p in
                              glob.glob(os.path.join(share, "mime", "packages", "*.xml")))
        for mime in types:
            match = re.search(r'<mime-type type="%s">(.*?)</mime-type>' % re.escape(mime),
                              definitions, re.S)
            self.assertIsNotNone(match, "the file type %s is not defined" % mime)
            self.assertIn('pattern="*.rpl"', match.group(1))

    @step(chain="install", blocking=False)
    def test_05_console_answers_version_and_help(self):
        self.check_answers(os.path.join(self.prefix, "bin"), "Tremlow")

    @step("editor", chain="install", blocking=False)
    def test_06_editor_answers_version_and_help(self):
        self.check_answers(os.path.join(self.prefix, "bin"), "RotaplayEditor")

    # -----------------------------------------------------------------------------------
    # The installed programs running

    def start_station(self):
        cls = type(self)
        if cls.desktop is None:
            cls.start_desktop()
            audio = os.path.join(self.root, "Audio")
            station.make_audio(audio)
            cls.opened = os.path.join(self.root, "opened.txt")
            tools = station.fake_document_opener(os.path.join(self.root, "tools"), cls.opened)
            cls.env = station.program_environment(os.path.join(self.root, "home"),
                                                  os.path.join(self.root, "audio.raw"), tools)
            cls.playlist = os.path.join(self.root, "check.rpl")
            with open(cls.playlist, "w", encoding="utf-8", newline="") as f:
                f.write("[Tremlow Rotaplay File]\r\n[Group 1]\r\n%s\r\n%s\r\n[End]\r\n" % (
                    station.tone("Weather").path, station.tone("Morning Theme").path))

    def start(self, program, args, label):
        return self.start_program(os.path.join(self.prefix, "bin", program), args, self.env,
                                  label)

    def wait_opened(self, help_file):
        """F1 opened the help file of the installed program."""
        expected = os.path.join(self.installed_folder, help_file)

        def probe():
            if not os.path.exists(self.opened):
                return ui.Seen(False, None)
            with open(self.opened) as f:
                asked = [l.strip() for l in f if l.strip()]
            paths = [re.sub(r"^file://", "", a) for a in asked]
            return ui.Seen(any(os.path.realpath(p) == os.path.realpath(expected)
                               for p in paths), asked)
        ui.wait_until(probe, SHORT, "F1 to open %s" % expected)

    @step("editor", "audio", chain="running", blocking=False)
    def test_10_installed_editor_reads_flac_and_opens_its_help(self):
        self.start_station()
        editor = self.start("RotaplayEditor", [self.playlist], "editor")
        app = ui.application_of(program=editor, timeout=LONG)
        self.apps["editor"] = app
        w = ui.window(app, "frame", "Rotaplay Editor - check.rpl", timeout=LONG)
        view = ui.wait_for(w, "tree", "Files of group 1 of 1", what="the group's list")
        # The FLAC file has a length only through the plug-in.
        ui.wait_until(lambda: ui.Seen(
            [r[-1] for r in ui.table_rows(view)]
            == [station.length_text("Weather"), station.length_text("Morning Theme")],
            ui.table_rows(view)),
            SHORT, "both files to have their lengths (the FLAC one through the plug-in)")
        ui.active_window(app)
        ui.keys("F1")
        self.wait_opened("RotaplayEditor.html")
        ui.keys("alt+f")
        ui.wait_for(app, "menu item", "Exit", what="the File menu")
        ui.keys("x")
        self.assertEqual(editor.wait_exit(SHORT), 0)
        del self.apps["editor"]

    @step("console", chain="running")
    def test_11_installed_console_opens_its_help(self):
        self.start_station()
        console = self.start("Tremlow", [], "console")
        type(self).console = console
        app = ui.application_of(program=console, timeout=LONG)
        self.apps["console"] = app
        w = ui.window(app, "frame", re.compile(r"^Tremlow"), timeout=LONG)
        if ui.find(w, "menu bar") is None:
            raise ui.StepFailure("the console's window has no menu bar")
        ui.active_window(app)
        ui.keys("F1")
        self.wait_opened("Tremlow.html")

    @step("console", "playlists", chain="running")
    def test_12_installed_console_finds_the_editor(self):
        app = self.apps["console"]
        ui.keys("ctrl+a")
        self.file_dialog(app, "Load Rotaplay file", self.playlist)
        ui.keys("ctrl+e")
        editor = ui.application_of(name="RotaplayEditor",
                                   exclude_pids={p.pid for p in self.programs}, timeout=LONG)
        self.apps["editor"] = editor
        ui.window(editor, "frame", "Rotaplay Editor - check.rpl", timeout=LONG)

    @step("editor", chain="own-help", blocking=False)
    def test_13_installed_editor_shows_its_own_help_without_a_browser(self):
        self.start_station()
        # The editor the console started before may still take the activation late on a
        # loaded machine, and with it this step's keys: it has done its part, so it goes.
        earlier = self.apps.pop("editor", None)
        pid = ui.safe(lambda: earlier.get_process_id(), 0) if earlier is not None else 0
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            ui.wait_until(lambda: process_ended(pid), LONG, "the console's editor to end")
        # A desktop whose opener finds nothing to open the help with, as xdg-open says.
        tools = os.path.join(self.root, "no-browser")
        os.makedirs(tools, exist_ok=True)
        with open(os.path.join(tools, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n")
        os.chmod(os.path.join(tools, "xdg-open"), 0o755)
        env = dict(self.env, PATH=tools + os.pathsep + self.env["PATH"])
        editor = self.start_program(os.path.join(self.prefix, "bin", "RotaplayEditor"), [],
                                    env, "editor without a browser")
        app = ui.application_of(program=editor, timeout=LONG)
        self.apps["editor without a browser"] = app
        ui.window(app, "frame", re.compile(r"^Rotaplay Editor"), timeout=LONG)
        ui.active_window(app)
        # The other programs of the station share the screen: the key goes to this editor
        # only once its window has the keyboard focus, which a loaded machine gives it late.
        ui.wait_until(lambda: ui.focused(app) is not None, LONG,
                      "the keyboard focus in the editor without a browser")
        ui.keys("F1")
        help_window = ui.window(app, "dialog", "Rotaplay Editor help", timeout=SHORT)
        ui.wait_for(help_window, "text", "Find in the help", what="the help's Find box")
        ui.keys("ctrl+f")
        ui.type_text("group")
        ui.keys("Return")
        ui.wait_for(help_window, "label", re.compile(r"(?i)group"), timeout=SHORT,
                    what="the line the search found")
        ui.keys("Escape")
        ui.wait_until(lambda: ui.Seen(ui.find(app, "dialog", "Rotaplay Editor help") is None,
                                      None), SHORT, "Escape to close the help window")
        editor.kill()
        del self.apps["editor without a browser"]

    # -----------------------------------------------------------------------------------
    # The package

    @step(chain="package")
    def test_20_cpack_builds_a_deb(self):
        out = os.path.join(self.root, "package")
        result = subprocess.run(["cpack", "-G", "DEB", "--config",
                                 os.path.join(self.build, "CPackConfig.cmake"), "-B", out],
                                capture_output=True, text=True, cwd=self.build)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        debs = glob.glob(os.path.join(out, "*.deb"))
        self.assertEqual(len(debs), 1, "packages made: %s" % debs)
        type(self).deb = debs[0]
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True,
                                 text=True, check=True).stdout
        entries = {}
        for line in listing.splitlines():
            parts = line.split(None, 5)
            name, _, target = parts[5].partition(" -> ")
            entries[name.lstrip(".")] = target
        type(self).entries = entries

    @step(chain="package", blocking=False)
    def test_21_deb_holds_programs_plugin_help_entries_and_icon(self):
        entries = self.entries
        for program in PROGRAMS:
            link = "/usr/bin/" + program
            self.assertIn(link, entries, "the package has no %s" % link)
            target = os.path.normpath(os.path.join("/usr/bin", entries[link]))
            self.assertIn(target, entries, "%s leads to %s, which the package lacks" % (
                link, target))
            folder = os.path.dirname(target)
        names = ["Tremlow.html", "RotaplayEditor.html"]
        if "audio" not in WAITING:
            names.append("bassflac.so")
        for name in names:
            self.assertIn(folder + "/" + name, entries,
                          "the package has no %s beside the programs" % name)
        for name in ("/usr/share/applications/tremlow.desktop",
                     "/usr/share/applications/rotaplay-editor.desktop",
                     "/usr/share/icons/hicolor/scalable/apps/tremlow.svg",
                     "/usr/share/mime/packages/tremlow-rotaplay.xml",
                     "/usr/share/doc/tremlow/copyright",
                     "/usr/share/doc/tremlow/changelog.gz",
                     "/usr/bin/tremlow-make-demo") + tuple(
                         "/usr/share/man/man1/%s.1.gz" % c for c in COMMANDS):
            self.assertIn(name, entries, "the package has no %s" % name)
        field = subprocess.run(["dpkg-deb", "-f", self.deb, "Version"], capture_output=True,
                               text=True, check=True).stdout.strip()
        self.assertEqual(field, self.version, "the package's version is not the programs'")
        depends = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], capture_output=True,
                                 text=True, check=True).stdout
        self.assertIn("libqt6widgets6", depends, "the package does not depend on Qt")

    @step("editor", chain="package", blocking=False)
    def test_22_programs_from_the_deb_start(self):
        usr = self.unpacked()
        self.check_help_files(self.program_folder(usr))
        bin_folder = os.path.join(usr, "bin")
        version = self.answers_without_a_window(bin_folder, "RotaplayEditor", "--version")
        self.assertIn(self.version, version)
        version = self.answers_without_a_window(bin_folder, "Tremlow", "--version")
        self.assertIn(self.version, version)

    def unpacked(self):
        root = os.path.join(self.root, "unpacked")
        if not os.path.isdir(root):
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        return os.path.join(root, "usr")

    @step(chain="package", blocking=False)
    def test_23_programs_are_stripped(self):
        folder = self.program_folder(self.unpacked())
        for name in PROGRAMS + ("bassflac.so",):
            sections = subprocess.run(["readelf", "-S", "-W", os.path.join(folder, name)],
                                      capture_output=True, text=True, check=True).stdout
            self.assertNotIn(".debug_info", sections, "%s keeps its debug information" % name)
            self.assertNotIn(".symtab", sections, "%s is not stripped" % name)
        self.assertLess(os.path.getsize(self.deb), 20 * 1024 * 1024, "the package is large")

    @step(chain="package", blocking=False)
    def test_24_changelog_names_the_version(self):
        path = os.path.join(self.unpacked(), "share", "doc", "tremlow", "changelog.gz")
        with open(path, "rb") as f:
            header = f.read(10)
        self.assertEqual(header[4:8], b"\0\0\0\0", "the changelog's gzip keeps a time stamp")
        with gzip.open(path, "rt", encoding="utf-8") as f:
            text = f.read()
        first = text.splitlines()[0]
        self.assertRegex(first, r"^tremlow \(%s\) \S+; urgency=\w+$" % re.escape(self.version))
        self.assertRegex(text, r"\n -- .+ <[^>]+>  \w{3}, \d{2} \w{3} \d{4} \d\d:\d\d:\d\d [+-]\d{4}\n")

    @staticmethod
    def help_options(usage):
        """The options --help lists: each with its description, lines joined."""
        options = {}
        name = None
        for line in usage.splitlines():
            m = re.match(r"^  (\S+)\s{2,}(\S.*)$", line)
            if m:
                name = m.group(1)
                options[name] = m.group(2)
            elif name and re.match(r"^\s{6,}\S", line):
                options[name] += " " + line.strip()
            else:
                name = None
        return options

    @staticmethod
    def man_text(path):
        """A manual page's words, without its markup."""
        with gzip.open(path, "rt", encoding="utf-8") as f:
            lines = []
            for line in f:
                line = re.sub(r"^\.(B|I|BR|RB|IR|RI)\s", "", line)
                if line.startswith("."):
                    continue
                lines.append(line)
        text = "".join(lines)
        text = re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-").replace('"', "")
        return " ".join(text.split())

    @step(chain="package", blocking=False)
    def test_25_manual_pages_say_what_help_says(self):
        usr = self.unpacked()
        for command in COMMANDS:
            usage = self.answers_without_a_window(os.path.join(usr, "bin"), command, "--help")
            options = self.help_options(usage)
            self.assertIn("--help", options, "%s --help lists no options" % command)
            page = self.man_text(os.path.join(usr, "share", "man", "man1", command + ".1.gz"))
            for option, description in options.items():
                said = " ".join(description.replace('"', "").split())
                self.assertIn(option + " " + said, page,
                              "the manual page of %s does not say what --help says of %s"
                              % (command, option))
            with gzip.open(os.path.join(usr, "share", "man", "man1", command + ".1.gz"),
                           "rt", encoding="utf-8") as f:
                title = f.readline()
            self.assertRegex(title, r'^\.TH \S+ 1 ".*" "Tremlow %s"' % re.escape(self.version))
            version = self.answers_without_a_window(os.path.join(usr, "bin"), command,
                                                    "--version")
            self.assertEqual(version.strip(), "%s %s" % (command, self.version))

    @step(chain="package", blocking=False)
    def test_26_lintian_finds_no_error(self):
        lintian = shutil.which("lintian")
        self.assertIsNotNone(lintian, "lintian is missing; run scripts/setup --tests")
        result = subprocess.run([lintian, "--no-tag-display-limit", self.deb],
                                capture_output=True, text=True, timeout=LONG * 4)
        errors = [l for l in result.stdout.splitlines() if l.startswith("E:")]
        self.assertEqual(errors, [], result.stdout + result.stderr)
        self.assertNotEqual(result.returncode, 1, result.stdout + result.stderr)

    @step(chain="package", blocking=False)
    def test_27_make_demo_gives_a_new_user_a_demo(self):
        usr = self.unpacked()
        home = os.path.join(self.root, "demo-home")
        os.makedirs(home, exist_ok=True)
        env = dict(without_display(), HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        result = subprocess.run([os.path.join(usr, "bin", "tremlow-make-demo")], env=env,
                                capture_output=True, text=True, timeout=LONG * 4)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        demo = os.path.join(home, "Tremlow demo")
        with open(os.path.join(demo, "demo.rpl"), encoding="utf-8") as f:
            playlist = f.read()
        self.assertEqual(re.findall(r"^\[Group (\d+)\]", playlist, re.M), ["1", "2", "3"])
        for path in re.findall(r"^(/.+?)\r?$", playlist, re.M):
            self.assertTrue(os.path.isfile(path), "the demo lacks %s" % path)
        # The layout goes where the console looks: the program folder when it can be
        # written, else the user's configuration folder.
        folder = self.program_folder(usr)
        settings = folder if os.access(folder, os.W_OK) else os.path.join(home, "config",
                                                                         "Tremlow")
        with open(os.path.join(settings, "~AUTOSAV.LYT"), encoding="utf-8") as f:
            layout = f.read()
        self.assertIn("FileName=%s" % os.path.join(demo, "demo.rpl"), layout)


def main():
    if len(sys.argv) != 2 or not os.path.isfile(os.path.join(sys.argv[1], "CMakeCache.txt")):
        sys.exit("usage: installation.py <build folder>")
    ui.run_on_own_session_bus()
    Installation.build = os.path.abspath(sys.argv[1])
    run_steps(Installation)

if __name__ == "__main__":
    main()
