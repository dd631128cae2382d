// Exact lengths of a mixed corpus: ReadFileLength against a full decode with the ffmpeg
// CLI (the exact reference), against an in-process libavformat packet walk and, for the
// MPEG files, against a plain frame-header walker. Each on a cold page cache (every file
// evicted first) and a warm one, on one thread and on T at once; ReadFileLength also with
// its length cache filled (the answer of a second measure or of a program started again),
// and the bytes it reads per file, from the thread's rchar. The anchor of the cold runs is
// reading just those bytes.
//
// Usage: AudioLengthBench [--files N] [--folder DIR] [--threads T] [--long-minutes M]
// The corpus is made in DIR (kept, and reused when it is complete) or a temporary folder;
// with M above 0 (60) it holds two MPEG files of M minutes besides the N files.
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "FrameScan.h"
#include "LengthCache.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace {

// One kind of file in the corpus. Name is part of the file name and also the key of the per-format
// figures, and a name starting with "long-" makes IsLong answer true.
struct TFormat {
    const char* Name;
    const char* Extension;
    QStringList Arguments;
    // Upper limit of the length drawn at random; for a long format it is the exact length.
    double MaxSeconds;
    bool Declared; // MP4 AAC: the edit list declares the padding a full decode keeps
};

// One file of the corpus and one line of the manifest, the four fields in this order, separated by
// tabs.
struct TEntry {
    QString Path;
    QString Format;
    int Rate = 0;
    // Length in frames at Rate, the value every method is compared with.
    std::int64_t Reference = 0;
};

// File i takes entry i % 13, so the order decides which format, rate and length meet in one file.
// Adding or moving an entry changes the corpus from there on, and a folder with a manifest keeps
// its old files.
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

// Length the container declares, converted to frames at rate: a time base of 1/44100 and a
// duration of 441000 give 10 s, which at 44100 is 441000 frames again. Answers -1 when ffprobe
// does not print both fields.
std::int64_t DeclaredFrames(const QString& path, int rate) {
    const QStringList parts =
        AudioBench::Probe(path, QStringLiteral("stream=duration_ts,time_base")).split(u',');
    if (parts.size() < 2)
        return -1;
    // ffprobe prints the fields in its own order, not in the order asked for: the time base comes
    // first, as a fraction, then the duration.
    const QStringList tb = parts[0].split(u'/');
    const double seconds = parts[1].toDouble() * tb.value(0).toDouble() / tb.value(1).toDouble();
    return std::llround(seconds * rate);
}

// Here MaxSeconds is the length itself, since MakeCorpus draws none for long files. With 0 minutes
// the entries still exist, but MakeCorpus uses none of them.
std::vector<TFormat> LongFormats(double minutes) {
    const auto L = AudioBench::Texts;
    const double seconds = minutes * 60.0;
    return {
        {"long-mp3-cbr-256k", "mp3", L({"-c:a", "libmp3lame", "-b:a", "256k"}), seconds, false},
        {"long-mp3-vbr-xing", "mp3", L({"-c:a", "libmp3lame", "-q:a", "2"}), seconds, false},
    };
}

