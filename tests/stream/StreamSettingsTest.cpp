// The stream's options in the settings file: the password kept only in a file that its
// owner alone may read.
#include "StreamSettings.h"
#include "TremlowSettings.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class StreamSettingsTest : public ::testing::Test {
protected:
    QString Ini() const { return QDir(mDir.path()).filePath(QStringLiteral("Tremlow.ini")); }
    int Mode() const {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(Ini()).constData(), &info), 0);
        return static_cast<int>(info.st_mode & 0777);
    }
    void SetMode(int mode) const {
        ASSERT_EQ(::chmod(QFile::encodeName(Ini()).constData(), static_cast<mode_t>(mode)), 0);
    }
    QByteArray FileBytes() const { return TestSupport::ReadAll(Ini()); }

    QTemporaryDir mDir;
    const QString Password = QStringLiteral("s3cret-Pa55");
};

// Every stream option goes through a save and a load, and gives the client its target.
TEST_F(StreamSettingsTest, TheStreamOptionsSurviveSaveAndLoad) {
    TTremlowSettings settings;
    settings.StreamOn = true;
    settings.StreamHost = QStringLiteral("radio.example.org");
    settings.StreamPort = 8010;
    settings.StreamMount = QStringLiteral("live");
    settings.StreamUser = QStringLiteral("studio");
    settings.StreamPassword = Password;
    settings.StreamFormat = QStringLiteral("Ogg Opus");
    settings.StreamBitrate = 96;
    ASSERT_TRUE(settings.SaveToFile(Ini())) << settings.LastError().toStdString();

    TTremlowSettings loaded;
    ASSERT_TRUE(loaded.LoadFromFile(Ini()));
    EXPECT_TRUE(loaded.StreamPasswordProblem().isEmpty());
    const TStreamTarget target = StreamTargetOf(loaded);
    EXPECT_EQ(target.Host, QStringLiteral("radio.example.org"));
    EXPECT_EQ(target.Port, 8010);
    EXPECT_EQ(target.Mount, QStringLiteral("/live"));
    EXPECT_EQ(target.User, QStringLiteral("studio"));
    EXPECT_EQ(target.Password, Password);
    EXPECT_EQ(target.Format, sfOggOpus);
    EXPECT_EQ(target.Bitrate, 96);
    EXPECT_TRUE(loaded.StreamOn);
}

// A save that writes a password leaves a file only its owner can read, also over a file
// that was readable by all and over a stale ".tmp" of an earlier save; without a
// password the file keeps the usual mode.
TEST_F(StreamSettingsTest, AFileWithAPasswordIsSavedOwnerOnly) {
    const mode_t umask = ::umask(022);
    TTremlowSettings settings;
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    EXPECT_EQ(Mode(), 0644);

    ASSERT_TRUE(TestSupport::WriteAll(Ini() + QStringLiteral(".tmp"), "[Options]\r\n"));
    ::chmod(QFile::encodeName(Ini() + QStringLiteral(".tmp")).constData(), 0666);
    settings.StreamPassword = Password;
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    EXPECT_EQ(Mode(), 0600);
    EXPECT_TRUE(FileBytes().contains("Password=" + Password.toUtf8()));
    EXPECT_FALSE(QFile::exists(Ini() + QStringLiteral(".tmp")));
    ::umask(umask);
}

// A password in a file that others may read is not used, and the reason names the file
// but not the password; the password stays in the file, and once a save has made the
// file owner-only it is used again.
TEST_F(StreamSettingsTest, APasswordOthersMayReadIsNotUsed) {
    ASSERT_TRUE(TestSupport::WriteAll(
        Ini(),
        "[Stream]\r\nStream On=1\r\nHost=127.0.0.1\r\nPassword=" + Password.toUtf8() + "\r\n"));
    for (const int mode : {0644, 0640, 0604}) {
        SCOPED_TRACE(mode);
        SetMode(mode);
        TTremlowSettings settings;
        ASSERT_TRUE(settings.LoadFromFile(Ini()));
        EXPECT_TRUE(settings.StreamPassword.isEmpty());
        EXPECT_TRUE(settings.StreamPasswordProblem().contains(Ini()));
        EXPECT_TRUE(settings.StreamPasswordProblem().contains(QStringLiteral("other users")));
        EXPECT_FALSE(settings.StreamPasswordProblem().contains(Password));

        TStreamClient client(0);
        ApplyStreamSettings(client, settings);
        EXPECT_FALSE(client.IsRunning());
        EXPECT_EQ(client.Status(),
                  QStringLiteral("Stream off: ") + settings.StreamPasswordProblem());
        EXPECT_FALSE(client.Status().contains(Password));
    }

    // An unrelated change saved: the password is left in the file, which is now owner-only.
    TTremlowSettings settings;
    ASSERT_TRUE(settings.LoadFromFile(Ini()));
    settings.Logging = true;
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    EXPECT_TRUE(FileBytes().contains("Password=" + Password.toUtf8()));
    EXPECT_EQ(Mode(), 0600);
    TTremlowSettings again;
    ASSERT_TRUE(again.LoadFromFile(Ini()));
    EXPECT_EQ(again.StreamPassword, Password);
    EXPECT_TRUE(again.StreamPasswordProblem().isEmpty());
}

} // namespace
