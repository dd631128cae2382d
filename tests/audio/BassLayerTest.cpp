// The BASS-call layer on its own: formats, exact lengths, exact seeks, bad input, the
// length cache, plug-ins and the device's use count. No output device: device 0.
#include "AudioCorpus.h"
#include "AudioFixtures.h"
#include "TestSupport.h"

#include "Bass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

using AudioCorpus::TFile;

QString PluginPath() {
    return TestSupport::BinDir() + QStringLiteral("/bassflac.so");
}

class BassLayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AudioFixtures::HaveFfmpeg()) << "the ffmpeg CLI is needed to make fixtures";
        ASSERT_TRUE(BASS_Init(BASS_DEVICE_NOSOUND, 44100, 0, nullptr, nullptr));
        Plugin = BASS_PluginLoad(PluginPath().utf16(), BASS_UNICODE);
        ASSERT_NE(Plugin, 0u) << "bassflac.so missing beside the programs";
    }
    void TearDown() override {
        BASS_PluginFree(0);
        BASS_Free();
    }

    static HSTREAM OpenDecoding(const QString& path) {
        return BASS_StreamCreateFile(0, path.utf16(), 0, 0,
                                     BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN);
    }

    // One frame is the smallest byte step that the stream counts as time.
    static QWORD BytesPerFrame(HSTREAM stream) {
        for (QWORD step = 1; step <= 64; ++step)
            if (BASS_ChannelBytes2Seconds(stream, step) > 0.0)
                return step;
        return 0;
    }

    static std::int64_t Frames(HSTREAM stream) {
        const QWORD bytes = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
        return bytes == ~QWORD(0) ? -1 : static_cast<std::int64_t>(bytes / BytesPerFrame(stream));
    }

    static int ChannelsOf(HSTREAM stream) { return static_cast<int>(BytesPerFrame(stream) / 2); }

    // Every frame the stream decodes from where it stands.
    static std::vector<float> DecodeAll(HSTREAM stream, std::size_t limitFrames = SIZE_MAX) {
        const int channels = ChannelsOf(stream);
        std::vector<float> all;
        std::vector<float> block(4096 * static_cast<std::size_t>(channels));
        while (all.size() / channels < limitFrames) {
            const DWORD got = BASS_ChannelGetData(stream, block.data(),
                                                  static_cast<DWORD>(block.size() * sizeof(float)) |
                                                      BASS_DATA_FLOAT);
            if (got == 0 || got == ~DWORD(0))
                break;
            all.insert(all.end(), block.begin(), block.begin() + got / sizeof(float));
        }
        if (all.size() / channels > limitFrames)
            all.resize(limitFrames * channels);
        return all;
    }

    HPLUGIN Plugin = 0;
};

// Every format of the fixed list, and FLAC through the plug-in, opens by content,
// reports a length equal to the reference count within 1 ms, and decodes that many
// frames of the sine.
TEST_F(BassLayer, EveryFormatDecodesToItsExactLength) {
    for (const TFile& f : AudioCorpus::Files()) {
        SCOPED_TRACE(f.Name.toStdString());
        const HSTREAM stream = OpenDecoding(f.Path);
        ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
        const std::int64_t tolerance = f.Rate / 1000;
        const std::int64_t length = Frames(stream);
        EXPECT_NEAR(double(length), double(f.Expected), double(tolerance));
        const std::vector<float> samples = DecodeAll(stream);
        const auto decoded = static_cast<std::int64_t>(samples.size()) / ChannelsOf(stream);
        EXPECT_NEAR(double(decoded), double(length), double(tolerance));
        float peak = 0.0f;
        for (float s : samples)
            peak = std::max(peak, std::fabs(s));
        if (f.Silent)
            EXPECT_EQ(peak, 0.0f);
        else
            EXPECT_GT(peak, 0.5f);
        EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
        BASS_StreamFree(stream);
    }
}

