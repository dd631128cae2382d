// The console on the real engine: a three-file cart plays end to end through SDL2's disk
// driver, and what reached the output is the three files, in order; a playlist of 3000
// files loaded while a cart plays adds no dead air; and a window destroyed while its
// lengths are read leaves the engine's reads to end on their own.
#include "ConsoleFixture.h"

#include "AudioEngineBass.h"
#include "ReadGate.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowSettings.h"
#include "bass/Bass.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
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

// The real engine with its reads of lengths held at a gate, or slowed down by a wait
// before each read, as a network share would. Reads of files under heldFolder are held
// however they come: through the reader for worker threads or through ReadFileLength.
class TWrappedBassEngine : public TBassAudioEngine {
public:
    TWrappedBassEngine(int device, std::shared_ptr<TReadGate> gate, int delayMs = 0,
                       QString heldFolder = QString())
        : TBassAudioEngine(device)
        , Gate(std::move(gate))
        , DelayMs(delayMs)
        , HeldFolder(std::move(heldFolder)) {}
    TLengthReader LengthReader() const override {
        return [real = TBassAudioEngine::LengthReader(), gate = Gate, delay = DelayMs,
                held = HeldFolder](const QString& fileName, QString& errorText) {
            return Read(gate, delay, held, fileName, [&] { return real(fileName, errorText); });
        };
    }
    double ReadFileLength(const QString& fileName) override {
        return Read(Gate, DelayMs, HeldFolder, fileName,
                    [&] { return TBassAudioEngine::ReadFileLength(fileName); });
    }
    std::shared_ptr<TReadGate> Gate;
    int DelayMs;
    QString HeldFolder; // empty: every read

private:
    template <typename TRead>
    static double Read(const std::shared_ptr<TReadGate>& gate, int delayMs, const QString& held,
                       const QString& fileName, TRead read) {
        if (!held.isEmpty() && !fileName.startsWith(held))
            return read();
        if (gate)
            gate->Pass(fileName);
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const double length = read();
        if (gate)
            gate->Finish(length);
        return length;
    }
};

