// The engine on the layer: on device 0 with the mixer stepped by the test, so output is
// checked sample by sample without timing; and on SDL2's disk driver, whose output file
// holds what reached the "device".
#include "AudioEngineBass.h"
#include "AudioCorpus.h"
#include "AudioFixtures.h"
#include "TestSupport.h"

#include "Bass.h"
#include "Decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <thread>

namespace {

using AudioFixtures::TSine;

constexpr int Rate = 44100;
constexpr int Ramp = 64; // the pause and resume fade of the layer

// Runs the GUI event loop until done() holds or ms pass; answers done().
template <typename F> bool WaitUntil(F done, int ms = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

void Pump(int ms) {
    WaitUntil([] { return false; }, ms);
}

std::vector<float> Step(int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    EXPECT_TRUE(BASS_MixerStep(out.data(), static_cast<DWORD>(frames)));
    return out;
}

// Expects out[i] == gain * sine[first + i] for both channels over count frames.
void ExpectSamples(const std::vector<float>& out, std::size_t outFirst,
                   const std::vector<float>& sine, std::size_t first, std::size_t count,
                   float gain) {
    for (std::size_t i = 0; i < count * 2; ++i) {
        ASSERT_NEAR(out[outFirst * 2 + i], gain * sine[first * 2 + i], 1e-6f)
            << "frame " << (outFirst + i / 2);
    }
}

void ExpectSilence(const std::vector<float>& out, std::size_t first, std::size_t count) {
    for (std::size_t i = first * 2; i < (first + count) * 2; ++i)
        ASSERT_EQ(out[i], 0.0f) << "frame " << i / 2;
}

class EngineFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = AudioFixtures::TempFolder() + QStringLiteral("/engine");
        QDir().mkpath(Folder);
        Tone.Frames = Rate; // 1 s
        AudioFixtures::WriteSineWav(TonePath(), Tone);
        TSine shortTone = Tone;
        shortTone.Frames = Rate / 5;
        AudioFixtures::WriteSineWav(ShortPath(), shortTone);
    }
    static QString TonePath() { return Folder + QStringLiteral("/tone.wav"); }
    static QString ShortPath() { return Folder + QStringLiteral("/short.wav"); }

    static inline QString Folder;
    static inline TSine Tone;
};

// The engine on device 0: the test steps the mixer.
class SteppedEngine : public EngineFiles {
protected:
    void SetUp() override {
        Engine = std::make_unique<TBassAudioEngine>(BASS_DEVICE_NOSOUND, TestSupport::BinDir());
        Engine->OnEnd = [this](TAudioEngine* sender) {
            EXPECT_EQ(sender, Engine.get());
            ++Ends;
        };
        Samples = AudioFixtures::SineSamples(Tone);
    }
    void TearDown() override { Engine.reset(); }

    std::unique_ptr<TBassAudioEngine> Engine;
    std::vector<float> Samples;
    int Ends = 0;
};

// Volume 0.5 halves every sample from the first one on; a new volume applies at once.
TEST_F(SteppedEngine, VolumeScalesTheOutputSampleExactly) {
    Engine->SetVolume(1.5f);
    EXPECT_EQ(Engine->Volume(), 1.0f);
    Engine->SetVolume(-0.2f);
    EXPECT_EQ(Engine->Volume(), 0.0f);
    Engine->SetVolume(0.5f);
    ASSERT_TRUE(Engine->Open(TonePath())) << Engine->LastError().toStdString();
    EXPECT_EQ(Engine->FileName(), TonePath());
    EXPECT_EQ(Engine->State(), esStopped);
    EXPECT_DOUBLE_EQ(Engine->Length(), 1.0);
    ASSERT_TRUE(Engine->Play());
    EXPECT_EQ(Engine->State(), esPlaying);
    const std::vector<float> first = Step(4410);
    ExpectSamples(first, 0, Samples, 0, 4410, 0.5f);
    Engine->SetVolume(0.25f);
    const std::vector<float> second = Step(1000);
    ExpectSamples(second, 0, Samples, 4410, 1000, 0.25f);
    EXPECT_DOUBLE_EQ(Engine->Position(), 5410.0 / Rate);
}