// A seek lands on the very sample a decode from the start has there, in every format,
// near the start, in the middle and close to the end.
TEST_F(BassLayer, SeekLandsOnTheSampleOfAFullDecode) {
    for (const TFile& f : AudioCorpus::Files()) {
        if (f.Silent)
            continue;
        SCOPED_TRACE(f.Name.toStdString());
        const HSTREAM whole = OpenDecoding(f.Path);
        ASSERT_NE(whole, 0u);
        const int channels = ChannelsOf(whole);
        const std::vector<float> reference = DecodeAll(whole);
        BASS_StreamFree(whole);
        const auto frames = static_cast<std::int64_t>(reference.size()) / channels;
        for (const std::int64_t target : {std::int64_t(100), frames / 2 + 33, frames - 2000}) {
            SCOPED_TRACE(target);
            const HSTREAM stream = OpenDecoding(f.Path);
            ASSERT_TRUE(BASS_ChannelSetPosition(stream, QWORD(target) * BytesPerFrame(stream),
                                                BASS_POS_BYTE));
            EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE),
                      QWORD(target) * BytesPerFrame(stream));
            const std::vector<float> got = DecodeAll(stream, 1000);
            ASSERT_EQ(got.size(), std::size_t(1000) * channels);
            float worst = 0.0f;
            for (std::size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, std::fabs(got[i] - reference[target * channels + i]));
            // A sample off is 0.05 on this sine; AAC's noise substitution differs a little
            // from one decode to the next.
            EXPECT_LT(worst, 0.01f);
            BASS_StreamFree(stream);
        }
    }
}

// A seek deep into a long WMA file (found by its time stamps, not by a decode from the
// start) lands on the sample a decode from the start has there.
TEST_F(BassLayer, ADeepSeekIntoALongWmaLandsOnItsSample) {
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/long-wma");
    QDir().mkpath(folder);
    struct TCase {
        const char* Codec;
        int Rate;
        int Channels;
    };
    for (const TCase& c : {TCase{"wmav2", 44100, 2}, TCase{"wmav1", 22050, 1}}) {
        SCOPED_TRACE(c.Codec);
        AudioFixtures::TSine sine;
        sine.Rate = c.Rate;
        sine.Channels = c.Channels;
        sine.Frames = std::int64_t(c.Rate) * 90;
        sine.Amplitude = 0.05;
        sine.Growth = 0.008; // the level tells the time
        const QString source =
            folder + u'/' + QString::fromLatin1(c.Codec) + QStringLiteral(".wav");
        const QString path = folder + u'/' + QString::fromLatin1(c.Codec) + QStringLiteral(".wma");
        ASSERT_TRUE(AudioFixtures::WriteSineWav(source, sine));
        ASSERT_TRUE(AudioFixtures::Encode(source, path,
                                          {QStringLiteral("-c:a"), QString::fromLatin1(c.Codec)}));
        const HSTREAM whole = OpenDecoding(path);
        ASSERT_NE(whole, 0u);
        const std::vector<float> reference = DecodeAll(whole);
        BASS_StreamFree(whole);
        const auto frames = static_cast<std::int64_t>(reference.size()) / c.Channels;
        for (const std::int64_t target :
             {std::int64_t(c.Rate) * 85 + 33, frames / 3 + 1001, frames - 3000}) {
            SCOPED_TRACE(target);
            const HSTREAM stream = OpenDecoding(path);
            ASSERT_TRUE(BASS_ChannelSetPosition(stream, QWORD(target) * BytesPerFrame(stream),
                                                BASS_POS_BYTE));
            const std::vector<float> got = DecodeAll(stream, 1000);
            ASSERT_EQ(got.size(), std::size_t(1000) * c.Channels);
            float worst = 0.0f;
            for (std::size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, std::fabs(got[i] - reference[target * c.Channels + i]));
            EXPECT_LT(worst, 0.001f);
            BASS_StreamFree(stream);
        }
    }
}

} // namespace

