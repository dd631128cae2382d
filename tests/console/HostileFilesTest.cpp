// The console against playlists and autosave files that are no regular files (a FIFO, a
// symlink to /dev/zero) or were left torn: it never waits on them, reports them in the
// status line and the error log, and what is on air plays on.
#include "ConsoleFixture.h"

#include "HostileFiles.h"
#include "LayoutFile.h"
#include "RplFile.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");

// What is put where the playlist file should be.
struct TPlaylistKind {
    const char* Name;
    const char* FileName;
    std::function<bool(const QString& path)> Make;
};

const std::vector<TPlaylistKind>& PlaylistKinds() {
    static const std::vector<TPlaylistKind> kinds = {
        {"FIFO", "fifo.rpl",
         [](const QString& path) {
             return HostileFiles::MakeFifo(path);
         }},
        {"link to /dev/zero", "zero.rpl",
         [](const QString& path) {
             return QFile::link(QStringLiteral("/dev/zero"), path);
         }},
    };
    return kinds;
}

} // namespace

class HostileFilesTest : public ConsoleFixture {
protected:
    QString AutosaveFile() const { return Dir.filePath(QStringLiteral("auto.lyt")); }
    QString ErrorText(const QString& path) const {
        return QStringLiteral("Could not read ") + path +
               QStringLiteral(": it is not a regular file");
    }
    // The day's error log, without the time stamps.
    QStringList ErrorLogEvents() const {
        QStringList events;
        const QString errors = QString::fromUtf8(TestSupport::ReadAll(Dir.filePath(
            "Logs/Tremlow Errors " + QDate::currentDate().toString("yyyy-MM-dd") + ".log")));
        for (const QString& line : errors.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            events << line.mid(19);
        return events;
    }
    void ShowActive() {
        Form->show();
        QApplication::setActiveWindow(Form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
};

// Started and driven through the window.
class HostileFilesViewTest : public HostileFilesTest {};

// The empty ".tmp" a failed autosave used to leave behind is no saved layout: a start
// with nothing else is a plain "Ready", with nothing in the error log.
TEST_F(HostileFilesTest, AnEmptyAutosaveTmpIsPassedOverSilently) {
    ASSERT_TRUE(TestSupport::WriteAll(AutosaveFile() + ".tmp", QByteArray()));
    CreatePlayout();
    Core().StartupTimerTick();
    EXPECT_EQ(Core().StatusText(), "Ready");
    EXPECT_EQ(LogEvents(), QStringList());
}

// An autosave file that is a FIFO is reported, not waited on: the console comes up.
TEST_F(HostileFilesTest, AnAutosaveThatIsAFifoIsReportedAndPassedOver) {
    ASSERT_TRUE(HostileFiles::MakeFifo(AutosaveFile()));
    const HostileFiles::TFifoRelease release(AutosaveFile());
    CreatePlayout();
    Core().StartupTimerTick();
    EXPECT_EQ(Core().StatusText(), "Ready (saved layout could not be read)");
    EXPECT_EQ(LogEvents(), QStringList({"  ERROR    Could not read the saved layout: " +
                                        ErrorText(AutosaveFile())}));
}

// A playlist name with something there that is no file the console can read, picked from
// the menu: refused with the reason in a box and the status line, nothing loaded. The
// editor refuses each of them on its command line with the same text.
TEST_F(HostileFilesTest, APlaylistThatIsNoReadableFileIsRefusedWithItsReason) {
    CreatePlayout();
    for (const HostileFiles::TUnreadableName& name : HostileFiles::UnreadableNames()) {
        SCOPED_TRACE(name.Kind);
        const QString path = name.Make(Dir.path());
        ASSERT_FALSE(path.isEmpty());
        const HostileFiles::TFifoRelease release(path);
        Host.Shown.clear();
        Core().LoadPlaylistCommand(path);
        const QString text =
            QStringLiteral("Could not read ") + path + QStringLiteral(": ") + name.Reason;
        EXPECT_EQ(Host.Shown, QStringList({QStringLiteral("error: ") + text}));
        EXPECT_EQ(Core().StatusText(), text);
        EXPECT_FALSE(Core().PlaylistLoaded());
        EXPECT_FALSE(release.Fired);
    }
}

// ---- Through the window -------------------------------------------------------------------

// Started on an autosave whose playlist is no regular file, the console comes up with the
// error in its status line and error log, and Cart 1 plays from the keyboard.
TEST_F(HostileFilesViewTest, AStartOnAPlaylistThatIsNoFileComesUpAndPlaysCartOne) {
    for (const TPlaylistKind& kind : PlaylistKinds()) {
        SCOPED_TRACE(kind.Name);
        const QString playlist = Dir.filePath(QString::fromLatin1(kind.FileName));
        ASSERT_TRUE(kind.Make(playlist));
        const HostileFiles::TFifoRelease release(playlist);
        TTremlowLayout layout;
        layout.RotaplayFile = playlist;
        layout.GroupNumber = 1;
        layout.Cart(csCart1).Add(A);
        ASSERT_TRUE(layout.SaveToFile(AutosaveFile())) << layout.LastError().toStdString();

        CreateForm();
        Engine->AddFile(A);
        ShowActive();
        Form->StartupTimerTick();
        EXPECT_EQ(Form->StatusText(),
                  QStringLiteral("Ready - last layout restored (") + ErrorText(playlist) + u')');
        EXPECT_FALSE(Form->Playout().PlaylistLoaded());
        EXPECT_TRUE(LogEvents().contains("  ERROR    " + ErrorText(playlist)))
            << LogEvents().join('\n').toStdString();
        EXPECT_TRUE(ErrorLogEvents().contains("  ERROR    " + ErrorText(playlist)));

        Press(Qt::Key_F6);
        EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
        EXPECT_EQ(Form->Playout().OnAirSlot(), csCart1);
        EXPECT_EQ(Engine->Opened.value(0), A);
        Press(Qt::Key_F12);
        EXPECT_EQ(Form->Playout().PlayState(), psIdle);
        Form.reset();
    }
}

// With Cart 1 on air, the watched playlist replaced by what is no regular file: the watch
// refuses it at once (status and error log), Cart 1 plays on and F12 stops it.
TEST_F(HostileFilesViewTest, ThePlaylistReplacedWhileCartOnePlaysNeverHoldsUpTheWatch) {
    for (const TPlaylistKind& kind : PlaylistKinds()) {
        SCOPED_TRACE(kind.Name);
        CreateForm();
        LoadGroups({{B}});
        FillCart(csCart1, {A});
        ShowActive();
        Press(Qt::Key_F6);
        ASSERT_EQ(Form->Playout().PlayState(), psPlaying);

        const QString playlist = Form->Playout().Playlist().FileName();
        ASSERT_TRUE(QFile::remove(playlist));
        ASSERT_TRUE(kind.Make(playlist));
        const HostileFiles::TFifoRelease release(playlist);
        Form->Playout().CheckPlaylistChanged(); // the tick of the 2 s watch
        EXPECT_EQ(Form->StatusText(),
                  "Rotaplay file unloaded; it could not be reloaded: " + ErrorText(playlist));
        EXPECT_FALSE(Form->Playout().PlaylistLoaded());
        EXPECT_TRUE(ErrorLogEvents().contains("  ERROR    " + ErrorText(playlist)));
        EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
        EXPECT_EQ(Form->Playout().OnAirSlot(), csCart1);
        EXPECT_EQ(Engine->State(), esPlaying);

        Press(Qt::Key_F12);
        EXPECT_EQ(Form->Playout().PlayState(), psIdle);
        EXPECT_EQ(Form->StatusText(), "Stopped");
        Form.reset();
        ASSERT_TRUE(QFile::remove(playlist));
    }
}