// Pause fades out over frames it keeps, holds the position and emits nothing more;
// resume fades in from the very sample where the pause began.
TEST_F(SteppedEngine, PauseHoldsThePositionAndResumeContinues) {
    ASSERT_TRUE(Engine->Open(TonePath()));
    ASSERT_TRUE(Engine->Play());
    Step(1000);
    Engine->Pause();
    EXPECT_EQ(Engine->State(), esPaused);
    const std::vector<float> paused = Step(2000);
    for (int i = 0; i < Ramp; ++i)
        EXPECT_LE(std::fabs(paused[2 * i]), std::fabs(Samples[2 * (1000 + i)]) + 1e-6f);
    ExpectSilence(paused, Ramp, 2000 - Ramp);
    EXPECT_DOUBLE_EQ(Engine->Position(), 1000.0 / Rate);
    float left = 1.0f;
    float right = 1.0f;
    Engine->GetLevels(left, right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);

    ASSERT_TRUE(Engine->Play());
    EXPECT_EQ(Engine->State(), esPlaying);
    const std::vector<float> resumed = Step(1000);
    for (int i = 0; i < Ramp; ++i) {
        const float ratio = resumed[2 * i] / Samples[2 * (1000 + i)];
        EXPECT_GT(ratio, 0.0f);
        EXPECT_LT(ratio, 1.0f);
    }
    ExpectSamples(resumed, Ramp, Samples, 1000 + Ramp, 1000 - Ramp, 1.0f);
    EXPECT_DOUBLE_EQ(Engine->Position(), 2000.0 / Rate);
}

// Stop rewinds: the next Play starts from the first sample.
TEST_F(SteppedEngine, StopRewindsToTheStart) {
    ASSERT_TRUE(Engine->Open(TonePath()));
    ASSERT_TRUE(Engine->Play());
    Step(3000);
    Engine->Stop();
    EXPECT_EQ(Engine->State(), esStopped);
    EXPECT_EQ(Engine->Position(), 0.0);
    ExpectSilence(Step(500), 0, 500);
    ASSERT_TRUE(Engine->Play());
    ExpectSamples(Step(2000), 0, Samples, 0, 2000, 1.0f);
}

// A seek lands on the asked sample when stopped, playing and paused, and clamps to
// 0 and to the length.
TEST_F(SteppedEngine, SeekLandsOnTheAskedSampleInEveryState) {
    ASSERT_TRUE(Engine->Open(TonePath()));
    ASSERT_TRUE(Engine->Seek(0.25));
    EXPECT_DOUBLE_EQ(Engine->Position(), 0.25);
    ASSERT_TRUE(Engine->Play());
    ExpectSamples(Step(1000), 0, Samples, 11025, 1000, 1.0f);

    ASSERT_TRUE(Engine->Seek(0.5));
    EXPECT_DOUBLE_EQ(Engine->Position(), 0.5);
    ExpectSamples(Step(1000), 0, Samples, 22050, 1000, 1.0f);

    Engine->Pause();
    Step(200);
    ASSERT_TRUE(Engine->Seek(0.1));
    EXPECT_EQ(Engine->State(), esPaused);
    EXPECT_DOUBLE_EQ(Engine->Position(), 0.1);
    ASSERT_TRUE(Engine->Play());
    ExpectSamples(Step(1000), Ramp, Samples, 4410 + Ramp, 1000 - Ramp, 1.0f);

    ASSERT_TRUE(Engine->Seek(-3.0));
    EXPECT_EQ(Engine->Position(), 0.0);
    ASSERT_TRUE(Engine->Seek(99.0));
    EXPECT_DOUBLE_EQ(Engine->Position(), Engine->Length());
}

// The end of the file raises exactly one OnEnd, on the GUI thread, and leaves the file
// stopped at its end.
TEST_F(SteppedEngine, TheEndRaisesExactlyOneOnEnd) {
    ASSERT_TRUE(Engine->Open(ShortPath()));
    ASSERT_TRUE(Engine->Play());
    const std::vector<float> out = Step(Rate / 5 + 500);
    ExpectSilence(out, Rate / 5, 500);
    EXPECT_EQ(Engine->State(), esStopped);
    EXPECT_TRUE(WaitUntil([&] { return Ends > 0; }));
    Step(2000);
    Pump(100);
    EXPECT_EQ(Ends, 1);
    EXPECT_DOUBLE_EQ(Engine->Position(), Engine->Length());
}

