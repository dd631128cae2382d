// The stream against a real Icecast server started by the test: the air output's mix from
// the layer's tap, encoded and sent by the client, heard by ffmpeg as a listener.
#include "IcecastServer.h"
#include "StreamClient.h"
#include "StreamRecorder.h"

#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "Bass.h"
#include "TestSupport.h"
#include "TremlowLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Rate = 44100;
const double Tones[] = {440.0, 660.0, 880.0};

using TestSupport::Pump;
using TestSupport::WaitUntil;

using TListener = TStreamRecorder;

// The bytes of a stream as a listener gets them, read while the test pumps events.
class TRawListener {
public:
    explicit TRawListener(int port, const QString& mount) {
        QObject::connect(&mSocket, &QTcpSocket::readyRead, [this] { Bytes += mSocket.readAll(); });
        mSocket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        mSocket.waitForConnected(2000);
        mSocket.write("GET " + mount.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    }
    QByteArray Bytes;

private:
    QTcpSocket mSocket;
};

// A listener of an MP3 stream that asks for the server's in-stream titles (ICY metadata):
// every metadata block's StreamTitle, as the bytes the server sent.
class TIcyListener {
public:
    TIcyListener(int port, const QString& mount) {
        QObject::connect(&mSocket, &QTcpSocket::readyRead, [this] { Read(); });
        mSocket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        mSocket.waitForConnected(2000);
        mSocket.write("GET " + mount.toUtf8() +
                      " HTTP/1.0\r\nHost: 127.0.0.1\r\nIcy-MetaData: 1\r\n\r\n");
    }
    QList<QByteArray> Titles;
    // The response's headers, once they have come.
    QByteArray Headers;

private:
    void Read() {
        mBuffer += mSocket.readAll();
        if (mInterval == 0) {
            const qsizetype end = mBuffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Headers = mBuffer.left(end);
            for (const QByteArray& line : Headers.split('\n'))
                if (line.toLower().startsWith("icy-metaint:"))
                    mInterval = line.mid(12).trimmed().toInt();
            mBuffer.remove(0, end + 4);
            if (mInterval <= 0)
                return;
        }
        // Audio of mInterval bytes, a length byte n, then 16 n bytes of metadata.
        while (mBuffer.size() > mInterval) {
            const qsizetype length = static_cast<unsigned char>(mBuffer[mInterval]) * 16;
            if (mBuffer.size() < mInterval + 1 + length)
                return;
            const QByteArray block = mBuffer.mid(mInterval + 1, length);
            mBuffer.remove(0, mInterval + 1 + length);
            const QByteArray start = "StreamTitle='";
            const qsizetype at = block.indexOf(start);
            const qsizetype end = block.indexOf("';", at + start.size());
            if (at >= 0 && end >= 0)
                Titles << block.mid(at + start.size(), end - at - start.size());
        }
    }

