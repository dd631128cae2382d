// Queued files: the next file starts at the sample after the last one of the open file,
// checked on device 0 with the mixer stepped by the test, and on SDL2's disk driver.
#include "AudioCorpus.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "TestSupport.h"

#include "Bass.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using AudioFixtures::TSine;

constexpr int Rate = 44100;
constexpr int Ramp = 64; // the pause and resume fade of the layer

template <typename F> bool WaitUntil(F done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

std::vector<float> Step(std::int64_t frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    EXPECT_TRUE(BASS_MixerStep(out.data(), static_cast<DWORD>(frames)));
    return out;
}

// The first frame at which got[gotFirst + i] and want[wantFirst + i] differ in either
// channel, with gain applied to want; -1 when count frames agree exactly.
std::int64_t FirstDifference(const std::vector<float>& got, std::size_t gotFirst,
                             const std::vector<float>& want, std::size_t wantFirst,
                             std::size_t count, float gain = 1.0f, float tolerance = 0.0f) {
    for (std::size_t i = 0; i < count * 2; ++i)
        if (std::fabs(got[gotFirst * 2 + i] - gain * want[wantFirst * 2 + i]) > tolerance)
            return static_cast<std::int64_t>(i / 2);
    return -1;
}

bool Silent(const std::vector<float>& out, std::size_t first, std::size_t count) {
    for (std::size_t i = first * 2; i < (first + count) * 2; ++i)
        if (out[i] != 0.0f)
            return false;
    return true;
}

// What each OnEnd reported, as the handler saw it.
struct TEnd {
    bool TookOver = false;
    QString FileName;
    TEngineState State = esNoFile;
    double EndedLength = 0.0;
    QString QueueError;
    QString EndError;
};

class SteppedQueue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = AudioFixtures::TempFolder() + QStringLiteral("/queue");
        QDir().mkpath(Folder);
        First.Frames = Rate / 5;
        Second.Frames = Rate * 3 / 10;
        Second.Frequency = 882.0;
        Second.Phase = 1.1;
        Second.Amplitude = 0.6;
        TSine tiny = Second;
        tiny.Frames = 100;
        TSine aligned = First;
        aligned.Frames = 4096 * 3; // ends exactly at the end of a mixer block
        AudioFixtures::WriteSineWav(Path("first"), First);
        AudioFixtures::WriteSineWav(Path("second"), Second);
        AudioFixtures::WriteSineWav(Path("tiny"), tiny);
        AudioFixtures::WriteSineWav(Path("aligned"), aligned);
    }
    static QString Path(const char* name) {
        return Folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".wav");
    }

    void SetUp() override {
        ASSERT_TRUE(AudioFixtures::HaveFfmpeg());
        Engine = std::make_unique<TBassAudioEngine>(BASS_DEVICE_NOSOUND, TestSupport::BinDir());
        Engine->OnEnd = [this](TAudioEngine* sender) {
            EXPECT_EQ(sender, Engine.get());
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            EXPECT_TRUE(Engine->QueuedFileName().isEmpty()) << "a queue left after OnEnd";
            Ends.push_back(TEnd{Engine->QueueTookOver(), Engine->FileName(), Engine->State(),
                                Engine->EndedLength(), Engine->QueueError(), Engine->EndError()});
        };
        FirstSamples = AudioFixtures::SineSamples(First);
        SecondSamples = AudioFixtures::SineSamples(Second);
    }
    void TearDown() override { Engine.reset(); }

    // What the file alone sends to the output: frames output frames from its start.
    std::vector<float> Alone(const QString& path, std::int64_t frames) {
        EXPECT_TRUE(Engine->Open(path)) << Engine->LastError().toStdString();
        EXPECT_TRUE(Engine->Play());
        std::vector<float> out = Step(frames);
        Engine->Close();
        return out;
    }

    // The frames the open file, at fileRate, gives at the output rate: its resampler's
    // output is cut at the whole frames its length makes.
    std::int64_t OutputFrames(int fileRate) const {
        const std::int64_t frames = std::llround(Engine->Length() * fileRate);
        return frames * Rate / fileRate;
    }

    static inline QString Folder;
    static inline TSine First;
    static inline TSine Second;
    std::unique_ptr<TBassAudioEngine> Engine;
    std::vector<float> FirstSamples;
    std::vector<float> SecondSamples;
    std::vector<TEnd> Ends;
};

