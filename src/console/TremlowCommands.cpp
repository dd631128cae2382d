// The window's side of the commands: the controls' change events, the file and settings
// dialogs that come before a command of the core, and the notices the core shows.
#include "TremlowMain.h"

#include "AudioEngine.h"
#include "CartView.h"
#include "KeyboardFocus.h"
#include "MessageBoxes.h"
#include "PlayoutSchedule.h"
#include "RplFile.h"
#include "SettingsDialogs.h"
#include "StreamClient.h"
#include "TremlowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const char* const LayoutFilter = "Tremlow layouts (*.lyt)";
#ifdef Q_OS_WIN
const char* const AllFilesFilter = "All files (*.*)";
#else
// Outside Windows "*.*" would match only names with a dot in them, so a file without an extension
// would not be listed.
const char* const AllFilesFilter = "All files (*)";
#endif

// The path picked in a file dialog, or empty when it was cancelled.
QString PickedFile(QFileDialog& dialog) {
    // ExecFileDialog returns only when the dialog is over. The check for an empty selection keeps
    // constFirst() from being called on an empty list.
    if (ExecFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

void TMainForm::PlayCart(int32_t slot) {
    // A play key while something is on air does nothing; it says why, so a refused jingle
    // is not taken for one that fired. The fallback gives way to it.
    if (mPlayout->PlayState() != psIdle && !mPlayout->FallbackOnAir()) {
        const TTremlowSettings& settings = mPlayout->Settings();
        const QString caption = settings.CartCaption(static_cast<TCartSlot>(slot), false);
        const int32_t onAir = mPlayout->OnAirSlot();
        const QString state = mPlayout->PlayState() == psPaused ? QStringLiteral(" is paused")
                                                                : QStringLiteral(" is on air");
        QString why;
        // The reason depends on what holds the air: the same cart gives "it is paused", the
        // Rotaplay cart is named in fixed words, and another cart goes by its caption.
        if (onAir == slot)
            why = QStringLiteral("it") + state;
        else if (onAir == csRotaplay)
            why = QStringLiteral("the Rotaplay cart") + state;
        else
            why = settings.CartCaption(static_cast<TCartSlot>(onAir), false) + state;
        QueueAnnouncement(caption + QStringLiteral(" not started: ") + why,
                          QStringLiteral("refused"));
        return;
    }
    // SelectedRow gives -1 when the list has no selection, and that goes to the core as it is.
    mPlayout->PlayCart(slot, SelectedRow(slot));
}

// UpdateNowPlaying and UiTimerTick raise mUpdatingPosition around their own setValue calls.
// Without that guard each move of the bar by the display would come back to the core as a request
// to seek. The bar counts thousandths of the file's length: 30 seconds into a file of 120 stands
// at 250.
void TMainForm::PositionBarChanged() {
    if (mUpdatingPosition)
        return; // the display tick moves the bar
    mPlayout->PositionBarChanged(mPositionBar->value());
}

void TMainForm::VolumeBarChanged(int32_t slot) {
    mPlayout->VolumeBarChanged(slot, mCartViews[slot]->VolumeBar->value()); // and ShowVolume
}

void TMainForm::ShowVolume(int32_t slot, int32_t percent) {
    TCartView& view = *mCartViews[slot];
    // The bar is set from the core's value here, so its signals are blocked; otherwise setValue
    // would report a change and lead back into VolumeBarChanged.
    const QSignalBlocker blocker(view.VolumeBar);
    view.VolumeBar->setValue(percent);
    view.VolumeLabel->setText(QStringLiteral("Vol %1%").arg(percent));
}

// Passes the operator's choice to the core and then compares the list with the core's group, since
// the core may not take the change. FillGroups sets mUpdatingControls while it rebuilds the items,
// so its changes are not taken for choices.
void TMainForm::GroupComboChanged() {
    if (mUpdatingControls)
        return;
    mPlayout->GroupComboChanged(mGroupCombo->currentIndex());
    if (mGroupCombo->currentIndex() != mPlayout->GroupIndex()) {
        // Refused (the playlist loads): the list shows the group the cart shows.
        mUpdatingControls = true;
        // Setting the index back signals a change as well; the flag makes that nested call return
        // at once.
        mGroupCombo->setCurrentIndex(mPlayout->GroupIndex());
        mUpdatingControls = false;
    }
}

void TMainForm::AutoSequenceChanged() {
    if (mUpdatingControls)
        return;
    mPlayout->AutoSequenceChanged(mAutoSequenceCheck->isChecked());
}

// Keeps the check box and the menu item in the same state, whichever was used. setChecked signals
// only a real change, so setting the one that already has the state stirs nothing.
void TMainForm::RunScheduleChanged(bool on) {
    mRunScheduleCheck->setChecked(on);
    mRunScheduleItem->setChecked(on);
    mPlayout->RunScheduleChanged(on);
    ShowSchedule();
}

void TMainForm::LoadScheduleCommand() {
    QFileDialog dialog(this, QStringLiteral("Load schedule"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Schedule files (*.tsc)"), QStringLiteral("All files (*)")});
    // The dialog opens in the folder of the schedule in use; with none set, Qt picks the folder.
    const QString current = mPlayout->Settings().ScheduleFile;
    if (!current.isEmpty())
        dialog.setDirectory(QFileInfo(current).absolutePath());
    if (ExecFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    mPlayout->LoadScheduleCommand(QDir::toNativeSeparators(dialog.selectedFiles().first()));
    // Shows the new schedule at once instead of at the next ClockTick.
    ShowSchedule();
}

// Sets the status line first, because exec() below does not return until the dialog is closed. The
// dialog lives on the stack and owns its child widgets, so they go with it.
void TMainForm::ShowPreAirResult(const QStringList& problems, const QString& summary) {
    mPlayout->SetStatus(QStringLiteral("Pre-air check: ") + summary, QStringLiteral("schedule"));
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Pre-air check"));
    auto* layout = new QVBoxLayout(&dialog);
    // Only the part before the first colon heads the list: "2 problems: a, b" becomes "2
    // problems". A summary without a colon is shown whole.
    auto* label = new QLabel(summary.section(u':', 0, 0), &dialog);
    auto* list = new QListWidget(&dialog);
    list->setAccessibleName(QStringLiteral("Pre-air problems"));
    label->setBuddy(list);
    // The list gets a row even without problems, so there is a current row for the keyboard and a
    // screen reader to land on.
    if (problems.isEmpty())
        list->addItem(QStringLiteral("No problems"));
    else
        list->addItems(problems);
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close has the reject role, so the button box reports it as rejected; without this connection
    // the button would not end the dialog.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.resize(640, 360);
    list->setFocus();
    dialog.exec();
}

void TMainForm::ShowSkippedNotice(const QString& text, const QString& hint) {
    mSkippedLabel->setText(text);
    mSkippedLabel->setToolTip(hint); // shown on hover
    // A later notice only replaces the text; the top panel grows once, by 26 pixels from 160 to
    // 186, and HideSkippedNotice takes them back. isHidden() asks about the panel itself, so it
    // also answers rightly while the main window is not yet shown.
    if (mSkippedPanel->isHidden()) {
        mTopPanel->setFixedHeight(186);
        mSkippedPanel->show();
    }
}

void TMainForm::HideSkippedNotice() {
    mSkippedPanel->hide();
    mTopPanel->setFixedHeight(160);
}

// Returns false when no notice is shown, which tells the caller that the key was not used.
bool TMainForm::ClearSkippedNoticeKey() {
    if (mSkippedPanel->isHidden())
        return false;
    mPlayout->ClearSkippedNotice();
    QueueAnnouncement(QStringLiteral("Notice cleared"));
    return true;
}

void TMainForm::SelectRow(int32_t slot, int32_t row) {
    QTreeWidget* list = mCartViews[slot]->ListView;
    // A row outside the list is ignored and the current row stays, so a row number from before the
    // list shrank does no harm.
    if (row < 0 || row >= list->topLevelItemCount())
        return;
    SetCurrentRow(list, row);
}

void TMainForm::LoadPlaylistCommand() {
    // Both checks come before the dialog, so the operator does not pick a file for a load that
    // would be refused. CanLoadPlaylist is asked only if the first check lets the command through.
    if (mPlayout->RotaplayWaitsForLoad(QStringLiteral("Load Rotaplay File")) ||
        !mPlayout->CanLoadPlaylist())
        return;
    QFileDialog dialog(this, QStringLiteral("Load Rotaplay file"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Rotaplay files (*.rpl)"), QStringLiteral("All files (*)")});
    // The start folder is worked out from the loaded playlist's path, or from an empty one when
    // none is loaded.
    const QString start = mPlayout->Settings().RotaplayStartFolder(
        mPlayout->PlaylistLoaded() ? mPlayout->Playlist().FileName() : QString());
    if (!start.isEmpty())
        dialog.setDirectory(start);
    if (ExecFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    mPlayout->LoadPlaylistCommand(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

void TMainForm::LoadLayoutCommand() {
    if (!mPlayout->IsIdle() || mPlayout->RotaplayWaitsForLoad(QStringLiteral("Load Layout")))
        return;
    // Qt separates the filters in one string by ";;", and the first, the layouts, is selected when
    // the dialog opens.
    QFileDialog dialog(this, QStringLiteral("Load layout"), QString(),
                       QString::fromLatin1(LayoutFilter) + QStringLiteral(";;") +
                           QString::fromLatin1(AllFilesFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString path = PickedFile(dialog);
    if (!path.isEmpty())
        mPlayout->LoadLayoutCommand(path); // only while idle: the play keys act meanwhile
}

void TMainForm::SaveLayoutCommand() {
    QFileDialog dialog(this, QStringLiteral("Save layout"), QString(),
                       QString::fromLatin1(LayoutFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the operator type the name of a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets this one: "morning" is returned as "morning.lyt".
    dialog.setDefaultSuffix(QStringLiteral("lyt"));
    const QString path = PickedFile(dialog);
    if (!path.isEmpty())
        mPlayout->SaveLayoutCommand(path);
}

void TMainForm::PreferencesCommand() {
    TPlayout& core = *mPlayout;
    // Handed to EditPreferences to connect the dialog to the running stream and engine. It holds
    // the core by reference, which is enough because EditPreferences is called in this same
    // function.
    const auto prepare = [&core](TPreferencesForm& form) {
        // The stream's status line of the dialog follows the stream while it is open.
        if (TStreamClient* stream = core.Stream()) {
            // StatusChanged tells only of later changes, so the present status is put in by hand
            // first.
            form.ShowStreamStatus(stream->Status());
            // With the form as receiver the connection ends when the dialog is destroyed, while
            // the stream runs on.
            connect(stream, &TStreamClient::StatusChanged, &form,
                    &TPreferencesForm::ShowStreamStatus);
        }
        if (!core.Engine())
            return;
        TAudioEngine* engine = core.Engine();
        // A refusal by the core is a warning with the core's status text; a tone that fails to
        // play is an error with the engine's own message. Without an engine the handler is not set
        // here at all.
        form.OnTestDevice = [&form, &core, engine](const QString& device) {
            if (!core.CanTestDevice(device))
                ShowMessage(&form, core.StatusText(), mtWarning);
            else if (!engine->PlayTestTone(device))
                ShowMessage(&form, engine->LastError(), mtError);
        };
    };
    if (EditPreferences(core.Settings(), core.Engine(), prepare))
        core.PreferencesConfirmed();
}

void TMainForm::AutoRecoverCommand() {
    // The old value is read before the dialog gets the settings to edit; afterwards it could not
    // be told whether the option had been on.
    const bool wasOn = mPlayout->Settings().AutoResume;
    if (EditAutoRecover(mPlayout->Settings()))
        mPlayout->AutoRecoverConfirmed(wasOn);
}
