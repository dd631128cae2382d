// New, open, save, the save-changes prompt, dropped files, total time, the safe save and
// the on-air lock-out of preview.
#include "EditorFixture.h"

#include "CartListEditor.h"
#include "OnAirFlag.h"
#include "RplFile.h"
#include "ShownText.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using EditorFilesTest = EditorFixture;

namespace {

constexpr auto Ctrl = Qt::ControlModifier;

ino_t InodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// Groups 2 and 4 of 5 are empty: Yes saves three groups numbered 1..3, No saves all five
// with their numbers, Cancel saves nothing and keeps the unsaved mark.
TEST_F(EditorFilesTest, SaveAsksAboutEmptyGroups) {
    const QString a = AudioFile("a.wav"), b = AudioFile("b.wav"), c = AudioFile("c.wav");
    const std::vector<TGroupSpec> five = {{1, {a}}, {2, {}}, {3, {b}}, {4, {}}, {6, {c}}};
    const struct {
        const char* Answer;
        std::vector<TGroupSpec> Saved; // empty: no file written
        int Shown;                     // the group index shown afterwards
    } cases[] = {
        {"Yes", {{1, {a}}, {2, {b}}, {3, {c, a}}}, 2},
        {"No", {{1, {a}}, {2, {}}, {3, {b}}, {4, {}}, {6, {c, a}}}, 4},
        {"Cancel", {}, 4},
    };
    const QString source = WritePlaylist("five.rpl", five);
    Start({source});
    for (const auto& step : cases) {
        SCOPED_TRACE(step.Answer);
        const QString target = PathOf(QString("saved-%1.rpl").arg(step.Answer));
        ASSERT_TRUE(Form->OpenPlaylist(source));
        Form->ShowGroup(4);
        ASSERT_EQ(Form->Editor()->AddFiles({a}), 1);
        Boxes->Answer(QString::fromUtf8(step.Answer));
        AnswerFileDialog(target);
        Choose("Save &As...");
        EXPECT_EQ(FileDialogTitle, "Save Rotaplay file");
        EXPECT_EQ(Boxes->Shown().back().Text,
                  "2 group(s) have no files. Remove them before saving?\r\n"
                  "(The remaining groups will be renumbered.)");
        EXPECT_EQ(Boxes->Shown().back().Buttons, (QStringList{"&Yes", "&No", "Cancel"}));
        EXPECT_EQ(Form->CurrentGroup(), step.Shown);
        if (step.Saved.empty()) {
            EXPECT_FALSE(QFileInfo::exists(target));
            EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - five.rpl *");
            EXPECT_EQ(Form->FileName(), source);
            continue;
        }
        // Byte for byte what the playlist writer writes for the same playlist.
        TRplFile same;
        for (const TGroupSpec& g : step.Saved) {
            same.AddGroup()->GroupNumber = g.Number;
            for (const QString& f : g.Files)
                same.Group(same.GroupCount() - 1)->Add(f);
        }
        ASSERT_TRUE(same.SaveToFile(PathOf("writer.rpl")));
        EXPECT_EQ(TestSupport::ReadAll(target), TestSupport::ReadAll(PathOf("writer.rpl")));
        EXPECT_EQ(TestSupport::ReadAll(target), PlaylistBytes(step.Saved));
        EXPECT_EQ(Form->FileName(), target);
        EXPECT_FALSE(Form->Modified());
        EXPECT_TRUE(
            Form->StatusText().startsWith("Saved " + QFileInfo(target).fileName() + " at "));
        EXPECT_EQ(Form->Editor()->CartList(), Form->Playlist().Group(Form->CurrentGroup()));
    }
}

// A new playlist holding only its empty group saves without a question, through the save
// dialog, which adds the extension.
TEST_F(EditorFilesTest, NewPlaylistSavesItsEmptyGroupWithoutAQuestion) {
    Start();
    AnswerFileDialog(PathOf("fresh"));
    Press(Qt::Key_S, Ctrl);
    EXPECT_TRUE(Boxes->Shown().isEmpty());
    EXPECT_EQ(TestSupport::ReadAll(PathOf("fresh.rpl")),
              "[Tremlow Rotaplay File]\r\n[Group 1]\r\n[End]\r\n");
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - fresh.rpl");
    // The settings remember the folder of the playlist.
    EXPECT_EQ(QDir(Form->Settings().LastRotaplayFolder).absolutePath(), Dir.path());
    EXPECT_TRUE(TestSupport::ReadAll(PathOf("Tremlow.ini")).contains("Last Rotaplay Folder="));
}

// The save-changes prompt before new, open, a dropped playlist and closing.
TEST_F(EditorFilesTest, SaveChangesPromptGuardsUnsavedWork) {
    const QString a = AudioFile("a.wav");
    const QString file = WritePlaylist("work.rpl", {{1, {a}}});
    const QString other = WritePlaylist("OTHER.RPL", {{1, {a, a}}});
    Start({file});
    auto change = [&] {
        ASSERT_EQ(Form->Editor()->AddFiles({a}), 1);
    };

    // New: Cancel keeps everything; No drops the changes.
    change();
    Boxes->Answer("Cancel");
    Press(Qt::Key_N, Ctrl);
    EXPECT_EQ(Boxes->Shown().back().Text, "Save the changes to work.rpl?");
    EXPECT_EQ(Form->Playlist().Group(0)->Count(), 2);
    EXPECT_EQ(Form->FileName(), file);
    EXPECT_TRUE(Form->Modified());
    Boxes->Answer("No");
    Press(Qt::Key_N, Ctrl);
    EXPECT_EQ(Form->Playlist().Group(0)->Count(), 0);
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - Untitled");
    EXPECT_EQ(Form->StatusText(), "New Rotaplay file");
    EXPECT_EQ(TestSupport::ReadAll(file), PlaylistBytes({{1, {a}}}));

    // Open: Cancel shows no dialog; Yes on a titled playlist saves it, then opens.
    ASSERT_TRUE(Form->OpenPlaylist(file));
    change();
    Boxes->Answer("Cancel");
    Press(Qt::Key_O, Ctrl);
    EXPECT_TRUE(FileDialogTitle.isEmpty());
    EXPECT_EQ(Form->FileName(), file);
    Boxes->Answer("Yes");
    AnswerFileDialog(other);
    Press(Qt::Key_O, Ctrl);
    EXPECT_EQ(FileDialogTitle, "Open Rotaplay file");
    EXPECT_EQ(TestSupport::ReadAll(file), PlaylistBytes({{1, {a, a}}}));
    EXPECT_EQ(Form->FileName(), other);
    EXPECT_EQ(Form->StatusText(), "Opened OTHER.RPL");

    // A dropped playlist: the prompt, then it opens.
    change();
    Boxes->Answer("No");
    Drop({file});
    EXPECT_EQ(Boxes->Shown().back().Text, "Save the changes to OTHER.RPL?");
    EXPECT_EQ(Form->FileName(), file);
    EXPECT_FALSE(Form->Modified());
    Boxes->Answer("Cancel");
    change();
    Drop({other});
    EXPECT_EQ(Form->FileName(), file);
    EXPECT_TRUE(Form->Modified());

    // Closing: Cancel keeps the window; Yes on a new playlist asks for a name, and
    // cancelling that dialog keeps the window open too.
    Boxes->Answer("Cancel");
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    Boxes->Answer("No");
    Press(Qt::Key_N, Ctrl);
    change();
    Boxes->Answer("Yes");
    FileDialogTitle.clear();
    AnswerFileDialog(QString());
    EXPECT_FALSE(Form->close());
    EXPECT_EQ(FileDialogTitle, "Save Rotaplay file");
    EXPECT_EQ(Boxes->Shown().back().Text, "Save the changes to this new file?");
    EXPECT_TRUE(Form->isVisible());
    Boxes->Answer("No");
    EXPECT_TRUE(Form->close());
}

// One playlist file opens; with other files it is ignored like any unsupported file and
// only the audio files are added; nothing usable gives the information box.
TEST_F(EditorFilesTest, DroppedFiles) {
    const QString a = AudioFile("a.wav"), b = AudioFile("b.MP3");
    const QString list = WritePlaylist("drop.RPL", {{1, {a}}, {2, {b}}});
    const QString text = PathOf("notes.txt");
    ASSERT_TRUE(TestSupport::WriteAll(text, "x"));
    Start();

    Drop({list});
    EXPECT_EQ(Form->FileName(), list);
    EXPECT_EQ(Form->Playlist().GroupCount(), 2);

    Drop({list, b, text, PathOf("missing.wav"), a});
    EXPECT_EQ(Form->Playlist().GroupCount(), 2);
    ASSERT_EQ(Form->Playlist().Group(0)->Count(), 3);
    EXPECT_EQ(Form->Playlist().Group(0)->Item(1)->FileName, b);
    EXPECT_EQ(Form->Playlist().Group(0)->Item(2)->FileName, a);
    EXPECT_TRUE(Form->Modified());
    EXPECT_TRUE(Boxes->Shown().isEmpty());

    Drop({text, Dir.path()});
    ASSERT_EQ(Boxes->Shown().size(), 1);
    EXPECT_EQ(Boxes->Shown()[0].Text, "None of the dropped files is a supported audio file.");
    EXPECT_EQ(Boxes->Shown()[0].Type, mtInformation);
    EXPECT_EQ(Form->Playlist().Group(0)->Count(), 3);
}

// Dropped files whose names a playlist cannot keep are refused with one box that names
// them (and no "None of the dropped files" box); what is saved reads back whole.
TEST_F(EditorFilesTest, DroppedNamesAPlaylistCannotKeepAreRefused) {
    const QString ok = AudioFile("ok.wav");
    const QString lineFeed = AudioFile("new\nline.wav");
    const QString carriageReturn = AudioFile("tab\tand\rcr.wav");
    const QByteArray raw = QFile::encodeName(PathOf("bad")) + "\xFF.wav";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The temporary folder cannot remove it: its own listing names it with U+FFFD.
    const struct TRemove {
        QByteArray Path;
        ~TRemove() { ::unlink(Path.constData()); }
    } removeRaw{raw};
    Start();

    Drop({lineFeed, ok, QFile::decodeName(raw), carriageReturn});
    ASSERT_EQ(Boxes->Shown().size(), 1);
    EXPECT_EQ(Boxes->Shown()[0].Type, mtWarning);
    const QString text = Boxes->Shown()[0].Text;
    EXPECT_TRUE(text.startsWith("3 files cannot be added")) << text.toStdString();
    EXPECT_TRUE(text.contains(PathOf("new?line.wav") + ": its name contains a line break"));
    EXPECT_TRUE(text.contains(PathOf("tab?and?cr.wav") + ": its name contains a line break"));
    EXPECT_TRUE(
        text.contains(PathOf("bad\uFFFD.wav") + ": its name holds bytes that are not UTF-8 text"));
    ASSERT_EQ(Form->Playlist().Group(0)->Count(), 1);
    EXPECT_EQ(Form->Playlist().Group(0)->Item(0)->FileName, ok);

    // Only refused files: their box alone.
    ForgetBoxes();
    Drop({lineFeed});
    ASSERT_EQ(Boxes->Shown().size(), 1);
    EXPECT_TRUE(Boxes->Shown()[0].Text.startsWith("This file cannot be added"));
    EXPECT_EQ(Form->Playlist().Group(0)->Count(), 1);

    const QString saved = PathOf("saved.rpl");
    ASSERT_TRUE(Form->SavePlaylistTo(saved));
    ASSERT_TRUE(Form->OpenPlaylist(saved));
    Settle();
    EXPECT_EQ(Form->StatusText(), "Opened saved.rpl");
}

// A playlist with one very long line and thousands of bad groups opens: the row shows a
// bounded part of the name, and the warning box a screenful of the warnings.
TEST_F(EditorFilesTest, AHostilePlaylistOpensBoundedAndCut) {
    const QString longName = PathOf("start" + QString(4000, u'n') + "end.wav");
    QByteArray data = "[Tremlow Rotaplay File]\r\n[Group 1]\r\n" + longName.toUtf8() + "\r\n";
    for (int i = 0; i < 3000; ++i)
        data += "[Group 1]\r\n";
    data += "[End]\r\n";
    const QString path = PathOf("hostile.rpl");
    ASSERT_TRUE(TestSupport::WriteAll(path, data));
    Start();
    ASSERT_TRUE(Form->OpenPlaylist(path));
    Settle();

    const QStringList warnings = Form->Playlist().Warnings();
    ASSERT_EQ(warnings.size(), 6000); // each repeat of group 1, each empty group
    ASSERT_EQ(Boxes->Shown().size(), 1);
    const QString header = "This file loaded with warnings:\r\n\r\n";
    ASSERT_TRUE(Boxes->Shown()[0].Text.startsWith(header));
    const QStringList shown = Boxes->Shown()[0].Text.mid(header.size()).split("\r\n");
    ASSERT_GE(shown.size(), 6);
    EXPECT_LT(shown.size(), 100);
    EXPECT_EQ(shown.mid(0, shown.size() - 1), warnings.mid(0, shown.size() - 1));
    EXPECT_EQ(shown.last(), QString("... and %1 more").arg(warnings.size() - (shown.size() - 1)));

    ASSERT_EQ(CartView()->topLevelItemCount(), 1);
    const QString row = CartView()->topLevelItem(0)->text(0);
    EXPECT_LE(row.size(), MaxShownTextLength);
    EXPECT_TRUE(row.startsWith("startnnn"));
    EXPECT_TRUE(row.endsWith("nnnend.wav"));
    EXPECT_EQ(Form->Playlist().Group(0)->Item(0)->FileName, longName);
}

// Opening: load errors leave a new playlist; warnings are shown and the file opens; the
// status counts the files whose length could not be read.
TEST_F(EditorFilesTest, OpenReportsErrorsWarningsAndUnreadableFiles) {
    const QString a = AudioFile("a.wav"), gone = PathOf("gone.wav");
    Start();
    const QString wrong = PathOf("wrong.rpl");
    ASSERT_TRUE(TestSupport::WriteAll(wrong, "just text\r\n"));
    EXPECT_FALSE(Form->OpenPlaylist(wrong));
    EXPECT_EQ(Boxes->Shown().back().Text,
              "wrong.rpl is not a Tremlow Rotaplay file (missing [Tremlow Rotaplay File] line).");
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - Untitled");
    EXPECT_EQ(Form->StatusText(), "New Rotaplay file");

    const QString odd = PathOf("odd.rpl");
    ASSERT_TRUE(TestSupport::WriteAll(odd, ("[Tremlow Rotaplay File]\r\n[Group 1]\r\n" + a +
                                            "\r\n" + gone + "\r\n" + gone + "\r\n[Group 2]\r\n")
                                               .toUtf8()));
    EXPECT_TRUE(Form->OpenPlaylist(odd));
    Settle();
    EXPECT_EQ(Boxes->Shown().back().Type, mtWarning);
    EXPECT_EQ(Boxes->Shown().back().Text,
              "This file loaded with warnings:\r\n\r\n"
              "[End] marker missing - the file may be incomplete.\r\nGroup 2 is empty.");
    EXPECT_EQ(Form->StatusText(), "Opened. 2 file(s) could not be read (shown as ?\?).");
    EXPECT_EQ(CartView()->topLevelItem(1)->text(1), "??");
    EXPECT_EQ(CartView()->topLevelItem(0)->text(1), "0:10.0");
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - odd.rpl");
}

// The total time box: one line per group, an empty line, the total; unknown lengths as 0.
TEST_F(EditorFilesTest, TotalTime) {
    const QString a = AudioFile("a.wav", 65.4), b = AudioFile("b.wav", 3600);
    Start({WritePlaylist("total.rpl", {{1, {a, b}}, {4, {}}, {5, {PathOf("gone.wav"), a}}})});
    ForgetBoxes(); // the warning about the empty group
    Press(Qt::Key_T, Ctrl);
    ASSERT_EQ(Boxes->Shown().size(), 1);
    EXPECT_EQ(Boxes->Shown()[0].Title, "Total time");
    EXPECT_EQ(Boxes->Shown()[0].Type, mtInformation);
    EXPECT_EQ(Boxes->Shown()[0].Text, "Group 1:   2 files   1:01:05\r\n"
                                      "Group 4:   0 files   0:00\r\n"
                                      "Group 5:   2 files   1:05\r\n"
                                      "\r\n"
                                      "Total:   3 groups, 4 files, 1:02:10");
}

// A playlist the console watches is only ever replaced whole: a reader that has the old
// file open keeps reading the whole old file, the new one arrives in one step, and a save
// that cannot be written leaves the old file exactly as it was.
TEST_F(EditorFilesTest, SaveReplacesTheFileWhole) {
    const QString a = AudioFile("a.wav"), b = AudioFile("b.wav");
    const QString file = WritePlaylist("watched.rpl", {{1, {a}}});
    const QByteArray before = TestSupport::ReadAll(file);
    Start({file});
    QFile reader(file);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    const ino_t oldInode = InodeOf(file);

    ASSERT_EQ(Form->Editor()->AddFiles({b}), 1);
    Press(Qt::Key_S, Ctrl);
    EXPECT_EQ(TestSupport::ReadAll(file), PlaylistBytes({{1, {a, b}}}));
    EXPECT_NE(InodeOf(file), oldInode);
    EXPECT_EQ(reader.readAll(), before);
    EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));

    // The companion file cannot be made: the save fails, the old file stays whole.
    const QByteArray saved = TestSupport::ReadAll(file);
    ASSERT_TRUE(QDir().mkdir(file + ".tmp"));
    ASSERT_EQ(Form->Editor()->AddFiles({a}), 1);
    Press(Qt::Key_S, Ctrl);
    ASSERT_FALSE(Boxes->Shown().isEmpty());
    EXPECT_EQ(Boxes->Shown().back().Type, mtError);
    EXPECT_TRUE(
        Boxes->Shown().back().Text.startsWith("Save failed: Could not write " + file + ".tmp: "));
    EXPECT_EQ(TestSupport::ReadAll(file), saved);
    EXPECT_TRUE(Form->Modified());
    EXPECT_EQ(Form->FileName(), file);
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - watched.rpl *");
}