namespace {

// Either: a damaged file that may still hold playable frames, or not.
enum class TOutcome { FileOpen, Damaged, Plays, Either };

struct TBadInput {
    const char* Name;
    QByteArray Content; // written to the file; not written when Missing
    const char* Extension;
    TOutcome Outcome;
    bool Missing = false;
};

QByteArray RandomBytes(int size, unsigned seed) {
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// An ID3v2.3 tag holding one picture frame of pictureSize bytes.
QByteArray Id3WithPicture(int pictureSize) {
    QByteArray frameBody;
    frameBody += '\0';
    frameBody += QByteArray("image/jpeg") + '\0';
    frameBody += char(3);
    frameBody += '\0';
    frameBody += RandomBytes(pictureSize, 7);
    QByteArray frame("APIC");
    const auto n = static_cast<std::uint32_t>(frameBody.size());
    frame += char(n >> 24);
    frame += char(n >> 16);
    frame += char(n >> 8);
    frame += char(n);
    frame += QByteArray(2, '\0');
    frame += frameBody;
    const auto size = static_cast<std::uint32_t>(frame.size());
    QByteArray tag("ID3");
    tag += char(3);
    tag += char(0);
    tag += char(0);
    tag += char((size >> 21) & 0x7F);
    tag += char((size >> 14) & 0x7F);
    tag += char((size >> 7) & 0x7F);
    tag += char(size & 0x7F);
    return tag + frame;
}

QByteArray Head(const QString& fileName, double fraction) {
    const QByteArray all = TestSupport::ReadAll(fileName);
    return all.left(static_cast<int>(all.size() * fraction));
}

} // namespace

// Damaged and foreign files never crash the decoder: each fails with the right code or
// decodes to a clean end.
TEST_F(BassLayer, BadInputFailsCleanlyOrEndsCleanly) {
    const QString mp3 = AudioCorpus::File(QStringLiteral("mp3-lame-cbr")).Path;
    const QString wav = AudioCorpus::File(QStringLiteral("wav-s16-stereo")).Path;
    QByteArray garbled =
        TestSupport::ReadAll(AudioCorpus::File(QStringLiteral("mp3-vbr-no-xing")).Path);
    garbled.replace(garbled.size() / 3, 3000, RandomBytes(3000, 9));
    QByteArray fakeWave("RIFF\x10\x00\x00\x00WAVEfmt ", 16);
    fakeWave += RandomBytes(4000, 3);
    const std::vector<TBadInput> cases = {
        {"zero-bytes", QByteArray(), "mp3", TOutcome::Damaged},
        {"missing", QByteArray(), "wav", TOutcome::FileOpen, true},
        {"text-named-wav", QByteArray("This is a text file, not audio.\r\n").repeated(200), "wav",
         TOutcome::Damaged},
        {"random-1", RandomBytes(300000, 1), "mp3", TOutcome::Damaged},
        {"random-2", RandomBytes(300000, 2), "mp3", TOutcome::Damaged},
        {"random-wave-header", fakeWave, "wav", TOutcome::Damaged},
        {"wav-header-cut", Head(wav, 0.0001), "wav", TOutcome::Damaged},
        {"wav-data-cut", Head(wav, 0.6), "wav", TOutcome::Plays},
        {"mp3-cut", Head(mp3, 0.55), "mp3", TOutcome::Plays},
        {"mp3-garbled", garbled, "mp3", TOutcome::Plays},
        {"mp3-5mb-picture", Id3WithPicture(5 * 1024 * 1024) + TestSupport::ReadAll(mp3), "mp3",
         TOutcome::Plays},
        {"aac-cut", Head(AudioCorpus::File(QStringLiteral("aac-adts")).Path, 0.5), "aac",
         TOutcome::Plays},
        {"ogg-cut", Head(AudioCorpus::File(QStringLiteral("ogg-vorbis")).Path, 0.85), "ogg",
         TOutcome::Either},
        {"opus-cut", Head(AudioCorpus::File(QStringLiteral("ogg-opus")).Path, 0.5), "ogg",
         TOutcome::Either},
        {"wma-cut", Head(AudioCorpus::File(QStringLiteral("wma-v2")).Path, 0.5), "wma",
         TOutcome::Plays},
        {"flac-cut", Head(AudioCorpus::File(QStringLiteral("flac")).Path, 0.5), "flac",
         TOutcome::Plays},
        {"m4a-cut", Head(AudioCorpus::File(QStringLiteral("m4a-aac")).Path, 0.5), "m4a",
         TOutcome::Damaged},
    };
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/bad");
    QDir().mkpath(folder);
    for (const TBadInput& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path =
            folder + u'/' + QString::fromLatin1(c.Name) + u'.' + QString::fromLatin1(c.Extension);
        if (!c.Missing) {
            ASSERT_TRUE(TestSupport::WriteAll(path, c.Content));
        }
        const HSTREAM stream = OpenDecoding(path);
        if (c.Outcome == TOutcome::Either && !stream) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
            continue;
        }
        if (c.Outcome == TOutcome::FileOpen || c.Outcome == TOutcome::Damaged) {
            EXPECT_EQ(stream, 0u);
            EXPECT_EQ(BASS_ErrorGetCode(),
                      c.Outcome == TOutcome::FileOpen ? BASS_ERROR_FILEOPEN : BASS_ERROR_FILEFORM);
            if (stream)
                BASS_StreamFree(stream);
            continue;
        }
        ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
        const std::vector<float> samples = DecodeAll(stream);
        if (c.Outcome == TOutcome::Plays) {
            EXPECT_GT(samples.size(), 0u);
        }
        EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
        BASS_StreamFree(stream);
    }
    // The picture tag is skipped, not measured.
    const HSTREAM plain = OpenDecoding(mp3);
    const HSTREAM tagged = OpenDecoding(folder + QStringLiteral("/mp3-5mb-picture.mp3"));
    EXPECT_EQ(Frames(tagged), Frames(plain));
    BASS_StreamFree(plain);
    BASS_StreamFree(tagged);
}