// An end notice that arrives after its file was closed or replaced raises nothing.
TEST_F(SteppedEngine, NoOnEndForAClosedOrReplacedFile) {
    ASSERT_TRUE(Engine->Open(ShortPath()));
    ASSERT_TRUE(Engine->Play());
    Step(Rate / 5 + 500);
    Engine->Close();
    EXPECT_EQ(Engine->State(), esNoFile);
    EXPECT_EQ(Engine->Length(), 0.0);
    EXPECT_TRUE(Engine->FileName().isEmpty());
    Pump(150);
    EXPECT_EQ(Ends, 0);

    ASSERT_TRUE(Engine->Open(ShortPath()));
    ASSERT_TRUE(Engine->Play());
    Step(Rate / 5 + 500);
    ASSERT_TRUE(Engine->Open(TonePath()));
    Pump(150);
    EXPECT_EQ(Ends, 0);
}

// Measuring another file leaves the playing one where it was.
TEST_F(SteppedEngine, ReadFileLengthLeavesThePlayingFileAlone) {
    ASSERT_TRUE(Engine->Open(TonePath()));
    ASSERT_TRUE(Engine->Play());
    Step(3000);
    EXPECT_DOUBLE_EQ(Engine->ReadFileLength(ShortPath()), 0.2);
    EXPECT_TRUE(Engine->LastError().isEmpty());
    EXPECT_EQ(Engine->State(), esPlaying);
    EXPECT_DOUBLE_EQ(Engine->Position(), 3000.0 / Rate);
    EXPECT_EQ(Engine->FileName(), TonePath());
    ExpectSamples(Step(1000), 0, Samples, 3000, 1000, 1.0f);
}

// Levels are the peak of what was delivered, after the volume, and 0 unless playing.
TEST_F(SteppedEngine, LevelsFollowWhatIsDelivered) {
    float left = 1.0f;
    float right = 1.0f;
    Engine->GetLevels(left, right);
    EXPECT_EQ(left, 0.0f);
    Engine->SetVolume(0.5f);
    ASSERT_TRUE(Engine->Open(TonePath()));
    Engine->GetLevels(left, right);
    EXPECT_EQ(left, 0.0f);
    ASSERT_TRUE(Engine->Play());
    Step(4000);
    Engine->GetLevels(left, right);
    EXPECT_NEAR(left, 0.4f, 0.01f);
    EXPECT_NEAR(right, 0.4f, 0.01f);
}

// Failures answer false with the operator's text and leave no file open.
TEST_F(SteppedEngine, FailuresNameWhatWasTriedAndWhy) {
    const QString missing = Folder + QStringLiteral("/missing.wav");
    const QString text = Folder + QStringLiteral("/text.wav");
    ASSERT_TRUE(TestSupport::WriteAll(text, "not audio at all\r\n"));

    EXPECT_FALSE(Engine->Play());
    EXPECT_FALSE(Engine->Seek(1.0));
    EXPECT_EQ(Engine->Position(), 0.0);
    EXPECT_TRUE(Engine->LastError().isEmpty());

    ASSERT_TRUE(Engine->Open(TonePath()));
    EXPECT_FALSE(Engine->Open(missing));
    EXPECT_EQ(
        Engine->LastError(),
        QStringLiteral("Open \"") + missing +
            QStringLiteral("\": File could not be opened (missing, or network share unavailable)"));
    EXPECT_EQ(Engine->State(), esNoFile);
    EXPECT_TRUE(Engine->FileName().isEmpty());
    EXPECT_FALSE(Engine->Open(text));
    EXPECT_EQ(Engine->LastError(), QStringLiteral("Open \"") + text +
                                       QStringLiteral("\": Unsupported or damaged file format"));
    EXPECT_EQ(Engine->ReadFileLength(missing), -1.0);
    EXPECT_EQ(
        Engine->LastError(),
        QStringLiteral("Read length of \"") + missing +
            QStringLiteral("\": File could not be opened (missing, or network share unavailable)"));
    EXPECT_DOUBLE_EQ(Engine->ReadFileLength(TonePath()), 1.0);
    EXPECT_TRUE(Engine->LastError().isEmpty());
    EXPECT_EQ(TBassAudioEngine::ErrorText(-1), QStringLiteral("BASS error -1"));
    EXPECT_EQ(TBassAudioEngine::ErrorText(14), QStringLiteral("BASS error 14"));
}

