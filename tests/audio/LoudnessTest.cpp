// Loudness measuring against ffmpeg's ebur128 filter, the level gain rule, the list text,
// and the measuring queue's threads, order and cancelling.
#include "Loudness.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "LoudnessFixtures.h"
#include "TestSupport.h"

#include "Bass.h"

#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <sched.h>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace LoudnessFixtures;

constexpr double Inf = std::numeric_limits<double>::infinity();

QString Folder() {
    static const QString folder = [] {
        const QString f = AudioFixtures::TempFolder() + QStringLiteral("/loudness");
        QDir().mkpath(f);
        return f;
    }();
    return folder;
}

class Loudness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AudioFixtures::HaveFfmpeg()) << "the ffmpeg CLI is needed for fixtures";
        Engine = std::make_unique<TBassAudioEngine>(BASS_DEVICE_NOSOUND, TestSupport::BinDir());
    }
    std::unique_ptr<TBassAudioEngine> Engine; // the layer measures while an engine exists
};

// Speech-like noise and a tone at three levels, mono, an MP3 and inter-sample peaks
// measure as ffmpeg's ebur128 filter measures them: loudness within 0.1 LU, true peak
// within 0.2 dB (the two oversample differently).
TEST_F(Loudness, MeasuresAsTheReferenceDoes) {
    const TFixture fixtures[] = {
        {"speech-30", sgSpeech, -30.0},
        {"speech-23", sgSpeech, -23.0},
        {"speech-12", sgSpeech, -12.0},
        {"tone-30", sgTone, -30.0},
        {"tone-23", sgTone, -23.0},
        {"tone-12", sgTone, -12.0},
        {"speech-mono-44k", sgSpeech, -20.0, 3.0, 44100, 1},
        {"peaks", sgPeaks, 0.0},
    };
    for (const TFixture& f : fixtures) {
        SCOPED_TRACE(f.Name);
        const QString path = MakeFixture(Folder(), f);
        ASSERT_FALSE(path.isEmpty());
        const TReference reference = FfmpegFileLoudness(path, f.Channels == 1);
        ASSERT_TRUE(reference.Ok);
        TFileLoudness measured;
        QString error;
        ASSERT_TRUE(MeasureLoudness(path, measured, error)) << error.toStdString();
        EXPECT_TRUE(measured.Measured);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_NEAR(measured.IntegratedLufs, reference.IntegratedLufs, 0.1);
        EXPECT_NEAR(measured.TruePeakDbtp, reference.TruePeakDbtp, 0.2);
        if (f.Signal != sgPeaks) {
            EXPECT_NEAR(measured.IntegratedLufs, f.TargetLufs, 0.15) << "the fixture's level";
        }
    }
    // The peaks of the quarter-rate sine lie between its samples: 3 dB above them.
    TFileLoudness peaks;
    QString error;
    ASSERT_TRUE(MeasureLoudness(Folder() + QStringLiteral("/peaks.wav"), peaks, error));
    EXPECT_NEAR(peaks.TruePeakDbtp, 20.0 * std::log10(0.9), 0.2);

    // The same speech encoded as MP3 measures as ffmpeg decodes it.
    const QString mp3 = Folder() + QStringLiteral("/speech-23.mp3");
    ASSERT_TRUE(AudioFixtures::Encode(Folder() + QStringLiteral("/speech-23.wav"), mp3,
                                      {QStringLiteral("-b:a"), QStringLiteral("192k")}));
    const TReference reference = FfmpegFileLoudness(mp3);
    TFileLoudness measured;
    ASSERT_TRUE(MeasureLoudness(mp3, measured, error)) << error.toStdString();
    EXPECT_NEAR(measured.IntegratedLufs, reference.IntegratedLufs, 0.1);
    EXPECT_NEAR(measured.TruePeakDbtp, reference.TruePeakDbtp, 0.2);
}

