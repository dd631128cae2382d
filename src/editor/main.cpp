// The Rotaplay playlist editor: RotaplayEditor [playlist file] [/group=N]
#include "AudioEngineBass.h"
#include "InfoOptions.h"
#include "KeyboardFocus.h"
#include "RotaplayEditorMain.h"
#include "ShutdownSignals.h"

#include <QApplication>
#include <QStringList>

namespace {

// The same text as the manual page RotaplayEditor(1).
const char* const HelpText =
    "Usage: RotaplayEditor [playlist.rpl] [/group=N]\n"
    "       RotaplayEditor --list-devices | --version | --help\n"
    "\n"
    "Creates and edits Rotaplay playlist files for the Tremlow playout console.\n"
    "\n"
    "  playlist.rpl    the playlist to open; without it, or when nothing has that name,\n"
    "                  the editor starts with a new, untitled playlist (after saying\n"
    "                  why when the name is something it cannot read)\n"
    "  /group=N        show the group numbered N of that playlist (ignored when the\n"
    "                  playlist has no such group)\n"
    "  --list-devices  print the audio output devices, one a line, and exit\n"
    "  --version       print the version and exit\n"
    "  --help          print this text and exit\n"
    "\n"
    "The editor shares its settings file Tremlow.ini with the console: in the program\n"
    "folder, or in the per-user configuration folder when the program folder cannot be\n"
    "written.\n";

} // namespace

// Information options are answered first and end the program; otherwise the application object,
// the engine factory and the window are set up in that order.
int main(int argc, char* argv[]) {
    IgnoreBrokenPipes();
    int exitCode = 0;
    // True means the option was dealt with and exitCode holds the result to return. This runs
    // before QApplication exists, so the answer needs no display.
    if (AnswerInfoOption(argc, argv, "RotaplayEditor " TREMLOW_VERSION, HelpText, exitCode))
        return exitCode;
    if (AnswerDeviceListOption(argc, argv, exitCode))
        return exitCode;

    // Must exist before any widget. It takes the options Qt itself knows out of argc and argv.
    QApplication app(argc, argv);
    KeepTextUnselectedOnFocus(app);
    QApplication::setApplicationName(QStringLiteral("RotaplayEditor"));
    QApplication::setApplicationVersion(QStringLiteral(TREMLOW_VERSION));
    // Set before the form is built, because the form owns the engine.
    AudioEngineFactory = CreateBassEngine;

    // mid(1) drops the program name: "RotaplayEditor a.rpl /group=2" passes "a.rpl" and
    // "/group=2". Being declared after app, the form is destroyed before it, as Qt requires of
    // widgets.
    TEditorForm form(QApplication::arguments().mid(1));
    form.show();
    return QApplication::exec();
}
