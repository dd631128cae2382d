/*
 * Runs the playout core with nobody at the screen. The host turns each box and question into one
 * line of text for Note and returns a fixed answer at once, so the core does not wait for a
 * person. The console sets Note before it makes the core, then starts the core and passes its
 * status on to standard error. A close asked for too early is only remembered, and is tried again
 * after the start-up tick and after each playlist load.
 */
#include "HeadlessConsole.h"

#include "Playout.h"
#include "TremlowLog.h"

#include <QTimer>

#include <cstdio>

void THeadlessHost::ShowError(const QString& text) {
    Note(QStringLiteral("Error: ") + text);
}

void THeadlessHost::ShowWarning(const QString& text) {
    Note(QStringLiteral("Warning: ") + text);
}

void THeadlessHost::ShowWarnings(const QString& intro, const QStringList& lines) {
    Note(QStringLiteral("Warning: ") + intro + lines.join(QStringLiteral("; ")));
}

void THeadlessHost::ShowInformation(const QString& text, const QString& title) {
    Note(title + QStringLiteral(": ") + text);
}

bool THeadlessHost::Confirm(const QString& text, bool) {
    Note(QStringLiteral("Asked \"%1\"; answered No, no one is at the console").arg(text));
    return false;
}

int32_t THeadlessHost::Choose(const QString& title, const QString& text, const QStringList& buttons,
                              int32_t, int32_t escapeButton) {
    Note(QStringLiteral("Asked \"%1: %2\"; answered \"%3\", no one is at the console")
             .arg(title, text, buttons.value(escapeButton)));
    return escapeButton;
}

bool THeadlessHost::EditCart(int32_t slot, TCartList&) {
    // Slots count from 0 in the code and from 1 in the text: slot 0 is told as "Edit Cart 1".
    Note(QStringLiteral("Edit Cart %1 cancelled: no window").arg(slot + 1));
    return false;
}

THeadlessConsole::THeadlessConsole(const QString& settingsFileName) {
    mHost.Note = [this](const QString& text) {
        std::fprintf(stderr, "Tremlow: %s\n", text.toLocal8Bit().constData());
        // Null while the core is still being constructed; a note from then reaches standard error
        // only.
        if (mPlayout)
            mPlayout->Log().LogError(text);
    };
    mPlayout = std::make_unique<TPlayout>(mHost, settingsFileName);
    connect(mPlayout.get(), &TPlayout::StatusChanged, this, [](const QString& text) {
        std::fprintf(stderr, "Tremlow: %s\n", text.toLocal8Bit().constData());
    });
    connect(mPlayout.get(), &TPlayout::PlaylistLoadFinished, this, [this] {
        if (mCloseAsked)
            CloseWhenReady();
    });
}

THeadlessConsole::~THeadlessConsole() {
    // Cut off first, so that no signal sent while the core is torn down runs a lambda that uses
    // mPlayout.
    disconnect(mPlayout.get(), nullptr, this, nullptr);
    mPlayout.reset();
}

void THeadlessConsole::Start() {
    mPlayout->StartEngine();
    mPlayout->ApplySettings();
    mPlayout->RefreshAll();
    QTimer::singleShot(0, this, [this] {
        mPlayout->StartupTimerTick();
        if (mCloseAsked)
            CloseWhenReady();
    });
}

void THeadlessConsole::Close() {
    mCloseAsked = true;
    CloseWhenReady();
}

void THeadlessConsole::CloseWhenReady() {
    if (mClosed || !mPlayout->StartupDone() || mPlayout->PlaylistLoading())
        return; // the restore or the load ends first, and comes back here
    // Set before the close steps, so a call that comes back here during them returns at once and
    // Closed is emitted once.
    mClosed = true;
    mPlayout->BeginClose();
    mPlayout->FinishClose();
    emit Closed();
}