// A silent file and one shorter than a 400 ms block are measured and have no loudness:
// no gain, no list text. A file that cannot be opened is an error naming it.
TEST_F(Loudness, SilenceShortFilesAndErrorsHaveDefinedAnswers) {
    const QString silent = MakeFixture(Folder(), {"silent", sgSilence, 0.0, 2.0});
    const QString brief = MakeFixture(Folder(), {"brief", sgSpeech, -20.0, 0.2});
    ASSERT_FALSE(silent.isEmpty());
    ASSERT_FALSE(brief.isEmpty());
    QString error;
    TFileLoudness loudness;
    ASSERT_TRUE(MeasureLoudness(silent, loudness, error)) << error.toStdString();
    EXPECT_TRUE(loudness.Measured);
    EXPECT_FALSE(HasLoudness(loudness));
    EXPECT_EQ(loudness.IntegratedLufs, -Inf);
    EXPECT_EQ(loudness.TruePeakDbtp, -Inf);
    EXPECT_EQ(LevelGainDb(loudness, -23.0, 12.0), 0.0);
    EXPECT_EQ(FormatLoudness(loudness), QString());

    ASSERT_TRUE(MeasureLoudness(brief, loudness, error)) << error.toStdString();
    EXPECT_TRUE(loudness.Measured);
    EXPECT_FALSE(HasLoudness(loudness));
    EXPECT_TRUE(std::isfinite(loudness.TruePeakDbtp));
    EXPECT_EQ(LevelGainDb(loudness, -23.0, 12.0), 0.0);

    const QString missing = Folder() + QStringLiteral("/missing.wav");
    EXPECT_FALSE(MeasureLoudness(missing, loudness, error));
    EXPECT_FALSE(loudness.Measured);
    EXPECT_EQ(error, QStringLiteral("Measure loudness of \"") + missing +
                         QStringLiteral("\": File could not be opened (missing, or network "
                                        "share unavailable)"));
}

// A 5.1 file is measured as it plays, mixed down: a tone only in its centre measures as
// the same tone at -3 dB in its front left and right.
TEST_F(Loudness, SurroundIsMeasuredAsItIsMixedDown) {
    const QString centre = Folder() + QStringLiteral("/centre.wav");
    const QString fronts = Folder() + QStringLiteral("/fronts.wav");
    constexpr double Level = 0.5;
    ASSERT_TRUE(AudioFixtures::WriteSurroundWav(centre, 48000, {{0, 0, Level, 0, 0, 0}}, 48000));
    ASSERT_TRUE(AudioFixtures::WriteSurroundWav(
        fronts, 48000, {{Level * M_SQRT1_2, Level * M_SQRT1_2, 0, 0, 0, 0}}, 48000));
    QString error;
    TFileLoudness fromCentre;
    TFileLoudness fromFronts;
    ASSERT_TRUE(MeasureLoudness(centre, fromCentre, error)) << error.toStdString();
    ASSERT_TRUE(MeasureLoudness(fronts, fromFronts, error)) << error.toStdString();
    ASSERT_TRUE(HasLoudness(fromFronts));
    EXPECT_NEAR(fromCentre.IntegratedLufs, fromFronts.IntegratedLufs, 0.05);
    EXPECT_NEAR(fromCentre.TruePeakDbtp, fromFronts.TruePeakDbtp, 0.05);
}

// A measurement that is told to stop ends at once as an error, measuring nothing.
TEST_F(Loudness, AStoppedMeasurementIsNoMeasurement) {
    const QString path = MakeFixture(Folder(), {"stop", sgSpeech, -23.0});
    int asked = 0;
    TFileLoudness loudness;
    QString error;
    EXPECT_FALSE(MeasureLoudness(path, loudness, error, [&] { return ++asked > 2; }));
    EXPECT_FALSE(loudness.Measured);
    EXPECT_TRUE(error.endsWith(QStringLiteral(": stopped")));
    EXPECT_EQ(asked, 3);
}

TFileLoudness Measured(double lufs, double peak) {
    return TFileLoudness{true, lufs, peak};
}

// The gain reaches the target, is held by the limit and by the true-peak ceiling, turns
// loud files down, and leaves what cannot be levelled alone.
TEST(LevelGain, ReachesTheTargetWithinTheLimitAndTheCeiling) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* Name;
        TFileLoudness Measured;
        double Target, Limit, Ceiling;
        double Gain;
    };
    const TCase cases[] = {
        {"quiet file up to the target", Measured(-30.0, -12.0), -23.0, 12.0, -1.0, 7.0},
        {"at the target", Measured(-23.0, -10.0), -23.0, 12.0, -1.0, 0.0},
        {"loud file turned down", Measured(-12.0, -0.5), -23.0, 12.0, -1.0, -11.0},
        {"held by the limit", Measured(-40.0, -30.0), -23.0, 12.0, -1.0, 12.0},
        {"limit 0: never up", Measured(-30.0, -20.0), -23.0, 0.0, -1.0, 0.0},
        {"a negative limit counts as 0", Measured(-30.0, -20.0), -23.0, -3.0, -1.0, 0.0},
        {"held by the ceiling", Measured(-30.0, -4.0), -23.0, 12.0, -1.0, 3.0},
        {"peak above the ceiling: down to it", Measured(-23.0, 0.5), -23.0, 12.0, -1.0, -1.5},
        {"another ceiling", Measured(-30.0, -4.0), -23.0, 12.0, -2.0, 2.0},
        {"not measured", TFileLoudness{}, -23.0, 12.0, -1.0, 0.0},
        {"silent", Measured(-Inf, -Inf), -23.0, 12.0, -1.0, 0.0},
        {"loudness not a number", Measured(nan, -10.0), -23.0, 12.0, -1.0, 0.0},
        {"peak not a number: never up", Measured(-30.0, nan), -23.0, 12.0, -1.0, 0.0},
        {"peak not a number: still down", Measured(-13.0, nan), -23.0, 12.0, -1.0, -10.0},
        {"target not a number", Measured(-30.0, -12.0), nan, 12.0, -1.0, 0.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_DOUBLE_EQ(LevelGainDb(c.Measured, c.Target, c.Limit, c.Ceiling), c.Gain);
    }
    EXPECT_DOUBLE_EQ(LevelGainDb(Measured(-30.0, -4.0), -23.0, 12.0), 3.0) << "-1 dBTP default";
    EXPECT_EQ(LevelGainFactor(0.0), 1.0f);
    EXPECT_FLOAT_EQ(LevelGainFactor(6.0), 1.9952623f);
    EXPECT_FLOAT_EQ(LevelGainFactor(-20.0), 0.1f);
    EXPECT_EQ(LevelGainFactor(nan), 1.0f);
}

