// The console's playout logic: which cart is on air, start, pause, resume, skip and stop,
// the move from file to file and from group to group, unplayable files, the log, and
// what a screen reader hears of it.
//
//   idle --PlayCart finds a playable file--> playing <--Pause/Resume--> paused
//   playing|paused --Stop--> idle ("Stopped")
//   playing|paused --Skip or end of file--> next playable file (maybe next group) or idle
#include "Playout.h"
#include "PlayoutSchedule.h"

#include "AudioEngine.h"
#include "BoundedText.h"
#include "CommonUtils.h"
#include "RplFile.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QScopedValueRollback>
#include <QTime>
#include <QTimer>

#include <cmath>

namespace {

QString WithTenths(double seconds) {
    return FormatDuration(seconds, true, false);
}

// The bare reason of an engine message: after `": ` and before ` (`.
QString BareReason(const QString& message) {
    QString reason = message;
    const qsizetype quoted = reason.indexOf(QStringLiteral("\": "));
    if (quoted >= 0)
        reason = reason.mid(quoted + 3);
    const qsizetype paren = reason.indexOf(QStringLiteral(" ("));
    if (paren >= 0)
        reason = reason.left(paren);
    return reason;
}

// Only the letters A to Z are lowered, whatever the locale.
QString LowerAscii(QString text) {
    for (QChar& c : text)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return text;
}

// A length as it is spoken: seconds up to a minute (with tenths under ten seconds, as
// jingles are), minutes and seconds from there.
QString SpokenLength(double seconds) {
    if (!(seconds > 0.0))
        return QString();
    if (seconds < 9.95) {
        const QString tenths = QString::number(std::round(seconds * 10.0) / 10.0, 'f', 1);
        return (tenths.endsWith(QStringLiteral(".0")) ? tenths.chopped(2) : tenths) +
               (tenths == QStringLiteral("1.0") ? QStringLiteral(" second")
                                                : QStringLiteral(" seconds"));
    }
    if (seconds < 59.5)
        return QStringLiteral("%1 seconds").arg(static_cast<int>(std::lround(seconds)));
    return FormatDuration(seconds, false, false);
}

// "name, length", or the name alone when the length is not known.
QString NameAndLength(const TCartItem& item) {
    const QString length = SpokenLength(item.Length);
    const QString name = FileTitle(item.FileName);
    return length.isEmpty() ? name : name + QStringLiteral(", ") + length;
}

QString TimeOfDay() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm"));
}

} // namespace

QString FileTitle(const QString& path) {
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.left(dot) : name;
}

void TPlayout::LogOnAir(const QString& event, const QString& text) {
    mLog->LogCart(event, static_cast<TCartSlot>(mOnAirSlot), text);
}

QString TPlayout::PlayedOf() const {
    return QStringLiteral("played %1 of %2")
        .arg(WithTenths(mEngine->Position()), WithTenths(Length()));
}

void TPlayout::PlayCart(int32_t slot, int32_t selectedRow) {
    EndFallback(); // an operator's cart takes the air from the fallback
    if (mPlayState != psIdle || !mEngine)
        return;
    // The play keys act in every window, but a cart whose list is being replaced does not
    // start: the one an Edit Cart dialog edits, and the Rotaplay cart while its playlist
    // loads (that one starts once the load is over).
    if (slot == csRotaplay && PlaylistLoading()) {
        AskRotaplayAfterLoad();
        return;
    }
    if (mCartLists[slot]->Count() == 0 || slot == mEditingSlot)
        return;
    if (mEditingSlot >= 0 && PreviewSharesAir())
        mHost.StopCartEditPreview(); // the preview plays to the same device
    int32_t start = 0;
    if (mSettings->StartWithSelectedFile && selectedRow >= 0)
        start = selectedRow;
    if (StartFrom(slot, start, 0.0))
        mSchedule->OperatorStarted();
    else
        GoIdle(QStringLiteral("Nothing in ") +
               mSettings->CartCaption(static_cast<TCartSlot>(slot), false) +
               QStringLiteral(" could be played"));
}

