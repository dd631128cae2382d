// Seeks deep into long files: for every format the layer plays, a file of M minutes of
// pink noise, and a seek to 1 minute before its end (59:00 of 60 minutes), timed from the
// seek to the first sample decoded there. On a stream already open (the operator moves
// the position) and on one opened for it (AutoResume after a restart: the length comes
// from the cache file, as it does for a file the console measured before), each with a
// cold page cache (the file evicted first) and a warm one. Before them, the first measure
// of the file's length (warm), which fills the cache.
//
// Usage: AudioSeekBench [--minutes M] [--folder DIR] [--runs R] [--formats a,b,...]
// The files are made in DIR (kept, and reused when there) or a temporary folder; each
// figure is the median (and the worst) of R (5) runs.
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "LengthCache.h"

#include "Bass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct TFormat {
    const char* Name;
    const char* Extension;
    QStringList Arguments;
};

std::vector<TFormat> Formats() {
    const auto L = AudioBench::Texts;
    return {
        {"wav", "wav", L({"-c:a", "pcm_s16le"})},
        {"aiff", "aiff", L({"-c:a", "pcm_s16be"})},
        {"flac", "flac", L({"-c:a", "flac"})},
        {"mp3-cbr", "mp3", L({"-c:a", "libmp3lame", "-b:a", "128k"})},
        {"mp3-vbr-xing", "mp3", L({"-c:a", "libmp3lame", "-q:a", "4"})},
        {"mp3-vbr-no-xing", "mp3", L({"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"})},
        {"mp2", "mp2", L({"-c:a", "mp2", "-b:a", "192k"})},
        {"aac-adts", "aac", L({"-c:a", "aac", "-b:a", "128k", "-f", "adts"})},
        {"m4a-aac", "m4a", L({"-c:a", "aac", "-b:a", "128k"})},
        {"m4a-alac", "m4a", L({"-c:a", "alac"})},
        {"vorbis", "ogg", L({"-c:a", "libvorbis", "-q:a", "4"})},
        {"opus", "ogg", L({"-c:a", "libopus", "-b:a", "96k"})},
        {"wma-v2", "wma", L({"-c:a", "wmav2", "-b:a", "128k"})},
        {"wma-v1", "wma", L({"-c:a", "wmav1", "-b:a", "128k"})},
    };
}

// Runs ffmpeg to its end, however long an hour of audio takes to encode.
bool RunFfmpeg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                              QStringLiteral("error"), QStringLiteral("-y")} +
                      arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Makes the files that are not there yet, a few encoders at once.
