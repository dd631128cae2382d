#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <memory>

class QTimer;
class TSilenceWatch;

// The plain counts of the faults told since the last night report, for the report and a
// remote.
struct TGuardianCounts {
    int32_t Silences = 0;
    double LongestSilence = 0.0; // seconds, of a silence that ended
    QDateTime LongestAt;         // when the longest began
    int32_t Stuck = 0;           // times the output stopped taking audio
};

// Judges the air output's silence watch on the GUI thread every 100 ms: a run of blocks
// below the level for the silence time is told once, and so is the first block of sound
// after it; a device that takes no blocks for StuckTime while watched is told as stuck.
// Only while watched (something plays): a pause or idle never counts.
class TAirGuardian : public QObject {
    Q_OBJECT

public:
    static constexpr double StuckTime = 2.0;

    // rate: the device's frames per second.
    TAirGuardian(int device, int rate, QObject* parent = nullptr);
    ~TAirGuardian() override;

    int Device() const;
    // The watch listens to the device (while watched, when the device had room for it).
    bool Listening() const;
    // level: dBFS; seconds 0 = off.
    void SetSilence(double level, double seconds);
    double SilenceLevel() const { return mLevel; }
    double SilenceTime() const { return mSeconds; }
    // Something plays (true) or not; a start counts silence from now. False when the
    // device had no room for the watch's listener.
    bool SetWatching(bool on);
    bool InSilence() const { return mInSilence; }
    bool OutputStuck() const { return mStuck; }
    const TGuardianCounts& Counts() const { return mCounts; }
    // The counts start again (after a report).
    void ResetCounts() { mCounts = TGuardianCounts(); }
    // One judgement now (the timer's); for tests too.
    void Check();

signals:
    // seconds: how long the air has been below level (dBFS); since: when it began; peak:
    // the highest level (dBFS) seen in it.
    void SilenceTold(double seconds, double level, const QDateTime& since, double peak);
    // The silence told went on for another silence time (after a skip, say).
    void SilenceGoesOn(double seconds);
    // Sound is back after seconds of silence.
    void SoundBack(double seconds);
    void StuckTold();
    void StuckEnded();

private:
    double SilentSeconds() const;

    std::unique_ptr<TSilenceWatch> mWatch;
    const int mRate;
    QTimer* mTimer = nullptr;
    double mLevel = -50.0;
    double mSeconds = 15.0;
    bool mWatching = false;
    std::uint64_t mArmedFrame = 0; // frames before this are not judged
    bool mInSilence = false;
    QDateTime mSilenceSince;
    std::uint64_t mRetoldFrame = 0; // the silence is judged again from here
    float mSilencePeak = 0.0f;
    std::uint64_t mSeenFrames = 0;
    QElapsedTimer mSinceFrames; // since the frame count last moved
    bool mStuck = false;
    TGuardianCounts mCounts;
};