bool TPlayout::StartFrom(int32_t slot, int32_t index, double position) {
    if (!mEngine)
        return false;
    const QScopedValueRollback sequencing(mSequencing, true);
    TCartList& list = *mCartLists[slot];
    TRplGroup* group = nullptr;
    if (slot == csRotaplay && mPlaylistLoaded && mGroupIndex >= 0 &&
        mGroupIndex < mPlaylist->GroupCount())
        group = mPlaylist->Group(mGroupIndex);
    const auto noteLength = [&](TCartItem& item) {
        if (!item.HasLength()) {
            item.Length = mEngine->Length();
            if (group != nullptr && index < group->Count())
                group->Item(index)->Length = item.Length;
        }
    };

    for (; index >= 0 && index < list.Count(); ++index, position = 0.0) {
        TCartItem& item = *list.Item(index);
        const QString path = item.FileName;
        if (TakesOver(path)) {
            // The queued file plays already, from the sample after the last one's.
            mTakeover = false;
            noteLength(item);
            GoOnAir(slot, index);
            return true;
        }
        mTakeover = false; // Open replaces whatever the engine plays
        if (mEngine->Open(path)) {
            noteLength(item);
            mEngine->SetVolume(static_cast<float>(mCartVolumes[slot]) / 100.0f);
            if (const std::optional<float> gain = LevelGainOf(item))
                mEngine->SetLevelGain(*gain);
            if (position > 0.0)
                mEngine->Seek(position);
            if (mEngine->Play()) {
                GoOnAir(slot, index);
                return true;
            }
        }
        QString message = mEngine->LastError();
        if (message.isEmpty())
            message = QStringLiteral("Cannot play ") + path;
        mLog->LogError(message);
        const QString skipped =
            QStringLiteral("Skipped (could not play): ") + ExtractFileName(path);
        SetPlayStatus(skipped, skipped);
        SetSkipped(slot, index, true);
        ShowSkippedNotice(path, message);
    }
    return false;
}

void TPlayout::GoOnAir(int32_t slot, int32_t index) {
    const QString path = mCartLists[slot]->Item(index)->FileName;
    if (mCartLists[slot]->Item(index)->Skipped)
        SetSkipped(slot, index, false);
    if (mAiredSlot >= 0)
        emit FileOffAir(mAiredSlot, mAiredIndex);
    mOnAirSlot = slot;
    mOnAirIndex = index;
    SetPlayState(psPlaying);
    mEndWarningArmed = false;
    mAiredSlot = slot;
    mAiredIndex = index;
    TakeAirLength();
    emit FileOnAir(slot, index, path, FileTitle(path), mAirLength);
    QString text = path;
    if (slot == csRotaplay)
        text = GroupFileText(index) + QStringLiteral("  ") + path;
    mLog->LogCart(QStringLiteral("PLAY"), static_cast<TCartSlot>(slot), text);
    SetPlayStatus(QStringLiteral("Playing ") + ExtractFileName(path), OnAirText());
    emit CartChanged(slot);
    emit NowPlayingChanged();
    UpdateCommandStates();
    Autosave(true);
    mQueueRefused.clear();
    CheckQueue();
}

void TPlayout::SetSkipped(int32_t slot, int32_t index, bool value) {
    TCartList& list = *mCartLists[slot];
    if (index >= 0 && index < list.Count()) {
        list.Item(index)->Skipped = value;
        if (slot == csRotaplay && mPlaylistLoaded && mGroupIndex >= 0 &&
            mGroupIndex < mPlaylist->GroupCount()) {
            TRplGroup& group = *mPlaylist->Group(mGroupIndex);
            if (index < group.Count())
                group.Item(index)->Skipped = value;
        }
    }
    emit CartChanged(slot);
}

void TPlayout::PlayNext() {
    if (mFallbackOn) {
        EndFallback();
        GoIdle();
        return;
    }
    const QScopedValueRollback sequencing(mSequencing, true);
    const int32_t slot = mOnAirSlot;
    if (StartFrom(slot, mOnAirIndex + 1, 0.0))
        return;
    if (slot != csRotaplay || !mPlaylistLoaded || mGroupIndex < 0) {
        GoIdle();
        return;
    }
    // The group advance tries each group at most once.
    for (int32_t attempts = 0; attempts < mPlaylist->GroupCount(); ++attempts) {
        const int32_t j = GroupAfter(mGroupIndex);
        if (j < 0) {
            SetPlayState(psIdle);
            SelectGroup(0);
            GoIdle(QStringLiteral("End of the Rotaplay playlist; group 1 is cued"));
            return;
        }
        SetPlayState(psIdle);
        SelectGroup(j);
        if (!mAutoSequence) {
            GoIdle(QStringLiteral("Group %1 cued").arg(mPlaylist->Group(j)->GroupNumber));
            return;
        }
        if (StartFrom(csRotaplay, 0, 0.0))
            return;
    }
    GoIdle(QStringLiteral("Nothing in the Rotaplay playlist could be played"));
}