namespace {

// A stand-in console in a process of its own, holding the on-air flag while told so.
class TConsoleProcess {
public:
    TConsoleProcess() {
        mProcess.start(TestSupport::HelperProgram("onair_child"), {});
        EXPECT_TRUE(mProcess.waitForStarted(5000));
    }
    ~TConsoleProcess() {
        mProcess.write("exit\n");
        if (!mProcess.waitForFinished(5000))
            mProcess.kill();
    }
    void Send(const QByteArray& command) {
        mProcess.write(command + "\n");
        QElapsedTimer clock;
        clock.start();
        QByteArray seen;
        while (!seen.contains("ok " + command) && clock.elapsed() < 10000) {
            mProcess.waitForReadyRead(100);
            seen += mProcess.readAll();
        }
        EXPECT_TRUE(seen.contains("ok " + command)) << command.toStdString();
    }

private:
    QProcess mProcess;
};

} // namespace

// Preview is refused while another process holds the on-air flag, and allowed again
// when it goes idle.
TEST_F(EditorFilesTest, PreviewIsRefusedWhileTheConsoleIsOnAir) {
    const QString folder = PathOf("audio");
    const QString song = AudioFile("audio/song.wav", 95);
    Start();
    Form->Editor()->SetFolder(folder);
    Settle();
    ASSERT_EQ(BrowserView()->topLevelItemCount(), 2); // ".." and the song
    Press(Qt::Key_F6);                                // to the browser list
    EXPECT_EQ(QApplication::focusWidget(), BrowserView());
    Press(Qt::Key_End);
    auto* line = Form->Editor()->findChild<QLabel*>("PreviewLine");

    TConsoleProcess console;
    console.Send("on");
    ASSERT_TRUE(IsConsoleOnAir());
    QTest::qWait(450); // two ticks of the panel's timer
    Settle();
    Press(Qt::Key_P, Ctrl);
    EXPECT_TRUE(Engine->Opened.isEmpty());
    EXPECT_FALSE(Form->Editor()->Previewing());
    EXPECT_EQ(line->text(), "Length 1:35.0   (on air)");

    console.Send("idle");
    QTest::qWait(450);
    Settle();
    EXPECT_EQ(line->text(), "Length 1:35.0");
    Press(Qt::Key_P, Ctrl);
    EXPECT_EQ(Engine->Opened, QStringList{song});
    EXPECT_TRUE(Form->Editor()->Previewing());
    Press(Qt::Key_P, Ctrl);
    EXPECT_FALSE(Form->Editor()->Previewing());
}