// One decimal, ASCII minus, "." in every locale, no "-0.0", nothing without loudness.
TEST(LevelGain, TheListTextHasOneDecimal) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatLoudness(Measured(-19.43, -3.0)), QStringLiteral("-19.4 LUFS"));
    EXPECT_EQ(FormatLoudness(Measured(-19.45001, -3.0)), QStringLiteral("-19.5 LUFS"));
    EXPECT_EQ(FormatLoudness(Measured(-23.0, -3.0)), QStringLiteral("-23.0 LUFS"));
    EXPECT_EQ(FormatLoudness(Measured(-0.04, 0.0)), QStringLiteral("0.0 LUFS"));
    EXPECT_EQ(FormatLoudness(Measured(1.26, 2.0)), QStringLiteral("1.3 LUFS"));
    EXPECT_EQ(FormatLoudness(TFileLoudness{}), QString());
    EXPECT_EQ(FormatLoudness(Measured(-Inf, -Inf)), QString());
    QLocale::setDefault(before);
}

// The measuring queue.

// What a measurement saw of the thread it ran on.
struct TThreadSeen {
    pid_t Tid = 0;
    int Policy = -1;
    int Nice = 0;
    int IoClass = -1;
};

TThreadSeen SeeThisThread() {
    TThreadSeen seen;
    seen.Tid = gettid();
    seen.Policy = sched_getscheduler(0);
    errno = 0;
    seen.Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(seen.Tid));
    const long ioprio = syscall(SYS_ioprio_get, 1, seen.Tid);
    seen.IoClass = ioprio < 0 ? -1 : static_cast<int>(ioprio >> 13);
    return seen;
}

// A list given to the worker is measured off the calling thread, at idle CPU and disk
// priority, each file once; files the cache knows are skipped; the answers are those of
// a direct measurement.
TEST_F(Loudness, TheWorkerMeasuresOnIdleThreads) {
    const QString a = MakeFixture(Folder(), {"worker-a", sgSpeech, -30.0, 1.0});
    const QString b = MakeFixture(Folder(), {"worker-b", sgTone, -12.0, 1.0});
    const QString known = MakeFixture(Folder(), {"worker-known", sgTone, -20.0, 1.0});
    const QString missing = Folder() + QStringLiteral("/worker-missing.wav");
    std::mutex lock;
    std::map<QString, std::pair<TFileLoudness, QString>> results;
    std::vector<TThreadSeen> seen;
    std::multiset<QString> measuredFiles;
    {
        TLoudnessWorker worker(
            [&](const QString& file, const TFileLoudness& loudness, const QString& error) {
                std::lock_guard guard(lock);
                EXPECT_TRUE(results.emplace(file, std::make_pair(loudness, error)).second);
            },
            [&](const QString& file) { return file == known; },
            [&](const QString& file, TFileLoudness& loudness, QString& error,
                const TStopCheck& stop) {
                {
                    std::lock_guard guard(lock);
                    seen.push_back(SeeThisThread());
                    measuredFiles.insert(file);
                }
                return MeasureLoudness(file, loudness, error, stop);
            });
        worker.Measure({a, b, known, a, missing});
        worker.Measure({b});
        worker.WaitIdle();
        EXPECT_EQ(worker.Pending(), 0);
    }
    EXPECT_EQ(measuredFiles, (std::multiset<QString>{a, b, missing}));
    ASSERT_EQ(results.size(), 3u);
    for (const QString& file : {a, b}) {
        TFileLoudness direct;
        QString error;
        ASSERT_TRUE(MeasureLoudness(file, direct, error));
        EXPECT_TRUE(results[file].first.Measured);
        EXPECT_EQ(results[file].first.IntegratedLufs, direct.IntegratedLufs);
        EXPECT_EQ(results[file].first.TruePeakDbtp, direct.TruePeakDbtp);
        EXPECT_TRUE(results[file].second.isEmpty());
    }
    EXPECT_FALSE(results[missing].first.Measured);
    EXPECT_TRUE(results[missing].second.startsWith(QStringLiteral("Measure loudness of \"")));
    for (const TThreadSeen& s : seen) {
        EXPECT_NE(s.Tid, gettid()) << "measured on the calling thread";
        EXPECT_EQ(s.Policy, SCHED_IDLE);
        EXPECT_EQ(s.Nice, 19);
        EXPECT_EQ(s.IoClass, 3) << "the idle I/O class";
    }
}

