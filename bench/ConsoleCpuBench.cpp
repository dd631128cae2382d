// The whole console's CPU, idle and playing an MP3 in real time, and F5 to the first
// sample, each against its anchor in the same run:
//   idle:    the console's window with nothing on air, against a minimal Qt window with a
//            1 Hz clock (QtIdleWindow);
//   playing: the console playing S seconds of a 192 kbit/s MP3 from Cart 1, against
//            `mpv --no-video --ao=null` playing the same file in real time;
//   F5:      from the key press reaching the window to the first frame the device takes
//            (the position leaving 0), on a device at rest (idle for 5 s) and on one
//            that played a second before (running).
// The console runs in a process of its own (this program, started again with --child):
// the real window and engine, offscreen, on SDL's dummy driver (paced in real time). The
// CPU of each process is utime+stime from /proc/<pid>/stat over the same S seconds; each
// thread's CPU from its schedstat and its wake-ups from the voluntary_ctxt_switches of
// its status.
//
// With --pulse the program starts a private PulseAudio server with null sinks (the
// console plays to its default sink, "air") and everything plays through it: the console
// (on the layer's own output, or SDL's PulseAudio driver where the layer has none) and
// `mpv --ao=pulse`; a FLAC of the same noise is played too.
//
// Usage: ConsoleCpuBench [--seconds S] [--runs R] [--pulse]   (S 60, R 5 F5 presses)
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "CartView.h"
#include "PulseServer.h"
#include "TremlowMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// utime+stime of a process in seconds; -1 when it is gone.
double CpuOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which ends with the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1.0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How often the main (GUI) thread of a process went to sleep and was woken so far.
long long WakeUpsOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return -1;
}

// How often a thread of a process went to sleep and was woken so far.
long long ThreadWakeUps(qint64 pid, const QString& task) {
    QFile status(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return 0;
}

// The CPU time of each thread of a process so far, in ns (schedstat), by thread id, with
// the thread's name; its wake-ups in ThreadWakeUps.
std::map<QString, std::pair<QString, long long>> ThreadTimesOf(qint64 pid) {
    std::map<QString, std::pair<QString, long long>> times;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!name.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        times[task] = {QString::fromUtf8(name.readAll().trimmed()),
                       stat.readAll().split(' ').value(0).toLongLong()};
    }
    return times;
}

// What each thread of the first program used over the measured time, the main thread
// first, with its wake-ups a second; threads that used nothing are left out.
void PrintThreads(const std::map<QString, std::pair<QString, long long>>& before,
                  const std::map<QString, std::pair<QString, long long>>& after,
                  const std::map<QString, long long>& wokenBefore, qint64 pid, double seconds) {
    std::printf("    the console's threads (CPU per minute, wake-ups a second):\n");
    for (const auto& [task, entry] : after) {
        const auto it = before.find(task);
        const long long ns = entry.second - (it != before.end() ? it->second.second : 0);
        if (ns < 1000000 / 10)
            continue;
        const auto woken = wokenBefore.find(task);
        const long long wakeUps =
            ThreadWakeUps(pid, task) - (woken != wokenBefore.end() ? woken->second : 0);
        std::printf("      %-16s %7.1f ms %7.1f/s%s\n", qPrintable(entry.first),
                    static_cast<double>(ns) / 1e6 * 60.0 / seconds,
                    static_cast<double>(wakeUps) / seconds,
                    task == QString::number(pid) ? "  (the GUI thread)" : "");
    }
}

