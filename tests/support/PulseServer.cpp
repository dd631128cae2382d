/*
 * Runs a pulseaudio process from a folder the test supplies and drives it with the pactl and parec
 * programs. The constructor starts the server, polls it until it answers, then loads the sinks and
 * the rescue source; a step that fails leaves a text in mError and mRunning false. Sinks are
 * loaded, unloaded and listed through Pactl, which runs one blocking process per call. A recording
 * is a parec process that writes raw samples to a file in the same folder, and Stop reads that
 * file back. ApplyEnvironment and RestoreEnvironment work as a pair on values kept for the whole
 * process.
 */
#include "PulseServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cstring>

namespace {

// What ApplyEnvironment found, for RestoreEnvironment to put back. They are file-wide because
// restoring is static, so a second apply before a restore would replace the saved values with the
// first server's.
QByteArray SavedDriver;
QByteArray SavedServer;

} // namespace

TPulseServer::TPulseServer(const QString& folder)
    : mFolder(folder) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    // Looked up before anything is created, so a machine without the tools gets a clear Error()
    // and no half-made folder.
    if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
        mError =
            QStringLiteral("pulseaudio, pactl or parec is not installed (scripts/setup --tests)");
        return;
    }
    for (const char* sub : {"runtime", "state", "home"})
        QDir().mkpath(folder + u'/' + QString::fromLatin1(sub));
    // A socket left by an earlier run in the same folder goes first, so what is at the path later
    // was put there by this server.
    QFile::remove(folder + QStringLiteral("/pulse.sock"));
    // Its own runtime, state and home folders, so it shares nothing with a server of the
    // user's; started in the foreground, so the test owns the process. As root the
    // server warns and runs on in user mode, which is what the tests want.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), folder + QStringLiteral("/state"));
    // Inherited addresses of the user's sound server and session bus must not reach the process.
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    mServer.setProcessEnvironment(env);
    mServer.setStandardOutputFile(folder + QStringLiteral("/pulseaudio.log"));
    mServer.setStandardErrorFile(folder + QStringLiteral("/pulseaudio.log"));
    // -n skips the default startup script, so just the modules named with -L are loaded at start.
    // An idle time of -1 keeps the server up while no client is connected.
    mServer.start(program,
                  {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                   QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                   QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                   QStringLiteral("-L"),
                   QStringLiteral("module-native-protocol-unix socket=%1/pulse.sock "
                                  "auth-anonymous=1")
                       .arg(folder),
                   // As a stock server does: a dummy sink while there is no other, which
                   // SDL2 needs (it fails on a server without a default sink).
                   QStringLiteral("-L"), QStringLiteral("module-always-sink")});
    if (!mServer.waitForStarted(5000)) {
        mError = QStringLiteral("pulseaudio did not start: ") + mServer.errorString();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    // A started process need not be listening yet, so it is asked until it answers or exits. The
    // 10 s are checked between tries: one begun at 9.9 s may still take the 5 s that Pactl allows.
    while (timer.elapsed() < 10000 && mServer.state() == QProcess::Running) {
        Pactl({QStringLiteral("info")}, &ok);
        if (ok)
            break;
        QThread::msleep(50);
    }
    if (!ok) {
        QFile log(folder + QStringLiteral("/pulseaudio.log"));
        log.open(QIODevice::ReadOnly);
        // The tail of the log, at most 400 bytes, where the server's last messages are.
        mError = QStringLiteral("pulseaudio did not answer: ") +
                 QString::fromLocal8Bit(log.readAll().right(400));
        return;
    }
    // The server moves the recordings of a sink that goes to the default source: a null
    // source, so they record silence rather than another sink.
    bool rescue = false;
    mRunning = LoadSink(QStringLiteral("air")) && LoadSink(QStringLiteral("cue"));
    if (mRunning) {
        Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
               QStringLiteral("source_name=rescue"), QStringLiteral("description=rescue")},
              &rescue);
        // rescue is written again by the second command, so it ends true only if the source was
        // both loaded and made the default.
        if (rescue)
            Pactl({QStringLiteral("set-default-source"), QStringLiteral("rescue")}, &rescue);
    }
    mRunning = mRunning && rescue;
    // The same text is given when it was the rescue source that failed.
    if (!mRunning)
        mError = QStringLiteral("the null sinks could not be loaded");
}

TPulseServer::~TPulseServer() {
    // Asks the process and not mRunning: a server that never answered, or has no sinks, still has
    // to be ended.
    if (mServer.state() != QProcess::NotRunning) {
        mServer.terminate();
        if (!mServer.waitForFinished(5000)) {
            mServer.kill();
            mServer.waitForFinished(2000);
        }
    }
}

QString TPulseServer::Address() const {
    // Must name the same socket file as the socket= argument in the constructor.
    return QStringLiteral("unix:") + mFolder + QStringLiteral("/pulse.sock");
}

QProcessEnvironment TPulseServer::ClientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), Address());
    env.insert(QStringLiteral("HOME"), mFolder + QStringLiteral("/home"));
    return env;
}