void TPlayout::GoIdle(const QString& text, const QString& spoken) {
    EndFallback();
    SetPlayState(psIdle);
    mOnAirIndex = -1;
    if (mAiredSlot >= 0) {
        emit FileOffAir(mAiredSlot, mAiredIndex);
        mAiredSlot = -1;
        mAiredIndex = -1;
    }
    if (mEngine)
        mEngine->Close();
    ApplyPendingAirDevice();
    const QString status = text.isEmpty() ? QStringLiteral("Ready") : text;
    SetPlayStatus(status, spoken.isEmpty() ? status : spoken);
    emit CartChanged(mOnAirSlot);
    emit NowPlayingChanged();
    UpdateCommandStates();
    Autosave(false);
    if (mPlaylistChanged)
        CheckPlaylistChanged();
}

void TPlayout::EngineEnded(TAudioEngine* sender) {
    if (mPlayState == psIdle)
        return;
    if (mFallbackOn) {
        FallbackFileEnded();
        return;
    }
    const QString error = mEngine->EndError();
    // After a takeover the engine's open file is the queued one, playing already; the chain
    // below takes it over when it comes to that file.
    const QScopedValueRollback takeover(mTakeover, mEngine->QueueTookOver());
    // The length of the file that ended is settled first; the queue is checked again once
    // the next file is on air.
    const QScopedValueRollback sequencing(mSequencing, true);
    if (error.isEmpty()) {
        // What went to air, whatever the file's length said.
        const double played = mEngine->EndedPosition();
        SettleAirLength(played);
        LogOnAir(QStringLiteral("END"), QStringLiteral("played ") + WithTenths(played));
    } else {
        // The engine gave up on a file that went silent on air: on to the next one.
        CheckPlayedLength();
        LogOnAir(QStringLiteral("END"), PlayedOf());
        mLog->LogError(error);
        SetSkipped(mOnAirSlot, mOnAirIndex, true);
        ShowSkippedNotice(mEngine->FileName(), error);
    }
    // A scheduled event that waited for this end starts in place of the cart's next file.
    if (mSchedule->FileEnded())
        return;
    PlayNext();
    if (mPlayState == psIdle)
        mSchedule->WentIdle();
}

void TPlayout::StopPlayback() {
    mStartRotaplayAfterLoad = false; // a stop also stops what was to start
    if (mPlayState == psIdle)
        return;
    if (mFallbackOn) {
        GoIdle(QStringLiteral("Stopped"));
        return;
    }
    CheckPlayedLength();
    LogOnAir(QStringLiteral("STOP"), PlayedOf());
    const QString spoken = QStringLiteral("Stopped, played %1 of %2")
                               .arg(FormatDuration(mEngine->Position(), false, false),
                                    FormatDuration(Length(), false, false));
    mEngine->Stop();
    GoIdle(QStringLiteral("Stopped"), spoken);
}

void TPlayout::SkipToNext() {
    if (mPlayState == psIdle)
        return;
    if (mFallbackOn) {
        GoIdle(); // nothing of the carts was on air to follow
        return;
    }
    CheckPlayedLength();
    LogOnAir(QStringLiteral("SKIP"), PlayedOf());
    mEngine->Stop();
    PlayNext();
}