// For every pair of formats and rates, the output is the first file's output followed
// at once by the second's, sample for sample, and one OnEnd says the second took over.
TEST_F(SteppedQueue, TheNextFileStartsAtTheSampleAfterTheLast) {
    struct TCase {
        const char* First;
        const char* Second;
    };
    const TCase cases[] = {
        {"wav-s16-stereo", "wav-s16-stereo"},
        {"wav-s24-stereo-48000", "wav-s16-stereo"}, // 48 kHz resampled, then 44.1 kHz
        {"wav-s16-stereo", "wav-s24-stereo-48000"},
        {"flac", "mp3-lame-cbr"},
        {"mp3-lame-cbr", "ogg-vorbis"},
        {"ogg-vorbis", "flac"},
        {"aligned", "wav-s16-stereo"}, // the first ends at the end of a mixer block
    };
    constexpr std::int64_t After = 5000;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.First) + " -> " + c.Second);
        const bool aligned = std::strcmp(c.First, "aligned") == 0;
        const QString first =
            aligned ? Path("aligned") : AudioCorpus::File(QString::fromLatin1(c.First)).Path;
        const QString second = AudioCorpus::File(QString::fromLatin1(c.Second)).Path;
        ASSERT_TRUE(Engine->Open(first));
        const std::int64_t firstFrames =
            OutputFrames(aligned ? Rate : AudioCorpus::File(QString::fromLatin1(c.First)).Rate);
        const double firstLength = Engine->Length();
        const std::vector<float> firstAlone = Alone(first, firstFrames + After);
        ASSERT_TRUE(Silent(firstAlone, firstFrames, After)) << "the first file is longer";
        ASSERT_FALSE(Silent(firstAlone, firstFrames - 10, 10)) << "the first file is shorter";
        const std::vector<float> secondAlone = Alone(second, After);
        ASSERT_TRUE(Ends.empty()) << "closed files raise no OnEnd";

        ASSERT_TRUE(Engine->Open(first));
        ASSERT_TRUE(Engine->Play());
        ASSERT_TRUE(Engine->Queue(second)) << Engine->LastError().toStdString();
        EXPECT_EQ(Engine->QueuedFileName(), second);
        EXPECT_EQ(Engine->FileName(), first);
        const std::vector<float> out = Step(firstFrames + After);
        EXPECT_EQ(FirstDifference(out, 0, firstAlone, 0, firstFrames), -1);
        EXPECT_EQ(FirstDifference(out, firstFrames, secondAlone, 0, After), -1)
            << "frames after the first file's last";
        ASSERT_TRUE(WaitUntil([&] { return !Ends.empty(); }));
        EXPECT_TRUE(Ends[0].TookOver);
        EXPECT_EQ(Ends[0].FileName, second);
        EXPECT_EQ(Ends[0].State, esPlaying);
        EXPECT_DOUBLE_EQ(Ends[0].EndedLength, firstLength);
        EXPECT_TRUE(Ends[0].QueueError.isEmpty());
        EXPECT_NEAR(Engine->Position(), double(After) / Rate, 0.001);
        QCoreApplication::processEvents();
        EXPECT_EQ(Ends.size(), 1u);
        Engine->Close();
        Ends.clear();
    }
}

// A queued file shorter than the way to the GUI thread: both ends are raised, in order,
// the first with the takeover, the second without.
TEST_F(SteppedQueue, EachEndIsRaisedInOrderWhenTheNextEndsAtOnce) {
    ASSERT_TRUE(Engine->Open(Path("first")));
    ASSERT_TRUE(Engine->Play());
    ASSERT_TRUE(Engine->Queue(Path("tiny")));
    const std::vector<float> out = Step(First.Frames + 1000);
    EXPECT_EQ(FirstDifference(out, First.Frames, SecondSamples, 0, 100), -1);
    EXPECT_TRUE(Silent(out, First.Frames + 100, 900));
    ASSERT_TRUE(WaitUntil([&] { return Ends.size() == 2; }));
    EXPECT_TRUE(Ends[0].TookOver);
    EXPECT_DOUBLE_EQ(Ends[0].EndedLength, 0.2);
    EXPECT_FALSE(Ends[1].TookOver);
    EXPECT_EQ(Ends[1].FileName, Path("tiny"));
    EXPECT_EQ(Ends[1].State, esStopped);
    EXPECT_DOUBLE_EQ(Ends[1].EndedLength, 100.0 / Rate);
}

