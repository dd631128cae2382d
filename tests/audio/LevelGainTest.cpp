// The engine's level gain: sample by sample on the stepped mixer, and levelled files
// measured by ffmpeg's ebur128 filter at the output of SDL2's disk driver.
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "Loudness.h"
#include "LoudnessFixtures.h"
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
using namespace LoudnessFixtures;

constexpr int Rate = 44100;

using TestSupport::WaitUntil;

QString Folder() {
    static const QString folder = [] {
        const QString f = AudioFixtures::TempFolder() + QStringLiteral("/level-gain");
        QDir().mkpath(f);
        return f;
    }();
    return folder;
}

// A steady level (a sine of 0 Hz), so every output sample shows the factor applied.
TSine Steady(double amplitude) {
    TSine level;
    level.Frames = Rate;
    level.Frequency = 0.0;
    level.Phase = M_PI / 2;
    level.Amplitude = amplitude;
    return level;
}

class SteppedGain : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        AudioFixtures::WriteSineWav(TonePath(), TSine{});
        AudioFixtures::WriteSineWav(SteadyPath(), Steady(0.5));
    }
    static QString TonePath() { return Folder() + QStringLiteral("/tone.wav"); }
    static QString SteadyPath() { return Folder() + QStringLiteral("/steady.wav"); }

    void SetUp() override {
        Engine = std::make_unique<TBassAudioEngine>(BASS_DEVICE_NOSOUND, TestSupport::BinDir());
    }
    void TearDown() override { Engine.reset(); }

    std::vector<float> Step(int frames) {
        std::vector<float> out(static_cast<std::size_t>(frames) * 2);
        EXPECT_TRUE(BASS_MixerStep(out.data(), static_cast<DWORD>(frames)));
        return out;
    }

    // Plays the tone at volume 0.5 with a pause and a resume in it; setGain runs after
    // Open, before Play.
    std::vector<float> PlayWithPause(const std::function<void()>& setGain) {
        Engine->SetVolume(0.5f);
        EXPECT_TRUE(Engine->Open(TonePath()));
        setGain();
        EXPECT_TRUE(Engine->Play());
        std::vector<float> out = Step(3000);
        Engine->Pause();
        const std::vector<float> paused = Step(500);
        EXPECT_TRUE(Engine->Play());
        const std::vector<float> resumed = Step(3000);
        out.insert(out.end(), paused.begin(), paused.end());
        out.insert(out.end(), resumed.begin(), resumed.end());
        Engine->Close();
        return out;
    }

    std::unique_ptr<TBassAudioEngine> Engine;
};

// With the gain 1, whether set or not, and also after another gain before the start,
// every sample is bit for bit what the volume alone gives, through a pause and a resume.
TEST_F(SteppedGain, GainOneLeavesEverySampleAsItWas) {
    const std::vector<float> never = PlayWithPause([] {});
    const std::vector<float> one = PlayWithPause([&] { Engine->SetLevelGain(1.0f); });
    const std::vector<float> back = PlayWithPause([&] {
        Engine->SetLevelGain(3.0f);
        Engine->SetLevelGain(1.0f);
    });
    ASSERT_EQ(one.size(), never.size());
    ASSERT_EQ(back.size(), never.size());
    EXPECT_EQ(std::memcmp(one.data(), never.data(), never.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(back.data(), never.data(), never.size() * sizeof(float)), 0);
    // And that is the sample times the volume, exactly.
    const std::vector<float> samples = AudioFixtures::SineSamples(TSine{});
    for (std::size_t i = 0; i < 3000 * 2; ++i)
        ASSERT_EQ(never[i], samples[i] * 0.5f) << "sample " << i;
}

// A gain set before Play applies from the first sample, times the volume; what goes
// above full scale is clipped there by the mixer, as every sum is.
TEST_F(SteppedGain, AGainSetBeforePlayAppliesFromTheFirstSample) {
    const std::vector<float> samples = AudioFixtures::SineSamples(TSine{});
    Engine->SetVolume(0.25f);
    ASSERT_TRUE(Engine->Open(TonePath()));
    Engine->SetLevelGain(2.0f);
    EXPECT_EQ(Engine->LevelGain(), 2.0f);
    ASSERT_TRUE(Engine->Play());
    const std::vector<float> out = Step(4000);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], samples[i] * 0.5f, 1e-6f) << "sample " << i;

    Engine->SetVolume(1.0f);
    ASSERT_TRUE(Engine->Open(TonePath()));
    Engine->SetLevelGain(4.0f); // the 0.8 sine would reach 3.2
    ASSERT_TRUE(Engine->Play());
    const std::vector<float> loud = Step(4000);
    int clipped = 0;
    for (std::size_t i = 0; i < loud.size(); ++i) {
        ASSERT_LE(std::fabs(loud[i]), 1.0f);
        if (std::fabs(samples[i] * 4.0f) >= 1.0f) {
            ASSERT_EQ(std::fabs(loud[i]), 1.0f) << "sample " << i;
            ++clipped;
        } else {
            ASSERT_NEAR(loud[i], samples[i] * 4.0f, 1e-6f) << "sample " << i;
        }
    }
    EXPECT_GT(clipped, 1000);
}