// Releases a gate after timeoutMs unless the test released it before, so that a read
// held on the GUI thread cannot hang the test that looks for it.
class TGateTimeout {
public:
    TGateTimeout(std::shared_ptr<TReadGate> gate, int timeoutMs)
        : mThread([this, gate = std::move(gate), timeoutMs] {
            std::unique_lock lock(mMutex);
            if (!mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return mDone; }))
                gate->Release();
        }) {}
    ~TGateTimeout() {
        {
            std::lock_guard lock(mMutex);
            mDone = true;
        }
        mChanged.notify_all();
        mThread.join();
    }
    TGateTimeout(const TGateTimeout&) = delete;
    TGateTimeout& operator=(const TGateTimeout&) = delete;

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mDone = false;
    std::thread mThread; // last, so it starts once the rest is made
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
    ASSERT_NE(Form->Playout().Engine(), nullptr) << "the engine did not start on the disk driver";
    for (const QString& file : files)
        Form->Playout().CartList(csCart1).Add(file);
    Form->RefreshAll();

    Form->PlayCart(csCart1);
    ASSERT_EQ(Form->Playout().PlayState(), psPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(Form->Playout().PlayState() == psIdle, 20000);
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

// Cart 1 plays nine short files, soft and loud by turns, once alone and once while a
// playlist of 3000 files is loaded. During the load every read of a length is held at a
// gate until the cart has reached its last file, so all eight changes of file fall inside
// the load, however the threads are scheduled. The chain must not wait for the lengths:
// the cart reaches its last file before a single length is read (read on the GUI thread,
// the first read would stop the chain until the gate gives way), and the gaps during the
// load are no longer than those without it in the same run. A busy machine stretches a
// gap now and then (to over 100 ms under a full CPU load), alone as much as during the
// load, so no single pair of gaps is compared: the shortest of the eight gaps during the
// load must be no longer than the longest of the eight alone (a chain slowed by the load
// lengthens every change during it; chance alone orders all eight above all eight about
// once in 12870 runs), and no gap during the load may last as long as the eight later
// files of the cart take to play (2 s), which a chain waiting for the held reads would.
TEST_F(ConsoleAudioTest, LoadingAPlaylistWhileCartOnePlaysAddsNoDeadAir) {
    const QString output = Dir.filePath("output.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    const QString listFolder = Dir.filePath("list/");
    auto gate = std::make_shared<TReadGate>();
    AudioEngineFactory = [gate, listFolder]() -> std::unique_ptr<TAudioEngine> {
        return std::make_unique<TWrappedBassEngine>(-1, gate, 1, listFolder);
    };

    constexpr int32_t FileCount = 9;
    constexpr double FileSeconds = 0.25;
    const float levels[] = {0.2f, 0.5f};
    QStringList files;
    for (int32_t i = 0; i < FileCount; ++i) {
        files << Dir.filePath(QStringLiteral("cart%1.wav").arg(i));
        ASSERT_TRUE(TestSupport::WriteAll(files.last(), SineWav(FileSeconds, levels[i % 2])));
    }
    TRplFile playlist;
    const QByteArray shortFile = SineWav(0.05, 0.8);
    for (int g = 0; g < 30; ++g) {
        TRplGroup* group = playlist.AddGroup();
        for (int i = 0; i < 100; ++i) {
            const QString file = listFolder + QStringLiteral("%1-%2.wav").arg(g).arg(i);
            ASSERT_TRUE(TestSupport::WriteAll(file, shortFile));
            group->Add(file);
        }
    }
    const QString path = Dir.filePath("big.rpl");
    ASSERT_TRUE(playlist.SaveToFile(path));

    // The chain that opens each file at its change, which the load must not hold up.
    CreateForm(QStringLiteral("Start With Selected File=0\r\nGapless Changes=0"));
    ASSERT_NE(Form->Playout().Engine(), nullptr) << "the engine did not start on the disk driver";
    for (const QString& file : files)
        Form->Playout().CartList(csCart1).Add(file);
    Form->RefreshAll();

    Form->PlayCart(csCart1);
    QTRY_VERIFY_WITH_TIMEOUT(Form->Playout().PlayState() == psIdle, 20000);

    gate->Hold();
    int readsBeforeLastFile = -1;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Form->Playout().PlayState() == psPlaying &&
            Form->Playout().OnAirIndex() == FileCount - 1) {
            readsBeforeLastFile = gate->Passed();
            gate->Release();
            watch.stop();
        }
    });
    QElapsedTimer loading;
    {
        const TGateTimeout timeout(gate, 10000);
        Form->PlayCart(csCart1);
        ASSERT_EQ(Form->Playout().OnAirIndex(), 0);
        watch.start();
        loading.start();
        ASSERT_TRUE(Form->Playout().LoadPlaylist(path, true));
    }
    const qint64 loadMs = loading.elapsed();
    EXPECT_EQ(Form->StatusText(), "Loaded big.rpl");
    EXPECT_EQ(Form->Playout().Playlist().TotalFileCount(), 3000);
    EXPECT_EQ(Form->Playout().Playlist().Group(29)->Item(99)->Length, 0.05);
    QTRY_VERIFY_WITH_TIMEOUT(Form->Playout().PlayState() == psIdle, 20000);
    EXPECT_EQ(readsBeforeLastFile, 0)
        << "the cart reaches its last file while every length of the load is still unread";

    Form.reset();
    // Soft to loud are the changes 0-1, 2-3, 4-5, 6-7 of each run, loud to soft the others.
    const QByteArray raw = TestSupport::ReadAll(output);
    const std::vector<double> up = GapsBetween(raw, levels[0], levels[1]);
    const std::vector<double> down = GapsBetween(raw, levels[1], levels[0]);
    constexpr size_t PerRun = (FileCount - 1) / 2;
    ASSERT_EQ(up.size(), 2 * PerRun);
    ASSERT_EQ(down.size(), 2 * PerRun);
    std::vector<double> alone(up.begin(), up.begin() + PerRun);
    alone.insert(alone.end(), down.begin(), down.begin() + PerRun);
    std::vector<double> during(up.begin() + PerRun, up.end());
    during.insert(during.end(), down.begin() + PerRun, down.end());
    const auto list = [](const std::vector<double>& gaps) {
        std::string text;
        for (const double gap : gaps)
            text += (text.empty() ? "" : " ") + QString::number(gap, 'f', 1).toStdString();
        return text;
    };
    const double longestAlone = *std::max_element(alone.begin(), alone.end());
    const double shortestDuring = *std::min_element(during.begin(), during.end());
    const double longestDuring = *std::max_element(during.begin(), during.end());
    std::printf("gaps between the files (ms): alone %s; during a load of %lld ms %s\n",
                list(alone).c_str(), static_cast<long long>(loadMs), list(during).c_str());
    RecordProperty("LongestGapAloneMs", std::to_string(longestAlone));
    RecordProperty("ShortestGapDuringLoadMs", std::to_string(shortestDuring));
    EXPECT_LE(shortestDuring, longestAlone)
        << "alone " << list(alone) << "; during the load " << list(during);
    EXPECT_LT(longestDuring, 1000.0 * FileSeconds * (FileCount - 1))
        << "alone " << list(alone) << "; during the load " << list(during);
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
    ASSERT_NE(Form->Playout().Engine(), nullptr);
    gate->Hold();
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(gate->WaitForWaiting(8, 5000));
        Form.reset(); // the engine goes with the window
        gate->Release();
    });
    TMainForm* form = Form.get();
    EXPECT_FALSE(form->Playout().LoadPlaylist(path, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Answers().size() == 8; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(gate->Answers(), std::vector<double>(8, -1.0)) << "no further read started";

    CreateForm();
    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, true));
    EXPECT_EQ(Form->StatusText(), "Loaded show.rpl");
    EXPECT_EQ(Form->Playout().Playlist().Group(0)->Item(39)->Length, 0.1);
}

