// Exact lengths of a mixed corpus: ReadFileLength against a full decode with the ffmpeg
// CLI (the exact reference) and against an in-process libavformat packet walk.
//
// Usage: AudioLengthBench [--files N] [--folder DIR]
// The corpus is made in DIR (kept, and reused when it is complete) or a temporary folder.
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace {

struct TFormat {
    const char* Name;
    const char* Extension;
    QStringList Arguments;
    double MaxSeconds;
    bool Declared; // MP4 AAC: the edit list declares the padding a full decode keeps
};

struct TEntry {
    QString Path;
    QString Format;
    int Rate = 0;
    std::int64_t Reference = 0;
};

std::vector<TFormat> Formats() {
    const auto L = AudioBench::Texts;
    return {
        {"mp3-cbr", "mp3", L({"-c:a", "libmp3lame", "-b:a", "128k"}), 360, false},
        {"mp3-vbr-no-xing", "mp3", L({"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}), 360,
         false},
        {"mp3-vbr-xing", "mp3", L({"-c:a", "libmp3lame", "-q:a", "4"}), 360, false},
        {"mp2", "mp2", L({"-c:a", "mp2", "-b:a", "160k"}), 360, false},
        {"vorbis", "ogg", L({"-c:a", "libvorbis", "-q:a", "4"}), 360, false},
        {"opus", "ogg", L({"-c:a", "libopus", "-b:a", "96k"}), 360, false},
        {"aac-adts", "aac", L({"-c:a", "aac", "-b:a", "128k", "-f", "adts"}), 360, false},
        {"m4a-aac", "m4a", L({"-c:a", "aac", "-b:a", "128k"}), 360, true},
        {"m4a-alac", "m4a", L({"-c:a", "alac"}), 60, false},
        {"wma", "wma", L({"-c:a", "wmav2", "-b:a", "128k"}), 360, false},
        {"flac", "flac", L({"-c:a", "flac"}), 120, false},
        {"wav", "wav", L({"-c:a", "pcm_s16le"}), 60, false},
        {"aiff", "aiff", L({"-c:a", "pcm_s16be"}), 30, false},
    };
}

std::int64_t DeclaredFrames(const QString& path, int rate) {
    const QStringList parts =
        AudioBench::Probe(path, QStringLiteral("stream=duration_ts,time_base")).split(u',');
    if (parts.size() < 2)
        return -1;
    const QStringList tb = parts[0].split(u'/');
    const double seconds = parts[1].toDouble() * tb.value(0).toDouble() / tb.value(1).toDouble();
    return std::llround(seconds * rate);
}

std::vector<TEntry> MakeCorpus(const QString& folder, int count) {
    const QString manifest = folder + QStringLiteral("/corpus.tsv");
    std::vector<TEntry> entries;
    QFile in(manifest);
    if (in.open(QIODevice::ReadOnly)) {
        QTextStream text(&in);
        while (!text.atEnd()) {
            const QStringList f = text.readLine().split(u'\t');
            if (f.size() == 4)
                entries.push_back({f[0], f[1], f[2].toInt(), f[3].toLongLong()});
        }
        if (!entries.empty())
            return entries; // made before: the manifest lists what was made
    }
    std::mt19937 random(2027);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::vector<TFormat> formats = Formats();
    AudioBench::TStopwatch clock;
    double referenceSeconds = 0.0;
    for (int i = 0; i < count; ++i) {
        const TFormat& format = formats[static_cast<std::size_t>(i) % formats.size()];
        const double seconds = std::min(format.MaxSeconds, 5.0 * std::pow(72.0, unit(random)));
        const bool opus = QString::fromLatin1(format.Name) == QStringLiteral("opus");
        const int rate = opus || i % 7 == 3 ? 48000 : (i % 11 == 5 ? 22050 : 44100);
        const QString path = QStringLiteral("%1/%2-%3.%4")
                                 .arg(folder)
                                 .arg(i, 3, 10, QChar(u'0'))
                                 .arg(QString::fromLatin1(format.Name))
                                 .arg(QString::fromLatin1(format.Extension));
        const QString source = QStringLiteral("anoisesrc=d=%1:c=pink:r=%2:a=0.3,volume=0.8")
                                   .arg(seconds, 0, 'f', 3)
                                   .arg(rate);
        if (!AudioFixtures::RunFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                  QStringLiteral("-i"), source,
                                                  QStringLiteral("-ac"), QStringLiteral("2")} +
                                      format.Arguments + QStringList{path})) {
            std::fprintf(stderr, "cannot encode %s\n", qPrintable(path));
            continue;
        }
        TEntry entry{path, QString::fromLatin1(format.Name), 0, 0};
        entry.Rate = AudioBench::Probe(path, QStringLiteral("stream=sample_rate")).toInt();
        AudioBench::TStopwatch decode;
        entry.Reference = format.Declared ? DeclaredFrames(path, entry.Rate)
                                          : AudioFixtures::FfmpegDecodedFrames(path);
        referenceSeconds += decode.Seconds();
        entries.push_back(entry);
        std::fprintf(stderr, "\rmade %d of %d files", i + 1, count);
    }
    std::fprintf(stderr, "\n");
    std::printf("corpus: %zu files made in %.0f s; full decode with the ffmpeg CLI: %.1f files/s\n",
                entries.size(), clock.Seconds(), entries.size() / std::max(referenceSeconds, 1e-9));
    QFile out(manifest);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream text(&out);
        for (const TEntry& e : entries)
            text << e.Path << '\t' << e.Format << '\t' << e.Rate << '\t' << e.Reference << '\n';
    }
    return entries;
}

