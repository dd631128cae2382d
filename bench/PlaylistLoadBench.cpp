// Loading a Rotaplay playlist of mixed formats into the console: the time to the "Loaded"
// status with the lengths read on worker threads, against the same load with the lengths
// read one after the other on the GUI thread (the engine then offers no reader for other
// threads), and against only reading the bytes that the exact lengths need, with as many
// threads as the console uses. Each is timed on a cold page cache (every file of the
// corpus evicted first) and on a warm one; the engine's own length cache is emptied before
// every run.
//
// Last, a console start with a playlist of M (30,000) files measured in an earlier run:
// the engine's length cache is started afresh, as in a new process, and finds the lengths
// in its file (hard links to the sources stand for the M files).
//
// Then a first start with that playlist: a second window restores a layout naming it with
// the engine's length cache empty (every length a first measure), while another thread
// queues a key (F6, Cart 1 empty) every 20 ms as the window system does; each key's answer
// is the time from its queueing to its delivery to the window. Keys still held when the
// restore ends count as answered then.
//
// Usage: PlaylistLoadBench [--files N] [--folder DIR] [--runs R] [--threads T]
//                          [--restart-files M]
// The corpus is made in DIR (kept, and reused when it is complete) or a temporary folder.
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "LayoutFile.h"
#include "LengthCache.h"
#include "RplFile.h"
#include "TremlowMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDevice>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct TFormat {
    const char* Name;
    const char* Extension;
    QStringList Arguments;
    std::vector<int> Seconds; // the durations of its sources
};

std::vector<TFormat> Formats() {
    const auto L = AudioBench::Texts;
    const std::vector<int> compressed = {5, 10, 20, 40};
    const std::vector<int> lossless = {2, 5, 10};
    return {
        {"mp3-cbr", "mp3", L({"-c:a", "libmp3lame", "-b:a", "128k"}), compressed},
        {"mp3-vbr-no-xing", "mp3", L({"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}),
         compressed},
        {"mp3-vbr-xing", "mp3", L({"-c:a", "libmp3lame", "-q:a", "4"}), compressed},
        {"mp2", "mp2", L({"-c:a", "mp2", "-b:a", "192k"}), compressed},
        {"vorbis", "ogg", L({"-c:a", "libvorbis", "-q:a", "4"}), compressed},
        {"opus", "ogg", L({"-c:a", "libopus", "-b:a", "96k"}), compressed},
        {"aac-adts", "aac", L({"-c:a", "aac", "-b:a", "128k", "-f", "adts"}), compressed},
        {"m4a-aac", "m4a", L({"-c:a", "aac", "-b:a", "128k"}), compressed},
        {"wma", "wma", L({"-c:a", "wmav2", "-b:a", "128k"}), compressed},
        {"m4a-alac", "m4a", L({"-c:a", "alac"}), lossless},
        {"flac", "flac", L({"-c:a", "flac"}), lossless},
        {"wav", "wav", L({"-c:a", "pcm_s16le"}), lossless},
        {"aiff", "aiff", L({"-c:a", "pcm_s16be"}), lossless},
    };
}

// count files, each a copy of one source (so every file has pages of its own), formats
// and durations in turn. Reuses a complete corpus in folder.
QStringList MakeCorpus(const QString& folder, int count) {
    const QString manifest = folder + QStringLiteral("/corpus.txt");
    QStringList files;
    QFile in(manifest);
    if (in.open(QIODevice::ReadOnly)) {
        files = QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
        if (files.size() == count)
            return files;
        files.clear();
    }
    QDir().mkpath(folder + QStringLiteral("/sources"));
    QDir().mkpath(folder + QStringLiteral("/files"));
    std::vector<QStringList> sources; // by format
    for (const TFormat& format : Formats()) {
        QStringList made;
        for (int seconds : format.Seconds) {
            const QString path = QStringLiteral("%1/sources/%2-%3s.%4")
                                     .arg(folder, QString::fromLatin1(format.Name))
                                     .arg(seconds)
                                     .arg(QString::fromLatin1(format.Extension));
            const QString source =
                QStringLiteral("anoisesrc=d=%1:c=pink:r=44100:a=0.3,volume=0.8").arg(seconds);
            if (!QFile::exists(path) &&
                !AudioFixtures::RunFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                      QStringLiteral("-i"), source,
                                                      QStringLiteral("-ac"), QStringLiteral("2")} +
                                          format.Arguments + QStringList{path})) {
                std::fprintf(stderr, "cannot encode %s\n", qPrintable(path));
                return {};
            }
            made << path;
        }
        sources.push_back(made);
    }
    for (int i = 0; i < count; ++i) {
        const QStringList& made = sources[static_cast<size_t>(i) % sources.size()];
        const QString& source = made[(i / static_cast<int>(sources.size())) % made.size()];
        const QString copy = QStringLiteral("%1/files/%2-%3")
                                 .arg(folder)
                                 .arg(i, 4, 10, QChar(u'0'))
                                 .arg(QFileInfo(source).fileName());
        QFile::remove(copy);
        if (!QFile::copy(source, copy))
            return {};
        files << copy;
        if (i % 100 == 99)
            std::fprintf(stderr, "\rcopied %d of %d files", i + 1, count);
    }
    std::fprintf(stderr, "\n");
    QFile out(manifest);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(files.join(u'\n').toUtf8() + '\n');
    return files;
}

