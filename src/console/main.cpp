// The console's program start: the application, the engine factory, the main window.
// Tremlow [--headless | --version | --help | --list-devices]
#include "AudioEngineBass.h"
#include "HeadlessConsole.h"
#include "InfoOptions.h"
#include "KeyboardFocus.h"
#include "MessageBoxes.h"
#include "MprisConsole.h"
#include "RemoteControl.h"
#include "ShutdownClose.h"
#include "ShutdownSignals.h"
#include "SingleInstance.h"
#include "TremlowMain.h"
#include "TremlowSettings.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include <cstdio>

namespace {

// The same text as the manual page Tremlow(1).
const char* const HelpText =
    "Usage: Tremlow [--headless | --list-devices | --new-remote-key | --version | --help]\n"
    "\n"
    "The Tremlow playout console: three manual carts and a Rotaplay cart that plays a\n"
    "playlist group by group, with a daily play log, layouts, autosave and AutoResume.\n"
    "It starts the Rotaplay Editor, RotaplayEditor, from its own folder.\n"
    "\n"
    "  --headless      run without a window or a display: the restore, AutoResume, the\n"
    "                  logs, the autosave, the stream and the remote control as with the\n"
    "                  window; questions are answered with the safe choice and logged\n"
    "  --list-devices  print the audio output devices, one a line, and exit\n"
    "  --new-remote-key\n"
    "                  make a new access key for the remote control, print it once,\n"
    "                  keep only its hash in the settings file, and exit\n"
    "  --version       print the version and exit\n"
    "  --help          print this text and exit\n"
    "\n"
    "The settings file Tremlow.ini, the autosave file and the Logs folder are in the\n"
    "program folder, or in the per-user configuration and state folders when the program\n"
    "folder cannot be written. One console runs per such folder: a second start brings\n"
    "the running console's window to the front and ends.\n"
    "\n"
    "SIGTERM, SIGINT and SIGHUP close the console as its window does, without questions:\n"
    "what is on air is stopped, the settings and the autosave file are saved.\n"
    "\n"
    "tremlow-make-demo makes a demo folder and a first layout for a new user.\n";

// Leaves the message box or dialog the start-up shows, so a shutdown signal ends the
// program also while it is open.
void LeaveStartupBox() {
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}

// The console without a window, until a shutdown signal closes it.
int RunHeadless(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tremlow"));
    TShutdownSignals shutdownSignals;
    bool closeAsked = false;
    shutdownSignals.OnSignal = [&closeAsked](int) {
        closeAsked = true;
    };
    TSingleInstance instance(DataFolders().Settings);
    if (instance.Claim() != icFirst) {
        std::fputs("Tremlow is already running.\n", stderr);
        return 0;
    }
    AudioEngineFactory = CreateBassEngine;
    THeadlessConsole console;
    QObject::connect(&console, &THeadlessConsole::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    shutdownSignals.OnSignal = [&console](int) {
        console.Close();
    };
    console.Start();
    if (closeAsked)
        console.Close();
    // Media keys and remotes on the session bus; without a bus the console runs without.
    const std::unique_ptr<TMprisConsole> remote = TMprisConsole::Create(console.Playout());
    // The remote control over HTTP, when the settings switch it on.
    TRemoteControl remoteControl(console.Playout());
    const int exitCode = QCoreApplication::exec();
    shutdownSignals.OnSignal = nullptr;
    return exitCode;
}

} // namespace

int main(int argc, char* argv[]) {
    IgnoreBrokenPipes();
    int infoExitCode = 0;
    if (AnswerInfoOption(argc, argv, "Tremlow " TREMLOW_VERSION, HelpText, infoExitCode))
        return infoExitCode;
    if (AnswerDeviceListOption(argc, argv, infoExitCode))
        return infoExitCode;
    if (argc > 1 && std::strcmp(argv[1], "--headless") == 0)
        return RunHeadless(argc, argv);

    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--new-remote-key") != 0)
            continue;
        QCoreApplication keyApp(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Tremlow"));
        QString errorText;
        const QString key = ReplaceRemoteKey(DefaultSettingsFileName(), errorText);
        if (key.isEmpty()) {
            fprintf(stderr, "Tremlow: the new remote key could not be kept: %s\n",
                    qPrintable(errorText));
            return 1;
        }
        // The one place the key is ever shown; a running console reads it at its next start.
        printf("%s\n", qPrintable(key));
        return 0;
    }

    QApplication app(argc, argv);
    KeepTextUnselectedOnFocus(app);
    // From here no box of the start-up holds a shutdown signal back.
    TShutdownSignals shutdownSignals;
    bool closeAsked = false;
    shutdownSignals.OnSignal = [&closeAsked](int) {
        closeAsked = true;
        LeaveStartupBox();
    };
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
    if (closeAsked)
        return 0;

    AudioEngineFactory = CreateBassEngine;
    TMainForm mainForm;
    // A signal while the window was being made: the close sequence runs at once (the
    // restore has not begun, so the autosave file of the last run is kept as it is).
    if (closeAsked) {
        mainForm.CloseWithoutQuestions();
        return 0;
    }
    // From here a shutdown waits for the window and then closes it.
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
    // The remote control over HTTP, when the settings switch it on.
    TRemoteControl remoteControl(mainForm.Playout());
    mainForm.show();
    const int exitCode = QApplication::exec();
    // Nothing may reach the window once its close is done.
    shutdownSignals.OnSignal = nullptr;
    instance.OnRaise = nullptr;
    return exitCode;
}