// Channel counts beyond what the layer mixes are refused as damaged before anything is
// measured; up to 32 channels play.
TEST_F(BassLayer, AbsurdChannelCountsAreRefusedAsDamaged) {
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/channels");
    QDir().mkpath(folder);
    struct TCase {
        const char* Name;
        int Channels;       // written consistently
        int HeaderChannels; // then patched into the header (0: not)
        bool Plays;
    };
    const TCase cases[] = {
        {"32 channels", 32, 0, true},
        {"33 channels", 33, 0, false},
        {"stereo claiming 65282", 2, 65282, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        AudioFixtures::TSine sine;
        sine.Channels = c.Channels;
        sine.Frames = 4410;
        const QString path = folder + u'/' + QString::fromLatin1(c.Name) + QStringLiteral(".wav");
        ASSERT_TRUE(AudioFixtures::WriteSineWav(path, sine));
        if (c.HeaderChannels) {
            QByteArray bytes = TestSupport::ReadAll(path);
            bytes[22] = char(c.HeaderChannels & 0xFF);
            bytes[23] = char(c.HeaderChannels >> 8);
            ASSERT_TRUE(TestSupport::WriteAll(path, bytes));
        }
        const HSTREAM stream = OpenDecoding(path);
        if (c.Plays) {
            ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
            EXPECT_EQ(Frames(stream), sine.Frames);
            BASS_StreamFree(stream);
        } else {
            EXPECT_EQ(stream, 0u);
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
        }
    }
}

// A FLAC file with its STREAMINFO sample count set to count (the low 36 bits of the
// eight bytes after the block sizes).
QByteArray WithFlacCount(QByteArray flac, std::uint64_t count) {
    constexpr int At = 4 + 4 + 10;
    std::uint64_t field = 0;
    for (int i = 0; i < 8; ++i)
        field = (field << 8) | static_cast<std::uint8_t>(flac[At + i]);
    field = (field & ~((std::uint64_t(1) << 36) - 1)) | (count & ((std::uint64_t(1) << 36) - 1));
    for (int i = 7; i >= 0; --i, field >>= 8)
        flac[At + i] = static_cast<char>(field & 0xFF);
    return flac;
}

void PutLe(QByteArray& bytes, qsizetype at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xFF);
}

void PutBe(QByteArray& bytes, qsizetype at, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xFF);
}