// Every format opens with its exact length, plays to its end and raises one OnEnd.
TEST_F(SteppedEngine, EveryFormatPlaysToItsEnd) {
    for (const AudioCorpus::TFile& f : AudioCorpus::Files()) {
        SCOPED_TRACE(f.Name.toStdString());
        Ends = 0;
        ASSERT_TRUE(Engine->Open(f.Path)) << Engine->LastError().toStdString();
        EXPECT_NEAR(Engine->Length(), double(f.Expected) / f.Rate, 0.001);
        ASSERT_TRUE(Engine->Play());
        float peak = 0.0f;
        for (int block = 0; block < 40 && Engine->State() == esPlaying; ++block)
            for (float s : Step(4410))
                peak = std::max(peak, std::fabs(s));
        EXPECT_EQ(Engine->State(), esStopped);
        EXPECT_NEAR(Engine->Position(), Engine->Length(), 0.001);
        EXPECT_TRUE(WaitUntil([&] { return Ends == 1; }));
        if (!f.Silent) {
            EXPECT_GT(peak, 0.5f);
        }
    }
}

// A float WAV holding NaN and infinities: those samples reach the device as silence,
// the finite ones as they are.
TEST_F(SteppedEngine, NonFiniteSamplesReachTheOutputAsSilence) {
    const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 0.5f};
    std::vector<float> samples;
    for (int i = 0; i < 4000; ++i)
        samples.push_back(specials[i % 4]);
    QByteArray wav("RIFF");
    const auto u32 = [&](std::uint32_t v) {
        wav.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto u16 = [&](std::uint16_t v) {
        wav.append(reinterpret_cast<const char*>(&v), 2);
    };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(Rate);
    u32(Rate * 8);
    u16(8);
    u16(32);
    wav += "data";
    u32(dataBytes);
    wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    const QString path = Folder + QStringLiteral("/non-finite.wav");
    ASSERT_TRUE(TestSupport::WriteAll(path, wav));
    ASSERT_TRUE(Engine->Open(path)) << Engine->LastError().toStdString();
    ASSERT_TRUE(Engine->Play());
    const std::vector<float> out = Step(2000);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i % 4 == 3 ? 0.5f : 0.0f) << "sample " << i;
}

// A file deleted while it plays plays on to a clean end.
TEST_F(SteppedEngine, AFileDeletedWhilePlayingEndsCleanly) {
    const QString copy = Folder + QStringLiteral("/deleted.mp3");
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(AudioCorpus::File(QStringLiteral("mp3-vbr-no-xing")).Path, copy));
    ASSERT_TRUE(Engine->Open(copy));
    ASSERT_TRUE(Engine->Play());
    Step(4410);
    ASSERT_TRUE(QFile::remove(copy));
    for (int block = 0; block < 40 && Engine->State() == esPlaying; ++block)
        Step(4410);
    EXPECT_EQ(Engine->State(), esStopped);
    EXPECT_TRUE(WaitUntil([&] { return Ends == 1; }));
}

// The length reader gives ReadFileLength's answers on several worker threads at once.
TEST_F(SteppedEngine, TheLengthReaderWorksOnWorkerThreads) {
    std::vector<double> expected;
    for (const AudioCorpus::TFile& f : AudioCorpus::Files())
        expected.push_back(Engine->ReadFileLength(f.Path));
    const TLengthReader reader = Engine->LengthReader();
    ASSERT_TRUE(reader);
    std::vector<std::vector<double>> found(3);
    std::vector<QString> errors(3);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < found.size(); ++t) {
        threads.emplace_back([&, t] {
            for (const AudioCorpus::TFile& f : AudioCorpus::Files())
                found[t].push_back(reader(f.Path, errors[t]));
            reader(Folder + QStringLiteral("/none.wav"), errors[t]);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < found.size(); ++t) {
        EXPECT_EQ(found[t], expected);
        EXPECT_TRUE(errors[t].startsWith(QStringLiteral("Read length of \"")));
    }
}

// The in-memory entry the fuzz target uses reads every core format as the file path does:
// the same format, the same length, the same samples.
TEST(MemoryDecoders, ReadEveryFormatAsFilesDo) {
    for (const AudioCorpus::TFile& f : AudioCorpus::Files()) {
        if (f.Plugin)
            continue;
        SCOPED_TRACE(f.Name.toStdString());
        const QByteArray bytes = TestSupport::ReadAll(f.Path);
        int error = 0;
        auto fromFile = BassLayer::OpenDecoder(f.Path.toStdString(), error);
        ASSERT_NE(fromFile, nullptr) << error;
        auto fromMemory =
            BassLayer::OpenMemoryDecoder(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size()), error);
        ASSERT_NE(fromMemory, nullptr) << error;
        EXPECT_EQ(fromMemory->Rate(), fromFile->Rate());
        ASSERT_EQ(fromMemory->Channels(), fromFile->Channels());
        EXPECT_EQ(fromMemory->Frames(), fromFile->Frames());
        const std::size_t samples = std::size_t(8192) * fromFile->Channels();
        std::vector<float> a(samples);
        std::vector<float> b(samples);
        ASSERT_EQ(fromMemory->Read(b.data(), 8192), fromFile->Read(a.data(), 8192));
        float worst = 0.0f;
        for (std::size_t i = 0; i < samples; ++i)
            worst = std::max(worst, std::fabs(a[i] - b[i]));
        EXPECT_LT(worst, 0.01f) << "AAC's noise substitution may differ a little, no more";
    }
}

