// Autosave, the restore at start with AutoResume, the layout commands and the two
// settings commands.
//
//   show --300 ms--> RestoreAtStartup: read the autosave, ApplyLayout (the playlist's
//                    lengths read behind, input going on), DecideResume, maybe StartFrom
//                    --> mStartupDone --> autosaves from now on
//   no sound at start: the layout is restored, the decision waits; the first device found
//                    reads the lengths and takes it by the clock then (ResumeWhenSoundFound)
#include "Playout.h"
#include "PlayoutSchedule.h"

#include "AudioEngine.h"
#include "AutosaveWriter.h"
#include "CommonUtils.h"
#include "LayoutFile.h"
#include "RplFile.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <utility>

void TPlayout::BuildLayout(TTremlowLayout& layout, bool playing) {
    layout.Clear();
    for (TCartSlot slot : AllCartSlots) {
        layout.Cart(slot).Assign(*mCartLists[slot]);
        layout.SetVolume(slot, mCartVolumes[slot]);
    }
    if (mPlaylistLoaded) {
        layout.RotaplayFile = mPlaylist->FileName();
        if (mGroupIndex >= 0 && mGroupIndex < mPlaylist->GroupCount())
            layout.GroupNumber = mPlaylist->Group(mGroupIndex)->GroupNumber;
    }
    layout.AutoSequence = mAutoSequence;
    // A paused console is saved as not playing.
    layout.IsPlaying = playing && mPlayState == psPlaying;
    if (mPlayState != psIdle) {
        layout.ActiveCart = static_cast<TCartSlot>(mOnAirSlot);
        layout.ActiveFile = mOnAirIndex;
        if (mEngine)
            layout.FilePosition = mEngine->Position();
    }
}

bool TPlayout::ApplyLayout(const TTremlowLayout& layout) {
    const std::shared_ptr<void> hourglass = mHost.ShowBusy(); // lengths are measured, files opened
    {
        // Nothing may start while the carts are being replaced, not even from the play keys.
        const std::shared_ptr<void> hold = mHost.HoldInput(false);
        for (int32_t slot = csCart1; slot <= csCart3; ++slot) {
            mCartLists[slot]->Assign(layout.Cart(static_cast<TCartSlot>(slot)));
            if (mEngine)
                mCartLists[slot]->MeasureLengths(*mEngine);
        }

        for (TCartSlot slot : AllCartSlots) {
            const int32_t percent = layout.Volume(slot);
            mCartVolumes[slot] = percent;
            emit VolumeChanged(slot, percent);
        }

        mAutoSequence = layout.AutoSequence;
        emit AutoSequenceSet(mAutoSequence);
        mSettings->AutoSequence = layout.AutoSequence;
    }
    // The manual carts are there to play from now on.
    RefreshAll();

    // The Rotaplay cart is read afresh from its playlist; the files saved with the layout
    // stand in only when that file is gone. Its lengths are read as a later load reads them:
    // the operator's input goes on, only the commands of the Rotaplay cart wait.
    const QString& rotaplayFile = layout.RotaplayFile;
    bool loaded = false; // a load measures the loudness of every cart itself
    if (!rotaplayFile.isEmpty() && QFileInfo::exists(rotaplayFile)) {
        const QPointer<TPlayout> alive(this);
        loaded = LoadPlaylist(rotaplayFile, true);
        if (!alive)
            return false;
        if (loaded) {
            const int32_t position = mPlaylist->IndexOfGroup(layout.GroupNumber);
            if (position >= 0)
                SelectGroup(position);
        }
    } else {
        if (!rotaplayFile.isEmpty())
            mLog->LogError(QStringLiteral("Rotaplay file not found: ") + rotaplayFile);
        UnloadPlaylist();
        mCartLists[csRotaplay]->Assign(layout.Cart(csRotaplay));
        if (mEngine)
            mCartLists[csRotaplay]->MeasureLengths(*mEngine);
    }
    if (!loaded)
        MeasureLoudnessOfCarts();

    RefreshAll();
    return true;
}

void TPlayout::Autosave(bool playing) {
    if (!mStartupDone || !(mSettings->AutoResume || mClosing))
        return;
    TTremlowLayout layout;
    // The fallback is no cart: the carts are kept as they are, none of them resumed.
    BuildLayout(layout, playing && !mFallbackOn);
    // The time stamp belongs to the moment the position was taken, not to the write.
    layout.TimeStamp = mClock();
    const QString fileName = mSettings->AutoSaveFile;
    mAutosaveWriter->Write(
        fileName, layout.ToLines(fileName),
        [this](bool ok, const QString& errorText) { AutosaveDone(ok, errorText); });
    // The last autosave must be on the disk before the window goes.
    if (mClosing)
        WaitForAutosave();
}

