// The length cache of the audio layer: its file survives a restart, a changed file is
// measured again, a bad cache file is ignored and rebuilt, a cached answer reads nothing
// of the file, and an MPEG file's Xing count stands for a walk only where it agrees with
// the file. No output device: device 0.
#include "AudioFixtures.h"
#include "TestSupport.h"

#include "Bass.h"
#include "FileLoudness.h"
#include "FrameScan.h"
#include "LengthCache.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

namespace {

using BassLayer::TCachedLength;
using BassLayer::TFileStamp;

std::string Utf8(const QString& path) {
    return path.toUtf8().toStdString();
}

TFileStamp StampOf(const QString& path) {
    TFileStamp stamp;
    EXPECT_TRUE(BassLayer::ReadFileStamp(Utf8(path), stamp)) << path.toStdString();
    return stamp;
}

// Bytes this thread has read through read() and its kin so far.
long long ThreadBytesRead() {
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    char text[512] = {};
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    const char* at = n > 0 ? std::strstr(text, "rchar:") : nullptr;
    return at ? std::atoll(at + 6) : -1;
}

// Bytes an action reads on this thread, less what reading the counter itself costs.
long long BytesReadBy(const std::function<void()>& action) {
    const long long a = ThreadBytesRead();
    const long long b = ThreadBytesRead();
    action();
    const long long c = ThreadBytesRead();
    return (c - b) - (b - a);
}

// Cuts an MPEG audio file at the first frame boundary after fraction of its bytes (two
// frames in a row follow there), so the file ends with a whole frame as a copy that
// stopped early between two writes does.
void CutAtFrame(QByteArray& bytes, double fraction) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto headerAt = [&](qsizetype at, BassLayer::TFrameHeader& h) {
        return at + 8 <= bytes.size() && BassLayer::ParseMpegHeader(p + at, h);
    };
    for (auto at = static_cast<qsizetype>(bytes.size() * fraction); at + 8 < bytes.size(); ++at) {
        BassLayer::TFrameHeader first;
        BassLayer::TFrameHeader second;
        BassLayer::TFrameHeader third;
        if (headerAt(at, first) && headerAt(at + first.Length, second) &&
            headerAt(at + first.Length + second.Length, third) &&
            first.Signature == second.Signature && second.Signature == third.Signature) {
            bytes.truncate(at);
            return;
        }
    }
    ADD_FAILURE() << "no frame boundary found";
}

void SetModified(const QString& path, const timespec& modified) {
    const timespec times[2] = {modified, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

timespec ModifiedOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mtim;
}

class LengthCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AudioFixtures::HaveFfmpeg()) << "the ffmpeg CLI is needed to make fixtures";
        ASSERT_TRUE(BASS_Init(BASS_DEVICE_NOSOUND, 44100, 0, nullptr, nullptr));
        const QString plugin = TestSupport::BinDir() + QStringLiteral("/bassflac.so");
        ASSERT_NE(BASS_PluginLoad(plugin.utf16(), BASS_UNICODE), 0u);
        static int made = 0;
        Folder = AudioFixtures::TempFolder() + QStringLiteral("/cache-%1").arg(++made);
        Media = Folder + QStringLiteral("/media");
        ASSERT_TRUE(QDir().mkpath(Media));
        BassLayer::SetLengthCacheFolder(Utf8(Folder));
    }
    void TearDown() override {
        BassLayer::SetLengthCacheFolder(std::string());
        BASS_PluginFree(0);
        BASS_Free();
    }

    QString CacheFile() const { return Folder + QStringLiteral("/lengths.cache"); }

    // The length in seconds as a measuring stream reports it; -1 when it cannot open.
    static double Seconds(const QString& path) {
        const HSTREAM stream = BASS_StreamCreateFile(
            0, path.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN);
        if (!stream)
            return -1.0;
        const QWORD bytes = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
        const double seconds = bytes == ~QWORD(0) ? -1.0 : BASS_ChannelBytes2Seconds(stream, bytes);
        BASS_StreamFree(stream);
        return seconds;
    }

    QString Wav(const QString& name, int channels, double seconds) const {
        AudioFixtures::TSine sine;
        sine.Channels = channels;
        sine.Frames = std::llround(seconds * sine.Rate);
        const QString path = Media + u'/' + name;
        EXPECT_TRUE(AudioFixtures::WriteSineWav(path, sine));
        return path;
    }

    // An MP3 of a rising sine encoded with codecArguments.
    QString Mp3(const QString& name, double seconds, const QStringList& codecArguments) const {
        AudioFixtures::TSine sine;
        sine.Frames = std::llround(seconds * sine.Rate);
        sine.Growth = 0.02;
        sine.Amplitude = 0.4;
        const QString source = Media + u'/' + name + QStringLiteral(".wav");
        const QString path = Media + u'/' + name;
        EXPECT_TRUE(AudioFixtures::WriteSineWav(source, sine));
        EXPECT_TRUE(AudioFixtures::Encode(source, path, codecArguments));
        return path;
    }

    QString Folder;
    QString Media;
};

