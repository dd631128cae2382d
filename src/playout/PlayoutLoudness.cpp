// Loudness of the carts' files and the level gain at each start.
//
// A file's loudness is looked up where its length is read (a stat and a cache lookup on
// the length workers), and files still unknown after a load are measured by the loudness
// worker at the lowest priority. Every answer comes to the GUI thread as a queued call,
// which puts it into every item of that file and refreshes the carts that show one:
//
//   length workers   length, cached loudness ---------------------> items (at load end)
//   loudness worker  cached? else measure, store -> queued call ---> items, CartChanged
//
// A file not yet measured plays at its own level; it is levelled from its next start.
#include "Playout.h"

#include "AudioEngine.h"
#include "FileLoudness.h"
#include "Loudness.h"
#include "RplFile.h"
#include "TremlowSettings.h"

#include <QMetaObject>

#include <optional>

// The loudness figures live with the lengths in the audio layer's per-user cache, keyed by
// the file's stamp, so a changed file is measured again.
bool LookUpLoudness(const QString& fileName, TFileLoudness& found) {
    return CachedLoudness(fileName, found) && found.Measured;
}

bool KeepLoudness(const QString& fileName, const TFileLoudness& value) {
    return value.Measured && StoreCachedLoudness(fileName, value);
}

void ForgetKeptLoudness() {
    ClearFileCache();
}

void TPlayout::MeasureLoudnessOfCarts() {
    if (!mEngine)
        return;
    TLoudnessMeasure measure = mEngine->LoudnessMeasurer();
    if (!measure)
        return; // an engine that cannot measure: every file plays at its own level
    QStringList files;
    const auto add = [&files](const TCartList& list) {
        for (int32_t i = 0; i < list.Count(); ++i)
            if (!list.Item(i)->Loudness.Measured)
                files << list.Item(i)->FileName;
    };
    if (mPlaylistLoaded)
        for (const auto& group : mPlaylist->Groups())
            add(*group);
    for (const auto& list : mCartLists)
        add(*list);
    if (files.isEmpty())
        return;
    if (!mLoudnessWorker) {
        // Both callbacks run on the worker threads: what they find goes to the GUI thread.
        const auto post = [this](const QString& fileName, const TFileLoudness& loudness) {
            QMetaObject::invokeMethod(
                this, [this, fileName, loudness] { LoudnessFound(fileName, loudness); },
                Qt::QueuedConnection);
        };
        auto isKnown = [post](const QString& fileName) {
            TFileLoudness found;
            if (!LookUpLoudness(fileName, found))
                return false;
            post(fileName, found); // the item may not have it yet
            return true;
        };
        auto onResult = [post](const QString& fileName, const TFileLoudness& loudness,
                               const QString& errorText) {
            Q_UNUSED(errorText); // a file that cannot be decoded says so when it plays
            if (!loudness.Measured)
                return;
            KeepLoudness(fileName, loudness);
            post(fileName, loudness);
        };
        mLoudnessWorker = std::make_unique<TLoudnessWorker>(std::move(onResult), std::move(isKnown),
                                                            std::move(measure));
    }
    files.removeDuplicates();
    mLoudnessWorker->Measure(files);
}

void TPlayout::LoudnessFound(const QString& fileName, const TFileLoudness& loudness) {
    const auto put = [&](TCartList& list) {
        bool changed = false;
        for (int32_t i = 0; i < list.Count(); ++i) {
            TCartItem& item = *list.Item(i);
            if (item.FileName == fileName && !item.Loudness.Measured) {
                item.Loudness = loudness;
                changed = true;
            }
        }
        return changed;
    };
    if (mPlaylistLoaded)
        for (const auto& group : mPlaylist->Groups())
            put(*group);
    for (TCartSlot slot : AllCartSlots)
        if (put(*mCartLists[slot]))
            emit CartChanged(slot);
}

void TPlayout::WaitForLoudness() const {
    if (mLoudnessWorker)
        mLoudnessWorker->WaitIdle();
}

void TPlayout::StopMeasuringLoudness() {
    if (mLoudnessWorker)
        mLoudnessWorker->Cancel();
}

std::optional<float> TPlayout::LevelGainOf(const TCartItem& item) const {
    if (!mSettings->LevelFiles || !HasLoudness(item.Loudness))
        return std::nullopt;
    return LevelGainFactor(
        LevelGainDb(item.Loudness, mSettings->LevelTarget, mSettings->LevelGainLimit));
}