void TPlayout::PauseOrResume() {
    if (mFallbackOn) {
        GoIdle(QStringLiteral("Stopped"));
        return;
    }
    if (mPlayState == psPlaying) {
        CheckPlayedLength();
        mEngine->Pause();
        SetPlayState(psPaused);
        LogOnAir(QStringLiteral("PAUSE"), QStringLiteral("at ") + WithTenths(mEngine->Position()));
        SetPlayStatus(QStringLiteral("Paused"),
                      QStringLiteral("Paused at ") +
                          FormatDuration(mEngine->Position(), false, false));
    } else if (mPlayState == psPaused) {
        mEngine->Play();
        SetPlayState(psPlaying);
        LogOnAir(QStringLiteral("RESUME"), QStringLiteral("at ") + WithTenths(mEngine->Position()));
        SetPlayStatus(QStringLiteral("Playing ") + ExtractFileName(mEngine->FileName()),
                      QStringLiteral("Resumed"));
    } else {
        return;
    }
    emit CartChanged(mOnAirSlot);
    emit NowPlayingChanged();
    UpdateCommandStates();
    Autosave(mPlayState == psPlaying);
}

void TPlayout::PositionBarChanged(int32_t value) {
    if (mPlayState == psIdle || !mEngine)
        return;
    mEngine->Seek(value * Length() / 1000.0);
    emit PositionChanged(mEngine->Position());
}

void TPlayout::VolumeBarChanged(int32_t slot, int32_t percent) {
    mCartVolumes[slot] = percent;
    emit VolumeChanged(slot, percent);
    if (mPlayState != psIdle && slot == mOnAirSlot && mEngine)
        mEngine->SetVolume(static_cast<float>(percent) / 100.0f);
}

void TPlayout::ShowSkippedNotice(const QString& fileName, const QString& message) {
    ++mSkippedCount;
    const QString name = BoundedText(FileTitle(fileName));
    const QString reason = BoundedText(LowerAscii(BareReason(message)));
    if (mSkippedCount == 1)
        mSkippedNoticeText =
            QStringLiteral("SKIPPED: %1  -  %2   (Escape or click to clear)").arg(name, reason);
    else
        mSkippedNoticeText =
            QStringLiteral("SKIPPED %1 FILES, last: %2  -  %3   (Escape or click to clear)")
                .arg(QString::number(mSkippedCount), name, reason);
    // Shown on hover; the platform's line breaks stand for CR LF.
    const QString hint = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) +
                         QStringLiteral("  ") + BoundedText(fileName) + u'\n' +
                         BoundedText(message) + u'\n' +
                         QStringLiteral("Details are in the log (View > Logs).");
    emit SkippedNoticeShown(mSkippedNoticeText, hint);
    // The newest notice holds what the older said.
    emit Announcement(mSkippedNoticeText, QStringLiteral("notice"));
}

void TPlayout::ClearSkippedNotice() {
    mSkippedCount = 0;
    mSkippedNoticeText.clear();
    emit SkippedNoticeCleared();
}

void TPlayout::SelectGroup(int32_t index) {
    if (!mPlaylistLoaded || index < 0 || index >= mPlaylist->GroupCount())
        return;
    mGroupIndex = index;
    mCartLists[csRotaplay]->Assign(*mPlaylist->Group(index));
    emit CartChanged(csRotaplay);
    emit GroupCued(index);
    if (mCartLists[csRotaplay]->Count() > 0)
        emit FileCued(csRotaplay, 0);
    emit GroupsChanged();
    UpdateCommandStates();
}

void TPlayout::PrevGroupClicked() {
    if (RotaplayWaitsForLoad(QStringLiteral("Previous group")))
        return;
    if (mGroupIndex > 0) {
        SelectGroup(mGroupIndex - 1);
        Autosave(false);
    }
}

void TPlayout::NextGroupClicked() {
    if (RotaplayWaitsForLoad(QStringLiteral("Next group")))
        return;
    if (mPlaylistLoaded && mGroupIndex < mPlaylist->GroupCount() - 1) {
        SelectGroup(mGroupIndex + 1);
        Autosave(false);
    }
}

void TPlayout::GroupComboChanged(int32_t position) {
    if (position != mGroupIndex && !RotaplayWaitsForLoad(QStringLiteral("The group list"))) {
        SelectGroup(position);
        Autosave(false);
    }
}