// A gate a test opens: measurements wait at it until then.
class TGate {
public:
    void Open() {
        {
            std::lock_guard guard(mLock);
            mOpen = true;
        }
        mWake.notify_all();
    }
    // Waits until open or stop says so; true when opened.
    bool Pass(const TStopCheck& stop) {
        std::unique_lock lock(mLock);
        while (!mOpen) {
            if (stop && stop())
                return false;
            mWake.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits until n measurements have reached the gate.
    void WaitArrivals(int n) {
        std::unique_lock lock(mLock);
        mWake.wait(lock, [&] { return mArrived >= n; });
    }
    void Arrive() {
        {
            std::lock_guard guard(mLock);
            ++mArrived;
        }
        mWake.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mWake;
    bool mOpen = false;
    int mArrived = 0;
};

// A new list goes ahead of the files still waiting from an earlier one.
TEST(LoudnessWorker, ANewListIsMeasuredFirst) {
    TGate gate;
    std::mutex lock;
    QStringList order;
    TLoudnessWorker worker(
        [&](const QString& file, const TFileLoudness&, const QString&) {
            std::lock_guard guard(lock);
            order << file;
        },
        {},
        [&](const QString& file, TFileLoudness& loudness, QString&, const TStopCheck& stop) {
            gate.Arrive();
            if (!gate.Pass(stop))
                return false;
            loudness = Measured(-20.0, -3.0);
            return file.size() > 0;
        },
        1);
    worker.Measure({"a1", "a2", "a3", "a4"});
    gate.WaitArrivals(1); // a1 is being measured
    worker.Measure({"b1", "a3", "b2"});
    EXPECT_EQ(worker.Pending(), 5);
    gate.Open();
    worker.WaitIdle();
    EXPECT_EQ(order, (QStringList{"a1", "b1", "a3", "b2", "a2", "a4"}));
}

// Cancel empties the queue and stops the measurements under way; nothing measured before
// it is reported afterwards, and the worker takes new lists. Destroying a busy worker
// ends its threads.
TEST(LoudnessWorker, CancelStopsEverythingUnderWay) {
    TGate gate;
    std::mutex lock;
    QStringList reported;
    std::atomic<int> stopped{0};
    const auto measure = [&](const QString&, TFileLoudness& loudness, QString&,
                             const TStopCheck& stop) {
        gate.Arrive();
        if (!gate.Pass(stop)) {
            ++stopped;
            return false;
        }
        loudness = Measured(-20.0, -3.0);
        return true;
    };
    const auto report = [&](const QString& file, const TFileLoudness&, const QString&) {
        std::lock_guard guard(lock);
        reported << file;
    };
    {
        TLoudnessWorker worker(report, {}, measure, 2);
        worker.Measure({"a1", "a2", "a3", "a4", "a5"});
        gate.WaitArrivals(2); // both threads are measuring
        worker.Cancel();
        EXPECT_EQ(worker.Pending(), 0);
        worker.WaitIdle();
        EXPECT_EQ(stopped.load(), 2);
        {
            std::lock_guard guard(lock);
            EXPECT_TRUE(reported.isEmpty()) << reported.join(u',').toStdString();
        }
        gate.Open();
        worker.Measure({"b1", "a1"});
        worker.WaitIdle();
        std::lock_guard guard(lock);
        reported.sort();
        EXPECT_EQ(reported, (QStringList{"a1", "b1"}));
    }
    TGate closed;
    {
        TLoudnessWorker busy(
            report, {},
            [&](const QString&, TFileLoudness&, QString&, const TStopCheck& stop) {
                closed.Arrive();
                return closed.Pass(stop);
            },
            1);
        busy.Measure({"c1", "c2"});
        closed.WaitArrivals(1);
    }
    std::lock_guard guard(lock);
    EXPECT_FALSE(reported.contains(QStringLiteral("c1")));
}

} // namespace
