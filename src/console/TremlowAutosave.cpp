// Autosave, the restore at start with AutoResume, the layout commands and the two
// settings commands.
//
//   show --300 ms--> RestoreAtStartup: read the autosave, ApplyLayout, DecideResume,
//                    maybe StartFrom --> StartupDone --> autosaves from now on
#include "TremlowMain.h"

#include "AudioEngine.h"
#include "AutosaveWriter.h"
#include "CartView.h"
#include "CommonUtils.h"
#include "KeyboardFocus.h"
#include "LayoutFile.h"
#include "MessageBoxes.h"
#include "RplFile.h"
#include "SettingsDialogs.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>

#include <exception>

namespace {

// Both file dialogs for layouts use this filter, and the save dialog adds the matching suffix
// itself.
const char* const LayoutFilter = "Tremlow layouts (*.lyt)";
#ifdef Q_OS_WIN
// On Windows this pattern also covers names without a dot. Elsewhere it would hide them, so the
// other branch uses a bare star.
const char* const AllFilesFilter = "All files (*.*)";
#else
const char* const AllFilesFilter = "All files (*)";
#endif

// The path picked in a file dialog, or empty when it was cancelled.
QString PickedFile(QFileDialog& dialog) {
    // An accepted dialog with no selection counts as cancelled, so constFirst() below never meets
    // an empty list. Callers need to test only for an empty path.
    if (ExecFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

// Takes a snapshot of the console into layout, for the autosave as well as for a layout the
// operator saves. The time stamp is not set here; Autosave adds it. With playing false the layout
// is marked as not playing whatever the console does.
void TMainForm::BuildLayout(TTremlowLayout& layout, bool playing) {
    layout.Clear();
    for (TCartSlot slot : AllCartSlots) {
        layout.Cart(slot).Assign(*CartLists[slot]);
        layout.SetVolume(slot, CartVolumes[slot]);
    }
    // The group is saved by its number, not its index, because ApplyLayout looks it up again with
    // IndexOfGroup in a playlist that may have been edited since. With no valid group selected,
    // the number stays as Clear() left it.
    if (PlaylistLoaded) {
        layout.RotaplayFile = Playlist->FileName();
        if (GroupIndex >= 0 && GroupIndex < Playlist->GroupCount())
            layout.GroupNumber = Playlist->Group(GroupIndex)->GroupNumber;
    }
    layout.AutoSequence = AutoSequenceCheck->isChecked();
    // A paused console is saved as not playing.
    layout.IsPlaying = playing && PlayState == psPlaying;
    // A paused console records its cart, file and position too, although IsPlaying is false for
    // it. When idle these fields stay as Clear() left them.
    if (PlayState != psIdle) {
        layout.ActiveCart = static_cast<TCartSlot>(OnAirSlot);
        layout.ActiveFile = OnAirIndex;
        // The console can run without an engine; the position is then left as Clear() set it.
        if (Engine)
            layout.FilePosition = Engine->Position();
    }
}

// Puts a layout into the carts and controls, at start-up and for the load command. It starts
// nothing and does not look at the saved on-air file or position; RestoreAtStartup deals with
// those afterwards.
void TMainForm::ApplyLayout(const TTremlowLayout& layout) {
    const THourglass hourglass; // lengths are measured, files opened
    // The Rotaplay cart is left out of this loop, because its content depends on whether its
    // playlist file can still be found, which is settled further down.
    for (int32_t slot = csCart1; slot <= csCart3; ++slot) {
        CartLists[slot]->Assign(layout.Cart(static_cast<TCartSlot>(slot)));
        if (Engine)
            CartLists[slot]->MeasureLengths(*Engine);
    }

    for (TCartSlot slot : AllCartSlots) {
        const int32_t percent = layout.Volume(slot);
        CartVolumes[slot] = percent;
        TCartView& view = *CartViews[slot];
        // setValue() signals a change just as a drag of the slider does. The blocker keeps that
        // from being taken for an operator's move; the volume itself was stored above.
        const QSignalBlocker blocker(view.VolumeBar);
        view.VolumeBar->setValue(percent);
        view.VolumeLabel->setText(QStringLiteral("Vol %1%").arg(percent));
    }

    // setChecked() signals a change like a click would, so the flag marks it as the program's own.
    // The setting is therefore written here directly, in memory only: the settings file is not
    // saved.
    UpdatingControls = true;
    AutoSequenceCheck->setChecked(layout.AutoSequence);
    Settings->AutoSequence = layout.AutoSequence;
    UpdatingControls = false;

    // The Rotaplay cart is read afresh from its playlist; the files saved with the layout
    // stand in only when that file is gone.
    const QString& rotaplayFile = layout.RotaplayFile;
    // Three cases: the playlist exists and is loaded; it is named but gone, which is logged; or
    // none was named. In the last two the Rotaplay cart becomes a plain list without a playlist
    // behind it.
    if (!rotaplayFile.isEmpty() && QFileInfo::exists(rotaplayFile)) {
        if (LoadPlaylist(rotaplayFile, true)) {
            // A negative position means the playlist no longer has a group with that number; the
            // selection LoadPlaylist made then stays.
            const int32_t position = Playlist->IndexOfGroup(layout.GroupNumber);
            if (position >= 0)
                SelectGroup(position);
        }
    } else {
        if (!rotaplayFile.isEmpty())
            Log->LogError(QStringLiteral("Rotaplay file not found: ") + rotaplayFile);
        // The old playlist has to go before the cart is filled from the layout, otherwise the cart
        // would show files that do not belong to the loaded playlist.
        UnloadPlaylist();
        CartLists[csRotaplay]->Assign(layout.Cart(csRotaplay));
        if (Engine)
            CartLists[csRotaplay]->MeasureLengths(*Engine);
    }

    RefreshAll();
}

// Writes the present state in the background. Until StartupDone is set nothing is written, so the
// file from the last run can't be overwritten before it is read. After that AutoResume decides,
// except that a closing console saves in either case.
void TMainForm::Autosave(bool playing) {
    if (!StartupDone || !(Settings->AutoResume || Closing))
        return;
    TTremlowLayout layout;
    BuildLayout(layout, playing);
    // The time stamp belongs to the moment the position was taken, not to the write.
    layout.TimeStamp = QDateTime::currentDateTime();
    const QString fileName = Settings->AutoSaveFile;
    // The lines are made here, before the writer gets them, so later changes to the carts don't
    // reach this write. The callback uses this window, which must still exist when the write
    // reports.
    mAutosaveWriter->Write(
        fileName, layout.ToLines(fileName),
        [this](bool ok, const QString& errorText) { AutosaveDone(ok, errorText); });
    // The last autosave must be on the disk before the window goes.
    if (Closing)
        WaitForAutosave();
}

// Receives the result of each write. The label's text also serves as the memory of the last
// result: after fail, fail, success, fail there are three log entries but only two announcements,
// because the success replaced the failure text.
void TMainForm::AutosaveDone(bool ok, const QString& errorText) {
    if (ok) {
        LastAutosaveTime = QDateTime::currentDateTime();
        SetLabelText(AutosaveLabel, QStringLiteral("Autosaved ") +
                                        LastAutosaveTime.toString(QStringLiteral("hh:mm:ss")));
    } else {
        Log->LogError(QStringLiteral("Autosave failed: ") + errorText);
        // Said when it begins to fail, not at every try after.
        if (AutosaveLabel->text() != QStringLiteral("AUTOSAVE FAILED"))
            QueueAnnouncement(QStringLiteral("Autosave failed: ") + errorText,
                              QStringLiteral("autosave"));
        // Set after the comparison above. Set earlier, it would make every failure look like a
        // repeated one, and none would be announced.
        SetLabelText(AutosaveLabel, QStringLiteral("AUTOSAVE FAILED"));
    }
}

void TMainForm::WaitForAutosave() {
    mAutosaveWriter->Wait();
}

// The position moves only while playing, so a paused or idle console is not saved again at each
// tick.
void TMainForm::AutosaveTimerTick() {
    if (PlayState == psPlaying)
        Autosave(true);
}

void TMainForm::StartupTimerTick() {
    // Stopped before anything else: the restore processes events while StartupDone is still false,
    // so a timer left running could enter the restore a second time.
    StartupTimer->stop();
    if (StartupDone)
        return;
    try {
        RestoreAtStartup();
    } catch (const std::exception&) {
        // The restore is best effort; the console starts with what it has.
    }
    // Set after a failed restore as well. If it stayed false, Autosave would refuse every write
    // for the rest of the run.
    StartupDone = true;
    // The first autosave after the start comes only after the old one was acted on.
    if (PlayState == psPlaying)
        Autosave(true);
}

// Works in stages, each of which can end the restore with its own status: find the file, read it,
// apply it, then decide about playing. With AutoResume off the layout is still restored, but
// nothing is started or cued from the saved position.
void TMainForm::RestoreAtStartup() {
    // Having no saved file is a normal start and is not logged, unlike a file that is there but
    // can't be read.
    if (ResolveSavedFile(Settings->AutoSaveFile).isEmpty()) {
        SetStatus(QStringLiteral("Ready"));
        return;
    }
    TTremlowLayout layout;
    if (!layout.LoadFromFile(Settings->AutoSaveFile)) {
        Log->LogError(QStringLiteral("Could not read the saved layout: ") + layout.LastError());
        SetStatus(QStringLiteral("Ready (saved layout could not be read)"));
        return;
    }
    SetStatus(QStringLiteral("Restoring the last layout..."));
    // Paints the status; the operator's keys wait until the restore is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    ApplyLayout(layout);
    if (!Settings->AutoResume) {
        SetStatus(QStringLiteral("Ready - last layout restored"));
        return;
    }

    // This must follow ApplyLayout, since the playlist passed in is the one just loaded. A null
    // pointer says that no playlist is loaded.
    const TResumeDecision decision =
        DecideResume(*Settings, &layout, PlaylistLoaded ? Playlist.get() : nullptr,
                     QDateTime::currentDateTime());
    // The reason is logged only if the console was playing when it was saved; otherwise there was
    // no playback to resume.
    if (layout.IsPlaying)
        Log->Log(QStringLiteral("RESUME"), decision.Reason);

    switch (decision.Action) {
    // Cues without playing. A negative index means that nothing is to be selected. The group comes
    // first, because the row is then checked against the files the Rotaplay cart holds after that
    // change.
    case raStop:
        if (decision.GroupIndex >= 0 && decision.GroupIndex != GroupIndex)
            SelectGroup(decision.GroupIndex);
        if (decision.FileIndex >= 0 && decision.FileIndex < CartLists[csRotaplay]->Count())
            SelectRow(csRotaplay, decision.FileIndex);
        SetStatus(layout.IsPlaying ? decision.Reason
                                   : QStringLiteral("Ready - last layout restored"));
        break;
    // Playing is resumed in the Rotaplay cart only. SelectGroup is skipped when the right group is
    // already there, and it must run before StartFrom, whose file index counts within that group.
    case raResume:
        if (decision.GroupIndex != GroupIndex)
            SelectGroup(decision.GroupIndex);
        if (StartFrom(csRotaplay, decision.FileIndex, decision.Position))
            SetStatus(QStringLiteral("Resumed: ") + decision.Reason);
        else
            GoIdle(QStringLiteral("Could not resume: no file could be played"));
        break;
    default:
        SetStatus(QStringLiteral("Ready"));
        break;
    }
}

void TMainForm::SelectRow(int32_t slot, int32_t row) {
    QTreeWidget* list = CartViews[slot]->ListView;
    if (row < 0 || row >= list->topLevelItemCount())
        return;
    SetCurrentRow(list, row);
}

void TMainForm::LoadLayoutCommand() {
    if (!IsIdle())
        return;
    QFileDialog dialog(this, QStringLiteral("Load layout"), QString(),
                       QString::fromLatin1(LayoutFilter) + QStringLiteral(";;") +
                           QString::fromLatin1(AllFilesFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString path = PickedFile(dialog);
    // Idle is checked again because the dialog runs its own event loop, in which playing may have
    // started since the first check.
    if (path.isEmpty() || !IsIdle())
        return;

    TTremlowLayout layout;
    // The file is read into a local layout first, so one that can't be read leaves the carts as
    // they were.
    if (!layout.LoadFromFile(path)) {
        ShowMessage(this, layout.LastError(), mtError);
        return;
    }
    ApplyLayout(layout);
    Log->Log(QStringLiteral("LAYOUT"), QStringLiteral("Loaded ") + path);
    SetStatus(QStringLiteral("Layout loaded: ") + ExtractFileName(path));
    // The timer saves only while playing, so without this call the autosave would keep the
    // previous layout while the console stays idle.
    Autosave(false);
}

void TMainForm::SaveLayoutCommand() {
    QFileDialog dialog(this, QStringLiteral("Save layout"), QString(),
                       QString::fromLatin1(LayoutFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without a suffix gets this one: "morning" is saved as "morning.lyt".
    dialog.setDefaultSuffix(QStringLiteral("lyt"));
    const QString path = PickedFile(dialog);
    if (path.isEmpty())
        return;

    // Not playing, even on air: the on-air cart, file and position are recorded all the
    // same, but loading the layout never starts anything.
    TTremlowLayout layout;
    BuildLayout(layout, false);
    if (!layout.SaveToFile(path)) {
        ShowMessage(this, layout.LastError(), mtError);
        return;
    }
    Log->Log(QStringLiteral("LAYOUT"), QStringLiteral("Saved ") + path);
    SetStatus(QStringLiteral("Layout saved: ") + ExtractFileName(path));
}

// Empties the carts and the playlist but leaves the volumes and the auto-sequence setting alone.
// The autosave at the end makes the cleared state the one the next start finds, if AutoResume is
// on.
void TMainForm::ClearLayoutCommand() {
    if (!IsIdle())
        return;
    if (!AskYesNo(this, QStringLiteral("Clear all carts and unload the Rotaplay file?"),
                  mtConfirmation))
        return;
    UnloadPlaylist();
    for (auto& list : CartLists)
        list->Clear();
    Log->Log(QStringLiteral("LAYOUT"), QStringLiteral("Cleared"));
    RefreshAll();
    SetStatus(QStringLiteral("Layout cleared"));
    Autosave(false);
}

// A failed save is only reported. The callers go on to apply the changed settings, which then hold
// for this run.
void TMainForm::SaveSettingsAfterDialog() {
    if (!Settings->SaveToFile(mSettingsFileName))
        ShowMessage(this,
                    QStringLiteral("The settings could not be saved:\r\n") + Settings->FileName(),
                    mtError);
}

void TMainForm::PreferencesCommand() {
    if (!EditPreferences(*Settings))
        return;
    SaveSettingsAfterDialog();
    ApplySettings();
    RefreshAll();
    Log->Log(QStringLiteral("SETTINGS"), QStringLiteral("Preferences changed"));
}

void TMainForm::AutoRecoverCommand() {
    // Read before the dialog, which changes Settings itself; afterwards the old value could not be
    // told any more.
    const bool wasOn = Settings->AutoResume;
    if (!EditAutoRecover(*Settings))
        return;
    SaveSettingsAfterDialog();
    ApplySettings();
    if (Settings->AutoResume) {
        // Saves at once rather than at the next timer tick, which would write nothing while the
        // console is idle or paused.
        Autosave(PlayState == psPlaying);
        if (!wasOn)
            Log->Log(QStringLiteral("SETTINGS"), QStringLiteral("AutoResume turned on"));
    } else if (wasOn) {
        WaitForAutosave(); // a write still under way would report over this
        SetLabelText(AutosaveLabel, QStringLiteral("AutoResume off"));
        Log->Log(QStringLiteral("SETTINGS"), QStringLiteral("AutoResume turned off"));
    }
    // DownTooLong is logged counting from one: the stored value 0 appears as 1.
    Log->Log(QStringLiteral("SETTINGS"),
             QStringLiteral("AutoRecover: save every %1 s, ignore under %2 min, always last %3, "
                            "down too long = %4")
                 .arg(Settings->SaveInterval)
                 .arg(Settings->IgnoreTime)
                 .arg(Settings->StartAtLast ? QStringLiteral("yes") : QStringLiteral("no"))
                 .arg(static_cast<int>(Settings->DownTooLong) + 1));
}