// A change while playing glides from the old gain to the new one over the ramp, a small
// step each frame, and then holds it; a later change starts from where the ramp stands.
TEST_F(SteppedGain, AChangeWhilePlayingGlidesWithoutAStep) {
    ASSERT_TRUE(Engine->Open(SteadyPath()));
    ASSERT_TRUE(Engine->Play());
    const std::vector<float> before = Step(1000);
    const float level = before[0];
    ASSERT_NEAR(level, 0.5f, 1e-4f);
    Engine->SetLevelGain(0.5f);
    const std::vector<float> ramp = Step(BASS_GAIN_RAMP_FRAMES + 1000);
    float previous = 1.0f;
    const float maxStep = 0.5f / BASS_GAIN_RAMP_FRAMES + 1e-6f;
    for (int i = 0; i < BASS_GAIN_RAMP_FRAMES; ++i) {
        const float factor = ramp[2 * i] / level;
        ASSERT_LT(factor, previous) << "frame " << i;
        ASSERT_LE(previous - factor, maxStep) << "frame " << i;
        ASSERT_EQ(ramp[2 * i + 1], ramp[2 * i]);
        previous = factor;
    }
    for (int i = BASS_GAIN_RAMP_FRAMES; i < BASS_GAIN_RAMP_FRAMES + 1000; ++i)
        ASSERT_EQ(ramp[2 * i], level * 0.5f) << "frame " << i;

    // Up again, changed halfway: no frame jumps.
    Engine->SetLevelGain(2.0f);
    std::vector<float> up = Step(BASS_GAIN_RAMP_FRAMES / 2);
    Engine->SetLevelGain(1.0f);
    const std::vector<float> rest = Step(2 * BASS_GAIN_RAMP_FRAMES);
    up.insert(up.end(), rest.begin(), rest.end());
    previous = 0.5f;
    for (std::size_t i = 0; i < up.size() / 2; ++i) {
        const float factor = up[2 * i] / level;
        ASSERT_LE(std::fabs(factor - previous), 1.5f / BASS_GAIN_RAMP_FRAMES + 1e-6f)
            << "frame " << i;
        previous = factor;
    }
    EXPECT_EQ(up[up.size() - 2], level);
}

// The gain belongs to the open file: without one it stays 1, every Open starts at 1, and
// values out of range are clamped (not a number counts as 1).
TEST_F(SteppedGain, EveryFileOpensAtItsOwnLevel) {
    Engine->SetLevelGain(2.0f);
    EXPECT_EQ(Engine->LevelGain(), 1.0f);
    ASSERT_TRUE(Engine->Open(SteadyPath()));
    const struct {
        float Asked;
        float Kept;
    } cases[] = {{0.5f, 0.5f}, {-1.0f, 0.0f},    {100.0f, TAudioEngine::MaxLevelGain},
                 {NAN, 1.0f},  {INFINITY, 1.0f}, {3.0f, 3.0f}};
    for (const auto& c : cases) {
        Engine->SetLevelGain(c.Asked);
        EXPECT_EQ(Engine->LevelGain(), c.Kept) << c.Asked;
    }
    ASSERT_TRUE(Engine->Open(SteadyPath()));
    EXPECT_EQ(Engine->LevelGain(), 1.0f);
    ASSERT_TRUE(Engine->Play());
    const std::vector<float> out = Step(1000);
    EXPECT_NEAR(out[0], 0.5f, 1e-4f) << "the gain of the file before carried over";
    Engine->Close();
    EXPECT_EQ(Engine->LevelGain(), 1.0f);
}

