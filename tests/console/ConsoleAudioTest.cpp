// The console on the real engine: a three-file cart plays end to end through SDL2's disk
// driver, and what reached the output is the three files, in order; a playlist of 3000
// files loaded while a cart plays adds no dead air; and a window destroyed while its
// lengths are read leaves the engine's reads to end on their own.
#include "ConsoleFixture.h"

#include "AudioEngineBass.h"
#include "ReadGate.h"
#include "RplFile.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <thread>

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

// The silent runs (at least 10 frames of exact zeros) between a plateau of peak `before`
// and one of peak `after`, in milliseconds, in the order they reached the output.
std::vector<double> GapsBetween(const QByteArray& raw, float before, float after) {
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const qsizetype frames = raw.size() / static_cast<qsizetype>(2 * sizeof(float));
    const auto peak = [&](qsizetype from, qsizetype to) {
        float p = 0.0f;
        for (qsizetype f = std::max<qsizetype>(0, from); f < std::min(to, frames); ++f)
            p = std::max({p, std::fabs(samples[2 * f]), std::fabs(samples[2 * f + 1])});
        return p;
    };
    const int window = Rate / 100;
    std::vector<double> gaps;
    for (qsizetype f = 0; f < frames;) {
        if (samples[2 * f] != 0.0f || samples[2 * f + 1] != 0.0f) {
            ++f;
            continue;
        }
        qsizetype end = f;
        while (end < frames && samples[2 * end] == 0.0f && samples[2 * end + 1] == 0.0f)
            ++end;
        if (end - f >= 10 && std::fabs(peak(f - window, f) - before) < 0.03f &&
            std::fabs(peak(end, end + window) - after) < 0.03f)
            gaps.push_back(1000.0 * static_cast<double>(end - f) / Rate);
        f = end;
    }
    return gaps;
}

// The real engine with its reads for worker threads held at a gate, or slowed down by a
// wait before each read, as a network share would.
class TWrappedBassEngine : public TBassAudioEngine {
public:
    TWrappedBassEngine(int device, std::shared_ptr<TReadGate> gate, int delayMs = 0)
        : TBassAudioEngine(device)
        , Gate(std::move(gate))
        , DelayMs(delayMs) {}
    TLengthReader LengthReader() const override {
        return [real = TBassAudioEngine::LengthReader(), gate = Gate,
                delay = DelayMs](const QString& fileName, QString& errorText) {
            if (gate)
                gate->Pass(fileName);
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const double length = real(fileName, errorText);
            if (gate)
                gate->Finish(length);
            return length;
        };
    }
    std::shared_ptr<TReadGate> Gate;
    int DelayMs;
};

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

