// The console streaming its air output to a real Icecast server started by the test: the
// window on the real engine (SDL2's disk driver), the stream set up by the settings file,
// ffmpeg as a listener.
#include "ConsoleFixture.h"

#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "IcecastServer.h"
#include "StreamClient.h"
#include "StreamRecorder.h"
#include "TestSupport.h"
#include "TremlowLog.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>

#include <iterator>
#include <vector>

namespace {

constexpr int Rate = 44100;
const std::vector<double> Tones = {440.0, 660.0, 880.0};

using TestSupport::Pump;
using TestSupport::WaitUntil;

} // namespace

class ConsoleStreamTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        if (!HaveIcecast() || !AudioFixtures::HaveFfmpeg())
            FAIL() << "the tests need icecast2 and ffmpeg (scripts/setup --tests installs them)";
        ASSERT_TRUE(ServerFolder.isValid());
        QFile::setPermissions(ServerFolder.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
        Server = std::make_unique<TIcecastServer>(ServerFolder.path() + QStringLiteral("/icecast"));
        ASSERT_TRUE(Server->Start()) << Server->Error().toStdString();
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(Dir.filePath(QStringLiteral("air.raw"))));
        AudioEngineFactory = CreateBassEngine;
    }
    void TearDown() override {
        ConsoleFixture::TearDown();
        qunsetenv("SDL_AUDIODRIVER");
        Server.reset();
    }

    // The window with the stream on, to the test's server with password; the settings
    // file is the operator's alone, as a file with a password must be.
    void CreateStreamingForm(const QString& password) {
        ASSERT_TRUE(TestSupport::WriteAll(IniFile, QByteArray()));
        ASSERT_TRUE(
            QFile::setPermissions(IniFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        CreateForm(QStringLiteral("\r\n[Stream]\r\nStream On=1\r\nHost=127.0.0.1\r\nPort=%1\r\n"
                                  "Mount=%2\r\nPassword=%3\r\nFormat=MP3\r\nStation Name=%4")
                       .arg(Server->Port())
                       .arg(Mount, password, Station));
        ASSERT_NE(Form->Playout().Engine(), nullptr) << "the engine did not start";
        QObject::connect(&Form->Playout(), &TPlayout::Announcement,
                         [this](const QString& text, const QString& key) {
                             if (key == QStringLiteral("stream"))
                                 StreamAnnouncements << text;
                         });
        QObject::connect(&Form->Playout(), &TPlayout::StreamStatusChanged,
                         [this](const QString& text) { StreamStatuses << text; });
    }

    // A tone file of seconds length, named for its frequency.
    QString Tone(double frequency, double seconds) {
        const QString file = Dir.filePath(QStringLiteral("tone-%1.wav").arg(frequency));
        AudioFixtures::TSine sine;
        sine.Frequency = frequency;
        sine.Frames = static_cast<std::int64_t>(seconds * Rate);
        sine.Amplitude = 0.7;
        EXPECT_TRUE(AudioFixtures::WriteSineWav(file, sine));
        return file;
    }

    QByteArray ErrorLog() const {
        return TestSupport::ReadAll(
            Form->Playout().Log().ErrorLogFileName(QDateTime::currentDateTime()));
    }

    const QString Mount = QStringLiteral("/air.mp3");
    const QString Station = QStringLiteral("Riverside Reading Service");
    QTemporaryDir ServerFolder{IcecastFolderTemplate(QStringLiteral("ConsoleStreamTest"))};
    std::unique_ptr<TIcecastServer> Server;
    QStringList StreamAnnouncements;
    QStringList StreamStatuses;
};

// Cart 1 plays three tone files while the stream runs: a listener hears the three tones in
// order, the server shows the name of each file in turn as the stream's title and the
// station's name before and after them, the status panel says where the stream goes, and
// the close ends the stream.
TEST_F(ConsoleStreamTest, ACartOfThreeTonesStreamsInOrderWithEachTitleInTurn) {
    const QStringList files = {Tone(Tones[0], 2.5), Tone(Tones[1], 2.5), Tone(Tones[2], 2.5)};
    CreateStreamingForm(TIcecastServer::SourcePassword());
    ASSERT_TRUE(WaitUntil([&] { return Server->HasSource(Mount); }, 10000));
    const QString streaming =
        QStringLiteral("Streaming to 127.0.0.1:%1%2").arg(Server->Port()).arg(Mount);
    ASSERT_TRUE(WaitUntil([&] { return Form->StreamLabel()->text() == streaming; }, 5000))
        << Form->StreamLabel()->text().toStdString();
    EXPECT_FALSE(Form->StreamLabel()->isHidden());
    // A screen reader hears the panel's name and what it shows.
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(Form->StreamLabel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(QAccessible::Name), "Stream status");
    EXPECT_EQ(panel->text(QAccessible::Description), streaming);

    EXPECT_TRUE(WaitUntil([&] { return Server->Title(Mount) == Station; }, 5000))
        << Server->Title(Mount).toStdString();
    TStreamRecorder listener(Server->Url(Mount), Dir.filePath(QStringLiteral("heard.raw")));
    WaitUntil([] { return false; }, 1000);
    for (const QString& file : files)
        Form->Playout().CartList(csCart1).Add(file);
    Form->RefreshAll();
    Form->PlayCart(csCart1);
    ASSERT_EQ(Form->Playout().PlayState(), psPlaying);
    QStringList titles;
    WaitUntil(
        [&] {
            const QString title = Server->Title(Mount);
            if (!title.isEmpty() && title != Station &&
                (titles.isEmpty() || titles.back() != title))
                titles << title;
            return Form->Playout().IsIdle();
        },
        30000);
    ASSERT_TRUE(Form->Playout().IsIdle());
    EXPECT_TRUE(WaitUntil([&] { return Server->Title(Mount) == Station; }, 5000))
        << Server->Title(Mount).toStdString();
    WaitUntil([] { return false; }, 1500); // the last tone reaches the listener
    EXPECT_EQ(TonesHeard(listener.Finish(), Tones), Tones);
    EXPECT_EQ(titles, QStringList({"tone-440", "tone-660", "tone-880"}));
    EXPECT_TRUE(StreamAnnouncements.isEmpty()) << StreamAnnouncements.join(u'|').toStdString();
    EXPECT_TRUE(ErrorLog().isEmpty()) << ErrorLog().toStdString();

    Form->CloseWithoutQuestions();
    EXPECT_FALSE(Form->Playout().Stream()->IsRunning());
    EXPECT_TRUE(Form->StreamLabel()->isHidden());
    EXPECT_TRUE(WaitUntil([&] { return !Server->HasSource(Mount); }, 5000));
}

// A wrong password: the status panel shows one clear status, the error log gets one line,
// the stream does not try again, and the password shows nowhere.
TEST_F(ConsoleStreamTest, AWrongPasswordGivesOneStatusAndOneErrorLogLine) {
    const QString password = QStringLiteral("not-the-password-5172");
    CreateStreamingForm(password);
    const QString stopped =
        QStringLiteral("Stream stopped: the server refused the user name or password");
    ASSERT_TRUE(WaitUntil([&] { return Form->StreamLabel()->text() == stopped; }, 10000))
        << Form->StreamLabel()->text().toStdString();
    WaitUntil([] { return false; }, 3500); // past the first two steps of the backoff
    EXPECT_EQ(Form->Playout().Stream()->Connections(), 0);
    EXPECT_EQ(Form->StreamLabel()->text(), stopped);
    EXPECT_FALSE(Form->StreamLabel()->isHidden());
    EXPECT_EQ(StreamStatuses.count(stopped), 1);
    EXPECT_EQ(StreamAnnouncements, QStringList{stopped});

    const QByteArray errorLog = ErrorLog();
    const QList<QByteArray> lines = errorLog.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << errorLog.toStdString();
    EXPECT_TRUE(lines[0].trimmed().endsWith(
        QStringLiteral("ERROR    Stream to 127.0.0.1:%1%2: the server refused the user name or "
                       "password; not retrying")
            .arg(Server->Port())
            .arg(Mount)
            .toUtf8()))
        << lines[0].toStdString();
    const QByteArray playLog =
        TestSupport::ReadAll(Form->Playout().Log().PlayLogFileName(QDateTime::currentDateTime()));
    EXPECT_FALSE(errorLog.contains(password.toUtf8()));
    EXPECT_FALSE(playLog.contains(password.toUtf8()));
    for (const QString& status : StreamStatuses)
        EXPECT_FALSE(status.contains(password));
}