// Answers the corpus of the folder, making it when the manifest yields no entry. One readable line
// in the manifest is enough for reuse; count and longMinutes matter only while files are being
// made, so another size needs another or an emptied folder.
std::vector<TEntry> MakeCorpus(const QString& folder, int count, double longMinutes) {
    const QString manifest = folder + QStringLiteral("/corpus.tsv");
    std::vector<TEntry> entries;
    QFile in(manifest);
    if (in.open(QIODevice::ReadOnly)) {
        QTextStream text(&in);
        while (!text.atEnd()) {
            const QStringList f = text.readLine().split(u'\t');
            // Lines without exactly four fields are passed over.
            if (f.size() == 4)
                entries.push_back({f[0], f[1], f[2].toInt(), f[3].toLongLong()});
        }
        if (!entries.empty())
            return entries; // made before: the manifest lists what was made
    }
    // The fixed seed repeats the same lengths on every run with the same standard library. Each
    // ordinary file draws once, whatever its format's limit, so changing a MaxSeconds leaves the
    // draws of the other files alone.
    std::mt19937 random(2027);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::vector<TFormat> formats = Formats();
    const std::vector<TFormat> longFormats = LongFormats(longMinutes);
    const int longCount = longMinutes > 0 ? static_cast<int>(longFormats.size()) : 0;
    AudioBench::TStopwatch clock;
    double referenceSeconds = 0.0;
    for (int i = 0; i < count + longCount; ++i) {
        const bool isLong = i >= count;
        // Long files follow the ordinary ones: with a count of 300, file 300 is the first long
        // format and file 301 the second.
        const TFormat& format = isLong ? longFormats[static_cast<std::size_t>(i - count)]
                                       : formats[static_cast<std::size_t>(i) % formats.size()];
        // Spreads the lengths evenly on a logarithmic scale from 5 s to 360 s, so short files are
        // as well represented as long ones: a draw of 0.5 gives 5 * sqrt(72), about 42 s. The
        // format's limit is applied afterwards, so an AIFF file stops at 30 s.
        const double seconds =
            isLong ? format.MaxSeconds
                   : std::min(format.MaxSeconds, 5.0 * std::pow(72.0, unit(random)));
        const bool opus = QString::fromLatin1(format.Name) == QStringLiteral("opus");
        // Opus works at 48 kHz, so it gets no other rate. For the rest the first match wins: file
        // 10 gets 48000 (10 % 7 is 3), file 16 gets 22050 (16 % 11 is 5), and file 38, which meets
        // both conditions, gets 48000.
        const int rate = opus || i % 7 == 3 ? 48000 : (i % 11 == 5 ? 22050 : 44100);
        // The index in front keeps names unique where formats share an extension, e.g.
        // 007-m4a-aac.m4a and 008-m4a-alac.m4a.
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
            // A file that cannot be encoded is left out of the corpus and the run goes on, so
            // there may be fewer entries than count.
            std::fprintf(stderr, "cannot encode %s\n", qPrintable(path));
            continue;
        }
        TEntry entry{path, QString::fromLatin1(format.Name), 0, 0};
        // The rate is read back from the finished file, because Reference and every comparison
        // count frames at the rate the file really has.
        entry.Rate = AudioBench::Probe(path, QStringLiteral("stream=sample_rate")).toInt();
        AudioBench::TStopwatch decode;
        entry.Reference = format.Declared ? DeclaredFrames(path, entry.Rate)
                                          : AudioFixtures::FfmpegDecodedFrames(path);
        referenceSeconds += decode.Seconds();
        entries.push_back(entry);
        std::fprintf(stderr, "\rmade %d of %d files", i + 1, count + longCount);
    }
    std::fprintf(stderr, "\n");
    std::printf("corpus: %zu files made in %.0f s; full decode with the ffmpeg CLI: %.1f files/s\n",
                entries.size(), clock.Seconds(), entries.size() / std::max(referenceSeconds, 1e-9));
    // Written after the last file, so a run broken off earlier leaves no manifest and the next one
    // makes the corpus again instead of taking a part for the whole.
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
    // A negative answer is a failure to Measure, which books it as an error of 1e9 ms.
    if (avformat_open_input(&context, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return -1;
    std::int64_t sum = 0;
    // Stays negative when the stream info cannot be read or there is no audio stream; the loop
    // below is then skipped and the answer is -1, while packet and context are still freed.
    const int stream = avformat_find_stream_info(context, nullptr) >= 0
                           ? av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                           : -1;
    AVPacket* packet = av_packet_alloc();
    while (stream >= 0 && av_read_frame(context, packet) >= 0) {
        // Packets of other streams, such as a cover picture, and packets without a duration add
        // nothing.
        if (packet->stream_index == stream && packet->duration > 0)
            sum += packet->duration;
        // av_read_frame hands out a new reference each time, so skipped packets have to be
        // released as well.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // From the stream's time base to frames: a sum of 5000 in units of 1/1000 s is 220500 frames
    // at 44100. The time base belongs to the context, so this must come before the context is
    // closed.
    const std::int64_t frames =
        stream >= 0 ? av_rescale_q(sum, context->streams[stream]->time_base, AVRational{1, rate})
                    : -1;
    avformat_close_input(&context);
    return frames;
}

// Frames of an MPEG audio file by reading it from start to end and hopping from frame
// header to frame header: a plain walker, with no Xing count, no delay and no resync.
std::int64_t HeaderWalkFrames(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The whole file is held in memory, so the time of this walker includes reading every byte.
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> block(256 * 1024);
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;)
        data.insert(data.end(), block.begin(), block.begin() + n);
    ::close(fd);
    std::size_t pos = 0;
    // Skips an ID3v2 tag: a header of ten bytes whose last four hold the size, seven bits in each.
    // Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the walk starts at byte 267.
    if (data.size() >= 10 && std::memcmp(data.data(), "ID3", 3) == 0)
        pos = 10 + ((std::size_t(data[6]) << 21) | (std::size_t(data[7]) << 14) |
                    (std::size_t(data[8]) << 7) | data[9]);
    std::int64_t frames = 0;
    BassLayer::TFrameHeader h;
    // The parser is given no length, so at least eight bytes must be left for it; a shorter rest
    // is ignored.
    while (pos + 8 <= data.size()) {
        if (BassLayer::ParseMpegHeader(data.data() + pos, h)) {
            frames += h.Samples;
            // The walk relies on an accepted header having a Length above zero, or it would stay
            // on the spot. A last frame that is cut short still counts in full.
            pos += static_cast<std::size_t>(h.Length);
        } else {
            ++pos;
        }
    }
    return frames;
}

// Goes by the extension, so the long MP3 files count too. Decides which entries the frame-header
// walker gets.
bool IsMpeg(const TEntry& e) {
    return e.Path.endsWith(QStringLiteral(".mp3")) || e.Path.endsWith(QStringLiteral(".mp2"));
}

// Depends on the names in LongFormats; since the format is stored in the manifest, it also works
// for a reused corpus.
bool IsLong(const TEntry& e) {
    return e.Format.startsWith(QStringLiteral("long-"));
}

// Outcome of one Measure run. FileSeconds and Bytes have the order of the entries measured. The
// row for reading the needed bytes fills in Seconds alone.
struct TResult {
    // Wall time of the whole run; with several threads it is less than the sum of FileSeconds when
    // they overlap.
    double Seconds = 0.0;
    std::map<QString, double> WorstMs; // by format
    double Worst = 0.0;
    QString WorstFile;
    std::vector<double> FileSeconds;
    std::vector<long long> Bytes; // read per file, when counted
};

// Runs framesOf over entries on `threads` threads at once (each takes the next file) and
// compares with the reference. countBytes: the bytes each measure reads on its thread.
TResult Measure(const std::vector<TEntry>& entries, int threads,
                const std::function<std::int64_t(const TEntry&)>& framesOf,
                bool countBytes = false) {
    TResult result;
    const std::size_t n = entries.size();
    // All vectors get their full size before the threads start: each worker writes just the
    // elements of the indices it took, so no lock is needed and nothing is reallocated under them.
    std::vector<std::int64_t> found(n, -1);
    result.FileSeconds.assign(n, 0.0);
    result.Bytes.assign(n, 0);
    std::atomic<std::size_t> next{0};
    // What reading the counter itself adds to it.
    const long long calibration = AudioBench::IoCounter("/proc/thread-self/io", "rchar");
    // The later reading includes the bytes of the earlier one, so two readings in a row show the
    // cost of one: 5000 and then 5100 give 100, taken off once per file below. Where the kernel
    // tells nothing, both are -1 and the counts come out as 0.
    const long long overhead = AudioBench::IoCounter("/proc/thread-self/io", "rchar") - calibration;
    const auto work = [&] {
        // The atomic increment gives each index to one worker. Every worker also takes one index
        // past the end before it stops, so 3 files on 2 threads leave the counter at 5.
        for (std::size_t i = next++; i < n; i = next++) {
            // The counter belongs to the calling thread, so both readings must happen on the
            // thread that runs framesOf; what other threads read meanwhile is not included.
            const long long before =
                countBytes ? AudioBench::IoCounter("/proc/thread-self/io", "rchar") : 0;
            // Started after the first counter reading and read before the second, so the per-file
            // time is free of both.
            AudioBench::TStopwatch one;
            found[i] = framesOf(entries[i]);
            result.FileSeconds[i] = one.Seconds();
            if (countBytes)
                result.Bytes[i] =
                    AudioBench::IoCounter("/proc/thread-self/io", "rchar") - before - overhead;
        }
    };
    AudioBench::TStopwatch clock;
    // A single thread means the caller itself, with no cost of starting one; with more, starting
    // and joining them is part of Seconds.
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(work);
        // The workers use locals of this function by reference, so they must have ended before the
        // results are read and the function returns.
        for (std::thread& w : workers)
            w.join();
    }
    result.Seconds = clock.Seconds();
    for (std::size_t i = 0; i < n; ++i) {
        if (found[i] == -2)
            continue; // not measured by this method
        // Difference in ms: 441 frames at 44100 are 10 ms, whether too long or too short.
        const double ms = found[i] < 0 ? 1e9
                                       : std::fabs(double(found[i] - entries[i].Reference)) *
                                             1000.0 / entries[i].Rate;
        // The lookup creates the format's entry at 0, so a format without any error still gets its
        // line in the printed table.
        double& worst = result.WorstMs[entries[i].Format];
        worst = std::max(worst, ms);
        if (ms > result.Worst) {
            result.Worst = ms;
            result.WorstFile = QFileInfo(entries[i].Path).fileName();
        }
    }
    return result;
}

