// The console's program start: the application, the engine factory, the main window.
// Tremlow [--version | --help]
#include "AudioEngineBass.h"
#include "TremlowMain.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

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

// --version and --help are answered before any window system is touched, so they work
// without a display.
bool AnswerInfoOption(int argc, char* argv[], int& exitCode) {
    if (argc < 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tremlow %s\n", TREMLOW_VERSION);
    } else if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HelpText, stdout);
    } else {
        return false;
    }
    exitCode = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    int exitCode = 0;
    if (AnswerInfoOption(argc, argv, exitCode))
        return exitCode;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tremlow"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tremlow 27"));
    AudioEngineFactory = CreateBassEngine;
    TMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
