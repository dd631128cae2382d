// The console's program start: the application, the engine factory, the main window.
// Tremlow [--version | --help]
#include "AudioEngineBass.h"
#include "InfoOptions.h"
#include "TremlowMain.h"

#include <QApplication>

namespace {

const char* const HelpText =
    "Usage: Tremlow\n"
    "\n"
    "The Tremlow playout console: three manual carts and a Rotaplay cart that plays a\n"
    "playlist group by group, with a daily play log, layouts, autosave and AutoResume.\n"
    "It starts the Rotaplay Editor, RotaplayEditor, from its own folder.\n"
    "\n"
    "  --version     print the version and exit\n"
    "  --help        print this text and exit\n"
    "\n"
    "The settings file Tremlow.ini, the autosave file and the Logs folder are in the\n"
    "program folder, or in the per-user configuration and state folders when the program\n"
    "folder cannot be written.\n";

} // namespace

int main(int argc, char* argv[]) {
    int exitCode = 0;
    if (AnswerInfoOption(argc, argv, "Tremlow " TREMLOW_VERSION, HelpText, exitCode))
        return exitCode;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tremlow"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tremlow 27"));
    AudioEngineFactory = CreateBassEngine;
    TMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