namespace {

// What the engine's decoders make of a file, as float stereo (its files are 44.1 kHz
// stereo): the samples it plays, with whatever silence the format holds at its edges.
QByteArray Decoded(const QString& file) {
    const HSTREAM stream = BASS_StreamCreateFile(
        0, file.utf16(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_UNICODE);
    if (stream == 0)
        return {};
    QByteArray all;
    QByteArray chunk(65536, '\0');
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, chunk.data(),
                                              static_cast<DWORD>(chunk.size()) | BASS_DATA_FLOAT);
        if (got == static_cast<DWORD>(-1) || got == 0)
            break;
        all.append(chunk.constData(), got);
    }
    BASS_StreamFree(stream);
    return all;
}

// The frames of exact silence at the start and at the end of a float stereo output.
std::pair<qsizetype, qsizetype> SilentEdges(const QByteArray& raw) {
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const qsizetype frames = raw.size() / static_cast<qsizetype>(2 * sizeof(float));
    const auto silent = [&](qsizetype f) {
        return samples[2 * f] == 0.0f && samples[2 * f + 1] == 0.0f;
    };
    qsizetype lead = 0;
    while (lead < frames && silent(lead))
        ++lead;
    qsizetype trail = 0;
    while (trail < frames - lead && silent(frames - 1 - trail))
        ++trail;
    return {lead, trail};
}