// With the preview on a device of its own the editor previews while the console is on
// air; on the air device itself (also both on the system default, or a cue device that is
// not there and so falls back to the default) it is refused as before.
struct TPreviewDevices {
    const char* Air;
    const char* Cue;
    const char* CuePlaying;
    bool OnAir;
};

class EditorPreviewDevicesTest : public EditorFixture,
                                 public ::testing::WithParamInterface<TPreviewDevices> {};

TEST_P(EditorPreviewDevicesTest, PreviewOnAirOnlyOnADeviceOfItsOwn) {
    const TPreviewDevices& c = GetParam();
    ASSERT_TRUE(TestSupport::WriteAll(
        PathOf("Tremlow.ini"), QStringLiteral("[Options]\r\nAir Output=%1\r\nCue Output=%2\r\n")
                                   .arg(c.Air, c.Cue)
                                   .toUtf8()));
    Engine->Devices = {QStringLiteral("air"), QStringLiteral("cue")};
    const QString song = AudioFile("audio/song.wav", 95);
    Start();
    EXPECT_EQ(Engine->OutputDevice(), c.CuePlaying);
    Form->Editor()->SetFolder(PathOf("audio"));
    Settle();
    Press(Qt::Key_F6);
    Press(Qt::Key_End);

    TConsoleProcess console;
    console.Send("on");
    ASSERT_TRUE(IsConsoleOnAir());
    QTest::qWait(450);
    Settle();
    Press(Qt::Key_P, Ctrl);
    EXPECT_EQ(Form->Editor()->Previewing(), c.OnAir);
    EXPECT_EQ(Engine->Opened, c.OnAir ? QStringList{song} : QStringList());
}

