// The console's program start: the application, the engine factory, the main window.
// Tremlow [--version | --help | --list-devices]
#include "AudioEngineBass.h"
#include "InfoOptions.h"
#include "MessageBoxes.h"
#include "MprisConsole.h"
#include "ShutdownClose.h"
#include "ShutdownSignals.h"
#include "SingleInstance.h"
#include "TremlowMain.h"
#include "TremlowSettings.h"
#include "WindowPlacement.h"

#include <QApplication>

namespace {

const char* const HelpText =
    "Usage: Tremlow\n"
    "\n"
    "The Tremlow playout console: three manual carts and a Rotaplay cart that plays a\n"
    "playlist group by group, with a daily play log, layouts, autosave and AutoResume.\n"
    "It starts the Rotaplay Editor, RotaplayEditor, from its own folder.\n"
    "\n"
    "  --list-devices  print the audio output devices, one a line, and exit\n"
    "  --version     print the version and exit\n"
    "  --help        print this text and exit\n"
    "\n"
    "The settings file Tremlow.ini, the autosave file and the Logs folder are in the\n"
    "program folder, or in the per-user configuration and state folders when the program\n"
    "folder cannot be written. One console runs per such folder: a second start brings\n"
    "the running console's window to the front and ends.\n"
    "\n"
    "SIGTERM, SIGINT and SIGHUP close the console as its window does, without questions:\n"
    "what is on air is stopped, the settings and the autosave file are saved.\n";

} // namespace

int main(int argc, char* argv[]) {
    int infoExitCode = 0;
    if (AnswerInfoOption(argc, argv, "Tremlow " TREMLOW_VERSION, HelpText, infoExitCode))
        return infoExitCode;
    if (AnswerDeviceListOption(argc, argv, infoExitCode))
        return infoExitCode;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tremlow"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tremlow 27"));

    // Before anything of the data folder is read or written.
    TSingleInstance instance(DataFolders().Settings);
    switch (instance.Claim()) {
    case icFirst:
        break;
    case icRunningRaised:
        ShowMessage(nullptr, QStringLiteral("Tremlow is already running. Its window has been "
                                            "brought to the front."));
        return 0;
    case icRunning:
        ShowMessage(nullptr, QStringLiteral("Tremlow is already running."));
        return 0;
    }
    // From here a shutdown waits for the window and then closes it.
    TShutdownSignals shutdownSignals;

    AudioEngineFactory = CreateBassEngine;
    TMainForm mainForm;
    TShutdownClose shutdownClose(mainForm);
    shutdownSignals.OnSignal = [&shutdownClose](int) {
        shutdownClose.Begin();
    };
    instance.OnRaise = [&mainForm] {
        BringToFront(mainForm);
    };
    // Media keys and remotes on the session bus; without a bus the console runs without.
    const std::unique_ptr<TMprisConsole> remote =
        TMprisConsole::Create(mainForm.Playout(), {.Raise = [&mainForm] { BringToFront(mainForm); },
                                                   .SelectedRow =
                                                       [&mainForm](int32_t slot) {
                                                           return mainForm.SelectedRow(slot);
                                                       }});
    mainForm.show();
    const int exitCode = QApplication::exec();
    // Nothing may reach the window once its close is done.
    shutdownSignals.OnSignal = nullptr;
    instance.OnRaise = nullptr;
    return exitCode;
}
