// The real Tremlow program on air with its stream on: a cart plays to the "air" sink of a
// private PulseAudio server (recorded from its monitor) and the stream goes to a private
// Icecast server, which the test kills (SIGKILL), ends (SIGTERM) and starts again, over
// and over. The console lives through it all, the air never stops, the stream comes back
// each time and a listener hears it. Listeners that hang up while a title changes touch
// nothing either.
#include "AudioFixtures.h"
#include "CommonUtils.h"
#include "IcecastServer.h"
#include "LayoutFile.h"
#include "ProgramLog.h"
#include "PulseServer.h"
#include "RplFile.h"
#include "StreamRecorder.h"
#include "TestSupport.h"
#include "ToneAnalysis.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr int Rate = 44100;
constexpr int Rounds = 20;
constexpr double Tone = 440.0;
const QString Mount = QStringLiteral("/air.mp3");

bool WaitFor(const std::function<bool()>& check, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (check())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
        QCoreApplication::processEvents(); // lets QProcess see its process end
    }
}

// A listener of the mount on 127.0.0.1:port: what the stream sends it first, up to bytes,
// within timeoutMs; icy asks for the server's title updates within the stream.
QByteArray Listen(QTcpSocket& socket, int port, qsizetype bytes, int timeoutMs, bool icy) {
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(2000))
        return {};
    socket.write("GET " + Mount.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                 (icy ? QByteArray("Icy-MetaData: 1\r\n") : QByteArray()) + "\r\n");
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    qsizetype body = -1;
    while (timer.elapsed() < timeoutMs) {
        socket.waitForReadyRead(50);
        reply += socket.readAll();
        if (body < 0 && (body = reply.indexOf("\r\n\r\n")) >= 0)
            body += 4;
        if (body >= 0 && reply.size() - body >= bytes)
            break;
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    return body < 0 ? QByteArray() : reply.mid(body, bytes);
}

// An MP3 piece decoded by ffmpeg, as TonesHeard takes it: 8 kHz mono.
std::vector<float> Decode(const QString& file) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-i"), file,
                  QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"),
                  QStringLiteral("1"), QStringLiteral("-ar"),
                  QString::number(TStreamRecorder::Rate), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(10000))
        return {};
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace

class ConsoleStreamProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveIcecast() || !AudioFixtures::HaveFfmpeg())
            FAIL() << "the tests need icecast2 and ffmpeg (scripts/setup --tests installs them)";
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(ServerFolder.isValid());
        // The server runs as another user when the tests run as root.
        ASSERT_EQ(::chmod(QFile::encodeName(ServerFolder.path()).constData(), 0755), 0);
        Pulse = std::make_unique<TPulseServer>(Dir.filePath(QStringLiteral("pulse")));
        if (!Pulse->Running())
            FAIL() << "the test's sound server did not start: " << Pulse->Error().toStdString();
        Pulse->ApplyEnvironment();
        ASSERT_TRUE(Pulse->WaitForSink(QStringLiteral("air")));
        Server = std::make_unique<TIcecastServer>(ServerFolder.filePath(QStringLiteral("icecast")));
        ASSERT_TRUE(Server->Start()) << Server->Error().toStdString();
        Program = Dir.filePath(QStringLiteral("station"));
        Runtime = Dir.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(Program));
        ASSERT_TRUE(QDir().mkpath(Runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(Runtime).constData(), 0700), 0);
        ASSERT_EQ(TestSupport::PlaceProgram(QStringLiteral("Tremlow"), Program), "");
    }

    void TearDown() override {
        if (Console.state() != QProcess::NotRunning) {
            Console.kill();
            Console.waitForFinished(5000);
        }
        if (HasFailure())
            std::cerr
                << "console.err:\n"
                << TestSupport::ReadAll(Dir.filePath(QStringLiteral("console.err"))).toStdString()
                << "\nthe server's log ends:\n"
                << TestSupport::ReadAll(
                       ServerFolder.filePath(QStringLiteral("icecast/log/error.log")))
                       .right(3000)
                       .toStdString()
                << "\nplay log:\n"
                << ProgramLog::Events(Program).join(u'\n').toStdString() << "\n";
        Server.reset();
        Pulse.reset();
        TPulseServer::RestoreEnvironment();
    }

    // The Rotaplay cart on air from its first file, as the autosave of a console that was playing
    // leaves it; the stream on, to the test's server; the air on the "air" sink.
    void PrepareStation(const QStringList& files) {
        const QString ini = QStringLiteral("[Options]\r\nLogging=1\r\nAir Output=air\r\n"
                                           "[AutoRecover]\r\nAutoResume=1\r\nSave Interval=1\r\n"
                                           "Ignore Time=0\r\nDownTooLong=1\r\n"
                                           "[Stream]\r\nStream On=1\r\nHost=127.0.0.1\r\n"
                                           "Port=%1\r\nMount=%2\r\nPassword=%3\r\nFormat=MP3\r\n")
                                .arg(Server->Port())
                                .arg(Mount, TIcecastServer::SourcePassword());
        const QString iniFile = QDir(Program).filePath(QStringLiteral("Tremlow.ini"));
        ASSERT_TRUE(TestSupport::WriteAll(iniFile, ini.toUtf8()));
        // A file with a password is the operator's alone.
        ASSERT_TRUE(
            QFile::setPermissions(iniFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        TRplFile playlist;
        TRplGroup* group = playlist.AddGroup();
        for (const QString& file : files)
            group->Add(file);
        const QString playlistFile = Dir.filePath(QStringLiteral("show.rpl"));
        ASSERT_TRUE(playlist.SaveToFile(playlistFile)) << playlist.LastError().toStdString();
        TTremlowLayout layout;
        layout.RotaplayFile = playlistFile;
        layout.GroupNumber = 1;
        for (const QString& file : files)
            layout.Cart(csRotaplay).Add(file);
        layout.IsPlaying = true;
        layout.ActiveCart = csRotaplay;
        layout.ActiveFile = 0;
        layout.FilePosition = 0.1;
        layout.TimeStamp = QDateTime::currentDateTime();
        const QString autosave = QDir(Program).filePath(QStringLiteral("~AUTOSAV.LYT"));
        QString error;
        ASSERT_TRUE(SaveStringsSafely(layout.ToLines(autosave), autosave, error))
            << error.toStdString();
    }

    void StartConsole() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        // The reconnects wait 0.1, 0.2, 0.4 s ... rather than 1, 2, 4 s.
        env.insert(QStringLiteral("TREMLOW_STREAM_FIRST_RETRY_MS"), QStringLiteral("100"));
        Console.setProcessEnvironment(env);
        Console.setProgram(QDir(Program).filePath(QStringLiteral("Tremlow")));
        Console.setStandardOutputFile(QProcess::nullDevice());
        Console.setStandardErrorFile(Dir.filePath(QStringLiteral("console.err")));
        Console.start();
        ASSERT_TRUE(Console.waitForStarted(10000));
    }

    ::testing::AssertionResult ConsoleRuns() {
        QCoreApplication::processEvents();
        if (Console.state() == QProcess::Running)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the console ended: status " << Console.exitStatus()
                                             << ", code " << Console.exitCode();
    }

    // The console runs and its stream is on the server's mount, within timeoutMs.
    ::testing::AssertionResult StreamOn(int timeoutMs) {
        WaitFor([&] { return Server->HasSource(Mount) || Console.state() != QProcess::Running; },
                timeoutMs);
        ::testing::AssertionResult runs = ConsoleRuns();
        if (!runs)
            return runs;
        if (!Server->HasSource(Mount))
            return ::testing::AssertionFailure() << "the stream is not on the server";
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir Dir;
    QTemporaryDir ServerFolder{IcecastFolderTemplate(QStringLiteral("StreamProcessTest"))};
    std::unique_ptr<TPulseServer> Pulse;
    std::unique_ptr<TIcecastServer> Server;
    QString Program;
    QString Runtime;
    QProcess Console;
};

// Twenty times in a row the server goes, killed or ended, and comes back: the console
// lives, the air sink never hears a gap, and after each return a listener hears the tone
// on the stream. Before that, a listener hangs up while the title changes.
TEST_F(ConsoleStreamProcessTest, TheConsoleOutlivesRestartsOfTheServerWithNoGapOnAir) {
    QStringList files;
    // Far more tone than twenty rounds take, so a slow return of the server (the console's
    // wait grows 0.1, 0.2, 0.4 ... s) never runs the air dry before the last listener.
    for (int i = 0; i < 40; ++i) {
        AudioFixtures::TSine sine;
        sine.Frequency = Tone;
        sine.Frames = Rate * 5 / 2;
        sine.Amplitude = 0.5;
        files << Dir.filePath(QStringLiteral("part-%1.wav").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(AudioFixtures::WriteSineWav(files.back(), sine));
    }
    PrepareStation(files);
    auto air = Pulse->Record(QStringLiteral("air"), QStringLiteral("air"));
    ASSERT_TRUE(air->WaitForData());
    StartConsole();
    ASSERT_TRUE(StreamOn(15000));
    ASSERT_TRUE(WaitFor([&] { return !Server->Title(Mount).isEmpty(); }, 5000));

    {
        QTcpSocket listener;
        const QString title = Server->Title(Mount);
        ASSERT_FALSE(Listen(listener, Server->Port(), 1000, 3000, true).isEmpty());
        ASSERT_TRUE(WaitFor([&] { return Server->Title(Mount) != title; }, 4000)) << "no new title";
        listener.abort();
    }
    ASSERT_TRUE(ConsoleRuns());

    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        // Under a loaded machine the server's return may take the console's wait past 6 s.
        ASSERT_TRUE(StreamOn(30000));
        QTcpSocket listener;
        const QByteArray heard = Listen(listener, Server->Port(), 7000, 3000, false);
        ASSERT_EQ(heard.size(), 7000) << "the listener got too little";
        ASSERT_TRUE(
            TestSupport::WriteAll(Dir.filePath(QStringLiteral("heard-%1.mp3").arg(round)), heard));
        listener.abort();
        if (round % 2 == 0)
            Server->Kill();
        else
            Server->Stop();
        ASSERT_TRUE(Server->Start()) << Server->Error().toStdString();
    }
    ASSERT_TRUE(StreamOn(30000));
    std::cout << "[ " << Rounds << " restarts in " << timer.elapsed() << " ms ]\n";
    QThread::msleep(300);
    ASSERT_TRUE(ConsoleRuns());
    const std::vector<float> onAir = air->Stop();

    // The air: a tone from the first sound to the last, nothing missing between.
    const std::vector<std::size_t> audible = ToneAnalysis::Audible(onAir);
    ASSERT_FALSE(audible.empty());
    std::size_t longest = 0;
    for (std::size_t i = 1; i < audible.size(); ++i)
        longest = std::max(longest, audible[i] - audible[i - 1]);
    std::cout << "[ air: " << (audible.back() - audible.front()) / Rate
              << " s of sound, the longest silence " << longest << " frames ]\n";
    EXPECT_GT(audible.back() - audible.front(), static_cast<std::size_t>(Rate) * 10);
    EXPECT_LT(longest, static_cast<std::size_t>(Rate / 100)) << "silence on air";

    for (int round = 0; round < Rounds; ++round)
        EXPECT_EQ(TonesHeard(Decode(Dir.filePath(QStringLiteral("heard-%1.mp3").arg(round))),
                             {Tone, 2 * Tone}),
                  std::vector<double>{Tone})
            << "round " << round;

    // One start, and the console closes as it should.
    EXPECT_EQ(ProgramLog::Events(Program).filter(QRegularExpression("^  START ")).size(), 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(Console.processId()), SIGTERM), 0);
    ASSERT_TRUE(Console.waitForFinished(15000));
    EXPECT_EQ(Console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Console.exitCode(), 0);
}