// Measured lengths and stored loudness figures come back from the cache file after a
// restart; answering them reads nothing of the files, which may even be unreadable.
TEST_F(LengthCache, EntriesSurviveARestartAndAnswerFromTheStatAlone) {
    const QString wav = Wav(QStringLiteral("a.wav"), 2, 1.5);
    const QString mp3 =
        Mp3(QStringLiteral("b.mp3"), 6.0,
            {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
             QStringLiteral("4"), QStringLiteral("-write_xing"), QStringLiteral("0")});
    const QString flac = Media + QStringLiteral("/c.flac");
    ASSERT_TRUE(AudioFixtures::Encode(wav, flac, {QStringLiteral("-c:a"), QStringLiteral("flac")}));
    const QStringList files = {wav, mp3, flac};
    std::vector<double> measured;
    for (const QString& f : files) {
        measured.push_back(Seconds(f));
        EXPECT_GT(measured.back(), 1.0) << f.toStdString();
    }
    ASSERT_TRUE(StoreCachedLoudness(mp3, TFileLoudness{true, -18.25, -1.5}));
    BassLayer::SaveLengthCache();
    ASSERT_TRUE(QFileInfo::exists(CacheFile()));

    BassLayer::RestartLengthCache();
    TFileLoudness loudness;
    ASSERT_TRUE(CachedLoudness(mp3, loudness)); // loads the cache file
    EXPECT_TRUE(loudness.Measured);
    EXPECT_DOUBLE_EQ(loudness.IntegratedLufs, -18.25);
    EXPECT_DOUBLE_EQ(loudness.TruePeakDbtp, -1.5);
    EXPECT_FALSE(CachedLoudness(wav, loudness));
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        double seconds = 0.0;
        EXPECT_EQ(BytesReadBy([&] { seconds = Seconds(files[i]); }), 0);
        EXPECT_DOUBLE_EQ(seconds, measured[static_cast<std::size_t>(i)]);
        if (::geteuid() != 0) { // root reads whatever the mode says
            ASSERT_EQ(::chmod(QFile::encodeName(files[i]).constData(), 0), 0);
            EXPECT_DOUBLE_EQ(Seconds(files[i]), measured[static_cast<std::size_t>(i)]);
            ASSERT_EQ(::chmod(QFile::encodeName(files[i]).constData(), 0644), 0);
        }
    }
}

