// Autosave, the restore at start, layouts and the settings commands. The timers and the
// commands are wired already; writing and reading the layouts follows.
#include "TremlowMain.h"

#include <QTimer>

#include <exception>

void TMainForm::Autosave(bool playing) {}

void TMainForm::AutosaveTimerTick() {
    if (PlayState == psPlaying)
        Autosave(true);
}

void TMainForm::StartupTimerTick() {
    StartupTimer->stop();
    if (StartupDone)
        return;
    try {
        RestoreAtStartup();
    } catch (const std::exception&) {
        // The restore is best effort; the console starts empty instead.
    }
    StartupDone = true;
    if (PlayState == psPlaying)
        Autosave(true);
}

void TMainForm::RestoreAtStartup() {
    SetStatus(QStringLiteral("Ready"));
}

void TMainForm::LoadLayoutCommand() {}

void TMainForm::SaveLayoutCommand() {}

void TMainForm::ClearLayoutCommand() {}

void TMainForm::PreferencesCommand() {}

void TMainForm::AutoRecoverCommand() {}