// What the caller does between Queue and the end: Dequeue, Stop and Seek drop the queue
// (the file ends into silence with no takeover); Pause keeps it and the queued file
// does not start while paused; a changed volume applies to the queued file too.
TEST_F(SteppedQueue, CallsBetweenQueueAndEndDropOrKeepTheQueue) {
    enum TCall { cDequeue, cStop, cSeek, cPause, cVolume };
    struct TCase {
        const char* Name;
        TCall Call;
        bool TakesOver;
    };
    const TCase cases[] = {
        {"Dequeue", cDequeue, false}, {"Stop", cStop, false},       {"Seek", cSeek, false},
        {"Pause", cPause, true},      {"SetVolume", cVolume, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Ends.clear();
        Engine->SetVolume(1.0f);
        ASSERT_TRUE(Engine->Open(Path("first")));
        ASSERT_TRUE(Engine->Play());
        ASSERT_TRUE(Engine->Queue(Path("second")));
        Step(1000);
        std::int64_t at = 1000; // frame of the first file that plays next
        float gain = 1.0f;
        switch (c.Call) {
        case cDequeue:
            Engine->Dequeue();
            break;
        case cStop:
            Engine->Stop();
            EXPECT_TRUE(Silent(Step(First.Frames), 0, First.Frames)) << "stopped";
            ASSERT_TRUE(Engine->Play());
            at = 0;
            break;
        case cSeek:
            ASSERT_TRUE(Engine->Seek(0.1));
            at = Rate / 10;
            break;
        case cPause: {
            Engine->Pause();
            // Far past the end of the first file: nothing starts while it is paused.
            EXPECT_TRUE(Silent(Step(2 * First.Frames), Ramp, 2 * First.Frames - Ramp));
            EXPECT_EQ(Engine->QueuedFileName(), Path("second"));
            ASSERT_TRUE(Engine->Play());
            Step(Ramp);
            at = 1000 + Ramp;
            break;
        }
        case cVolume:
            Engine->SetVolume(0.5f);
            gain = 0.5f;
            break;
        }
        EXPECT_EQ(Engine->QueuedFileName(), c.TakesOver ? Path("second") : QString());
        const std::int64_t left = First.Frames - at;
        const std::vector<float> out = Step(left + 2000);
        // The volume is applied to the stored 16-bit samples: 0.5 is exact, a rounding
        // of the product is not.
        EXPECT_EQ(FirstDifference(out, 0, FirstSamples, at, left, gain, 1e-6f), -1);
        if (c.TakesOver) {
            EXPECT_EQ(FirstDifference(out, left, SecondSamples, 0, 2000, gain, 1e-6f), -1);
        } else {
            EXPECT_TRUE(Silent(out, left, 2000));
        }
        ASSERT_TRUE(WaitUntil([&] { return !Ends.empty(); }));
        EXPECT_EQ(Ends[0].TookOver, c.TakesOver);
        EXPECT_TRUE(Ends[0].QueueError.isEmpty());
        EXPECT_EQ(Ends[0].FileName, c.TakesOver ? Path("second") : Path("first"));
        EXPECT_EQ(Ends[0].State, c.TakesOver ? esPlaying : esStopped);
        Engine->Close();
        WaitUntil([] { return false; }, 20);
    }
}

// A queued file deleted or replaced after Queue does not start: the first file ends into
// silence and OnEnd says so, with the reason Open would give for the missing file.
TEST_F(SteppedQueue, AQueuedFileThatIsGoneDoesNotTakeOver) {
    const QString queued = Folder + QStringLiteral("/doomed.wav");
    const QString reason =
        QStringLiteral("Open \"") + queued +
        QStringLiteral("\": File could not be opened (missing, or network share unavailable)");
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        Ends.clear();
        QFile::remove(queued);
        ASSERT_TRUE(QFile::copy(Path("second"), queued));
        ASSERT_TRUE(Engine->Open(Path("first")));
        ASSERT_TRUE(Engine->Play());
        ASSERT_TRUE(Engine->Queue(queued));
        Step(2000);
        ASSERT_TRUE(QFile::remove(queued));
        if (replace) {
            ASSERT_TRUE(QFile::copy(Path("first"), queued));
        }
        const std::vector<float> out = Step(First.Frames - 2000 + 3000);
        EXPECT_EQ(FirstDifference(out, 0, FirstSamples, 2000, First.Frames - 2000), -1);
        EXPECT_TRUE(Silent(out, First.Frames - 2000, 3000));
        ASSERT_TRUE(WaitUntil([&] { return !Ends.empty(); }));
        EXPECT_FALSE(Ends[0].TookOver);
        EXPECT_EQ(Ends[0].QueueError, reason);
        EXPECT_TRUE(Ends[0].EndError.isEmpty());
        EXPECT_EQ(Ends[0].FileName, Path("first"));
        EXPECT_EQ(Ends[0].State, esStopped);
        EXPECT_EQ(Engine->LastError(), reason);
    }
}