// A file whose size, modification time (to the nanosecond) or inode differs from the
// cached entry's is measured again, also when the entry came from the cache file.
TEST_F(LengthCache, AChangedFileIsMeasuredAgain) {
    struct TCase {
        const char* Name;
        double After;
        std::function<void(const QString&)> Change;
    };
    // Each starts from a stereo second; mono two seconds have the same number of bytes.
    const std::vector<TCase> cases = {
        {"size, time kept", 1.5,
         [this](const QString& path) {
             const timespec was = ModifiedOf(path);
             Wav(QFileInfo(path).fileName(), 2, 1.5);
             SetModified(path, was);
         }},
        {"time one nanosecond on", 2.0,
         [this](const QString& path) {
             timespec was = ModifiedOf(path);
             Wav(QFileInfo(path).fileName(), 1, 2.0);
             was.tv_nsec = was.tv_nsec == 999999999 ? was.tv_nsec - 1 : was.tv_nsec + 1;
             SetModified(path, was);
         }},
        {"inode, by a safe-save replacement with the same size and time", 2.0,
         [this](const QString& path) {
             const timespec was = ModifiedOf(path);
             const QString replacement =
                 Wav(QFileInfo(path).fileName() + QStringLiteral(".tmp"), 1, 2.0);
             SetModified(replacement, was);
             ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         }},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Wav(QStringLiteral("changed-%1.wav").arg(++n), 2, 1.0);
        EXPECT_DOUBLE_EQ(Seconds(path), 1.0);
        const TFileStamp before = StampOf(path);
        BassLayer::SaveLengthCache();
        BassLayer::RestartLengthCache();
        c.Change(path);
        const TFileStamp after = StampOf(path);
        EXPECT_FALSE(before.Size == after.Size && before.ModifiedNs == after.ModifiedNs &&
                     before.Inode == after.Inode);
        EXPECT_DOUBLE_EQ(Seconds(path), c.After);
    }
}

// A cache file that is damaged, cut short, of another program or of another version is
// ignored: every length is measured again and the file is written anew.
TEST_F(LengthCache, ABadCacheFileIsIgnoredAndRebuilt) {
    struct TCase {
        const char* Name;
        std::function<void(QByteArray&)> Spoil;
    };
    const std::vector<TCase> cases = {
        {"a flipped bit in an entry",
         [](QByteArray& b) {
             b[b.size() - 30] = char(b[b.size() - 30] ^ 0x10);
         }},
        {"cut short",
         [](QByteArray& b) {
             b.chop(9);
         }},
        {"empty",
         [](QByteArray& b) {
             b.clear();
         }},
        {"another program's file",
         [](QByteArray& b) {
             b = QByteArrayLiteral("[Tremlow Rotaplay File]\r\n[Group 1]\r\n[End]\r\n");
         }},
        {"another version",
         [](QByteArray& b) {
             b[8] = char(b[8] + 1);
         }},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Wav(QStringLiteral("bad-%1.wav").arg(++n), 1, 0.5);
        EXPECT_DOUBLE_EQ(Seconds(path), 0.5);
        BassLayer::SaveLengthCache();
        QByteArray bytes = TestSupport::ReadAll(CacheFile());
        ASSERT_FALSE(bytes.isEmpty());
        c.Spoil(bytes);
        ASSERT_TRUE(TestSupport::WriteAll(CacheFile(), bytes));
        BassLayer::RestartLengthCache();
        TCachedLength found;
        EXPECT_FALSE(BassLayer::LookupLength(Utf8(path), StampOf(path), found));
        EXPECT_DOUBLE_EQ(Seconds(path), 0.5);
        BassLayer::SaveLengthCache();
        BassLayer::RestartLengthCache();
        EXPECT_TRUE(BassLayer::LookupLength(Utf8(path), StampOf(path), found));
        EXPECT_EQ(found.Frames, 22050);
    }
}