// Levelled files measured at the output of SDL2's disk driver.
class DiskGain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AudioFixtures::HaveFfmpeg()) << "the ffmpeg CLI is needed for fixtures";
        qputenv("SDL_AUDIODRIVER", "disk");
    }
    void TearDown() override { qunsetenv("SDL_AUDIODRIVER"); }

    // Measures path with an engine of its own: while one on device 0 exists, the next
    // engine shares its device-less output.
    static TFileLoudness Measure(const QString& path) {
        TBassAudioEngine measuring(BASS_DEVICE_NOSOUND, TestSupport::BinDir());
        TFileLoudness loudness;
        QString error;
        EXPECT_TRUE(MeasureLoudness(path, loudness, error)) << error.toStdString();
        return loudness;
    }

    // Plays path to its end with the level gain gainDb; the device's output file.
    static QString PlayLevelled(const QString& path, double gainDb) {
        const QString output = path + QStringLiteral(".device.raw");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
        TBassAudioEngine engine(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
        int ends = 0;
        engine.OnEnd = [&](TAudioEngine*) {
            ++ends;
        };
        if (!engine.Open(path)) {
            ADD_FAILURE() << engine.LastError().toStdString();
            return QString();
        }
        engine.SetLevelGain(LevelGainFactor(gainDb));
        EXPECT_TRUE(engine.Play());
        EXPECT_TRUE(
            WaitUntil([&] { return ends == 1; }, static_cast<int>(engine.Length() * 1000) + 5000));
        EXPECT_TRUE(engine.EndError().isEmpty()) << engine.EndError().toStdString();
        return output;
    }
};

// Speech-like noise and a tone at -30, -23 and -12 LUFS, played with the gain
// LevelGainDb gives, come out at -23 LUFS within 0.5 LU.
TEST_F(DiskGain, LevelledFilesPlayAtTheTarget) {
    const TFixture fixtures[] = {
        {"disk-speech-30", sgSpeech, -30.0}, {"disk-speech-23", sgSpeech, -23.0},
        {"disk-speech-12", sgSpeech, -12.0}, {"disk-tone-30", sgTone, -30.0},
        {"disk-tone-23", sgTone, -23.0},     {"disk-tone-12", sgTone, -12.0},
    };
    for (const TFixture& f : fixtures) {
        SCOPED_TRACE(f.Name);
        const QString path = MakeFixture(Folder(), f);
        ASSERT_FALSE(path.isEmpty());
        const TFileLoudness loudness = Measure(path);
        const double gain = LevelGainDb(loudness, -23.0, 12.0);
        EXPECT_NEAR(gain, -23.0 - f.TargetLufs, 0.2);
        const QString output = PlayLevelled(path, gain);
        ASSERT_FALSE(output.isEmpty());
        const TReference played = FfmpegRawLoudness(output, Rate);
        ASSERT_TRUE(played.Ok);
        EXPECT_NEAR(played.IntegratedLufs, -23.0, 0.5);
    }
}

// Quiet speech with bursts near full scale would clip if turned up to the target: it is
// turned up only as far as the -1 dBTP ceiling, and its true peak at the output stays
// there.
TEST_F(DiskGain, ALoudPeakIsHeldAtTheCeiling) {
    const QString path = MakeFixture(Folder(), {"disk-clips", sgQuietClips, 0.0, 3.0, Rate});
    ASSERT_FALSE(path.isEmpty());
    const TFileLoudness loudness = Measure(path);
    const double wanted = std::min(12.0, -23.0 - loudness.IntegratedLufs);
    ASSERT_GT(loudness.TruePeakDbtp + wanted, 0.0) << "the fixture would not clip";
    const double gain = LevelGainDb(loudness, -23.0, 12.0);
    EXPECT_NEAR(gain, -1.0 - loudness.TruePeakDbtp, 1e-9);
    const QString output = PlayLevelled(path, gain);
    ASSERT_FALSE(output.isEmpty());
    const TReference played = FfmpegRawLoudness(output, Rate);
    ASSERT_TRUE(played.Ok);
    EXPECT_LE(played.TruePeakDbtp, -0.9);
    EXPECT_GE(played.TruePeakDbtp, -1.3) << "held far below the ceiling";
}

} // namespace