void TPlayout::AutosaveDone(bool ok, const QString& errorText) {
    if (ok) {
        mLastAutosaveTime = QDateTime::currentDateTime();
        SetAutosaveState(QStringLiteral("Autosaved ") +
                         mLastAutosaveTime.toString(QStringLiteral("hh:mm:ss")));
    } else {
        mLog->LogError(QStringLiteral("Autosave failed: ") + errorText);
        // Said when it begins to fail, not at every try after.
        if (mAutosaveState != QStringLiteral("AUTOSAVE FAILED"))
            emit Announcement(QStringLiteral("Autosave failed: ") + errorText,
                              QStringLiteral("autosave"));
        SetAutosaveState(QStringLiteral("AUTOSAVE FAILED"));
    }
}

void TPlayout::WaitForAutosave() {
    mAutosaveWriter->Wait();
}

void TPlayout::AutosaveTimerTick() {
    if (mPlayState == psPlaying)
        Autosave(true);
}

void TPlayout::StartupTimerTick() {
    if (mStartupDone || mRestoring)
        return;
    const QPointer<TPlayout> alive(this);
    mRestoring = true;
    try {
        RestoreAtStartup();
    } catch (const std::exception&) {
        // The restore is best effort; the console starts with what it has.
    }
    if (!alive)
        return;
    mRestoring = false;
    mStartupDone = true;
    // The schedule's fill waited for the restore to decide what goes on air; an AutoResume
    // that waits for a sound device decides first.
    if (mPlayState == psIdle && !mResumeWhenSound)
        mSchedule->WentIdle();
    // The restore's own status does not hide that there is no sound.
    if (!mNoSoundReason.isEmpty())
        ShowStatus(QStringLiteral("NO SOUND: ") + mNoSoundReason);
    // The first autosave after the start comes only after the old one was acted on.
    if (mPlayState == psPlaying)
        Autosave(true);
}

void TPlayout::RestoreAtStartup() {
    // The settings were read before the log was there to take their error.
    if (!mSettings->LastError().isEmpty())
        mLog->LogError(mSettings->LastError());
    // A ".tmp" left torn or empty by an interrupted save is no saved layout.
    if (TTremlowLayout::ResolveFile(mSettings->AutoSaveFile).isEmpty()) {
        SetStatus(QStringLiteral("Ready"));
        return;
    }
    TTremlowLayout layout;
    if (!layout.LoadFromFile(mSettings->AutoSaveFile)) {
        mLog->LogError(QStringLiteral("Could not read the saved layout: ") + layout.LastError());
        SetStatus(QStringLiteral("Ready (saved layout could not be read)"));
        return;
    }
    SetStatus(QStringLiteral("Restoring the last layout..."));
    // Paints the status; the operator's keys act from the playlist load on.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    if (!ApplyLayout(layout))
        return;
    // A playlist that could not be loaded is named in the status as well as in the log.
    const QString restored =
        !layout.RotaplayFile.isEmpty() && !mPlaylistLoaded && !mPlaylist->LastError().isEmpty()
            ? QStringLiteral("Ready - last layout restored (") + mPlaylist->LastError() + u')'
            : QStringLiteral("Ready - last layout restored");
    if (!mSettings->AutoResume) {
        SetStatus(restored);
        return;
    }
    if (!mEngine && layout.IsPlaying) {
        // Without sound there are no lengths to place the resume by: the first device found
        // takes the decision, by the clock then.
        mResumeWhenSound = true;
        mLog->LogError(QStringLiteral("AutoResume waits for a sound device"));
        SetStatus(restored);
        return;
    }
    ResumeRestoredLayout(layout, restored);
}