// Starts the programs, waits settle seconds, then measures each one's CPU over seconds;
// wakeUps: the wake-ups per second of each one's main thread. Prints what each thread of
// the first program used.
std::vector<double> MeasureTogether(const std::vector<std::pair<QString, QStringList>>& programs,
                                    double settle, double seconds, std::vector<double>& wakeUps) {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const auto& [program, arguments] : programs) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        if (!process->waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
            return {};
        }
        processes.push_back(std::move(process));
    }
    QThread::msleep(static_cast<unsigned long>(settle * 1000));
    std::vector<double> start;
    std::vector<long long> woken;
    const qint64 first = processes.front()->processId();
    const auto threadsBefore = ThreadTimesOf(first);
    std::map<QString, long long> threadWakeUps;
    for (const auto& [task, entry] : threadsBefore)
        threadWakeUps[task] = ThreadWakeUps(first, task);
    for (const auto& p : processes) {
        start.push_back(CpuOf(p->processId()));
        woken.push_back(WakeUpsOf(p->processId()));
    }
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    PrintThreads(threadsBefore, ThreadTimesOf(first), threadWakeUps, first, seconds);
    std::vector<double> used;
    wakeUps.clear();
    for (size_t i = 0; i < processes.size(); ++i) {
        const double end = CpuOf(processes[i]->processId());
        used.push_back(end < 0.0 || start[i] < 0.0 ? -1.0 : end - start[i]);
        wakeUps.push_back(static_cast<double>(WakeUpsOf(processes[i]->processId()) - woken[i]) /
                          seconds);
    }
    for (const auto& p : processes) {
        p->terminate();
        if (!p->waitForFinished(10000))
            p->kill();
        p->waitForFinished(5000);
    }
    return used;
}