void TPlayout::AutoSequenceChanged(bool checked) {
    mAutoSequence = checked;
    mSettings->AutoSequence = checked;
    emit AutoSequenceSet(checked);
    emit Announcement(mSettings->AutoSequence ? QStringLiteral("Auto sequence on")
                                              : QStringLiteral("Auto sequence off"),
                      QStringLiteral("autosequence"));
    emit NowPlayingChanged();
    Autosave(mPlayState == psPlaying);
}

void TPlayout::TimeCallCommand() {
    emit Announcement(TimeCallText(), QStringLiteral("call"));
}

void TPlayout::NextItemCommand() {
    emit Announcement(NextItemText(), QStringLiteral("call"));
}

void TPlayout::ReadSkippedNoticeCommand() {
    emit Announcement(mSkippedCount == 0 ? QStringLiteral("No skipped files") : mSkippedNoticeText,
                      QStringLiteral("call"));
}

QString TPlayout::GroupFileText(int32_t index) const {
    const int32_t count = mCartLists[csRotaplay]->Count();
    if (mPlaylistLoaded && mGroupIndex >= 0 && mGroupIndex < mPlaylist->GroupCount())
        return QStringLiteral("Group %1, file %2 of %3")
            .arg(mPlaylist->Group(mGroupIndex)->GroupNumber)
            .arg(index + 1)
            .arg(count);
    return QStringLiteral("file %1 of %2").arg(index + 1).arg(count);
}

QString TPlayout::OnAirText() const {
    const TCartList& list = *mCartLists[mOnAirSlot];
    if (mPlayState == psIdle || mOnAirIndex < 0 || mOnAirIndex >= list.Count())
        return QString();
    // Short, so it is said while the file plays: the cart and the place are in F2 and F3.
    return QStringLiteral("On air: ") + NameAndLength(*list.Item(mOnAirIndex));
}

QString TPlayout::TimeCallText() const {
    const QString time = QStringLiteral("time ") + TimeOfDay();
    const TCartList& list = *mCartLists[mOnAirSlot];
    if (mPlayState == psIdle || !mEngine || mOnAirIndex < 0 || mOnAirIndex >= list.Count()) {
        const QString next = mSchedule->NextSpoken();
        return QStringLiteral("Nothing on air, ") + time +
               (next.isEmpty() ? QString() : QStringLiteral(", ") + next);
    }
    const double pos = mEngine->Position();
    const double len = Length();
    QString text = mPlayState == psPaused ? QStringLiteral("Paused, ") : QString();
    text +=
        QStringLiteral("%1 left of %2, %3 played")
            .arg(FormatDuration(std::max(0.0, len - pos), false, true),
                 FileTitle(list.Item(mOnAirIndex)->FileName), FormatDuration(pos, false, false));
    const QString left = FormatDuration(list.RemainingFrom(mOnAirIndex, pos), false, true);
    if (mOnAirSlot == csRotaplay && mPlaylistLoaded && mGroupIndex >= 0 &&
        mGroupIndex < mPlaylist->GroupCount())
        text += QStringLiteral(", %1 left in group %2")
                    .arg(left)
                    .arg(mPlaylist->Group(mGroupIndex)->GroupNumber);
    else
        text += QStringLiteral(", %1 left in %2")
                    .arg(left, mSettings->CartCaption(static_cast<TCartSlot>(mOnAirSlot), false));
    text += QStringLiteral(", ") + time;
    const QString next = mSchedule->NextSpoken();
    return next.isEmpty() ? text : text + QStringLiteral(", ") + next;
}

QString TPlayout::NextItemText() const {
    const bool groupShown =
        mPlaylistLoaded && mGroupIndex >= 0 && mGroupIndex < mPlaylist->GroupCount();
    if (mPlayState == psIdle)
        return groupShown ? QStringLiteral("Next: group %1 cued")
                                .arg(mPlaylist->Group(mGroupIndex)->GroupNumber)
                          : QStringLiteral("Next: nothing");
    const TCartList& list = *mCartLists[mOnAirSlot];
    if (mOnAirIndex + 1 >= 0 && mOnAirIndex + 1 < list.Count())
        return QStringLiteral("Next: ") + NameAndLength(*list.Item(mOnAirIndex + 1));
    // The last file of a group: what the group advance does next.
    const TNextStep next = NextStep();
    if (next.Kind != nkGroup && next.Kind != nkGroupCued)
        return QStringLiteral("Next: nothing");
    const TRplGroup& group = *mPlaylist->Group(next.GroupIndex);
    if (next.Kind == nkGroupCued)
        return QStringLiteral("Next: group %1 cued").arg(group.GroupNumber);
    QString text = QStringLiteral("Next: group %1").arg(group.GroupNumber);
    if (group.Count() > 0)
        text += QStringLiteral(", ") + NameAndLength(*group.Item(0));
    return text;
}