// Plug-ins "bass?*.so" of the folder load; a library named so that is none is skipped
// and listed nowhere; without plug-ins FLAC is an unknown format.
TEST(EnginePlugins, DescriptionAndMaskListTheLoadedPlugins) {
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/plugins");
    QDir().mkpath(folder);
    QFile::copy(TestSupport::BinDir() + QStringLiteral("/bassflac.so"),
                folder + QStringLiteral("/bassflac.so"));
    QFile::copy(TestSupport::HelperProgram(QStringLiteral("bassxyz.so")),
                folder + QStringLiteral("/bassxyz.so"));
    const QString fixed = QStringLiteral(
        "*.wav;*.mp3;*.mp2;*.mp1;*.ogg;*.oga;*.opus;*.aif;*.aiff;*.aac;*.m4a;*.m4b;*.mp4;*.wma");
    const QString flac = AudioCorpus::File(QStringLiteral("flac")).Path;
    {
        TBassAudioEngine engine(BASS_DEVICE_NOSOUND, folder);
        EXPECT_EQ(engine.Description(), QStringLiteral("BASS 2.4.0.0  (plug-ins: bassflac)"));
        EXPECT_EQ(engine.SupportedFileMask(), fixed + QStringLiteral(";*.flac"));
        EXPECT_TRUE(engine.Open(flac)) << engine.LastError().toStdString();
    }
    {
        TBassAudioEngine engine(BASS_DEVICE_NOSOUND, folder + QStringLiteral("/none"));
        EXPECT_EQ(engine.Description(), QStringLiteral("BASS 2.4.0.0"));
        EXPECT_EQ(engine.SupportedFileMask(), fixed);
        EXPECT_FALSE(engine.Open(flac));
        EXPECT_TRUE(
            engine.LastError().endsWith(QStringLiteral(": Unsupported or damaged file format")));
    }
}

// The engine on SDL2's disk driver: the output file holds the frames the device took.
class DiskDevice : public EngineFiles {
protected:
    void SetUp() override {
        Output = Folder + QStringLiteral("/device.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", Output.toLocal8Bit());
    }
    void TearDown() override { qunsetenv("SDL_AUDIODRIVER"); }

    std::vector<float> DeviceOutput() const {
        const QByteArray raw = TestSupport::ReadAll(Output);
        std::vector<float> out(static_cast<std::size_t>(raw.size()) / sizeof(float));
        std::memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
        return out;
    }

    QString Output;
};

// A sine at volume 0.5 reaches the device at half amplitude, sample for sample.
TEST_F(DiskDevice, TheDeviceGetsEverySampleAtTheVolume) {
    {
        TBassAudioEngine engine(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
        int ends = 0;
        engine.OnEnd = [&](TAudioEngine*) {
            ++ends;
        };
        engine.SetVolume(0.5f);
        ASSERT_TRUE(engine.Open(ShortPath()));
        ASSERT_TRUE(engine.Play());
        ASSERT_TRUE(WaitUntil([&] { return ends == 1; }, 5000));
        EXPECT_EQ(engine.State(), esStopped);
    }
    const std::vector<float> out = DeviceOutput();
    std::size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] == 0.0f)
        ++start;
    TSine shortTone = Tone;
    shortTone.Frames = Rate / 5;
    const std::vector<float> samples = AudioFixtures::SineSamples(shortTone);
    ASSERT_GE(out.size() / 2, start + shortTone.Frames);
    ExpectSamples(out, start, samples, 0, static_cast<std::size_t>(shortTone.Frames), 0.5f);
    ExpectSilence(out, start + shortTone.Frames, out.size() / 2 - start - shortTone.Frames);
}