// The real engine without output; when Sequential is set it offers no reader for other
// threads, so the console reads every length on the GUI thread, one after the other.
class TBenchEngine : public TBassAudioEngine {
public:
    TBenchEngine()
        : TBassAudioEngine(0, QStringLiteral(TREMLOW_PLUGIN_FOLDER)) {}
    TLengthReader LengthReader() const override {
        return Sequential ? TLengthReader{} : TBassAudioEngine::LengthReader();
    }
    bool Sequential = false;
};

// Times each queued key from its queueing to its delivery to a widget.
class TKeyAnswers : public QObject {
public:
    using TClock = std::chrono::steady_clock;
    void Queued(TClock::time_point at) {
        std::lock_guard lock(Mutex);
        Waiting.push_back(at);
    }
    // The keys not delivered yet, answered now.
    void AnswerAll() {
        std::lock_guard lock(Mutex);
        while (!Waiting.empty())
            AnswerFirst();
    }
    std::vector<double> Ms;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            std::lock_guard lock(Mutex);
            if (!Waiting.empty())
                AnswerFirst();
        }
        return false;
    }

private:
    void AnswerFirst() {
        Ms.push_back(
            std::chrono::duration<double, std::milli>(TClock::now() - Waiting.front()).count());
        Waiting.pop_front();
    }
    std::mutex Mutex;
    std::deque<TClock::time_point> Waiting;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using AudioBench::Option;
    const int count = Option(QStringLiteral("files"), QStringLiteral("3000")).toInt();
    const int runs = std::max(1, Option(QStringLiteral("runs"), QStringLiteral("3")).toInt());
    // As many as the console's loader reads at once.
    const int threads = std::max(1, Option(QStringLiteral("threads"), QStringLiteral("8")).toInt());
    const int restartCount =
        Option(QStringLiteral("restart-files"), QStringLiteral("30000")).toInt();
    QString folder = Option(QStringLiteral("folder"));
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);
    const QStringList files = MakeCorpus(folder, count);
    if (files.size() != count)
        return 1;

    TRplFile written;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0)
            written.AddGroup();
        written.Group(written.GroupCount() - 1)->Add(files[i]);
    }
    QTemporaryDir work;
    const QString playlist = work.filePath(QStringLiteral("bench.rpl"));
    if (!written.SaveToFile(playlist))
        return 1;
    const QString ini = work.filePath(QStringLiteral("Tremlow.ini"));
    QFile settings(ini);
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write(
        QStringLiteral("[Logs]\r\nPath=%1\r\n[AutoRecover]\r\nAutoSave File=%2\r\n")
            .arg(work.filePath(QStringLiteral("Logs")), work.filePath(QStringLiteral("auto.lyt")))
            .toUtf8());
    settings.close();

    // The length cache's file goes to a folder of this run, never the user's.
    QTemporaryDir cacheFolder;
    BassLayer::SetLengthCacheFolder(cacheFolder.path().toStdString());

    TBenchEngine* engine = nullptr;
    AudioEngineFactory = [&engine]() -> std::unique_ptr<TAudioEngine> {
        auto made = std::make_unique<TBenchEngine>();
        engine = made.get();
        return made;
    };
    TMainForm form(ini);
    if (engine == nullptr)
        return 1;

    long long total = 0;
    for (const QString& file : files)
        total += QFileInfo(file).size();

    // What the exact lengths read of each file, counted on this thread.
    std::vector<long long> needed;
    long long neededTotal = 0;
    int whole = 0; // files whose length needs (nearly) all of them: the frame walks
    BassLayer::ClearLengthCache();
    for (const QString& file : files) {
        const long long size = QFileInfo(file).size();
        const long long before = AudioBench::IoCounter("/proc/thread-self/io", "rchar");
        engine->ReadFileLength(file);
        const long long bytes =
            std::min(size, AudioBench::IoCounter("/proc/thread-self/io", "rchar") - before);
        needed.push_back(bytes);
        neededTotal += bytes;
        whole += bytes * 10 >= size * 9 ? 1 : 0;
    }

    struct TRun {
        const char* Name;
        bool Cold;
        std::function<bool()> Run;
    };
    const auto load = [&](bool sequential) {
        return [&, sequential] {
            engine->Sequential = sequential;
            BassLayer::ClearLengthCache();
            const bool ok = form.Playout().LoadPlaylist(playlist, true);
            return ok && form.StatusText() == QStringLiteral("Loaded bench.rpl");
        };
    };
    const auto readBytes = [&] {
        AudioBench::ReadBytes(files, needed, threads);
        return true;
    };
    const std::vector<TRun> plan = {
        {"bytes read", true, readBytes},
        {"load, worker threads", true, load(false)},
        {"load, sequential", true, load(true)},
        {"bytes read", false, readBytes},
        {"load, worker threads", false, load(false)},
        {"load, sequential", false, load(true)},
    };
    std::map<std::pair<bool, QString>, std::vector<double>> seconds;
    std::map<std::pair<bool, QString>, long long> fromDisk;
    for (int r = 0; r < runs; ++r) {
        for (const TRun& run : plan) {
            if (run.Cold)
                AudioBench::Evict(files);
            else
                AudioBench::ReadBytes(files, needed, threads); // warm whatever the run will read
            const long long diskBefore = AudioBench::IoCounter("/proc/self/io", "read_bytes");
            AudioBench::TStopwatch clock;
            if (!run.Run()) {
                std::fprintf(stderr, "%s failed: %s\n", run.Name, qPrintable(form.StatusText()));
                return 1;
            }
            const auto key = std::make_pair(run.Cold, QString::fromLatin1(run.Name));
            seconds[key].push_back(clock.Seconds());
            fromDisk[key] = AudioBench::IoCounter("/proc/self/io", "read_bytes") - diskBefore;
        }
    }

    std::printf("%d files, %.0f MB; the exact lengths read %.0f MB of them (%d files read whole); "
                "%d threads; median of %d runs\n",
                count, total / 1e6, neededTotal / 1e6, whole, threads, runs);
    std::printf("%-22s %12s %12s %14s\n", "", "cold s", "warm s", "cold from disk");
    for (const char* name : {"bytes read", "load, worker threads", "load, sequential"}) {
        const QString n = QString::fromLatin1(name);
        std::printf("%-22s %12.3f %12.3f %11.0f MB\n", name, Median(seconds[{true, n}]),
                    Median(seconds[{false, n}]), fromDisk[{true, n}] / 1e6);
    }
    for (bool cold : {true, false}) {
        const double workers = Median(seconds[{cold, QStringLiteral("load, worker threads")}]);
        const double sequential = Median(seconds[{cold, QStringLiteral("load, sequential")}]);
        const double bytes = Median(seconds[{cold, QStringLiteral("bytes read")}]);
        std::printf("%s: sequential / worker threads %.1fx (goal on a cold cache: 4x or more); "
                    "worker threads / bytes read %.2fx (goal: 1.2x or less)\n",
                    cold ? "cold" : "warm", sequential / workers, workers / bytes);
    }

    // A console start with a long playlist measured before: hard links to the sources.
    if (restartCount > 0) {
        const QString links = work.filePath(QStringLiteral("links"));
        QDir().mkpath(links);
        TRplFile big;
        for (int i = 0; i < restartCount; ++i) {
            const QString& source = files[i % files.size()];
            const QString link = QStringLiteral("%1/%2-%3")
                                     .arg(links)
                                     .arg(i, 5, 10, QChar(u'0'))
                                     .arg(QFileInfo(source).fileName());
            if (::link(QFile::encodeName(source).constData(),
                       QFile::encodeName(link).constData()) != 0)
                return 1;
            if (i % 100 == 0)
                big.AddGroup();
            big.Group(big.GroupCount() - 1)->Add(link);
        }
        const QString bigPlaylist = work.filePath(QStringLiteral("restart.rpl"));
        if (!big.SaveToFile(bigPlaylist))
            return 1;
        engine->Sequential = false;
        BassLayer::ClearLengthCache();
        AudioBench::TStopwatch fill;
        if (!form.Playout().LoadPlaylist(bigPlaylist, true))
            return 1;
        const double fillSeconds = fill.Seconds();
        BassLayer::SaveLengthCache();
        const long long cacheBytes =
            QFileInfo(QString::fromStdString(BassLayer::LengthCacheFile())).size();
        std::vector<double> restart;
        std::vector<double> reload;
        for (int r = 0; r < runs; ++r) {
            BassLayer::RestartLengthCache();
            AudioBench::TStopwatch clock;
            const bool ok = form.Playout().LoadPlaylist(bigPlaylist, true);
            restart.push_back(clock.Seconds());
            AudioBench::TStopwatch again;
            const bool okAgain = form.Playout().LoadPlaylist(bigPlaylist, true);
            reload.push_back(again.Seconds());
            if (!ok || !okAgain || form.StatusText() != QStringLiteral("Loaded restart.rpl")) {
                std::fprintf(stderr, "restart load failed: %s\n", qPrintable(form.StatusText()));
                return 1;
            }
        }
        std::printf("restart with a filled cache file, %d files (cache file %.1f MB; measuring "
                    "them first took %.2f s): playlist loaded in %.3f s (goal: under 1 s); "
                    "reload with the cache in memory %.3f s; median of %d runs\n",
                    restartCount, cacheBytes / 1e6, fillSeconds, Median(restart), Median(reload),
                    runs);

        // A first start restoring the long playlist, keys queued all along.
        const QString restoreIni = work.filePath(QStringLiteral("Restore.ini"));
        const QString restoreLayout = work.filePath(QStringLiteral("restore.lyt"));
        QFile restoreSettings(restoreIni);
        if (!restoreSettings.open(QIODevice::WriteOnly))
            return 1;
        restoreSettings.write(
            QStringLiteral("[Logs]\r\nPath=%1\r\n[AutoRecover]\r\nAutoResume=1\r\n"
                           "AutoSave File=%2\r\n")
                .arg(work.filePath(QStringLiteral("Logs")), restoreLayout)
                .toUtf8());
        restoreSettings.close();
        TTremlowLayout layout;
        layout.RotaplayFile = bigPlaylist;
        layout.GroupNumber = big.GroupCount() / 2;
        if (!layout.SaveToFile(restoreLayout))
            return 1;
        std::vector<double> answers;
        std::vector<double> restoreSeconds;
        for (int r = 0; r < runs; ++r) {
            BassLayer::ClearLengthCache();
            TMainForm restoring(restoreIni);
            restoring.show();
            QApplication::setActiveWindow(&restoring);
            // The window's first layout and paint are over before the keys come.
            AudioBench::TStopwatch settle;
            while (settle.Seconds() < 0.5) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                restoring.StartupTimer()->stop(); // the restore is started below
            }
            QWindow* window = restoring.windowHandle();
            TKeyAnswers keys;
            qApp->installEventFilter(&keys);
            std::atomic<bool> done{false};
            QInputDevice::primaryKeyboard(); // made here, on the GUI thread, not by the presser
            std::thread presser([&] {
                while (!done.load()) {
                    keys.Queued(TKeyAnswers::TClock::now());
                    QWindowSystemInterface::handleKeyEvent<
                        QWindowSystemInterface::AsynchronousDelivery>(window, QEvent::KeyPress,
                                                                      Qt::Key_F6, Qt::NoModifier);
                    QWindowSystemInterface::handleKeyEvent<
                        QWindowSystemInterface::AsynchronousDelivery>(window, QEvent::KeyRelease,
                                                                      Qt::Key_F6, Qt::NoModifier);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            AudioBench::TStopwatch clock;
            restoring.StartupTimerTick();
            restoreSeconds.push_back(clock.Seconds());
            done = true;
            presser.join();
            QCoreApplication::processEvents();
            keys.AnswerAll();
            qApp->removeEventFilter(&keys);
            if (!restoring.Playout().PlaylistLoaded()) {
                std::fprintf(stderr, "restore failed: %s\n", qPrintable(restoring.StatusText()));
                return 1;
            }
            if (std::getenv("TREMLOW_BENCH_KEYS"))
                for (double ms : keys.Ms)
                    std::fprintf(stderr, "%.1f ", ms);
            answers.insert(answers.end(), keys.Ms.begin(), keys.Ms.end());
        }
        std::sort(answers.begin(), answers.end());
        std::printf("first start restoring %d files (empty length cache): restore %.2f s; key "
                    "answers during it (%zu keys, every 20 ms) median %.1f ms, 99th %.1f ms, "
                    "max %.1f ms (goal: at most 50 ms at every moment); median of %d runs\n",
                    restartCount, Median(restoreSeconds), answers.size(), Median(answers),
                    answers.empty() ? 0.0 : answers[answers.size() * 99 / 100],
                    answers.empty() ? 0.0 : answers.back(), runs);
    }
    return 0;
}