// The runs of at least 10 frames of exact silence between the first and the last sound.
std::vector<qsizetype> InnerSilences(const QByteArray& raw) {
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const qsizetype frames = raw.size() / static_cast<qsizetype>(2 * sizeof(float));
    const auto [lead, trail] = SilentEdges(raw);
    std::vector<qsizetype> runs;
    for (qsizetype f = lead; f < frames - trail;) {
        qsizetype end = f;
        while (end < frames - trail && samples[2 * end] == 0.0f && samples[2 * end + 1] == 0.0f)
            ++end;
        if (end - f >= 10)
            runs.push_back(end - f);
        f = std::max(end, f + 1);
    }
    return runs;
}

} // namespace

// Twenty changes of file in a cart, across WAV, FLAC, MP3 and Vorbis, through the real
// console: no silence at a join beyond what the two files hold at their own edges, and the
// log as the chain writes it.
TEST_F(ConsoleAudioTest, TwentyGaplessChangesAcrossFormatsLeaveNoSilenceAtTheJoins) {
    const QString output = Dir.filePath("output.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    AudioEngineFactory = []() -> std::unique_ptr<TAudioEngine> {
        return std::make_unique<TBassAudioEngine>(-1, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    };

    const QString tone = Dir.filePath("tone.wav");
    ASSERT_TRUE(TestSupport::WriteAll(tone, SineWav(0.5, 0.5)));
    const QStringList codecs[] = {{},
                                  {"-c:a", "flac"},
                                  {"-c:a", "libmp3lame", "-b:a", "192k"},
                                  {"-c:a", "libvorbis", "-q:a", "5"}};
    const char* extensions[] = {"wav", "flac", "mp3", "ogg"};
    QStringList formats;
    for (int i = 0; i < 4; ++i) {
        const QString file = Dir.filePath(QStringLiteral("tone.") + extensions[i]);
        if (i > 0) {
            QProcess ffmpeg;
            ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y", "-i", tone} + codecs[i] +
                                       QStringList{file});
            ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0)
                << ffmpeg.readAllStandardError().toStdString();
        }
        formats << file;
    }
    CreateForm();
    ASSERT_NE(Form->Playout().Engine(), nullptr) << "the engine did not start on the disk driver";
    ASSERT_TRUE(Form->Playout().Settings().GaplessChanges);
    // Each format's own silence at its start and its end, as the engine decodes it.
    std::vector<std::pair<qsizetype, qsizetype>> edges;
    for (const QString& file : formats) {
        const QByteArray decoded = Decoded(file);
        ASSERT_FALSE(decoded.isEmpty()) << file.toStdString();
        edges.push_back(SilentEdges(decoded));
    }

    constexpr int32_t FileCount = 21;
    QStringList expected;
    qsizetype allowed = 0; // the longest silence the files' own edges make at one join
    for (int32_t i = 0; i < FileCount; ++i) {
        const QString file = formats[i % 4];
        Form->Playout().CartList(csCart1).Add(file);
        expected << CartLine("PLAY", "Cart 1", file) << CartLine("END", "Cart 1", "played 0:00.5");
        if (i > 0)
            allowed = std::max(allowed, edges[(i - 1) % 4].second + edges[i % 4].first);
    }
    Form->RefreshAll();
    Form->PlayCart(csCart1);
    ASSERT_EQ(Form->Playout().PlayState(), psPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(Form->Playout().PlayState() == psIdle, 60000);
    EXPECT_EQ(LogEvents(), expected) << LogEvents().join("\n").toStdString();
    EXPECT_EQ(Form->StatusText(), "Ready");

    Form.reset();
    const QByteArray raw = TestSupport::ReadAll(output);
    const std::vector<qsizetype> silences = InnerSilences(raw);
    qsizetype longest = 0;
    for (const qsizetype run : silences)
        longest = std::max(longest, run);
    std::printf("silences at the joins: %zu, the longest %lld frames (the files' edges "
                "allow %lld)\n",
                silences.size(), static_cast<long long>(longest), static_cast<long long>(allowed));
    EXPECT_LE(longest, std::max<qsizetype>(allowed, 9))
        << silences.size() << " silent runs at the joins";
    EXPECT_LE(silences.size(), static_cast<size_t>(FileCount - 1));
}
