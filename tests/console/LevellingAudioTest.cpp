// Levelling through the whole console on the real engine and SDL2's disk driver: files
// of known loudness are loaded as a playlist, measured by the console's loudness worker
// and played; ffmpeg's ebur128 filter measures what reached the device.
#include "ConsoleFixture.h"

#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "Loudness.h"
#include "LoudnessFixtures.h"
#include "RplFile.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

using namespace LoudnessFixtures;

constexpr int Rate = 44100;

class LevellingAudioTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_TRUE(AudioFixtures::HaveFfmpeg()) << "the ffmpeg CLI is needed for fixtures";
        ForgetKeptLoudness();
        qputenv("SDL_AUDIODRIVER", "disk");
        AudioEngineFactory = CreateBassEngine;
    }
    void TearDown() override {
        Form.reset();
        qunsetenv("SDL_AUDIODRIVER");
        qunsetenv("SDL_DISKAUDIOFILE");
        ConsoleFixture::TearDown();
    }

    // A console whose device writes to output, with file loaded as a one-file playlist
    // and its loudness measured by the console; plays it to the end. The device output.
    QByteArray PlayThroughConsole(const QString& file, const QString& options,
                                  const QString& output) {
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
        CreateForm(options);
        if (Form->Playout().Engine() == nullptr) {
            ADD_FAILURE() << "the engine did not start on the disk driver";
            return {};
        }
        TRplFile playlist;
        playlist.AddGroup()->Add(file);
        const QString path = output + QStringLiteral(".rpl");
        EXPECT_TRUE(playlist.SaveToFile(path));
        EXPECT_TRUE(Form->Playout().LoadPlaylist(path, true));
        Form->Playout().WaitForLoudness();
        const TCartItem& item = *Form->Playout().CartList(csRotaplay).Item(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return item.Loudness.Measured; }, 5000))
            << "the console measured the file";
        Form->Playout().PlayCart(csRotaplay, 0);
        EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Playout().PlayState() == psIdle; }, 20000));
        Form.reset(); // the device writes out what it has
        return TestSupport::ReadAll(output);
    }

    // The same file played by the engine alone, as the console played it before levelling:
    // Open, the volume, Play.
    QByteArray PlayByEngineAlone(const QString& file, const QString& output) {
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
        {
            const std::unique_ptr<TAudioEngine> engine = CreateBassEngine();
            bool ended = false;
            engine->OnEnd = [&](TAudioEngine*) {
                ended = true;
            };
            EXPECT_TRUE(engine->Open(file)) << engine->LastError().toStdString();
            engine->SetVolume(1.0f);
            EXPECT_TRUE(engine->Play());
            EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
        }
        return TestSupport::ReadAll(output);
    }
};

// The samples from the first to the last that is not zero: the sound itself, whenever
// the device started.
QByteArray Sound(const QByteArray& raw) {
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    qsizetype first = 0;
    qsizetype last = raw.size() / static_cast<qsizetype>(sizeof(float));
    while (first < last && samples[first] == 0.0f)
        ++first;
    while (last > first && samples[last - 1] == 0.0f)
        --last;
    first -= first % 2; // whole frames
    last += last % 2;
    return raw.mid(first * static_cast<qsizetype>(sizeof(float)),
                   (last - first) * static_cast<qsizetype>(sizeof(float)));
}

// Speech at -30, -23 and -12 LUFS plays at the -23 LUFS target within 0.5 LU with
// levelling on; a quiet file with near full-scale bursts is held at -1 dBTP.
TEST_F(LevellingAudioTest, LevelledFilesReachTheTargetAtTheDevice) {
    const TFixture fixtures[] = {
        {"console-speech-30", sgSpeech, -30.0, 3.0, Rate},
        {"console-speech-23", sgSpeech, -23.0, 3.0, Rate},
        {"console-speech-12", sgSpeech, -12.0, 3.0, Rate},
    };
    for (const TFixture& f : fixtures) {
        SCOPED_TRACE(f.Name);
        const QString file = MakeFixture(Dir.path(), f);
        ASSERT_FALSE(file.isEmpty());
        const QString output = file + QStringLiteral(".device.raw");
        const QByteArray raw =
            PlayThroughConsole(file, QStringLiteral("Level Files=1\r\nLevel Target=-23"), output);
        ASSERT_GT(raw.size(), static_cast<qsizetype>(Rate * 2 * sizeof(float)));
        const TReference played = FfmpegRawLoudness(output, Rate);
        ASSERT_TRUE(played.Ok);
        std::printf("%s: %.2f LUFS at the device\n", f.Name, played.IntegratedLufs);
        EXPECT_NEAR(played.IntegratedLufs, -23.0, 0.5);
    }

    const QString clips = MakeFixture(Dir.path(), {"console-clips", sgQuietClips, 0.0, 3.0, Rate});
    ASSERT_FALSE(clips.isEmpty());
    const QString output = clips + QStringLiteral(".device.raw");
    ASSERT_FALSE(PlayThroughConsole(clips, QStringLiteral("Level Files=1"), output).isEmpty());
    const TReference played = FfmpegRawLoudness(output, Rate);
    ASSERT_TRUE(played.Ok);
    std::printf("console-clips: %.2f dBTP at the device\n", played.TruePeakDbtp);
    EXPECT_LE(played.TruePeakDbtp, -0.9);
    EXPECT_GE(played.TruePeakDbtp, -1.3) << "held far below the ceiling";
}

// With levelling off, a measured quiet file reaches the device bit for bit as the engine
// alone plays it.
TEST_F(LevellingAudioTest, LevellingOffLeavesTheOutputBitIdentical) {
    const QString file = MakeFixture(Dir.path(), {"console-off-30", sgSpeech, -30.0, 2.0, Rate});
    ASSERT_FALSE(file.isEmpty());
    const QByteArray off = Sound(PlayThroughConsole(file, QStringLiteral("Level Files=0"),
                                                    file + QStringLiteral(".off.raw")));
    const QByteArray alone = Sound(PlayByEngineAlone(file, file + QStringLiteral(".alone.raw")));
    ASSERT_GT(alone.size(), static_cast<qsizetype>(Rate * sizeof(float)));
    ASSERT_EQ(off.size(), alone.size());
    EXPECT_EQ(std::memcmp(off.constData(), alone.constData(), static_cast<size_t>(off.size())), 0);
}

} // namespace