    QTcpSocket mSocket;
    QByteArray mBuffer;
    int mInterval = 0;
};

// The titles in the comment headers of an Ogg stream, in order.
QStringList OggTitles(const QByteArray& bytes) {
    QStringList titles;
    for (qsizetype at = bytes.indexOf("title="); at >= 0; at = bytes.indexOf("title=", at + 1)) {
        // A comment is its 32-bit little-endian length, then the text.
        quint32 length = 0;
        std::memcpy(&length, bytes.constData() + at - 4, 4);
        titles << QString::fromUtf8(bytes.mid(at + 6, static_cast<qsizetype>(length) - 6));
    }
    return titles;
}

std::vector<double> TonesHeard(const std::vector<float>& samples) {
    return ::TonesHeard(samples, std::vector<double>(std::begin(Tones), std::end(Tones)));
}

class StreamToIcecast : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveIcecast() || !AudioFixtures::HaveFfmpeg())
            FAIL() << "the tests need icecast2 and ffmpeg (scripts/setup --tests installs them)";
        ASSERT_TRUE(Folder.isValid());
        QFile::setPermissions(Folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup);
        ASSERT_TRUE(ServerFolder.isValid());
        QFile::setPermissions(ServerFolder.path(), QFile::permissions(Folder.path()));
        Server = std::make_unique<TIcecastServer>(ServerFolder.path() + QStringLiteral("/icecast"));
        ASSERT_TRUE(Server->Start()) << Server->Error().toStdString();
        Output = Folder.path() + QStringLiteral("/device.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", Output.toLocal8Bit());
    }
    void TearDown() override {
        qunsetenv("SDL_AUDIODRIVER");
        Server.reset();
    }

    // A tone file of seconds length.
    QString Tone(double frequency, double seconds) {
        const QString file =
            Folder.path() + QStringLiteral("/tone-%1.wav").arg(static_cast<int>(frequency));
        AudioFixtures::TSine sine;
        sine.Frequency = frequency;
        sine.Frames = static_cast<std::int64_t>(seconds * Rate);
        sine.Amplitude = 0.7;
        EXPECT_TRUE(AudioFixtures::WriteSineWav(file, sine));
        return file;
    }

    TStreamTarget Target(TStreamFormat format, const QString& mount) const {
        TStreamTarget target;
        target.Host = QStringLiteral("127.0.0.1");
        target.Port = Server->Port();
        target.Mount = mount;
        target.Password = TIcecastServer::SourcePassword();
        target.Format = format;
        return target;
    }

    std::vector<float> DeviceOutput() const {
        const QByteArray raw = TestSupport::ReadAll(Output);
        std::vector<float> out(static_cast<std::size_t>(raw.size()) / sizeof(float));
        std::memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
        return out;
    }

    // Plays the files one after another as the console does, the title set at each
    // PLAY; collects the server's titles as they change.
    QStringList PlayInTurn(TBassAudioEngine& engine, TStreamClient& client,
                           const QStringList& files, const QStringList& titles,
                           const QString& mount) {
        QStringList seen;
        int ended = 0;
        engine.OnEnd = [&](TAudioEngine*) {
            ++ended;
        };
        for (qsizetype i = 0; i < files.size(); ++i) {
            EXPECT_TRUE(engine.Open(files[i]));
            client.SetTitle(titles[i]);
            EXPECT_TRUE(engine.Play());
            const int target = static_cast<int>(i) + 1;
            WaitUntil(
                [&] {
                    const QString title = Server->Title(mount);
                    if (!title.isEmpty() && (seen.isEmpty() || seen.back() != title))
                        seen << title;
                    return ended == target;
                },
                30000);
        }
        Pump(1500); // the last tone reaches the listener
        return seen;
    }

    QTemporaryDir Folder;
    // The server's own folder: as root the server runs as "nobody", which must reach it, and
    // a private temporary folder (TMPDIR of mode 0700) it could not.
    QTemporaryDir ServerFolder{IcecastFolderTemplate(QStringLiteral("StreamTest"))};
    std::unique_ptr<TIcecastServer> Server;
    QString Output;
};

// The three tones reach a listener in order, and each title goes out in turn: the server
// shows it for MP3 and Vorbis; an Ogg stream carries it in its comment headers. (Icecast
// 2.4 reads no Opus tags and refuses title updates for Ogg mounts, so its status shows
// no title for an Opus stream.)
TEST_F(StreamToIcecast, TonesArriveInOrderWithEachTitleInTurn) {
    struct TCase {
        TStreamFormat Format;
        const char* Mount;
        bool ServerShowsTitle;
    };
    const TCase cases[] = {{sfMp3, "/live.mp3", true},
                           {sfOggVorbis, "/live.ogg", true},
                           {sfOggOpus, "/live.opus", false}};
    const QStringList files = {Tone(Tones[0], 2.5), Tone(Tones[1], 2.5), Tone(Tones[2], 2.5)};
    const QStringList titles = {QStringLiteral("First tone"), QStringLiteral("Second tone"),
                                QStringLiteral("Third tone")};
    TBassAudioEngine engine(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
    for (const TCase& c : cases) {
        SCOPED_TRACE(StreamFormatName(c.Format).toStdString());
        const QString mount = QString::fromUtf8(c.Mount);
        TStreamClient client(BASS_DEVICE_DEFAULT, Rate);
        QStringList statuses;
        QObject::connect(&client, &TStreamClient::StatusChanged,
                         [&](const QString& s) { statuses << s; });
        ASSERT_TRUE(client.Start(Target(c.Format, mount)));
        ASSERT_TRUE(WaitUntil([&] { return Server->HasSource(mount); }, 10000));
        // The server lists the source as soon as it accepts it; the client tells its
        // status once its own thread has seen the answer.
        const QString streaming =
            QStringLiteral("Streaming to 127.0.0.1:%1%2").arg(Server->Port()).arg(mount);
        EXPECT_TRUE(WaitUntil([&] { return client.Status() == streaming; }, 10000))
            << client.Status().toStdString();
        TListener listener(Server->Url(mount), Folder.path() + QStringLiteral("/heard.raw"));
        TRawListener raw(Server->Port(), mount);
        Pump(1000);
        const QStringList seen = PlayInTurn(engine, client, files, titles, mount);
        const std::vector<double> heard = TonesHeard(listener.Finish());
        EXPECT_EQ(heard, std::vector<double>(std::begin(Tones), std::end(Tones)));
        if (c.ServerShowsTitle) {
            EXPECT_EQ(seen, titles);
        }
        if (c.Format != sfMp3) {
            EXPECT_EQ(OggTitles(raw.Bytes), titles);
        }
        client.Stop();
        for (const QString& status : statuses)
            EXPECT_FALSE(status.contains(TIcecastServer::SourcePassword()));
    }
}

} // namespace