bool MakeFiles(const QString& folder, int minutes, const std::vector<TFormat>& formats) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < formats.size();) {
            const TFormat& f = formats[i];
            const QString path = folder + u'/' + QString::fromLatin1(f.Name) + u'.' +
                                 QString::fromLatin1(f.Extension);
            if (QFileInfo::exists(path))
                continue;
            const QString partial =
                path + QStringLiteral(".part.") + QString::fromLatin1(f.Extension);
            QStringList arguments{QStringLiteral("-f"),
                                  QStringLiteral("lavfi"),
                                  QStringLiteral("-i"),
                                  QStringLiteral("anoisesrc=color=pink:amplitude=0.3:sample_rate="
                                                 "44100:duration=%1")
                                      .arg(minutes * 60),
                                  QStringLiteral("-ac"),
                                  QStringLiteral("2")};
            arguments << f.Arguments << partial;
            if (!RunFfmpeg(arguments) || !QDir().rename(partial, path)) {
                std::fprintf(stderr, "could not make %s\n", f.Name);
                ok = false;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(work);
    for (auto& t : threads)
        t.join();
    return ok;
}

struct TTimes {
    std::vector<double> Ms;
    double Median() {
        std::sort(Ms.begin(), Ms.end());
        return Ms.empty() ? -1.0 : Ms[Ms.size() / 2];
    }
    double Worst() const { return Ms.empty() ? -1.0 : *std::max_element(Ms.begin(), Ms.end()); }
};

HSTREAM OpenDecoding(const QString& path) {
    return BASS_StreamCreateFile(0, path.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
}

// Seeks the stream to seconds and decodes its first block there; the milliseconds it
// took, -1 when the seek or the decode failed.
double SeekToFirstSample(HSTREAM stream, double seconds) {
    float block[2 * 1024];
    AudioBench::TStopwatch clock;
    const QWORD at = BASS_ChannelSeconds2Bytes(stream, seconds);
    if (!BASS_ChannelSetPosition(stream, at, BASS_POS_BYTE))
        return -1.0;
    const DWORD got = BASS_ChannelGetData(stream, block, sizeof block | BASS_DATA_FLOAT);
    const double ms = clock.Seconds() * 1000.0;
    return got == 0 || got == ~DWORD(0) ? -1.0 : ms;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int minutes = AudioBench::Option(QStringLiteral("minutes"), QStringLiteral("60")).toInt();
    const int runs =
        std::max(1, AudioBench::Option(QStringLiteral("runs"), QStringLiteral("5")).toInt());
    QTemporaryDir temporary;
    QString folder = AudioBench::Option(QStringLiteral("folder"));
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);
    QTemporaryDir cacheFolder;
    BassLayer::SetLengthCacheFolder(cacheFolder.path().toStdString());
    // --formats a,b: only those.
    const QStringList only =
        AudioBench::Option(QStringLiteral("formats")).split(u',', Qt::SkipEmptyParts);
    std::vector<TFormat> formats;
    for (const TFormat& f : Formats())
        if (only.isEmpty() || only.contains(QString::fromLatin1(f.Name)))
            formats.push_back(f);
    std::printf("making %d-minute files in %s ...\n", minutes, qPrintable(folder));
    std::fflush(stdout);
    if (!MakeFiles(folder, minutes, formats))
        return 1;
    TBassAudioEngine engine(BASS_DEVICE_NOSOUND, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    const double target = (minutes - 1) * 60.0;
    std::printf("seek to %d:00, from the seek to the first sample, ms: median (worst) of %d\n",
                minutes - 1, runs);
    std::printf("%-16s %9s %18s %18s %18s %18s\n", "format", "measure", "open, cold", "open, warm",
                "open+seek, cold", "open+seek, warm");
    bool failed = false;
    for (const TFormat& f : formats) {
        const QString path =
            folder + u'/' + QString::fromLatin1(f.Name) + u'.' + QString::fromLatin1(f.Extension);
        // Measured once, so every open below finds its length (and seek index) cached.
        AudioBench::TStopwatch measuring;
        const HSTREAM measured = OpenDecoding(path);
        const double measureMs = measuring.Seconds() * 1000.0;
        if (!measured) {
            std::printf("%-16s cannot open: error %d\n", f.Name, BASS_ErrorGetCode());
            failed = true;
            continue;
        }
        BASS_StreamFree(measured);
        TTimes times[4];
        for (int run = 0; run < runs; ++run) {
            for (int kind = 0; kind < 4; ++kind) {
                const bool cold = kind % 2 == 0;
                const bool openFirst = kind >= 2;
                HSTREAM stream = openFirst ? 0 : OpenDecoding(path);
                if (cold)
                    AudioBench::Evict({path});
                AudioBench::TStopwatch clock;
                if (openFirst)
                    stream = OpenDecoding(path);
                const double openMs = clock.Seconds() * 1000.0;
                const double ms = stream ? SeekToFirstSample(stream, target) : -1.0;
                if (ms < 0.0)
                    failed = true;
                else
                    times[kind].Ms.push_back(openFirst ? openMs + ms : ms);
                BASS_StreamFree(stream);
            }
        }
        std::printf("%-16s %9.1f", f.Name, measureMs);
        for (TTimes& t : times) {
            const double median = t.Median();
            std::printf(" %9.1f (%6.1f)", median, t.Worst());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