std::uint32_t GetBe32(const QByteArray& bytes, qsizetype at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// The last Ogg page with its granule set to granule, its checksum made right again.
QByteArray WithLastGranule(QByteArray ogg, std::uint64_t granule) {
    const qsizetype page = ogg.lastIndexOf("OggS");
    PutLe(ogg, page + 6, granule, 8);
    PutLe(ogg, page + 22, 0, 4);
    const int segments = static_cast<std::uint8_t>(ogg[page + 26]);
    qsizetype length = 27 + segments;
    for (int i = 0; i < segments; ++i)
        length += static_cast<std::uint8_t>(ogg[page + 27 + i]);
    std::uint32_t crc = 0;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= std::uint32_t(static_cast<std::uint8_t>(ogg[page + i])) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    PutLe(ogg, page + 22, crc, 4);
    return ogg;
}

// The WMA's block align (in its stream's wave format) divided by divisor.
QByteArray WithWmaBlockAlign(QByteArray wma, int divisor) {
    const qsizetype format = wma.indexOf(QByteArray("\x61\x01\x02\x00\x44\xac\x00\x00", 8));
    const int align = static_cast<std::uint8_t>(wma[format + 12]) |
                      static_cast<std::uint8_t>(wma[format + 13]) << 8;
    PutLe(wma, format + 12, static_cast<std::uint64_t>(align / divisor), 2);
    return wma;
}

// The MP4's media time scale (mdhd, version 0) divided by divisor.
QByteArray WithMediaTimescale(QByteArray mp4, std::uint32_t divisor) {
    const qsizetype at = mp4.indexOf("mdhd") + 4 + 4 + 8;
    PutBe(mp4, at, GetBe32(mp4, at) / divisor, 4);
    return mp4;
}

// The MP4's media data from fraction on (0: all of it) overwritten: with random bytes, or
// with zeros (a recording cut short after its space was taken).
QByteArray WithMediaDataLost(QByteArray mp4, double fraction, bool random) {
    const qsizetype data = mp4.indexOf("mdat") + 4;
    const qsizetype end = data - 8 + GetBe32(mp4, data - 8);
    const auto from = static_cast<qsizetype>(data + (end - data) * fraction);
    const QByteArray noise = RandomBytes(static_cast<int>(end - from), 11);
    for (qsizetype i = from; i < end; ++i)
        mp4[i] = random ? noise[i - from] : '\0';
    return mp4;
}

// The bytes with the one at index inverted.
QByteArray WithByteFlipped(QByteArray bytes, qsizetype index) {
    bytes[index] = static_cast<char>(~bytes[index]);
    return bytes;
}

// The AIFF's frame count (COMM) set to count.
QByteArray WithAiffFrames(QByteArray aiff, std::uint32_t count) {
    PutBe(aiff, aiff.indexOf("COMM") + 8 + 2, count, 4);
    return aiff;
}

// The length is the length that plays: for files cut short and for headers whose count
// is impossible or wrong, the length answered is the number of frames a decode yields.
TEST_F(BassLayer, TheLengthIsTheLengthThatPlays) {
    const TFile& flac = AudioCorpus::File(QStringLiteral("flac"));
    const QByteArray flacBytes = TestSupport::ReadAll(flac.Path);
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/lengths");
    QDir().mkpath(folder);
    // An M4A with its index in front: cut short, the index still promises the whole.
    const QString faststart = folder + QStringLiteral("/faststart.m4a");
    ASSERT_TRUE(AudioFixtures::Encode(AudioCorpus::File(QStringLiteral("m4a-aac")).Path, faststart,
                                      {QStringLiteral("-c"), QStringLiteral("copy"),
                                       QStringLiteral("-movflags"), QStringLiteral("+faststart")}));
    const auto expected = static_cast<std::uint64_t>(flac.Expected);
    // PCM mono 16-bit whose block align says 0xFFFF: the decoder takes 2-byte frames.
    AudioFixtures::TSine mono;
    mono.Channels = 1;
    const QString monoPath = folder + QStringLiteral("/mono.wav");
    ASSERT_TRUE(AudioFixtures::WriteSineWav(monoPath, mono));
    QByteArray badAlign = TestSupport::ReadAll(monoPath);
    PutLe(badAlign, 32, 0xFFFF, 2);
    const auto corpus = [](const char* name) {
        return TestSupport::ReadAll(AudioCorpus::File(QString::fromLatin1(name)).Path);
    };
    const TFile& aiff = AudioCorpus::File(QStringLiteral("aiff-s16"));
    struct TCase {
        const char* Name;
        QByteArray Content;
        const char* Extension;
        std::int64_t Whole; // the real length when nothing is missing; -1 when cut short
        bool Plays = true;  // false: nothing of it decodes
    };
    const std::vector<TCase> cases = {
        {"flac-cut-in-half", Head(flac.Path, 0.5), "flac", -1},
        {"flac-count-absurd", WithFlacCount(flacBytes, (std::uint64_t(1) << 36) - 1), "flac",
         flac.Expected},
        {"flac-count-doubled", WithFlacCount(flacBytes, expected * 2), "flac", flac.Expected},
        {"flac-count-halved", WithFlacCount(flacBytes, expected / 2), "flac", flac.Expected},
        {"flac-id3v1-tag-after-the-frames", flacBytes + "TAG" + QByteArray(125, '\0'), "flac",
         flac.Expected},
        {"flac-last-frame-damaged", WithByteFlipped(flacBytes, flacBytes.size() - 10), "flac", -1},
        {"m4a-index-first-cut-in-half", Head(faststart, 0.5), "m4a", -1},
        {"m4a-alac-cut", Head(AudioCorpus::File(QStringLiteral("m4a-alac")).Path, 0.5), "m4a", -1},
        {"wav-block-align-ffff", badAlign, "wav", -1},
        {"aiff-count-huge", WithAiffFrames(corpus("aiff-s16"), 0x7FFFFFFF), "aiff", aiff.Expected},
        {"vorbis-granule-huge", WithLastGranule(corpus("ogg-vorbis"), 0x7FFFFFFFFFFFFFFFull), "ogg",
         -1},
        {"opus-granule-huge", WithLastGranule(corpus("ogg-opus"), 0x7FFFFFFFFFFFFFFFull), "ogg",
         -1},
        {"wma-block-align-quartered", WithWmaBlockAlign(corpus("wma-v2"), 4), "wma", -1},
        {"m4a-aac-timescale-tenth", WithMediaTimescale(corpus("m4a-aac"), 10), "m4a", -1},
        {"m4a-alac-timescale-tenth", WithMediaTimescale(corpus("m4a-alac"), 10), "m4a", -1},
        {"m4a-data-scrambled", WithMediaDataLost(corpus("m4a-aac"), 0.0, true), "m4a", -1, false},
        {"m4a-second-half-zeroed", WithMediaDataLost(corpus("m4a-aac"), 0.5, false), "m4a", -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path =
            folder + u'/' + QString::fromLatin1(c.Name) + u'.' + QString::fromLatin1(c.Extension);
        ASSERT_TRUE(TestSupport::WriteAll(path, c.Content));
        const HSTREAM stream = OpenDecoding(path);
        if (!stream && c.Whole < 0) {
            // Cut before its index: nothing to play, refused as damaged.
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
            continue;
        }
        ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
        const std::int64_t length = Frames(stream);
        const auto played =
            static_cast<std::int64_t>(DecodeAll(stream).size()) / ChannelsOf(stream);
        EXPECT_EQ(played > 0, c.Plays);
        EXPECT_EQ(length, played);
        if (c.Whole >= 0) {
            EXPECT_EQ(length, c.Whole);
        }
        BASS_StreamFree(stream);
    }
}

// An Ogg file plays exactly the frames its last granule counts, which is the length it
// answers, whether FFmpeg's decoder gives a few more (padding) or fewer (its first block).
TEST_F(BassLayer, OggPlaysTheLengthItsGranuleCounts) {
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/ogg-lengths");
    QDir().mkpath(folder);
    struct TCase {
        int Rate;
        int Channels;
        std::int64_t Frames;
        const char* Codec;
        const char* Quality;
    };
    const TCase cases[] = {
        {44100, 1, 44100, "libvorbis", "4"}, // decodes 128 short
        {44100, 2, 10000, "libvorbis", "4"}, // decodes 944 long
        {22050, 1, 4096, "libvorbis", "0"},  // decodes 512 short
        {48000, 2, 12345, "libopus", nullptr},
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(index);
        AudioFixtures::TSine sine;
        sine.Rate = c.Rate;
        sine.Channels = c.Channels;
        sine.Frames = c.Frames;
        const QString source = folder + QStringLiteral("/%1.wav").arg(index);
        const QString target = folder + QStringLiteral("/%1.ogg").arg(index);
        ++index;
        ASSERT_TRUE(AudioFixtures::WriteSineWav(source, sine));
        QStringList arguments{QStringLiteral("-c:a"), QString::fromLatin1(c.Codec)};
        if (c.Quality)
            arguments << QStringLiteral("-q:a") << QString::fromLatin1(c.Quality);
        ASSERT_TRUE(AudioFixtures::Encode(source, target, arguments));
        const HSTREAM stream = OpenDecoding(target);
        ASSERT_NE(stream, 0u);
        EXPECT_EQ(Frames(stream), c.Frames);
        EXPECT_EQ(static_cast<std::int64_t>(DecodeAll(stream).size()) / c.Channels, c.Frames);
        BASS_StreamFree(stream);
    }
}

// A WAV whose metadata chunk claims gigabytes (found by fuzzing) is read without
// allocating what it claims.
TEST_F(BassLayer, AHugeMetadataChunkCostsNoMemory) {
    const QString path = AudioFixtures::TempFolder() + QStringLiteral("/huge-list.wav");
    AudioFixtures::TSine sine;
    sine.Frames = 4410;
    ASSERT_TRUE(AudioFixtures::WriteSineWav(path, sine));
    QByteArray wav = TestSupport::ReadAll(path);
    // LIST (2.2 GB) holding INFO with one ISFT entry of 1.9 GB, before the data chunk.
    QByteArray list("LIST\x1a\x00\x07\x84INFOISFT\x00\x00\xf0\x7f", 20);
    list += "Lavf";
    wav.insert(12 + 8 + 16, list);
    ASSERT_TRUE(TestSupport::WriteAll(path, wav));
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    const HSTREAM stream = OpenDecoding(path);
    if (stream) {
        DecodeAll(stream);
        BASS_StreamFree(stream);
    }
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 512 * 1024) << "kilobytes more at the peak";
}

// Formats are told by content: a WAV named .mp3 and an MP3 named .wav play; FLAC
// needs the plug-in and fails as an unknown format without it.
TEST_F(BassLayer, FormatsAreToldByContent) {
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/renamed");
    QDir().mkpath(folder);
    const TFile& wav = AudioCorpus::File(QStringLiteral("wav-s16-stereo"));
    const TFile& mp3 = AudioCorpus::File(QStringLiteral("mp3-lame-cbr"));
    const TFile& flac = AudioCorpus::File(QStringLiteral("flac"));
    QFile::copy(wav.Path, folder + QStringLiteral("/wave.mp3"));
    QFile::copy(mp3.Path, folder + QStringLiteral("/mpeg.wav"));
    QFile::copy(flac.Path, folder + QStringLiteral("/flac.mp3"));
    for (const auto& [path, expected] :
         {std::pair{folder + QStringLiteral("/wave.mp3"), wav.Expected},
          std::pair{folder + QStringLiteral("/mpeg.wav"), mp3.Expected},
          std::pair{folder + QStringLiteral("/flac.mp3"), flac.Expected}}) {
        SCOPED_TRACE(path.toStdString());
        const HSTREAM stream = OpenDecoding(path);
        ASSERT_NE(stream, 0u);
        EXPECT_NEAR(double(Frames(stream)), double(expected), 44.0);
        BASS_StreamFree(stream);
    }
    BASS_PluginFree(0);
    EXPECT_EQ(OpenDecoding(flac.Path), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

// Plug-ins: ours loads and describes its format; a library that is not a plug-in and a
// missing file do not load.
TEST_F(BassLayer, PluginsLoadOnlyWhenTheyArePlugins) {
    const BASS_PLUGININFO* info = BASS_PluginGetInfo(Plugin);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->formatc, 1u);
    EXPECT_STREQ(info->formats[0].exts, "*.flac");
    EXPECT_EQ(BASS_PluginLoad(PluginPath().utf16(), BASS_UNICODE), Plugin);

    const QString notPlugin = TestSupport::HelperProgram(QStringLiteral("bassxyz.so"));
    ASSERT_TRUE(QFileInfo::exists(notPlugin));
    EXPECT_EQ(BASS_PluginLoad(notPlugin.utf16(), BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_PluginLoad(u"/nonexistent/bassnone.so", BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_PluginGetInfo(0x7777), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// The output is shared: a second BASS_Init answers "already" and counts one more user;
// streams work until the last BASS_Free.
TEST_F(BassLayer, InitIsCountedUntilTheLastFree) {
    EXPECT_FALSE(BASS_Init(BASS_DEVICE_DEFAULT, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_TRUE(BASS_Free());
    const HSTREAM stream = OpenDecoding(AudioCorpus::File(QStringLiteral("wav-s16-stereo")).Path);
    EXPECT_NE(stream, 0u);
    BASS_StreamFree(stream);
    EXPECT_TRUE(BASS_Free());
    EXPECT_EQ(OpenDecoding(AudioCorpus::File(QStringLiteral("wav-s16-stereo")).Path), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    ASSERT_TRUE(BASS_Init(BASS_DEVICE_NOSOUND, 44100, 0, nullptr, nullptr));
}

// A length is measured once per file version: same size and time stamp answer from the
// cache, a new time stamp measures again.
TEST_F(BassLayer, LengthsAreCachedByPathSizeAndTime) {
    const QString path = AudioFixtures::TempFolder() + QStringLiteral("/cached.wav");
    AudioFixtures::TSine stereo;
    stereo.Channels = 2;
    stereo.Frames = 44100;
    AudioFixtures::TSine mono = stereo;
    mono.Channels = 1;
    mono.Frames = 88200; // the same number of bytes
    ASSERT_TRUE(AudioFixtures::WriteSineWav(path, stereo));
    const auto measure = [&] {
        const HSTREAM stream = OpenDecoding(path);
        const double seconds =
            BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE));
        BASS_StreamFree(stream);
        return seconds;
    };
    EXPECT_DOUBLE_EQ(measure(), 1.0);
    struct stat before {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &before), 0);
    ASSERT_TRUE(AudioFixtures::WriteSineWav(path, mono));
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0), 0);
    EXPECT_DOUBLE_EQ(measure(), 1.0);
    times[1].tv_sec += 10;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0), 0);
    EXPECT_DOUBLE_EQ(measure(), 2.0);
}

// Measuring from several threads at once gives the lengths measured alone.
TEST_F(BassLayer, DecodingStreamsWorkOnAnyThread) {
    std::vector<std::int64_t> alone;
    for (const TFile& f : AudioCorpus::Files()) {
        const HSTREAM s = OpenDecoding(f.Path);
        alone.push_back(Frames(s));
        BASS_StreamFree(s);
    }
    std::vector<std::vector<std::int64_t>> found(4);
    std::vector<std::thread> threads;
    for (auto& lengths : found) {
        threads.emplace_back([&lengths] {
            for (int round = 0; round < 3; ++round)
                for (const TFile& f : AudioCorpus::Files()) {
                    const HSTREAM s = OpenDecoding(f.Path);
                    lengths.push_back(Frames(s));
                    if (round == 0)
                        DecodeAll(s, 5000);
                    BASS_StreamFree(s);
                }
        });
    }
    for (auto& t : threads)
        t.join();
    for (const auto& lengths : found)
        for (std::size_t i = 0; i < lengths.size(); ++i)
            EXPECT_EQ(lengths[i], alone[i % alone.size()]);
}

// Files of every format with flipped bits, overwritten runs and cut ends open and
// decode to a clean end, or fail to open; under the sanitizers this finds memory faults.
TEST_F(BassLayer, MutatedFilesNeverCrash) {
    std::mt19937 random(4242);
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/mutated");
    QDir().mkpath(folder);
    for (const TFile& f : AudioCorpus::Files()) {
        SCOPED_TRACE(f.Name.toStdString());
        const QByteArray seed = TestSupport::ReadAll(f.Path);
        ASSERT_FALSE(seed.isEmpty());
        const QString path = folder + u'/' + QFileInfo(f.Path).fileName();
        for (int round = 0; round < 12; ++round) {
            QByteArray data = seed;
            const auto at = [&] {
                return static_cast<int>(random() % static_cast<unsigned>(data.size()));
            };
            switch (round % 3) {
            case 0:
                for (int k = 0; k < 8; ++k)
                    data[at()] = static_cast<char>(data[at()] ^ (1 << (random() % 8)));
                break;
            case 1: {
                const int start = at();
                for (int k = start; k < std::min<int>(data.size(), start + 1500); ++k)
                    data[k] = static_cast<char>(random() % 3 == 0 ? 0xFF : random());
                break;
            }
            default:
                data.truncate(at());
                break;
            }
            ASSERT_TRUE(TestSupport::WriteAll(path, data));
            const HSTREAM stream = OpenDecoding(path);
            if (!stream) {
                EXPECT_TRUE(BASS_ErrorGetCode() == BASS_ERROR_FILEFORM ||
                            BASS_ErrorGetCode() == BASS_ERROR_CODEC);
                continue;
            }
            DecodeAll(stream, 200000);
            const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
            if (length != ~QWORD(0) && length > 0)
                BASS_ChannelSetPosition(stream,
                                        length / 2 / BytesPerFrame(stream) * BytesPerFrame(stream),
                                        BASS_POS_BYTE);
            DecodeAll(stream, 5000);
            BASS_StreamFree(stream);
        }
    }
}