// Sum of packet durations, the way a quick in-process scan counts.
std::int64_t PacketWalkFrames(const QString& path, int rate) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return -1;
    std::int64_t sum = 0;
    const int stream = avformat_find_stream_info(context, nullptr) >= 0
                           ? av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                           : -1;
    AVPacket* packet = av_packet_alloc();
    while (stream >= 0 && av_read_frame(context, packet) >= 0) {
        if (packet->stream_index == stream && packet->duration > 0)
            sum += packet->duration;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    const std::int64_t frames =
        stream >= 0 ? av_rescale_q(sum, context->streams[stream]->time_base, AVRational{1, rate})
                    : -1;
    avformat_close_input(&context);
    return frames;
}

struct TResult {
    double Seconds = 0.0;
    std::map<QString, double> WorstMs; // by format
    double Worst = 0.0;
    QString WorstFile;
};

template <typename F> TResult Measure(const std::vector<TEntry>& entries, F framesOf) {
    TResult result;
    AudioBench::TStopwatch clock;
    std::vector<std::int64_t> found;
    for (const TEntry& e : entries)
        found.push_back(framesOf(e));
    result.Seconds = clock.Seconds();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double ms = found[i] < 0 ? 1e9
                                       : std::fabs(double(found[i] - entries[i].Reference)) *
                                             1000.0 / entries[i].Rate;
        double& worst = result.WorstMs[entries[i].Format];
        worst = std::max(worst, ms);
        if (ms > result.Worst) {
            result.Worst = ms;
            result.WorstFile = QFileInfo(entries[i].Path).fileName();
        }
    }
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    const int count = AudioBench::Option(QStringLiteral("files"), QStringLiteral("300")).toInt();
    QString folder = AudioBench::Option(QStringLiteral("folder"));
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);
    const std::vector<TEntry> entries = MakeCorpus(folder, count);
    if (entries.empty())
        return 1;

    TBassAudioEngine engine(0, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    const auto ours = [&](const TEntry& e) {
        const double seconds = engine.ReadFileLength(e.Path);
        return seconds < 0 ? std::int64_t(-1) : std::llround(seconds * e.Rate);
    };
    // The walk goes first: it leaves every file in the page cache for our two passes.
    const TResult walk =
        Measure(entries, [](const TEntry& e) { return PacketWalkFrames(e.Path, e.Rate); });
    const TResult first = Measure(entries, ours);
    const TResult cached = Measure(entries, ours);

    const double n = double(entries.size());
    std::printf("%-18s %12s %12s\n", "format", "ours ms", "walk ms");
    for (const auto& [format, worst] : first.WorstMs)
        std::printf("%-18s %12.3f %12.3f\n", qPrintable(format), worst, walk.WorstMs.at(format));
    std::printf("ReadFileLength, first measure: %.0f files/s, largest error %.3f ms (%s)\n",
                n / first.Seconds, first.Worst, qPrintable(first.WorstFile));
    std::printf("ReadFileLength, cached:        %.0f files/s, largest error %.3f ms\n",
                n / cached.Seconds, cached.Worst);
    std::printf("libavformat packet walk:       %.0f files/s, largest error %.3f ms (%s)\n",
                n / walk.Seconds, walk.Worst, qPrintable(walk.WorstFile));
    std::printf("ratio first measure / packet walk: %.1fx faster\n", walk.Seconds / first.Seconds);
    return 0;
}