// A 5.1 file reaches both sides: speech (a tone) only in the centre is heard on each at
// -3 dB; a loud part whose sum would clip is held at full scale there, and the centre
// that follows is at -3 dB again, not turned down with it.
TEST_F(DiskDevice, SurroundIsMixedDownToBothSides) {
    const QString path = Folder + QStringLiteral("/surround.wav");
    constexpr int Part = Rate / 4;
    ASSERT_TRUE(AudioFixtures::WriteSurroundWav(path, Rate,
                                                {{0.9, 0.9, 0.9, 0.0, 0.9, 0.9},
                                                 {0.0, 0.0, 0.5, 0.0, 0.0, 0.0},
                                                 {0.0, 0.0, 0.5, 0.0, 0.0, 0.0}},
                                                Part));
    {
        TBassAudioEngine engine(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
        int ends = 0;
        engine.OnEnd = [&](TAudioEngine*) {
            ++ends;
        };
        ASSERT_TRUE(engine.Open(path)) << engine.LastError().toStdString();
        ASSERT_TRUE(engine.Play());
        ASSERT_TRUE(WaitUntil([&] { return ends == 1; }, 5000));
    }
    const std::vector<float> out = DeviceOutput();
    std::size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] == 0.0f)
        ++start;
    ASSERT_GE(out.size() / 2, start + 3 * Part);
    const auto peak = [&](std::size_t from, std::size_t to, int side) {
        float p = 0.0f;
        for (std::size_t i = from; i < to; ++i)
            p = std::max(p, std::fabs(out[2 * (start + i) + side]));
        return p;
    };
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_LE(peak(0, Part, side), 1.0f);
        EXPECT_GE(peak(0, Part, side), 0.95f) << "the loud part turned down as a whole";
        // 50 ms after the loud part the gain is back: the centre at 0.5 x -3 dB.
        EXPECT_NEAR(peak(Part + Rate / 20, 3 * Part, side), 0.5f * M_SQRT1_2, 0.003);
    }
    for (std::size_t i = Part; i < 3 * static_cast<std::size_t>(Part); ++i)
        ASSERT_EQ(out[2 * (start + i)], out[2 * (start + i) + 1]) << "frame " << i;
}