namespace {

// The air output plays a file through while the server goes away and comes back: the
// client reports the lost connection, tries again after 1, 2, 4 s (each attempt logged
// once), reconnects once the server is back, and the device gets every sample of the file.
TEST_F(StreamToIcecast, AServerRestartMidFileReconnectsWhileTheAirOutputPlaysOn) {
    const double seconds = 20.0;
    const QString file = Tone(Tones[0], seconds);
    const QString mount = QStringLiteral("/live.mp3");
    {
        TBassAudioEngine engine(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
        TStreamClient client(BASS_DEVICE_DEFAULT, Rate);
        QStringList errors;
        QStringList statuses;
        QObject::connect(&client, &TStreamClient::ErrorOccurred,
                         [&](const QString& e) { errors << e; });
        QObject::connect(&client, &TStreamClient::StatusChanged,
                         [&](const QString& s) { statuses << s; });
        ASSERT_TRUE(client.Start(Target(sfMp3, mount)));
        ASSERT_TRUE(WaitUntil([&] { return Server->HasSource(mount); }, 10000));
        int ended = 0;
        engine.OnEnd = [&](TAudioEngine*) {
            ++ended;
        };
        ASSERT_TRUE(engine.Open(file));
        ASSERT_TRUE(engine.Play());
        Pump(1500);

        Server->Stop();
        ASSERT_TRUE(WaitUntil([&] { return errors.size() == 3; }, 10000)) << errors.size();
        ASSERT_TRUE(Server->Start()) << Server->Error().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return client.Connections() == 2; }, 10000));
        ASSERT_TRUE(WaitUntil([&] { return Server->HasSource(mount); }, 5000));
        TListener listener(Server->Url(mount), Folder.path() + QStringLiteral("/after.raw"));
        Pump(2500);
        EXPECT_EQ(TonesHeard(listener.Finish()), std::vector<double>{Tones[0]});
        ASSERT_EQ(ended, 0) << "the file must outlast the outage";
        ASSERT_TRUE(WaitUntil([&] { return ended == 1; }, 20000));

        const QString where =
            QStringLiteral("Stream to 127.0.0.1:%1%2: ").arg(Server->Port()).arg(mount);
        ASSERT_EQ(errors.size(), 3);
        EXPECT_TRUE(errors[0].startsWith(where + QStringLiteral("the connection was lost")));
        EXPECT_TRUE(errors[0].endsWith(QStringLiteral("; reconnecting in 1 s")));
        EXPECT_EQ(errors[1], where + QStringLiteral("connection refused; reconnecting in 2 s"));
        EXPECT_EQ(errors[2], where + QStringLiteral("connection refused; reconnecting in 4 s"));
        EXPECT_TRUE(statuses.contains(QStringLiteral("Reconnecting in 4 s: connection refused")));
        EXPECT_EQ(client.Status(),
                  QStringLiteral("Streaming to 127.0.0.1:%1%2").arg(Server->Port()).arg(mount));
        // The ring ran full while nobody took the stream: the stream lost that audio.
        EXPECT_GT(client.DroppedFrames(), 0u);
    }
    // Every sample of the file reached the device, in order and without a gap.
    const QByteArray raw = TestSupport::ReadAll(Output);
    std::vector<float> out(static_cast<std::size_t>(raw.size()) / sizeof(float));
    std::memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
    std::size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] == 0.0f)
        ++start;
    AudioFixtures::TSine sine;
    sine.Frequency = Tones[0];
    sine.Frames = static_cast<std::int64_t>(seconds * Rate);
    sine.Amplitude = 0.7;
    const std::vector<float> expected = AudioFixtures::SineSamples(sine);
    ASSERT_GE(out.size(), start * 2 + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(out[start * 2 + i], expected[i], 1e-6f) << "frame " << i / 2;
}