void TPlayout::ResumeRestoredLayout(const TTremlowLayout& layout, const QString& restored) {
    const TResumeDecision decision =
        DecideResume(*mSettings, &layout, mPlaylistLoaded ? mPlaylist.get() : nullptr, mClock());
    if (layout.IsPlaying)
        mLog->Log(QStringLiteral("RESUME"), decision.Reason);

    switch (decision.Action) {
    case raStop:
        if (!IsIdle())
            break; // the operator went on air meanwhile: the carts stay as they are
        if (decision.GroupIndex >= 0 && decision.GroupIndex != mGroupIndex)
            SelectGroup(decision.GroupIndex);
        if (decision.FileIndex >= 0 && decision.FileIndex < mCartLists[csRotaplay]->Count())
            emit FileCued(csRotaplay, decision.FileIndex);
        SetStatus(layout.IsPlaying ? decision.Reason : restored);
        break;
    case raResume:
        if (!IsIdle()) {
            // A cart the operator started while the lengths were read stays on air.
            const QString text =
                QStringLiteral("Not resumed: a cart went on air while the layout was restored");
            mLog->LogError(text);
            SetStatus(text);
            break;
        }
        if (decision.GroupIndex != mGroupIndex)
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

void TPlayout::ResumeWhenSoundFound() {
    if (!std::exchange(mResumeWhenSound, false) || !mEngine || !mSettings->AutoResume ||
        !IsIdle() || PlaylistLoading())
        return;
    // Nothing was autosaved since the restore (nothing could play), so the file still holds
    // the layout the restore read.
    TTremlowLayout saved;
    if (!saved.LoadFromFile(mSettings->AutoSaveFile))
        return;
    const TTremlowLayout* layout = &saved;
    // The lengths the restore could not read, then the decision by the clock now.
    for (int32_t slot = csCart1; slot <= csCart3; ++slot)
        mCartLists[slot]->MeasureLengths(*mEngine);
    const QString& rotaplayFile = layout->RotaplayFile;
    if (mPlaylistLoaded && mPlaylist->FileName() == rotaplayFile) {
        const QPointer<TPlayout> alive(this);
        const bool loaded = LoadPlaylist(rotaplayFile, true);
        if (!alive)
            return;
        if (loaded) {
            const int32_t position = mPlaylist->IndexOfGroup(layout->GroupNumber);
            if (position >= 0)
                SelectGroup(position);
        }
    } else if (!mPlaylistLoaded) {
        mCartLists[csRotaplay]->MeasureLengths(*mEngine);
    } else {
        return; // another playlist was loaded since: the old layout is no longer there to resume
    }
    if (!IsIdle())
        return;
    ResumeRestoredLayout(*layout, QStringLiteral("Ready - last layout restored"));
}

void TPlayout::LoadLayoutCommand(const QString& path) {
    if (!IsIdle() || RotaplayWaitsForLoad(QStringLiteral("Load Layout")))
        return;
    mResumeWhenSound = false; // the operator chose another layout
    TTremlowLayout layout;
    if (!layout.LoadFromFile(path)) {
        mHost.ShowError(layout.LastError());
        return;
    }
    if (!ApplyLayout(layout))
        return;
    mLog->Log(QStringLiteral("LAYOUT"), QStringLiteral("Loaded ") + path);
    SetStatus(QStringLiteral("Layout loaded: ") + ExtractFileName(path));
    Autosave(false);
}

void TPlayout::SaveLayoutCommand(const QString& path) {
    // Not playing, even on air: the on-air cart, file and position are recorded all the
    // same, but loading the layout never starts anything.
    TTremlowLayout layout;
    BuildLayout(layout, false);
    if (!layout.SaveToFile(path)) {
        mHost.ShowError(layout.LastError());
        return;
    }
    mLog->Log(QStringLiteral("LAYOUT"), QStringLiteral("Saved ") + path);
    SetStatus(QStringLiteral("Layout saved: ") + ExtractFileName(path));
}

void TPlayout::ClearLayoutCommand() {
    if (!IsIdle() || RotaplayWaitsForLoad(QStringLiteral("Clear Layout")))
        return;
    // No is the default: Enter after Ctrl+C taken for Copy clears nothing. The play keys
    // act while the question is open, so the console may be on air by the answer.
    if (!mHost.Confirm(QStringLiteral("Clear all carts and unload the Rotaplay file?"), false) ||
        !IsIdle())
        return;
    mResumeWhenSound = false;
    UnloadPlaylist();
    for (auto& list : mCartLists)
        list->Clear();
    mLog->Log(QStringLiteral("LAYOUT"), QStringLiteral("Cleared"));
    RefreshAll();
    SetStatus(QStringLiteral("Layout cleared"));
    Autosave(false);
}

void TPlayout::SaveSettingsAfterDialog() {
    if (!mSettings->SaveToFile(mSettingsFileName))
        mHost.ShowError(QStringLiteral("The settings could not be saved:\r\n") +
                        mSettings->FileName());
}

void TPlayout::PreferencesConfirmed() {
    SaveSettingsAfterDialog();
    ApplySettings();
    RefreshAll();
    mLog->Log(QStringLiteral("SETTINGS"), QStringLiteral("Preferences changed"));
    ApplyAirDevice();
}

void TPlayout::AutoRecoverConfirmed(bool wasOn) {
    SaveSettingsAfterDialog();
    ApplySettings();
    if (mSettings->AutoResume) {
        Autosave(mPlayState == psPlaying);
        if (!wasOn)
            mLog->Log(QStringLiteral("SETTINGS"), QStringLiteral("AutoResume turned on"));
    } else if (wasOn) {
        WaitForAutosave(); // a write still under way would report over this
        SetAutosaveState(QStringLiteral("AutoResume off"));
        mLog->Log(QStringLiteral("SETTINGS"), QStringLiteral("AutoResume turned off"));
    }
    mLog->Log(QStringLiteral("SETTINGS"),
              QStringLiteral("AutoRecover: save every %1 s, ignore under %2 min, always last %3, "
                             "down too long = %4")
                  .arg(mSettings->SaveInterval)
                  .arg(mSettings->IgnoreTime)
                  .arg(mSettings->StartAtLast ? QStringLiteral("yes") : QStringLiteral("no"))
                  .arg(static_cast<int>(mSettings->DownTooLong) + 1));
}