// A playlist of 30,000 files keeps every length, in memory and in the cache file.
TEST_F(LengthCache, ThirtyThousandEntriesAreAllKept) {
    constexpr int Count = 30000;
    const auto pathOf = [](int i) {
        return "/nowhere/playlist/file-" + std::to_string(i) + ".mp3";
    };
    const auto stampOf = [](int i) {
        return TFileStamp{1000 + i, 5'000'000'000LL + i, 77u + i};
    };
    for (int i = 0; i < Count; ++i)
        BassLayer::StoreLength(pathOf(i), stampOf(i), TCachedLength{i * 10LL, 44100, 2, false});
    const auto allThere = [&] {
        int missing = 0;
        for (int i = 0; i < Count; ++i) {
            TCachedLength found;
            if (!BassLayer::LookupLength(pathOf(i), stampOf(i), found) || found.Frames != i * 10LL)
                ++missing;
        }
        return missing;
    };
    EXPECT_EQ(allThere(), 0);
    BassLayer::SaveLengthCache();
    BassLayer::RestartLengthCache();
    EXPECT_EQ(allThere(), 0);
}

// The count of a Xing/Info frame stands for the frame walk where it agrees with the file
// (the file is then read at its start and end only); a file cut short or with data
// appended is walked. Either way the length is a full decode's within 1 ms, and a seek
// lands on the full decode's sample.
TEST_F(LengthCache, AXingCountIsTrustedOnlyWhereItAgreesWithTheFile) {
    const QStringList vbr = {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                             QStringLiteral("-q:a"), QStringLiteral("0")};
    const QStringList cbr = {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                             QStringLiteral("-b:a"), QStringLiteral("128k")};
    const QString vbrFile = Mp3(QStringLiteral("xing-vbr.mp3"), 50.0, vbr);
    const QString cbrFile = Mp3(QStringLiteral("info-cbr.mp3"), 30.0, cbr);
    struct TCase {
        const char* Name;
        QString Source;
        bool Trusted;
        std::function<void(QByteArray&)> Change;
    };
    const std::vector<TCase> cases = {
        {"VBR as encoded", vbrFile, true,
         [](QByteArray&) {
         }},
        {"CBR as encoded", cbrFile, true,
         [](QByteArray&) {
         }},
        {"VBR with an ID3v1 tag", vbrFile, true,
         [](QByteArray& b) {
             b += QByteArray("TAG") + QByteArray(125, 'x');
         }},
        {"VBR cut short", vbrFile, false,
         [](QByteArray& b) {
             CutAtFrame(b, 0.6);
         }},
        {"CBR cut short", cbrFile, false,
         [](QByteArray& b) {
             CutAtFrame(b, 0.6);
         }},
        {"VBR with zeros appended", vbrFile, false,
         [](QByteArray& b) {
             b += QByteArray(20000, '\0');
         }},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray bytes = TestSupport::ReadAll(c.Source);
        ASSERT_GT(bytes.size(), 200000);
        c.Change(bytes);
        const QString path = Media + QStringLiteral("/case-%1.mp3").arg(++n);
        ASSERT_TRUE(TestSupport::WriteAll(path, bytes));
        const std::int64_t reference = AudioFixtures::FfmpegDecodedFrames(path);
        ASSERT_GT(reference, 0);

        HSTREAM stream = 0;
        const long long read = BytesReadBy([&] {
            stream = BASS_StreamCreateFile(0, path.utf16(), 0, 0,
                                           BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN);
        });
        ASSERT_NE(stream, 0u);
        if (c.Trusted)
            EXPECT_LT(read, 48 * 1024);
        else
            EXPECT_GT(read, bytes.size() / 2);
        const std::int64_t frames =
            static_cast<std::int64_t>(BASS_ChannelGetLength(stream, BASS_POS_BYTE) / 4);
        EXPECT_LE(std::abs(frames - reference), 44);

        // The seek index of a file that was not walked is built while seeking.
        const std::int64_t target = frames * 3 / 4;
        std::vector<float> whole(static_cast<std::size_t>(frames) * 2 + 4096);
        const DWORD got =
            BASS_ChannelGetData(stream, whole.data(),
                                static_cast<DWORD>(whole.size() * sizeof(float)) | BASS_DATA_FLOAT);
        ASSERT_EQ(got / 8, static_cast<DWORD>(frames));
        ASSERT_TRUE(BASS_ChannelSetPosition(stream, static_cast<QWORD>(target) * 4, BASS_POS_BYTE));
        std::vector<float> after(2048);
        ASSERT_EQ(BASS_ChannelGetData(stream, after.data(), 8192 | BASS_DATA_FLOAT), 8192u);
        for (std::size_t i = 0; i < after.size(); ++i)
            ASSERT_NEAR(after[i], whole[static_cast<std::size_t>(target) * 2 + i], 1e-6f) << i;
        BASS_StreamFree(stream);
    }
}

// A PCM WAV file's first measure reads its chunk headers only, also where the data chunk
// promises more than the file holds, and gives a full decode's length exactly.
TEST_F(LengthCache, AWavLengthIsReadFromItsHeaderAlone) {
    const QString source = Wav(QStringLiteral("source.wav"), 2, 8.0);
    struct TCase {
        const char* Name;
        QStringList Codec; // with ffmpeg from the source
        std::function<void(QByteArray&)> Change;
    };
    const std::vector<TCase> cases = {
        {"16-bit stereo",
         {},
         [](QByteArray&) {
         }},
        {"8-bit mono",
         {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
          QStringLiteral("pcm_u8")},
         [](QByteArray&) {
         }},
        {"float",
         {QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")},
         [](QByteArray&) {
         }},
        {"24-bit, six channels",
         {QStringLiteral("-ac"), QStringLiteral("6"), QStringLiteral("-c:a"),
          QStringLiteral("pcm_s24le")},
         [](QByteArray&) {
         }},
        {"cut short in its data",
         {},
         [](QByteArray& b) {
             b.truncate(b.size() / 2 + 3);
         }},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString made = Media + QStringLiteral("/header-%1.wav").arg(++n);
        if (c.Codec.isEmpty())
            ASSERT_TRUE(QFile::copy(source, made));
        else
            ASSERT_TRUE(AudioFixtures::Encode(source, made, c.Codec));
        QByteArray bytes = TestSupport::ReadAll(made);
        c.Change(bytes);
        ASSERT_TRUE(TestSupport::WriteAll(made, bytes));
        ASSERT_GT(bytes.size(), 300000);
        const std::int64_t reference = AudioFixtures::FfmpegDecodedFrames(made);
        double seconds = 0.0;
        EXPECT_LT(BytesReadBy([&] { seconds = Seconds(made); }), 8 * 1024);
        EXPECT_EQ(std::llround(seconds * 44100), reference);
    }
}

// After a restart a file opens with the length from the cache file and without a walk;
// its seeks still land on the sample of a full decode.
TEST_F(LengthCache, SeeksLandRightWhenTheLengthCameFromTheCacheFile) {
    const QString noXing =
        Mp3(QStringLiteral("no-xing.mp3"), 12.0,
            {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
             QStringLiteral("2"), QStringLiteral("-write_xing"), QStringLiteral("0")});
    const double seconds = Seconds(noXing);
    ASSERT_GT(seconds, 11.9);
    BassLayer::SaveLengthCache();
    BassLayer::RestartLengthCache();

    const auto open = [&] {
        return BASS_StreamCreateFile(0, noXing.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
    };
    const HSTREAM whole = open();
    ASSERT_NE(whole, 0u);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(whole, BASS_ChannelGetLength(whole, BASS_POS_BYTE)),
                     seconds);
    const auto frames = static_cast<std::size_t>(std::llround(seconds * 44100));
    std::vector<float> all(frames * 2);
    ASSERT_EQ(
        BASS_ChannelGetData(whole, all.data(),
                            static_cast<DWORD>(all.size() * sizeof(float)) | BASS_DATA_FLOAT) /
            8,
        frames);
    BASS_StreamFree(whole);

    const HSTREAM seeking = open();
    for (const std::size_t target : {frames * 9 / 10, frames / 3, std::size_t(5000)}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(
            BASS_ChannelSetPosition(seeking, static_cast<QWORD>(target) * 4, BASS_POS_BYTE));
        std::vector<float> got(1024);
        ASSERT_EQ(BASS_ChannelGetData(seeking, got.data(), 4096 | BASS_DATA_FLOAT), 4096u);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], all[target * 2 + i], 1e-6f) << i;
    }
    BASS_StreamFree(seeking);
}