// An MP3 title in Cyrillic, Japanese and with a dash reaches a listener byte for byte in
// UTF-8; the station's name, description, genre and web page go out as the source's
// headers, which the server's status lists and passes on to listeners.
TEST_F(StreamToIcecast, AnMp3ListenerGetsTheTitleInUtf8AndTheStationFromTheHeaders) {
    const QString mount = QStringLiteral("/live.mp3");
    const QString title = QStringLiteral("Новости - 東京 — Café");
    TStreamTarget target = Target(sfMp3, mount);
    target.Name = QStringLiteral("Riverside Reading Service");
    target.Description = QStringLiteral("Newspapers and books read aloud");
    target.Genre = QStringLiteral("Reading service");
    target.Url = QStringLiteral("https://radio.example.org/");
    TStreamClient client(BASS_DEVICE_DEFAULT, Rate);
    TBassAudioEngine engine(BASS_DEVICE_DEFAULT, TestSupport::BinDir());
    ASSERT_TRUE(engine.Open(Tone(Tones[0], 6.0)));
    ASSERT_TRUE(engine.Play()); // a stream of sound, so the listener gets its blocks
    ASSERT_TRUE(client.Start(target));
    ASSERT_TRUE(WaitUntil([&] { return Server->HasSource(mount); }, 10000));

    const QJsonObject source = [&] {
        const QJsonValue found =
            QJsonDocument::fromJson(Server->StatusJson()).object()[u"icestats"][u"source"];
        return found.toObject();
    }();
    EXPECT_EQ(source[u"server_name"].toString(), target.Name);
    EXPECT_EQ(source[u"server_description"].toString(), target.Description);
    EXPECT_EQ(source[u"genre"].toString(), target.Genre);
    EXPECT_EQ(source[u"server_url"].toString(), target.Url);

    TIcyListener listener(Server->Port(), mount);
    Pump(500);
    client.SetTitle(title);
    const QByteArray expected = title.toUtf8();
    EXPECT_TRUE(WaitUntil([&] { return listener.Titles.contains(expected); }, 10000))
        << (listener.Titles.isEmpty() ? std::string("no title")
                                      : listener.Titles.back().toHex(' ').toStdString());
    EXPECT_TRUE(listener.Headers.contains("icy-name:Riverside Reading Service"))
        << listener.Headers.toStdString();
    client.Stop();
    engine.Stop();
}

// A wrong password stops the stream with one status and one error-log line, and no retry;
// the password is in neither.
TEST_F(StreamToIcecast, AWrongPasswordStopsWithOneStatusAndOneErrorLine) {
    const QString password = QStringLiteral("not-the-password-4410");
    TTremlowLog log(Folder.path() + QStringLiteral("/logs"));
    TStreamClient client(BASS_DEVICE_DEFAULT, Rate);
    QStringList statuses;
    QObject::connect(&client, &TStreamClient::ErrorOccurred,
                     [&](const QString& e) { log.LogError(e); });
    QObject::connect(&client, &TStreamClient::StatusChanged,
                     [&](const QString& s) { statuses << s; });
    TStreamTarget target = Target(sfMp3, QStringLiteral("/live.mp3"));
    target.Password = password;
    ASSERT_TRUE(client.Start(target));
    const QString stopped =
        QStringLiteral("Stream stopped: the server refused the user name or password");
    ASSERT_TRUE(WaitUntil([&] { return client.Status() == stopped; }, 10000))
        << client.Status().toStdString();
    Pump(3500); // past the first two backoff steps: no further attempt
    EXPECT_EQ(client.Connections(), 0);
    EXPECT_EQ(client.Status(), stopped);
    EXPECT_EQ(statuses.count(stopped), 1);

    const QByteArray errorLog =
        TestSupport::ReadAll(log.ErrorLogFileName(QDateTime::currentDateTime()));
    const QList<QByteArray> lines = errorLog.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << errorLog.toStdString();
    EXPECT_TRUE(lines[0].trimmed().endsWith(
        QStringLiteral("ERROR    Stream to 127.0.0.1:%1/live.mp3: the server refused the user "
                       "name or password; not retrying")
            .arg(Server->Port())
            .toUtf8()));
    const QByteArray playLog =
        TestSupport::ReadAll(log.PlayLogFileName(QDateTime::currentDateTime()));
    EXPECT_FALSE(playLog.contains(password.toUtf8()));
    EXPECT_FALSE(errorLog.contains(password.toUtf8()));
    for (const QString& status : statuses)
        EXPECT_FALSE(status.contains(password));
}

} // namespace