INSTANTIATE_TEST_SUITE_P(Devices, EditorPreviewDevicesTest,
                         ::testing::Values(TPreviewDevices{"air", "cue", "cue", true},
                                           TPreviewDevices{"", "cue", "cue", true},
                                           TPreviewDevices{"air", "air", "air", false},
                                           TPreviewDevices{"", "", "", false},
                                           TPreviewDevices{"air", "gone", "", false}));

// Show Paths changes the list, not the settings; the folder browsed is kept at close.
TEST_F(EditorFilesTest, ShowPathsAndTheFolderKeptAtClose) {
    const QString a = AudioFile("a.wav");
    Start({WritePlaylist("paths.rpl", {{1, {a}}})});
    EXPECT_FALSE(Form->ShowPathsItem()->isChecked());
    EXPECT_EQ(CartView()->topLevelItem(0)->text(0), "a.wav");
    Press(Qt::Key_W, Ctrl);
    EXPECT_TRUE(Form->ShowPathsItem()->isChecked());
    EXPECT_EQ(CartView()->topLevelItem(0)->text(0), a);

    Form->Editor()->SetFolder(Dir.path());
    Settle();
    EXPECT_TRUE(Form->close());
    TTremlowSettings saved;
    ASSERT_TRUE(saved.LoadFromFile(PathOf("Tremlow.ini")));
    EXPECT_FALSE(saved.ShowPaths);
    EXPECT_EQ(QDir(saved.WaveDir).absolutePath(), Dir.path());
}

// Help opens the editor's own help file from the program folder.
TEST_F(EditorFilesTest, HelpNamesTheEditorsHelpFile) {
    Start();
    Press(Qt::Key_F1);
    ASSERT_EQ(Boxes->Shown().size(), 1); // the test folder holds no help file
    EXPECT_TRUE(Boxes->Shown()[0].Text.contains(QCoreApplication::applicationDirPath() +
                                                "/RotaplayEditor.html"))
        << Boxes->Shown()[0].Text.toStdString();
}