QString TPlayout::EndWarningText() const {
    const int32_t seconds = mSettings->EndWarning;
    QString text = seconds == 1 ? QStringLiteral("1 second left")
                                : QStringLiteral("%1 seconds left").arg(seconds);
    const TCartList& list = *mCartLists[mOnAirSlot];
    if (mOnAirIndex + 1 < list.Count())
        return text;
    // The last file of its list: unless Auto sequence goes on, the station goes quiet.
    if (mOnAirSlot != csRotaplay || !mPlaylistLoaded || mGroupIndex < 0 ||
        mGroupIndex >= mPlaylist->GroupCount())
        return text + QStringLiteral(" in ") +
               mSettings->CartCaption(static_cast<TCartSlot>(mOnAirSlot), false) +
               QStringLiteral(", then stop");
    if (mAutoSequence)
        return text;
    return text + QStringLiteral(" in group %1, then stop")
                      .arg(mPlaylist->Group(mGroupIndex)->GroupNumber);
}

void TPlayout::CheckEndWarning(double position, double length) {
    const int32_t warnAt = mSettings->EndWarning;
    const double left = length - position;
    if (mPlayState != psPlaying || mFallbackOn || warnAt <= 0 || length <= 0.0)
        return;
    // Armed once the file is seen before the warning point, so a file shorter than the
    // warning, or started inside it, is not warned of on top of its own start.
    if (left > warnAt) {
        mEndWarningArmed = true;
    } else if (mEndWarningArmed && left > 0.0) {
        mEndWarningArmed = false;
        emit Announcement(EndWarningText(), QStringLiteral("warning"));
    }
}

void TPlayout::SetPlayState(TPlayState state) {
    if (state == mPlayState)
        return;
    mPlayState = state;
    mStartRotaplayAfterLoad = false; // the operator played or stopped something since
    if (state == psPlaying)
        mLengthWatch->start();
    else
        mLengthWatch->stop();
    emit PlayStateChanged(state);
}

int32_t TPlayout::GroupAfter(int32_t g) const {
    if (g + 1 < mPlaylist->GroupCount())
        return g + 1;
    return mSettings->ContinuousAutoSequence && mAutoSequence ? 0 : -1;
}

TNextStep TPlayout::NextStep() const {
    if (mPlayState == psIdle || mFallbackOn)
        return {};
    const TCartList& list = *mCartLists[mOnAirSlot];
    if (mOnAirIndex + 1 >= 0 && mOnAirIndex + 1 < list.Count())
        return {nkFile, mOnAirSlot, mOnAirSlot == csRotaplay ? mGroupIndex : -1, mOnAirIndex + 1};
    if (mOnAirSlot != csRotaplay || !ShowsGroup())
        return {nkCartEnd, mOnAirSlot};
    const int32_t g = GroupAfter(mGroupIndex);
    if (g < 0)
        return {nkPlaylistEnd, csRotaplay, 0};
    return {mAutoSequence ? nkGroup : nkGroupCued, csRotaplay, g};
}

TCartFile TPlayout::NextFile() const {
    if (mPlayState == psIdle)
        return {};
    const TCartList& list = *mCartLists[mOnAirSlot];
    if (mOnAirIndex + 1 < list.Count())
        return {mOnAirSlot, mOnAirSlot == csRotaplay ? mGroupIndex : -1, mOnAirIndex + 1};
    if (NextStep().Kind != nkGroup)
        return {};
    // The group advance: the first group after this one that holds a file.
    int32_t j = mGroupIndex;
    for (int32_t attempts = 0; attempts < mPlaylist->GroupCount(); ++attempts) {
        j = GroupAfter(j);
        if (j < 0)
            return {};
        if (mPlaylist->Group(j)->Count() > 0)
            return {csRotaplay, j, 0};
    }
    return {};
}