// Waits up to 2 s for a file named "lengths.cache." and more to be made in the watched
// folder from now on (a save's temporary file).
void WaitForTemporary(int watch) {
    QElapsedTimer clock;
    clock.start();
    alignas(inotify_event) char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
        // what was made before now
    }
    while (clock.elapsed() < 2000) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0)
            continue;
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::strncmp(event->name, "lengths.cache.", 14) == 0)
                return;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// A child saving the cache file over and over is killed at random moments: what is left
// is the cache file, whole, and at most its one temporary file, which the next save
// takes up. Temporaries of an older naming are removed once they are an hour old.
TEST_F(LengthCache, AKillDuringASaveLeavesOneTemporaryAtMost) {
    const QString stale = Folder + QStringLiteral("/lengths.cache.Ab12Cd");
    const QString recent = Folder + QStringLiteral("/lengths.cache.Xy34Zw");
    for (const QString& name : {stale, recent})
        ASSERT_TRUE(TestSupport::WriteAll(name, QByteArray("left by a killed save")));
    {
        QFile old(stale);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                    QFileDevice::FileModificationTime));
    }
    const QStringList allowed{QStringLiteral("lengths.cache"), QStringLiteral("lengths.cache.tmp"),
                              QFileInfo(recent).fileName()};
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(Folder).constData(), IN_CREATE), 0);
    QRandomGenerator random(20270102);
    const int kills = 30;
    int caughtSaving = 0;
    for (int round = 0; round < kills; ++round) {
        QProcess child;
        child.start(TestSupport::HelperProgram(QStringLiteral("lengthcache_save_child")), {Folder});
        ASSERT_TRUE(child.waitForStarted(5000));
        QElapsedTimer clock;
        clock.start();
        while (!child.canReadLine() && clock.elapsed() < 10000)
            child.waitForReadyRead(50);
        ASSERT_EQ(child.readLine().trimmed(), "ready") << child.readAllStandardError().data();
        // Every other kill lands as the save makes its temporary file (a save is over
        // too soon for a random moment to find it often), the rest at random.
        if (round % 2 == 0)
            WaitForTemporary(watch);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(30000)));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(5000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child ended by itself";
        const QStringList left = QDir(Folder).entryList(QDir::Files);
        for (const QString& name : left)
            ASSERT_TRUE(allowed.contains(name))
                << "after kill " << round + 1 << ": " << name.toStdString();
        caughtSaving += left.contains(QStringLiteral("lengths.cache.tmp"));
    }
    ::close(watch);
    std::cout << "[ kills during a save: " << caughtSaving << " of " << kills << " ]" << std::endl;
    // The file a kill left is whole: the child's entries load from it.
    BassLayer::RestartLengthCache();
    TCachedLength found;
    ASSERT_TRUE(BassLayer::LookupLength("/child/7", TFileStamp{7, 0, 7}, found));
    EXPECT_EQ(found.Frames, 7);
    BassLayer::StoreLength("/parent", TFileStamp{1, 1, 1}, TCachedLength{1, 44100, 2, false});
    BassLayer::SaveLengthCache();
    EXPECT_EQ(QDir(Folder).entryList(QDir::Files),
              (QStringList{QStringLiteral("lengths.cache"), QFileInfo(recent).fileName()}));
    BassLayer::RestartLengthCache();
    EXPECT_TRUE(BassLayer::LookupLength("/parent", TFileStamp{1, 1, 1}, found));
    EXPECT_TRUE(BassLayer::LookupLength("/child/7", TFileStamp{7, 0, 7}, found));
}

} // namespace
