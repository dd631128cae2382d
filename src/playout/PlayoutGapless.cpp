// Gapless changes: a few seconds before the file on air ends, the file that follows it is
// opened and queued in the engine, whose mixer starts it at the sample after the last one
// of the file on air. The end-of-file chain then runs as it does without the queue (END,
// then the next file's PLAY), except that it takes over the file that plays already
// instead of opening it. Whatever changes the next file (an edited cart, another group,
// Auto sequence, a reload) or the time to the end (a new position) checks the queue again.
#include "Playout.h"

#include "AudioEngine.h"
#include "RplFile.h"
#include "TremlowSettings.h"

#include <QTimer>

#include <cmath>

void TPlayout::SetUpQueue() {
    mQueueTimer = new QTimer(this);
    mQueueTimer->setSingleShot(true);
    connect(mQueueTimer, &QTimer::timeout, this, [this] { CheckQueue(); });
    // Every change of the carts, the groups, Auto sequence and the position is told by one
    // of these signals.
    connect(this, &TPlayout::CartChanged, this, [this] { NextFileMayHaveChanged(); });
    connect(this, &TPlayout::GroupsChanged, this, [this] { NextFileMayHaveChanged(); });
    connect(this, &TPlayout::AutoSequenceSet, this, [this] { NextFileMayHaveChanged(); });
    connect(this, &TPlayout::PositionChanged, this, [this] { NextFileMayHaveChanged(); });
    connect(this, &TPlayout::SettingsApplied, this, [this] { NextFileMayHaveChanged(); });
}

void TPlayout::NextFileMayHaveChanged() {
    // Within StartFrom and PlayNext the state is half changed; they check once it is whole.
    if (!mSequencing)
        CheckQueue();
}

QString TPlayout::WantedQueueFile(const TCartItem** item) const {
    if (!mEngine || !mSettings->GaplessChanges || mPlayState == psIdle)
        return QString();
    const TCartFile next = NextFile();
    if (next.IsNone())
        return QString();
    const TCartItem* found = nullptr;
    if (next.Slot == csRotaplay && next.GroupIndex != mGroupIndex) {
        // The first file of the group the advance moves on to.
        const TRplGroup& group = *mPlaylist->Group(next.GroupIndex);
        if (next.Index < group.Count())
            found = group.Item(next.Index);
    } else if (next.Index < mCartLists[next.Slot]->Count()) {
        found = mCartLists[next.Slot]->Item(next.Index);
    }
    if (found == nullptr)
        return QString();
    if (item != nullptr)
        *item = found;
    return found->FileName;
}

float TPlayout::QueueGain(const TCartItem& item) const {
    return LevelGainOf(item).value_or(1.0f);
}

bool TPlayout::TakesOver(const QString& path) const {
    return mTakeover && mEngine->State() == esPlaying && mEngine->FileName() == path;
}

void TPlayout::CheckQueue() {
    if (!mEngine)
        return;
    const TCartItem* item = nullptr;
    const QString wanted = WantedQueueFile(&item);
    if (!mEngine->QueuedFileName().isEmpty() && mEngine->QueuedFileName() != wanted)
        mEngine->Dequeue();
    if (wanted != mQueueRefused)
        mQueueRefused.clear();
    if (wanted.isEmpty()) {
        mQueueTimer->stop();
        return;
    }
    const double left = Length() - mEngine->Position();
    // A few milliseconds early is as good as on time, and keeps a timer that fires a
    // moment early from setting itself again for nothing.
    if (left > QueueLead + 0.05) {
        mQueueTimer->start(static_cast<int>(std::ceil((left - QueueLead) * 1000.0)));
        return;
    }
    mQueueTimer->stop();
    if (mEngine->QueuedFileName() == wanted || wanted == mQueueRefused)
        return;
    // A file that cannot be queued is left to the chain at the end, which tries it again
    // and shows the skipped notice when it still cannot be played.
    if (!mEngine->Queue(wanted, QueueGain(*item)))
        mQueueRefused = wanted;
}
