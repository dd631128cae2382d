// The console on the real engine: a three-file cart plays end to end through SDL2's disk
// driver, and what reached the output is the three files, in order.
#include "ConsoleFixture.h"

#include "AudioEngineBass.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int Rate = 44100;

// A 16-bit stereo WAV of a 1 kHz sine with the given peak amplitude.
QByteArray SineWav(double seconds, double amplitude) {
    const auto frames = static_cast<uint32_t>(seconds * Rate);
    QByteArray data;
    auto put32 = [&data](uint32_t v) {
        data.append(reinterpret_cast<const char*>(&v), 4);
    };
    auto put16 = [&data](uint16_t v) {
        data.append(reinterpret_cast<const char*>(&v), 2);
    };
    data.append("RIFF");
    put32(36 + frames * 4);
    data.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(Rate);
    put32(Rate * 4);
    put16(4);
    put16(16);
    data.append("data");
    put32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<int16_t>(
            std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * 1000.0 * i / Rate)));
        put16(static_cast<uint16_t>(s));
        put16(static_cast<uint16_t>(s));
    }
    return data;
}

// The order of the plateaus of level in a float stereo output: each 10 ms block is
// classed by its peak (1, 2 or 3 for the three test levels, 0 for silence or a blend),
// runs of at least minBlocks of one class count, and repeats are folded.
std::vector<int> LevelOrder(const QByteArray& raw, int minBlocks) {
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const qsizetype count = raw.size() / static_cast<qsizetype>(sizeof(float));
    const int block = Rate / 100 * 2;
    std::vector<int> classes;
    for (qsizetype start = 0; start + block <= count; start += block) {
        float peak = 0.0f;
        for (int i = 0; i < block; ++i)
            peak = std::max(peak, std::fabs(samples[start + i]));
        int c = 0;
        if (std::fabs(peak - 0.2f) < 0.03f)
            c = 1;
        else if (std::fabs(peak - 0.5f) < 0.03f)
            c = 2;
        else if (std::fabs(peak - 0.8f) < 0.03f)
            c = 3;
        classes.push_back(c);
    }
    std::vector<int> order;
    for (size_t i = 0; i < classes.size();) {
        size_t j = i;
        while (j < classes.size() && classes[j] == classes[i])
            ++j;
        if (classes[i] != 0 && static_cast<int>(j - i) >= minBlocks &&
            (order.empty() || order.back() != classes[i]))
            order.push_back(classes[i]);
        i = j;
    }
    return order;
}

} // namespace

class ConsoleAudioTest : public ConsoleFixture {};

TEST_F(ConsoleAudioTest, AThreeFileCartPlaysEndToEndInOrder) {
    const QString output = Dir.filePath("output.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    AudioEngineFactory = CreateBassEngine;

    const double levels[] = {0.2, 0.5, 0.8};
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << Dir.filePath(QStringLiteral("tone%1.wav").arg(i + 1));
        ASSERT_TRUE(TestSupport::WriteAll(files.last(), SineWav(0.6, levels[i])));
    }
    CreateForm();
    ASSERT_NE(Form->Engine, nullptr) << "the engine did not start on the disk driver";
    for (const QString& file : files)
        Form->CartLists[csCart1]->Add(file);
    Form->RefreshAll();

    Form->PlayCart(csCart1);
    ASSERT_EQ(Form->PlayState, psPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(Form->PlayState == psIdle, 20000);
    EXPECT_EQ(Form->StatusText(), "Ready");
    EXPECT_EQ(LengthTexts(csCart1), QStringList({"0:00.6", "0:00.6", "0:00.6"}))
        << "the lengths read at the opens show";

    QStringList expected;
    for (const QString& file : files)
        expected << CartLine("PLAY", "Cart 1", file) << CartLine("END", "Cart 1", "played 0:00.6");
    EXPECT_EQ(LogEvents(), expected);

    // The engine is closed; let the device write out what it has, then read it.
    Form.reset();
    const QByteArray raw = TestSupport::ReadAll(output);
    ASSERT_GT(raw.size(), static_cast<qsizetype>(Rate * 2 * sizeof(float)));
    EXPECT_EQ(LevelOrder(raw, 40), std::vector<int>({1, 2, 3}));
}