QStringList PathsOf(const std::vector<TEntry>& entries) {
    QStringList paths;
    for (const TEntry& e : entries)
        paths << e.Path;
    return paths;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    using AudioBench::Option;
    const int count = Option(QStringLiteral("files"), QStringLiteral("300")).toInt();
    // At least 2, so that the columns for T threads differ from those for one.
    const int threads = std::max(2, Option(QStringLiteral("threads"), QStringLiteral("8")).toInt());
    const double longMinutes =
        Option(QStringLiteral("long-minutes"), QStringLiteral("60")).toDouble();
    QString folder = Option(QStringLiteral("folder"));
    // Removes its folder at the end of main, and the corpus with it when no folder was given; it
    // has to outlive all measuring.
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);
    const std::vector<TEntry> entries = MakeCorpus(folder, count, longMinutes);
    if (entries.empty())
        return 1;
    const QStringList paths = PathsOf(entries);
    std::vector<TEntry> mpeg;
    for (const TEntry& e : entries)
        if (IsMpeg(e))
            mpeg.push_back(e);

    // The length cache's file goes to a folder of this run, never the user's.
    QTemporaryDir cacheFolder;
    BassLayer::SetLengthCacheFolder(cacheFolder.path().toStdString());
    TBassAudioEngine engine(0, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    const TLengthReader reader = engine.LengthReader();
    // Turns the seconds back into frames at the file's rate, rounded to the nearest: 10.5 s at
    // 44100 are 463050. Measure calls this from several threads at once, all sharing one reader.
    const auto ours = [&](const TEntry& e) {
        QString error;
        const double seconds = reader(e.Path, error);
        return seconds < 0 ? std::int64_t(-1) : std::llround(seconds * e.Rate);
    };
    const auto walk = [](const TEntry& e) {
        return PacketWalkFrames(e.Path, e.Rate);
    };
    const auto headers = [](const TEntry& e) {
        return HeaderWalkFrames(e.Path);
    };

    // What a first measure and a cached one read of each file (the page cache is warm here).
    BassLayer::ClearLengthCache();
    // The cache has just been cleared, so every file is really measured here. The second pass must
    // follow without clearing, or it would count a first measure again.
    const TResult firstBytes = Measure(entries, 1, ours, true);
    const TResult cachedBytes = Measure(entries, 1, ours, true);
    // How much ReadBytes takes from each file: the same amount as a first measure, though from the
    // start of the file.
    std::vector<long long> needed = firstBytes.Bytes;

    // The order must match rowNames; rRows is the number of rows.
    enum TRow { rFirst, rCached, rRestart, rNeeded, rWalk, rHeaders, rRows };
    const char* rowNames[rRows] = {"ReadFileLength, first measure", "ReadFileLength, cached",
                                   "ReadFileLength, cache file",    "reading the needed bytes",
                                   "libavformat packet walk",       "frame-header walker (MPEG)"};
    std::map<std::pair<int, int>, TResult> table; // (row, column)
    // Columns: 0 cold 1 thread, 1 cold T threads, 2 warm 1 thread, 3 warm T threads.
    for (int column = 0; column < 4; ++column) {
        const bool cold = column < 2;
        const int t = column % 2 == 0 ? 1 : threads;
        const auto prepare = [&] {
            if (cold)
                AudioBench::Evict(paths);
        };
        if (!cold)
            table[{rWalk, column}] = Measure(entries, t, walk); // reads every file: all warm
        // Each prepare() evicts the files again in the cold columns, since the step before has
        // brought pages back; in the warm columns it does nothing.
        prepare();
        AudioBench::TStopwatch bytesClock;
        AudioBench::ReadBytes(paths, needed, t);
        TResult bytes;
        bytes.Seconds = bytesClock.Seconds();
        table[{rNeeded, column}] = bytes;
        prepare();
        // Without this the first measure would be answered from the entries of the column before.
        BassLayer::ClearLengthCache();
        table[{rFirst, column}] = Measure(entries, t, ours);
        // Neither cache is emptied before this run or the restarted one, so even in the cold
        // columns they find the pages the first measure left.
        table[{rCached, column}] = Measure(entries, t, ours);
        // Saving has to come before the restart, as the next row measures answers taken from the
        // cache's file.
        BassLayer::SaveLengthCache();
        BassLayer::RestartLengthCache();
        table[{rRestart, column}] = Measure(entries, t, ours);
        if (cold) {
            prepare();
            table[{rWalk, column}] = Measure(entries, t, walk);
        }
        prepare();
        // Given the MPEG files alone, which is why the speed table divides this row by their
        // number.
        table[{rHeaders, column}] = Measure(mpeg, t, headers);
    }

    const double n = double(entries.size());
    // References into a std::map stay valid when later lookups add entries.
    const TResult& first = table[{rFirst, 0}];
    std::printf("%zu files (%zu MPEG, %d of them long); %d threads\n", entries.size(), mpeg.size(),
                static_cast<int>(std::count_if(entries.begin(), entries.end(), IsLong)), threads);
    std::printf("%-20s %10s %10s %14s %14s %14s\n", "format", "ours ms", "walk ms", "first kB/file",
                "cached B/file", "warm 1 us/file");
    // First the bytes of the first measure, then those of the cached one, summed over the format's
    // files.
    std::map<QString, std::pair<long long, long long>> bytesByFormat;
    std::map<QString, int> filesByFormat;
    std::map<QString, double> warmSecondsByFormat;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        warmSecondsByFormat[entries[i].Format] += table[{rFirst, 2}].FileSeconds[i];
        bytesByFormat[entries[i].Format].first += firstBytes.Bytes[i];
        bytesByFormat[entries[i].Format].second += cachedBytes.Bytes[i];
        ++filesByFormat[entries[i].Format];
    }
    // The errors shown come from the cold runs on one thread, the bytes from the two counting runs
    // and the time from the warm column with one thread.
    for (const auto& [format, worst] : first.WorstMs) {
        const double files = filesByFormat[format];
        std::printf("%-20s %10.3f %10.3f %14.1f %14.0f %14.0f\n", qPrintable(format), worst,
                    table[{rWalk, 0}].WorstMs[format], bytesByFormat[format].first / files / 1e3,
                    bytesByFormat[format].second / files,
                    warmSecondsByFormat[format] / files * 1e6);
    }
    double worstOurs = 0.0;
    for (int row : {rFirst, rCached, rRestart})
        for (int column = 0; column < 4; ++column)
            worstOurs = std::max(worstOurs, table[{row, column}].Worst);
    std::printf("largest error of ReadFileLength in every run: %.3f ms (%s)\n", worstOurs,
                qPrintable(first.WorstFile));
    std::printf("\n%-32s %12s %12s %12s %12s   files/s\n", "", "cold 1", "cold T", "warm 1",
                "warm T");
    for (int row = 0; row < rRows; ++row) {
        const double files = row == rHeaders ? double(mpeg.size()) : n;
        std::printf("%-32s", rowNames[row]);
        // The lower bound keeps a time of zero from dividing.
        for (int column = 0; column < 4; ++column)
            std::printf(" %12.0f", files / std::max(table[{row, column}].Seconds, 1e-9));
        std::printf("\n");
    }
    // Both ratios compare runs of the same column: a first measure of 2.0 s against 1.6 s for the
    // needed bytes prints 1.25x, and a packet walk of 20 s then prints 10.0x.
    for (int column : {0, 1}) {
        std::printf("cold, %d thread(s): first measure %.2fx the time of reading the needed bytes; "
                    "%.1fx faster than the packet walk\n",
                    column == 0 ? 1 : threads,
                    table[{rFirst, column}].Seconds / table[{rNeeded, column}].Seconds,
                    table[{rWalk, column}].Seconds / table[{rFirst, column}].Seconds);
    }
    std::printf("warm, first measure: %d threads %.1fx one thread (%.0f against %.0f files/s)\n",
                threads, table[{rFirst, 2}].Seconds / table[{rFirst, 3}].Seconds,
                n / table[{rFirst, 3}].Seconds, n / table[{rFirst, 2}].Seconds);
    long long firstTotal = 0;
    long long cachedTotal = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        firstTotal += firstBytes.Bytes[i];
        cachedTotal += cachedBytes.Bytes[i];
    }
    std::printf("bytes read: first measure %.1f kB per file, cached %.0f bytes per file\n",
                firstTotal / n / 1e3, cachedTotal / n);

    // The long MPEG files alone, cold, one thread: ours against the plain walker.
    std::vector<std::size_t> longIndex;
    // Finds the long files by format name rather than position; with none in the corpus the loop
    // below prints nothing.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (IsLong(entries[i]))
            longIndex.push_back(i);
    for (std::size_t i : longIndex) {
        const std::vector<TEntry> one = {entries[i]};
        const QStringList onePath = {entries[i].Path};
        // Both methods start from an evicted file, hence the second Evict before the walker; the
        // length cache is cleared so that the file is measured and not looked up.
        AudioBench::Evict(onePath);
        BassLayer::ClearLengthCache();
        const TResult a = Measure(one, 1, ours, true);
        AudioBench::Evict(onePath);
        const TResult b = Measure(one, 1, headers);
        std::printf("%s, %.0f MB, cold: ReadFileLength %.3f s reading %.0f kB, error %.3f ms; "
                    "frame-header walker %.3f s\n",
                    qPrintable(QFileInfo(entries[i].Path).fileName()),
                    QFileInfo(entries[i].Path).size() / 1e6, a.Seconds, a.Bytes[0] / 1e3, a.Worst,
                    b.Seconds);
    }
    return 0;
}
