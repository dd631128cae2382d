// The guardian's judgement of the air output, on the GUI thread.
#include "AirGuardian.h"

#include "SilenceWatch.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Both the silence and the stuck judgement move in these steps, so either can be told up to about
// one interval after its time is reached.
constexpr int CheckInterval = 100; // ms

// Full scale 1.0 gives 0 dBFS and 0.5 about -6; zero has no logarithm, so -144 stands for it.
double Dbfs(float peak) {
    return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -144.0;
}

} // namespace

TAirGuardian::TAirGuardian(int device, int rate, QObject* parent)
    : QObject(parent)
    , mWatch(std::make_unique<TSilenceWatch>(device))
    , mRate(rate) {
    mTimer = new QTimer(this);
    mTimer->setInterval(CheckInterval);
    connect(mTimer, &QTimer::timeout, this, &TAirGuardian::Check);
    mSinceFrames.start();
}

TAirGuardian::~TAirGuardian() = default;

int TAirGuardian::Device() const {
    return mWatch->Device();
}

bool TAirGuardian::Listening() const {
    return mWatch->Listening();
}

void TAirGuardian::SetSilence(double level, double seconds) {
    mLevel = level;
    mSeconds = std::max(0.0, seconds);
    mWatch->SetThreshold(level);
}

bool TAirGuardian::SetWatching(bool on) {
    // Repeating the current state must not re-arm the watch, or a silence still being counted
    // would start over.
    if (on == mWatching)
        return true;
    mWatching = on;
    const bool listening = mWatch->Listen(on);
    // Silence counts from this frame even if the last sound is far older, so a long pause does not
    // raise an alarm the moment playing starts.
    mArmedFrame = mWatch->Frames();
    mSeenFrames = mArmedFrame;
    mSinceFrames.restart();
    if (on) {
        mTimer->start();
    } else {
        mTimer->stop();
        // What was told ends with the playing; the next start is judged afresh.
        if (mInSilence)
            emit SoundBack(SilentSeconds());
        mInSilence = false;
        if (mStuck)
            emit StuckEnded();
        mStuck = false;
    }
    return listening;
}

// Counts in device frames, not clock time: at 48000 frames per second, 720000 frames past the
// later of last sound and arming give 15 s. The comparison keeps the unsigned difference from
// wrapping.
double TAirGuardian::SilentSeconds() const {
    const std::uint64_t from = std::max(mWatch->LastSoundFrame(), mArmedFrame);
    const std::uint64_t frames = mWatch->Frames();
    return frames > from ? static_cast<double>(frames - from) / mRate : 0.0;
}

void TAirGuardian::Check() {
    if (!mWatching)
        return;
    const std::uint64_t frames = mWatch->Frames();
    // A device that takes no blocks also stops the frame count, so silence cannot grow; only the
    // clock in mSinceFrames reveals the stall.
    if (frames != mSeenFrames) {
        mSeenFrames = frames;
        mSinceFrames.restart();
        if (mStuck) {
            mStuck = false;
            emit StuckEnded();
        }
    } else if (!mStuck && mSinceFrames.elapsed() >= StuckTime * 1000) {
        mStuck = true;
        ++mCounts.Stuck;
        emit StuckTold();
    }
    const float peak = mWatch->TakePeak();
    const double silent = SilentSeconds();
    if (mInSilence) {
        if (silent < mSeconds) {
            // The silence ran from its start to the last block of sound.
            const double lasted =
                static_cast<double>(mSilenceSince.msecsTo(QDateTime::currentDateTime())) / 1000.0 -
                silent;
            // Cleared before the signal, so a slot that asks InSilence() gets the new state.
            mInSilence = false;
            if (lasted > mCounts.LongestSilence) {
                mCounts.LongestSilence = lasted;
                mCounts.LongestAt = mSilenceSince;
            }
            emit SoundBack(lasted);
        } else {
            mSilencePeak = std::max(mSilencePeak, peak);
            // Measured from the last telling: with a silence time of 15 s, it is told at 15 s and
            // goes on at about 30 s and 45 s.
            const std::uint64_t from = std::max(mWatch->LastSoundFrame(), mRetoldFrame);
            if (frames > from && static_cast<double>(frames - from) / mRate >= mSeconds) {
                mRetoldFrame = frames;
                emit SilenceGoesOn(silent);
            }
        }
        return;
    }
    // Without the first test, a time of 0 (off) would count as silence at once.
    if (mSeconds > 0.0 && silent >= mSeconds) {
        mInSilence = true;
        mRetoldFrame = frames;
        mSilencePeak = peak;
        // Dated back to the start: told after 15 s, it began 15000 ms before now.
        mSilenceSince =
            QDateTime::currentDateTime().addMSecs(-static_cast<qint64>(silent * 1000.0));
        ++mCounts.Silences;
        emit SilenceTold(silent, mLevel, mSilenceSince, Dbfs(mSilencePeak));
    }
}