// A second engine starts on the running device and both play through it.
TEST_F(DiskDevice, ASecondEngineSharesTheDevice) {
    TBassAudioEngine first(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
    TBassAudioEngine second(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
    int ends = 0;
    second.OnEnd = [&](TAudioEngine*) {
        ++ends;
    };
    ASSERT_TRUE(second.Open(ShortPath()));
    ASSERT_TRUE(second.Play());
    EXPECT_TRUE(WaitUntil([&] { return ends == 1; }, 5000));
    ASSERT_TRUE(first.Open(ShortPath()));
    EXPECT_TRUE(first.Play());
}

// Frames of the device output louder than a whisper.
std::int64_t AudibleFrames(const std::vector<float>& out) {
    std::int64_t frames = 0;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
        if (std::fabs(out[i]) > 0.05f)
            ++frames;
    return frames;
}

// Any rate the decoder accepts plays through the device at its length, or the open
// fails as a damaged file: none stays on air in silence.
TEST_F(DiskDevice, EveryRatePlaysItsLengthOrIsRefusedAtOpen) {
    struct TCase {
        const char* Name;
        int Rate;
        std::int64_t Frames;
        bool Plays;
    };
    const TCase cases[] = {
        {"1 Hz", 1, 2, true},
        {"500 Hz", 500, 500, true},
        {"8 kHz", 8000, 8000, true},
        {"768 kHz", 768000, 768000, true},
        {"header claims 134 MHz", 134217728, 44100, false},
        {"header claims 1 GHz", 1000000000, 44100, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSine level; // a steady level, so every played frame is audible
        level.Rate = c.Rate;
        level.Channels = 1;
        level.Frames = c.Frames;
        level.Frequency = 0.0;
        level.Phase = M_PI / 2;
        const QString path = Folder + QStringLiteral("/rate-%1.wav").arg(c.Rate);
        ASSERT_TRUE(AudioFixtures::WriteSineWav(path, level));
        const double seconds = double(c.Frames) / c.Rate;
        {
            TBassAudioEngine engine(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
            int ends = 0;
            engine.OnEnd = [&](TAudioEngine*) {
                ++ends;
            };
            if (!c.Plays) {
                EXPECT_FALSE(engine.Open(path));
                EXPECT_EQ(engine.LastError(),
                          QStringLiteral("Open \"") + path +
                              QStringLiteral("\": Unsupported or damaged file format"));
                EXPECT_EQ(engine.ReadFileLength(path), -1.0);
                continue;
            }
            ASSERT_TRUE(engine.Open(path)) << engine.LastError().toStdString();
            EXPECT_DOUBLE_EQ(engine.Length(), seconds);
            EXPECT_DOUBLE_EQ(engine.ReadFileLength(path), seconds);
            ASSERT_TRUE(engine.Play());
            ASSERT_TRUE(
                WaitUntil([&] { return ends == 1; }, static_cast<int>(seconds * 1000) + 4000))
                << "still " << engine.State() << " at " << engine.Position() << " s";
            EXPECT_TRUE(engine.EndError().isEmpty());
            EXPECT_DOUBLE_EQ(engine.Position(), seconds);
        }
        EXPECT_NEAR(double(AudibleFrames(DeviceOutput())), seconds * Rate,
                    seconds * Rate * 0.05 + 300);
    }
}

// A stream whose decoder delivers nothing (a read hanging on a dead share) is ended with
// an error after 2 s of silence instead of staying on air, and the next file opens
// without waiting for the hung read.
TEST_F(DiskDevice, AStreamThatDeliversNothingIsEndedWithAnError) {
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/stall-plugin");
    QDir().mkpath(folder);
    QFile::copy(TestSupport::HelperProgram(QStringLiteral("bassstall.so")),
                folder + QStringLiteral("/bassstall.so"));
    const QString path = Folder + QStringLiteral("/hanging.stall");
    const QString release = path + QStringLiteral(".release");
    QFile::remove(release);
    ASSERT_TRUE(TestSupport::WriteAll(path, QByteArray("TREMLOW-STALL") + QByteArray(64, '\0')));
    {
        TBassAudioEngine engine(BASS_DEVICE_DEFAULT, folder);
        int ends = 0;
        engine.OnEnd = [&](TAudioEngine*) {
            ++ends;
        };
        ASSERT_TRUE(engine.Open(path)) << engine.LastError().toStdString();
        ASSERT_TRUE(engine.Play());
        EXPECT_EQ(engine.State(), esPlaying);
        // A file queued behind it does not take over from a file that failed.
        ASSERT_TRUE(engine.Queue(ShortPath()));
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(WaitUntil([&] { return ends == 1; }, 6000)) << "left on air in silence";
        EXPECT_GE(timer.elapsed(), 1500);
        const QString error = QStringLiteral("Play \"") + path +
                              QStringLiteral("\": No audio came from the file for 2 seconds");
        EXPECT_EQ(engine.EndError(), error);
        EXPECT_EQ(engine.LastError(), error);
        EXPECT_EQ(engine.State(), esStopped);
        EXPECT_FALSE(engine.QueueTookOver());
        EXPECT_TRUE(engine.QueuedFileName().isEmpty());
        EXPECT_EQ(engine.FileName(), path);
        // The next file opens at once: freeing the stream does not wait for the hung read.
        timer.restart();
        ASSERT_TRUE(engine.Open(ShortPath()));
        EXPECT_LT(timer.elapsed(), 2000) << "the GUI thread waited for a hung decoder";
        ASSERT_TRUE(TestSupport::WriteAll(release, QByteArray()));
    }
}

// Without a usable output the engine cannot be made, and says why.
TEST(EngineStart, NoUsableOutputRaisesTheReason) {
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    try {
        TBassAudioEngine engine(BASS_DEVICE_DEFAULT);
        ADD_FAILURE() << "the engine started without a driver";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Audio initialisation failed: No usable audio driver");
    }
    qunsetenv("SDL_AUDIODRIVER");
}

} // namespace