// Cart 1 plays a short file and then a second one, once alone and once while a playlist of
// 3000 files is loaded across the change of file: the second file starts after no longer a
// silence than without the load. Each read of a length waits 1 ms first, as on a network
// share, so the load surely spans the change; read on the GUI thread, the lengths would
// hold the change for seconds. The allowance is how much the gap varies from one change to
// the next anyway (about 10 to 40 ms: the engine's 20 ms timer and 5.8 ms device blocks).
TEST_F(ConsoleAudioTest, LoadingAPlaylistWhileCartOnePlaysAddsNoDeadAir) {
    const QString output = Dir.filePath("output.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    AudioEngineFactory = []() -> std::unique_ptr<TAudioEngine> {
        return std::make_unique<TWrappedBassEngine>(-1, nullptr, 1);
    };

    const QString first = Dir.filePath("first.wav");
    const QString second = Dir.filePath("second.wav");
    ASSERT_TRUE(TestSupport::WriteAll(first, SineWav(0.6, 0.2)));
    ASSERT_TRUE(TestSupport::WriteAll(second, SineWav(2.0, 0.5)));
    TRplFile playlist;
    const QByteArray shortFile = SineWav(0.05, 0.8);
    for (int g = 0; g < 30; ++g) {
        TRplGroup* group = playlist.AddGroup();
        for (int i = 0; i < 100; ++i) {
            const QString file = Dir.filePath(QStringLiteral("list/%1-%2.wav").arg(g).arg(i));
            ASSERT_TRUE(TestSupport::WriteAll(file, shortFile));
            group->Add(file);
        }
    }
    const QString path = Dir.filePath("big.rpl");
    ASSERT_TRUE(playlist.SaveToFile(path));

    CreateForm(QStringLiteral("Start With Selected File=0"));
    ASSERT_NE(Form->Engine, nullptr) << "the engine did not start on the disk driver";
    Form->CartLists[csCart1]->Add(first);
    Form->CartLists[csCart1]->Add(second);
    Form->RefreshAll();

    Form->PlayCart(csCart1);
    QTRY_VERIFY_WITH_TIMEOUT(Form->PlayState == psIdle, 20000);

    // The load starts 150 ms before the first file ends.
    Form->PlayCart(csCart1);
    ASSERT_EQ(Form->OnAirIndex, 0);
    QElapsedTimer loading;
    loading.start();
    while (Form->Engine->Position() < 0.45 && loading.elapsed() < 20000)
        QTest::qWait(1);
    ASSERT_EQ(Form->OnAirIndex, 0) << Form->Engine->Position();
    loading.restart();
    ASSERT_TRUE(Form->LoadPlaylist(path, true));
    const qint64 loadMs = loading.elapsed();
    EXPECT_EQ(Form->OnAirIndex, 1)
        << "the second file starts while the lengths are read (" << loadMs << " ms)";
    EXPECT_EQ(Form->StatusText(), "Loaded big.rpl");
    EXPECT_EQ(Form->Playlist->TotalFileCount(), 3000);
    EXPECT_EQ(Form->Playlist->Group(29)->Item(99)->Length, 0.05);
    QTRY_VERIFY_WITH_TIMEOUT(Form->PlayState == psIdle, 20000);

    Form.reset();
    const std::vector<double> gaps = GapsBetween(TestSupport::ReadAll(output), 0.2f, 0.5f);
    ASSERT_EQ(gaps.size(), 2u);
    std::printf("gap between the files: %.1f ms alone, %.1f ms during a load of %lld ms\n", gaps[0],
                gaps[1], static_cast<long long>(loadMs));
    RecordProperty("GapAloneMs", std::to_string(gaps[0]));
    RecordProperty("GapDuringLoadMs", std::to_string(gaps[1]));
    EXPECT_LE(gaps[1], gaps[0] + 35.0);
}

// The window goes while its lengths are read: the engine is destroyed with reads still
// running. They end on their own (the engine's layer answers -1 once it is freed), no
// further read starts, and a new window loads the same playlist whole.
TEST_F(ConsoleAudioTest, AnEngineDestroyedWhileLengthsAreReadLeavesTheReadsToEnd) {
    auto gate = std::make_shared<TReadGate>();
    AudioEngineFactory = [gate]() -> std::unique_ptr<TAudioEngine> {
        return std::make_unique<TWrappedBassEngine>(0, gate);
    };
    TRplFile playlist;
    TRplGroup* group = playlist.AddGroup();
    for (int i = 0; i < 40; ++i) {
        group->Add(Dir.filePath(QStringLiteral("f%1.wav").arg(i)));
        ASSERT_TRUE(TestSupport::WriteAll(group->Item(i)->FileName, SineWav(0.1, 0.5)));
    }
    const QString path = Dir.filePath("show.rpl");
    ASSERT_TRUE(playlist.SaveToFile(path));

    CreateForm();
    ASSERT_NE(Form->Engine, nullptr);
    gate->Hold();
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(gate->WaitForWaiting(8, 5000));
        Form.reset(); // the engine goes with the window
        gate->Release();
    });
    TMainForm* form = Form.get();
    EXPECT_FALSE(form->LoadPlaylist(path, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Answers().size() == 8; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(gate->Answers(), std::vector<double>(8, -1.0)) << "no further read started";

    CreateForm();
    ASSERT_TRUE(Form->LoadPlaylist(path, true));
    EXPECT_EQ(Form->StatusText(), "Loaded show.rpl");
    EXPECT_EQ(Form->Playlist->Group(0)->Item(39)->Length, 0.1);
}