// Changes the environment of the whole test process. SDL reads the driver name when its audio is
// initialised, so this has to come before that.
void TPulseServer::ApplyEnvironment() const {
    SavedDriver = qgetenv("SDL_AUDIODRIVER");
    SavedServer = qgetenv("PULSE_SERVER");
    qputenv("SDL_AUDIODRIVER", "pulseaudio");
    qputenv("PULSE_SERVER", Address().toLocal8Bit());
}

void TPulseServer::RestoreEnvironment() {
    const auto restore = [](const char* name, const QByteArray& value) {
        // qgetenv answers empty for an unset variable and for one set to nothing; both end up
        // unset.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("SDL_AUDIODRIVER", SavedDriver);
    restore("PULSE_SERVER", SavedServer);
}

// Blocks for up to 5 s, and 1 s more after a kill. A command that prints nothing also answers an
// empty string, so only ok tells success from failure.
QString TPulseServer::Pactl(const QStringList& arguments, bool* ok) const {
    QProcess pactl;
    pactl.setProcessEnvironment(ClientEnvironment());
    pactl.start(QStringLiteral("pactl"), arguments);
    const bool done = pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit &&
                      pactl.exitCode() == 0;
    if (!done && pactl.state() != QProcess::NotRunning) {
        pactl.kill();
        pactl.waitForFinished(1000);
    }
    if (ok)
        *ok = done;
    return done ? QString::fromUtf8(pactl.readAllStandardOutput()).trimmed() : QString();
}

bool TPulseServer::LoadSink(const QString& name) {
    bool ok = false;
    // load-module prints the index of the new module, which UnloadSink needs later; without one
    // the sink counts as not loaded.
    const QString module = Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=") + name,
                                  QStringLiteral("sink_properties=device.description=") + name,
                                  // A rewind would give the monitor some frames twice.
                                  QStringLiteral("norewinds=1")},
                                 &ok);
    if (!ok || module.isEmpty())
        return false;
    mSinkModules.emplace_back(name, module);
    return true;
}

bool TPulseServer::UnloadSink(const QString& name) {
    for (auto it = mSinkModules.begin(); it != mSinkModules.end(); ++it) {
        if (it->first != name)
            continue;
        bool ok = false;
        Pactl({QStringLiteral("unload-module"), it->second}, &ok);
        // The entry goes even if the server refused, so a second call for that name answers false.
        // Erasing invalidates the iterator, hence the return straight after.
        mSinkModules.erase(it);
        return ok;
    }
    return false;
}

// Lists at least once, even with ms 0. A failed listing is empty, matches no sink name and is
// simply tried again.
bool TPulseServer::WaitForSink(const QString& name, int ms) const {
    QElapsedTimer timer;
    timer.start();
    do {
        const QString sinks =
            Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        // Fields are separated by tabs and the name is the second: "0", "air", ... gives "air".
        // The whole field is compared, so "air2" does not pass for "air".
        for (const QString& line : sinks.split(u'\n'))
            if (line.section(u'\t', 1, 1) == name)
                return true;
        QThread::msleep(50);
    } while (timer.elapsed() < ms);
    return false;
}

std::unique_ptr<TPulseServer::TRecording> TPulseServer::Record(const QString& sink,
                                                               const QString& label) {
    auto recording = std::make_unique<TRecording>();
    recording->FileName = mFolder + u'/' + label + QStringLiteral(".raw");
    // WaitForData goes by the size of the file, so bytes of an earlier recording with the same
    // label must not remain.
    QFile::remove(recording->FileName);
    recording->Process = std::make_unique<QProcess>();
    recording->Process->setProcessEnvironment(ClientEnvironment());
    recording->Process->setStandardOutputFile(recording->FileName);
    recording->Process->start(QStringLiteral("parec"),
                              {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                               QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"),
                               QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                               QStringLiteral("--latency-msec=50")});
    // The result is not checked: without parec the file stays empty, WaitForData answers false and
    // Stop gives no samples.
    recording->Process->waitForStarted(5000);
    return recording;
}

bool TPulseServer::TRecording::WaitForData(int ms) const {
    QElapsedTimer timer;
    timer.start();
    // A new QFileInfo each time, because one object may keep the size it read first. A missing
    // file has size 0.
    while (QFileInfo(FileName).size() == 0 && timer.elapsed() < ms)
        QThread::msleep(20);
    return QFileInfo(FileName).size() > 0;
}

// The process must have ended before the file is read, or the last samples could be missing.
// Calling it again reads the same file again.
std::vector<float> TPulseServer::TRecording::Stop() {
    if (Process && Process->state() != QProcess::NotRunning) {
        Process->terminate();
        if (!Process->waitForFinished(3000)) {
            Process->kill();
            Process->waitForFinished(1000);
        }
    }
    QFile file(FileName);
    std::vector<float> samples;
    if (!file.open(QIODevice::ReadOnly))
        return samples;
    const QByteArray raw = file.readAll();
    // The division drops an incomplete last sample: 10 bytes give 2 floats. Left and right
    // alternate, so one second is 88200 floats.
    samples.resize(static_cast<std::size_t>(raw.size()) / sizeof(float));
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    return samples;
}

TPulseServer::TRecording::~TRecording() {
    Stop();
}