// Queue fails as Open fails and leaves the open file and an earlier queue alone only
// when it succeeds: a later Queue replaces the earlier one.
TEST_F(SteppedQueue, QueueFailsAsOpenFailsAndALaterQueueReplaces) {
    const QString missing = Folder + QStringLiteral("/missing.wav");
    EXPECT_FALSE(Engine->Queue(Path("second")));
    EXPECT_EQ(Engine->LastError(), QStringLiteral("Queue \"") + Path("second") +
                                       QStringLiteral("\": Invalid stream handle"));
    ASSERT_TRUE(Engine->Open(Path("first")));
    ASSERT_TRUE(Engine->Play());
    EXPECT_FALSE(Engine->Queue(missing));
    EXPECT_EQ(
        Engine->LastError(),
        QStringLiteral("Open \"") + missing +
            QStringLiteral("\": File could not be opened (missing, or network share unavailable)"));
    EXPECT_TRUE(Engine->QueuedFileName().isEmpty());
    EXPECT_EQ(Engine->FileName(), Path("first"));
    EXPECT_EQ(Engine->State(), esPlaying);

    ASSERT_TRUE(Engine->Queue(Path("tiny")));
    ASSERT_TRUE(Engine->Queue(Path("second")));
    EXPECT_TRUE(Engine->LastError().isEmpty());
    EXPECT_EQ(Engine->QueuedFileName(), Path("second"));
    const std::vector<float> out = Step(First.Frames + 1000);
    EXPECT_EQ(FirstDifference(out, First.Frames, SecondSamples, 0, 1000), -1);
    ASSERT_TRUE(WaitUntil([&] { return !Ends.empty(); }));
    EXPECT_TRUE(Ends[0].TookOver);
    EXPECT_EQ(Ends[0].FileName, Path("second"));
    // The new open file is the engine's in every respect.
    EXPECT_DOUBLE_EQ(Engine->Length(), 0.3);
    ASSERT_TRUE(Engine->Seek(0.1));
    EXPECT_EQ(FirstDifference(Step(500), 0, SecondSamples, Rate / 10, 500), -1);

    // Opening or closing the open file drops the queue.
    ASSERT_TRUE(Engine->Queue(Path("tiny")));
    ASSERT_TRUE(Engine->Open(Path("first")));
    EXPECT_TRUE(Engine->QueuedFileName().isEmpty());
    ASSERT_TRUE(Engine->Queue(Path("tiny")));
    Engine->Close();
    EXPECT_TRUE(Engine->QueuedFileName().isEmpty());
}

// On the disk driver the device callback joins the files and the end notice reaches the
// GUI thread with no timer of the engine's: the second file follows the first sample
// for sample, and the OnEnd of each comes in order.
TEST(DiskQueue, TheDeviceGetsBothFilesWithoutAGap) {
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/disk-queue");
    QDir().mkpath(folder);
    const QString output = folder + QStringLiteral("/device.raw");
    TSine first;
    first.Frames = Rate / 2; // time enough for the queued file to fill ahead on a busy machine
    TSine second = first;
    second.Frequency = 882.0;
    second.Phase = 1.1;
    second.Amplitude = 0.6;
    ASSERT_TRUE(AudioFixtures::WriteSineWav(folder + QStringLiteral("/1.wav"), first));
    ASSERT_TRUE(AudioFixtures::WriteSineWav(folder + QStringLiteral("/2.wav"), second));
    struct TDiskDriver {
        explicit TDiskDriver(const QString& file) {
            qputenv("SDL_AUDIODRIVER", "disk");
            qputenv("SDL_DISKAUDIOFILE", file.toLocal8Bit());
        }
        ~TDiskDriver() { qunsetenv("SDL_AUDIODRIVER"); }
    } disk(output);
    std::vector<bool> tookOver;
    {
        TBassAudioEngine engine(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
        engine.OnEnd = [&](TAudioEngine*) {
            tookOver.push_back(engine.QueueTookOver());
        };
        ASSERT_TRUE(engine.Open(folder + QStringLiteral("/1.wav")));
        ASSERT_TRUE(engine.Play());
        ASSERT_TRUE(engine.Queue(folder + QStringLiteral("/2.wav")));
        ASSERT_TRUE(WaitUntil([&] { return tookOver.size() == 2; }, 5000));
    }
    EXPECT_EQ(tookOver, (std::vector<bool>{true, false}));
    const QByteArray raw = TestSupport::ReadAll(output);
    std::vector<float> out(static_cast<std::size_t>(raw.size()) / sizeof(float));
    std::memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
    std::size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] == 0.0f)
        ++start;
    const auto firstFrames = static_cast<std::size_t>(first.Frames);
    const auto secondFrames = static_cast<std::size_t>(second.Frames);
    ASSERT_GE(out.size() / 2, start + firstFrames + secondFrames);
    EXPECT_EQ(FirstDifference(out, start, AudioFixtures::SineSamples(first), 0, firstFrames), -1);
    EXPECT_EQ(FirstDifference(out, start + firstFrames, AudioFixtures::SineSamples(second), 0,
                              secondFrames),
              -1);
    EXPECT_TRUE(Silent(out, start + firstFrames + secondFrames,
                       out.size() / 2 - start - firstFrames - secondFrames));
}

} // namespace