// A console window with the file in Cart 1 and in the Rotaplay cart, its settings in
// folder.
std::unique_ptr<TMainForm> MakeConsole(const QString& folder, const QString& file) {
    QFile ini(folder + QStringLiteral("/Tremlow.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return nullptr;
    ini.write(("[Options]\r\nStart With Selected File=0\r\n[Logs]\r\nPath=" + folder + "/Logs\r\n")
                  .toUtf8());
    ini.close();
    // The plug-ins (FLAC) from the program folder of the build.
    AudioEngineFactory = []() -> std::unique_ptr<TAudioEngine> {
        return std::make_unique<TBassAudioEngine>(-1, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    };
    auto form = std::make_unique<TMainForm>(ini.fileName());
    if (!file.isEmpty()) {
        form->Playout().CartList(csCart1).Add(file);
        form->Playout().CartList(csRotaplay).Add(file);
        form->RefreshAll();
    }
    form->show();
    QApplication::setActiveWindow(form.get());
    form->CartView(csCart1)->ListView->setFocus();
    return form;
}

// Runs the event loop for seconds.
void RunFor(double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The child: "idle", "play <file>" (runs until terminated) or "f5 <file> <runs>" (prints
// one line of milliseconds per press).
int RunChild(const QStringList& args) {
    QTemporaryDir folder;
    const QString mode = args.value(0);
    const QString file = args.value(1);
    std::unique_ptr<TMainForm> form = MakeConsole(folder.path(), file);
    if (!form || !form->Playout().Engine())
        return 2;
    if (mode == QLatin1String("play"))
        form->PlayCart(csCart1);
    if (mode != QLatin1String("f5"))
        return QApplication::exec();

    // Each press twice: on a device at rest (3 to 4 s after the last sound it rests) and
    // on one that played a second ago (running, so the press waits for its next block).
    const int runs = args.value(2).toInt();
    for (int attempt = 0; attempt < runs * 2; ++attempt) {
        const bool resting = attempt % 2 == 0;
        RunFor(resting ? 5.0 : 1.0);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QElapsedTimer clock;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        while (form->Playout().Position() <= 0.0 && clock.elapsed() < 2000)
            QCoreApplication::processEvents();
        std::printf("%s %.2f\n", resting ? "rest" : "run",
                    static_cast<double>(clock.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        form->Playout().StopPlayback();
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool child = argc > 1 && std::string_view(argv[1]) == "--child";
    if (!child)
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (child)
        return RunChild(args.mid(2));

    const double seconds = std::max(5.0, AudioBench::Option("seconds", "60").toDouble());
    const int runs = std::max(1, AudioBench::Option("runs", "5").toInt());
    const QString self = QCoreApplication::applicationFilePath();
    const QString window = QCoreApplication::applicationDirPath() + QStringLiteral("/QtIdleWindow");
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty() || !QFile::exists(window)) {
        std::fprintf(stderr, "needs mpv on the path and QtIdleWindow beside this program\n");
        return 1;
    }

    QTemporaryDir folder;
    // The children inherit the server's environment.
    std::unique_ptr<TPulseServer> server;
    if (args.contains(QStringLiteral("--pulse"))) {
        server = std::make_unique<TPulseServer>(folder.path() + QStringLiteral("/pulse"));
        if (!server->Running()) {
            std::fprintf(stderr, "no sound server: %s\n", qPrintable(server->Error()));
            return 1;
        }
        server->ApplyEnvironment();
    }
    const QString ao = server ? QStringLiteral("--ao=pulse") : QStringLiteral("--ao=null");
    const QString mp3 = folder.path() + QStringLiteral("/music.mp3");
    const QString flac = folder.path() + QStringLiteral("/music.flac");
    const QString source =
        QStringLiteral("anoisesrc=d=%1:c=pink:r=44100:a=0.3").arg(seconds + 30.0);
    if (!AudioFixtures::RunFfmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
             QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
             QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k"), mp3}) ||
        !AudioFixtures::RunFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"),
                                   QStringLiteral("-i"), source, QStringLiteral("-ac"),
                                   QStringLiteral("2"), QStringLiteral("-c:a"),
                                   QStringLiteral("flac"), flac}))
        return 1;

    const double settle = 5.0; // start-up done, and the idle device paused
    std::printf("CPU seconds over %.0f s of wall time (per minute in brackets):\n", seconds);
    std::vector<double> wakeUps;
    const std::vector<double> idle =
        MeasureTogether({{self, {QStringLiteral("--child"), QStringLiteral("idle")}}, {window, {}}},
                        settle, seconds, wakeUps);
    if (idle.size() != 2)
        return 1;
    const double perMinute = 60.0 / seconds;
    std::printf("  idle console:          %.3f  (%.3f/min), GUI thread woken %.1f/s\n", idle[0],
                idle[0] * perMinute, wakeUps[0]);
    std::printf("  minimal Qt window:     %.3f  (%.3f/min), GUI thread woken %.1f/s\n", idle[1],
                idle[1] * perMinute, wakeUps[1]);

    for (const auto& [kind, file] : {std::pair{"MP3 ", mp3}, std::pair{"FLAC", flac}}) {
        const std::vector<double> playing = MeasureTogether(
            {{self, {QStringLiteral("--child"), QStringLiteral("play"), file}},
             {mpv, {QStringLiteral("--no-video"), ao, QStringLiteral("--really-quiet"), file}}},
            settle, seconds, wakeUps);
        if (playing.size() != 2)
            return 1;
        std::printf("  console playing %s:  %.3f  (%.3f/min, %.2fx mpv), GUI thread woken %.1f/s\n",
                    kind, playing[0], playing[0] * perMinute,
                    playing[1] > 0.0 ? playing[0] / playing[1] : 0.0, wakeUps[0]);
        std::printf("  mpv %s %s:     %.3f  (%.3f/min)\n", qPrintable(ao), kind, playing[1],
                    playing[1] * perMinute);
    }

    QProcess f5;
    f5.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    f5.start(self, {QStringLiteral("--child"), QStringLiteral("f5"), mp3, QString::number(runs)});
    f5.waitForFinished(static_cast<int>((runs * 8 + 30) * 1000));
    std::vector<double> resting;
    std::vector<double> running;
    for (const QByteArray& line : f5.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2)
            (fields[0] == "rest" ? resting : running).push_back(fields[1].toDouble());
    }
    if (resting.empty() || running.empty())
        return 1;
    for (auto* ms : {&resting, &running}) {
        std::sort(ms->begin(), ms->end());
        std::printf("F5 to the first sample, %s (%zu presses): median %.2f ms, worst %.2f ms\n",
                    ms == &resting ? "device at rest      " : "device played 1 s ago", ms->size(),
                    (*ms)[ms->size() / 2], ms->back());
    }
    return 0;
}
