#include "ShutdownClose.h"

#include "TremlowMain.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace {

constexpr int StepMs = 20;

} // namespace

TShutdownClose::TShutdownClose(TMainForm& form)
    : mForm(form) {
    mStepTimer.setInterval(StepMs);
    QObject::connect(&mStepTimer, &QTimer::timeout, &mStepTimer, [this] { Step(); });
}

void TShutdownClose::Begin() {
    if (mBegun)
        return;
    mBegun = true;
    mStepTimer.start();
    Step();
}

void TShutdownClose::Step() {
    if (mForm.Playout().Closing()) {
        mStepTimer.stop();
        return;
    }
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // The dialog's own done() may ask first (Edit Cart asks whether to discard its
        // changes); the base class only leaves the dialog's event loop.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->QDialog::done(QDialog::Rejected);
        else
            modal->close();
        return;
    }
    // The restore at start-up may be reading or starting files; it finishes first, so
    // the close stops what it started.
    if (mForm.isVisible() && !mForm.Playout().StartupDone())
        return;
    mForm.CloseWithoutQuestions();
    if (mForm.Playout().Closing())
        mStepTimer.stop();
}
