// Playlist loading, the watch and reload, the playlist commands, editing a cart and the
// editor launch, with a scripted engine: on the core alone, and through the window. The
// lengths are read on worker threads; a gate holds those reads where a test needs the load
// to be running.
#include "ConsoleFixture.h"

#include "CartListEditor.h"
#include "CartView.h"
#include "ConsoleWidgets.h"
#include "DialogDriver.h"
#include "EditCartDialog.h"
#include "MessageBoxScript.h"
#include "ReadGate.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

using DialogDriver::WhenShown;

namespace {

using TGroups = std::vector<std::pair<int, QStringList>>;

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");
const QString D = QStringLiteral("/audio/delta.wav");
const QString E = QStringLiteral("/audio/echo.wav");

// "  EVENT    text": a general line of the play log, after its time stamp.
QString Line(const QString& event, const QString& text) {
    return QStringLiteral("  %1 %2").arg(event, -8).arg(text);
}

// Saves a playlist from a second process, through the safe save, as the editor does.
void SaveFromChild(const QString& path, const QStringList& groups) {
    QProcess child;
    child.start(TestSupport::HelperProgram(QStringLiteral("rpl_save_child")),
                QStringList{path} + groups);
    ASSERT_TRUE(child.waitForFinished(10000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

// A stand-in editor: a script that writes its arguments, one a line, to output.
void MakeFakeEditor(const QString& script, const QString& output) {
    ASSERT_TRUE(TestSupport::WriteAll(
        script, QStringLiteral("#!/bin/sh\nout='%1'\n: > \"$out.tmp\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                               "mv \"$out.tmp\" \"$out\"\n")
                    .arg(output)
                    .toUtf8()));
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
}

// The arguments the fake editor received, once it has run.
QStringList EditorArguments(const QString& output) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(output); }, 10000));
    const QStringList lines = QString::fromUtf8(TestSupport::ReadAll(output)).split(u'\n');
    QFile::remove(output);
    return lines.mid(0, lines.size() - 1); // the last line ends the text
}

// While it lives, a modal dialog that comes up is a failure, and is closed.
class TRefuseDialogs {
public:
    TRefuseDialogs() {
        auto* check = new QTimer(&mContext);
        check->setInterval(20);
        QObject::connect(check, &QTimer::timeout, [] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "unexpected dialog " << modal->windowTitle().toStdString();
                modal->QDialog::done(QDialog::Rejected);
            }
        });
        check->start();
    }

private:
    QObject mContext;
};

} // namespace

class PlaylistTest : public ConsoleFixture {
protected:
    // Writes a playlist file (numbered groups of files) and makes its files known to the
    // engine with the given length.
    QString WritePlaylist(const QString& name, const TGroups& groups, double length = 10.0) {
        TRplFile written;
        for (const auto& [number, files] : groups) {
            TRplGroup* group = written.AddGroup();
            group->GroupNumber = number;
            for (const QString& file : files) {
                group->Add(file);
                if (Engine != nullptr && Engine->Files.count(file) == 0)
                    Engine->AddFile(file, length);
            }
        }
        const QString path = Dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(written.SaveToFile(path)) << written.LastError().toStdString();
        return path;
    }
    // The group numbers of the playlist in memory.
    std::vector<int> GroupNumbers() const {
        std::vector<int> numbers;
        for (const auto& group : Core().Playlist().Groups())
            numbers.push_back(group->GroupNumber);
        return numbers;
    }
    // Holds every length read at the gate until Release.
    void GateReads() {
        Gate->Hold();
        Engine->ReaderHook = [gate = Gate](const QString& fileName) {
            gate->Pass(fileName);
        };
    }

    std::shared_ptr<TReadGate> Gate = std::make_shared<TReadGate>();
};

// Loading, the watch and the commands through the window.
class PlaylistViewTest : public PlaylistTest {};
// The watch follows a second process that saves the playlist: it reloads within its two
// seconds and keeps the group by number; while Rotaplay is on air it waits and says so,
// and reloads at once when Rotaplay stops.
TEST_F(PlaylistTest, TheWatchReloadsWhatAnotherProcessSavedAndWaitsWhileRotaplayIsOnAir) {
    CreatePlayout();
    const QString path = WritePlaylist("show.rpl", {{1, {A}}, {2, {B}}, {3, {C}}});
    Engine->AddFile(D);
    Engine->AddFile(E);
    ASSERT_TRUE(Core().LoadPlaylist(path, true));
    Core().SelectGroup(1);

    SaveFromChild(path, {"1:" + A, "9:" + D, "2:" + B + "|" + E, "3:" + C});
    QTRY_COMPARE_WITH_TIMEOUT(Core().StatusText(),
                              QString("Rotaplay file reloaded (it was changed)"), 5000);
    EXPECT_EQ(GroupNumbers(), std::vector<int>({1, 9, 2, 3}));
    EXPECT_EQ(Core().GroupIndex(), 2) << "the same group by number, after the inserted one";
    EXPECT_EQ(CartFileNames(csRotaplay), QStringList({"bravo.mp3", "echo.wav"}));
    EXPECT_FALSE(Core().PlaylistChanged());

    Core().PlayCart(csRotaplay);
    SaveFromChild(path, {"1:" + A, "2:" + B, "3:" + C});
    const QString waiting = "The Rotaplay file has changed; it will reload when Rotaplay stops.";
    QTRY_COMPARE_WITH_TIMEOUT(Core().StatusText(), waiting, 5000);
    EXPECT_TRUE(Core().PlaylistChanged());
    EXPECT_EQ(GroupNumbers(), std::vector<int>({1, 9, 2, 3}));
    Core().SetStatus("Playing bravo.mp3");
    Core().CheckPlaylistChanged(); // the next tick
    EXPECT_EQ(Core().StatusText(), waiting);

    Core().StopPlayback();
    EXPECT_EQ(Core().StatusText(), "Rotaplay file reloaded (it was changed)");
    EXPECT_EQ(GroupNumbers(), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(Core().GroupIndex(), 1);
    EXPECT_FALSE(Core().PlaylistChanged());
}

// A missing file alone never reloads; a file of that name with a new stamp does; a reload
// that fails unloads without a box and says why in the status line; a save during the
// reading of lengths is not missed.
TEST_F(PlaylistTest, DeletedRewrittenBrokenAndSavedDuringTheLoad) {
    CreatePlayout();
    const QString path = WritePlaylist("show.rpl", {{4, {A}}, {5, {B}}});
    ASSERT_TRUE(Core().LoadPlaylist(path, true));
    Core().SelectGroup(1);

    ASSERT_TRUE(QFile::remove(path));
    Core().CheckPlaylistChanged();
    EXPECT_FALSE(Core().PlaylistChanged());
    EXPECT_EQ(GroupNumbers(), std::vector<int>({4, 5}));

    WritePlaylist("show.rpl", {{1, {C}}});
    Core().CheckPlaylistChanged();
    EXPECT_EQ(Core().StatusText(), "Rotaplay file reloaded (it was changed)");
    EXPECT_EQ(GroupNumbers(), std::vector<int>({1}));
    EXPECT_EQ(Core().GroupIndex(), 0) << "group 5 is gone: the first group";

    // Saved while the lengths are read: the stamp is that of the file as read.
    GateReads();
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(Gate->WaitForWaiting(1, 5000));
        WritePlaylist("show.rpl", {{1, {C}}, {2, {D}}});
        Gate->Release();
    });
    ASSERT_TRUE(Core().LoadPlaylist(path, true));
    EXPECT_EQ(GroupNumbers(), std::vector<int>({1}));
    Core().CheckPlaylistChanged();
    EXPECT_EQ(GroupNumbers(), std::vector<int>({1, 2}));

    const qsizetype logged = LogEvents().size();
    ASSERT_TRUE(TestSupport::WriteAll(path, "not a playlist\r\n"));
    Core().CheckPlaylistChanged();
    EXPECT_FALSE(Core().PlaylistLoaded());
    EXPECT_TRUE(CartFileNames(csRotaplay).isEmpty());
    EXPECT_EQ(LogEvents().mid(logged),
              QStringList({Line("ERROR", "show.rpl is not a Tremlow Rotaplay file (missing "
                                         "[Tremlow Rotaplay File] line).")}));
    EXPECT_TRUE(Host.Shown.isEmpty()) << "no box";
    EXPECT_EQ(Core().StatusText(),
              "Rotaplay file unloaded; it could not be reloaded: show.rpl is not a Tremlow "
              "Rotaplay file (missing [Tremlow Rotaplay File] line).");
}

// ---- Through the window -------------------------------------------------------------------

// A load reads every length, cues the first group and reports in the log and status.
TEST_F(PlaylistViewTest, LoadReadsTheLengthsCuesGroupOneAndLogs) {
    CreateForm();
    const QString path = WritePlaylist("show.rpl", {{1, {A, B}}, {2, {C}}, {5, {D}}});
    Engine->Files[B].Length = 12.5;
    Engine->Files[D].Unreadable = true;
    TMessageBoxScript boxes;

    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, false));
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_TRUE(Form->Playout().PlaylistLoaded());
    EXPECT_FALSE(Form->Playout().PlaylistLoading());
    EXPECT_EQ(Form->Playout().PlaylistFileAge(), FileAgeOf(path));
    EXPECT_EQ(Form->Playout().GroupIndex(), 0);
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"alpha.wav", "bravo.mp3"}));
    EXPECT_EQ(LengthTexts(csRotaplay), QStringList({"0:10.0", "0:12.5"}));
    EXPECT_EQ(Form->Playout().Playlist().Group(2)->Item(0)->Length, -1.0);
    EXPECT_EQ(Form->GroupCombo()->count(), 3);
    EXPECT_EQ(Form->StatusText(), "Loaded show.rpl - 1 file(s) could not be read");
    EXPECT_EQ(LogEvents(),
              QStringList({Line("LOAD", "Rotaplay file " + path + "  (3 groups, 4 files, 0:32)"),
                           Line("ERROR", "1 file(s) in " + path + " could not be read")}));
}

// A file that cannot be loaded leaves no playlist, even when one was loaded before; the
// box comes only when not quiet. Warnings are logged on one line and boxed when not quiet.
TEST_F(PlaylistViewTest, FailuresAndWarningsAreLoggedAndBoxedUnlessQuiet) {
    struct TCase {
        const char* Name;
        QByteArray Content; // empty: no file
        bool Quiet;
        bool Loads;
        QString Box; // expected box text, empty for none
        QString Logged;
    };
    const QString header = QStringLiteral("[Tremlow Rotaplay File]\r\n");
    const QString warnings = QStringLiteral("Line 4: unknown section [Notes] ignored\r\n"
                                            "[End] marker missing - the file may be incomplete.");
    const QString warned = header + "[Group 1]\r\n" + A + "\r\n[Notes]\r\nx\r\n";
    const TCase cases[] = {
        {"missing.rpl",
         {},
         false,
         false,
         "File not found: %1",
         Line("ERROR", "File not found: %1")},
        {"missing too.rpl", {}, true, false, {}, Line("ERROR", "File not found: %1")},
        {"bad.rpl",
         "[Group 1]\r\n",
         true,
         false,
         {},
         Line("ERROR",
              "bad.rpl is not a Tremlow Rotaplay file (missing [Tremlow Rotaplay File] line).")},
        {"warned.rpl", warned.toUtf8(), false, true,
         "The Rotaplay file loaded with warnings:\r\n\r\n" + warnings,
         Line("WARN", "warned.rpl: Line 4: unknown section [Notes] ignored; "
                      "[End] marker missing - the file may be incomplete.")},
        {"warned.rpl",
         warned.toUtf8(),
         true,
         true,
         {},
         Line("WARN", "warned.rpl: Line 4: unknown section [Notes] ignored; "
                      "[End] marker missing - the file may be incomplete.")},
    };
    CreateForm();
    const QString before = WritePlaylist("before.rpl", {{1, {A}}});
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 quiet %2").arg(c.Name).arg(c.Quiet).toStdString());
        ASSERT_TRUE(Form->Playout().LoadPlaylist(before, true));
        const QString path = Dir.filePath(c.Name);
        QFile::remove(path);
        if (!c.Content.isEmpty()) {
            ASSERT_TRUE(TestSupport::WriteAll(path, c.Content));
        }
        const qsizetype logged = LogEvents().size();
        TMessageBoxScript boxes;
        const auto withPath = [&path](const QString& text) {
            return text.contains(u'%') ? text.arg(path) : text;
        };

        EXPECT_EQ(Form->Playout().LoadPlaylist(path, c.Quiet), c.Loads);
        EXPECT_EQ(Form->Playout().PlaylistLoaded(), c.Loads);
        if (c.Box.isEmpty()) {
            EXPECT_TRUE(boxes.Shown().isEmpty());
        } else {
            ASSERT_EQ(boxes.Shown().size(), 1);
            EXPECT_EQ(boxes.Shown()[0].Text, withPath(c.Box));
            EXPECT_EQ(boxes.Shown()[0].Type, c.Loads ? mtWarning : mtError);
        }
        if (c.Loads) {
            EXPECT_EQ(LogEvents().mid(logged + 1), QStringList({c.Logged}));
            EXPECT_EQ(RowTexts(csRotaplay), QStringList({"alpha.wav"}));
            EXPECT_EQ(Form->StatusText(), QStringLiteral("Loaded ") + c.Name);
        } else {
            EXPECT_EQ(LogEvents().mid(logged), QStringList({withPath(c.Logged)}));
            EXPECT_EQ(Form->Playout().GroupIndex(), -1);
            EXPECT_TRUE(RowTexts(csRotaplay).isEmpty());
            EXPECT_EQ(Form->GroupCombo()->count(), 0);
        }
    }
}

// Thousands of bad groups: the box shows a screenful of the warnings and counts the rest;
// the log keeps every one of them.
TEST_F(PlaylistViewTest, ManyWarningsGiveAScreenfulInTheBoxAndAllInTheLog) {
    CreateForm();
    QByteArray data = "[Tremlow Rotaplay File]\r\n";
    for (int i = 0; i < 5000; ++i)
        data += "[Group 0]\r\n" + A.toUtf8() + "\r\n";
    data += "[End]\r\n";
    const QString path = Dir.filePath("bad groups.rpl");
    ASSERT_TRUE(TestSupport::WriteAll(path, data));
    TMessageBoxScript boxes;
    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, false));
    const QStringList warnings = Form->Playout().Playlist().Warnings();
    ASSERT_EQ(warnings.size(), 9999); // outside 1..999, and each later one a repeat

    ASSERT_EQ(boxes.Shown().size(), 1);
    const QString header = "The Rotaplay file loaded with warnings:\r\n\r\n";
    ASSERT_TRUE(boxes.Texts()[0].startsWith(header));
    const QStringList shown = boxes.Texts()[0].mid(header.size()).split("\r\n");
    ASSERT_GE(shown.size(), 6);
    EXPECT_LT(shown.size(), 100);
    EXPECT_EQ(shown.mid(0, shown.size() - 1), warnings.mid(0, shown.size() - 1));
    EXPECT_EQ(shown.last(), QString("... and %1 more").arg(warnings.size() - (shown.size() - 1)));

    const QStringList logged = LogEvents().filter("  WARN ");
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].count("; "), warnings.size() - 1);
    EXPECT_TRUE(logged[0].endsWith(warnings.last()));
}

// A playlist without groups loads as an empty Rotaplay cart with nothing to step through.
TEST_F(PlaylistViewTest, APlaylistWithoutGroupsLoadsEmpty) {
    CreateForm();
    const QString path = WritePlaylist("empty.rpl", {});
    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, false));
    EXPECT_EQ(Form->StatusText(), "Loaded empty.rpl");
    EXPECT_EQ(Form->Playout().GroupIndex(), -1);
    EXPECT_TRUE(RowTexts(csRotaplay).isEmpty());
    EXPECT_EQ(Form->GroupCombo()->count(), 0);
    EXPECT_FALSE(Form->PrevGroupButton()->isEnabled());
    EXPECT_FALSE(Form->NextGroupButton()->isEnabled());
}

// While the lengths are read, a manual cart plays on: its end notice starts the next file,
// the display ticks, the status counts, and nothing starts a second load; a close waits
// for the end of the load. Then the new playlist replaces the old one in one step.
TEST_F(PlaylistViewTest, WhileLengthsAreReadCartOnePlaysOnAndNothingStartsASecondLoad) {
    CreateForm();
    FillCart(csCart1, {A, B});
    const QString first = WritePlaylist("first.rpl", {{1, {C}}});
    ASSERT_TRUE(Form->Playout().LoadPlaylist(first, true));
    TGroups groups;
    for (int g = 1; g <= 4; ++g) {
        QStringList files;
        for (int i = 0; i < 10; ++i)
            files << QStringLiteral("/audio/g%1/f%2.wav").arg(g).arg(i);
        groups.emplace_back(g, files);
    }
    const QString path = WritePlaylist("big.rpl", groups);
    const QString other = WritePlaylist("other.rpl", {{1, {E}}});
    Form->Playout().SetStartupDone();
    Form->show();
    Form->PlayCart(csCart1);
    GateReads();
    TMessageBoxScript boxes({"No"});

    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        EXPECT_TRUE(Form->Playout().PlaylistLoading());
        EXPECT_TRUE(Gate->WaitForWaiting(8, 5000)) << "several files are read at once";
        QTest::qWait(20);
        EXPECT_EQ(Gate->Waiting(), 8);
        EXPECT_EQ(Form->StatusText(), "Reading lengths of 40 files...");

        // The display tick and an end notice, as the engine's timer would bring it.
        Engine->SetPosition(4.0);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return Form->ElapsedLabel()->text() == "0:04.0"; }, 2000));
        Engine->FinishFile();
        EXPECT_EQ(Form->Playout().OnAirIndex(), 1);
        EXPECT_EQ(Form->StatusText(), "Playing bravo.mp3");

        // No second load, from anywhere; the old playlist stays whole meanwhile.
        EXPECT_FALSE(Form->Playout().LoadPlaylist(other, true));
        ASSERT_TRUE(TestSupport::WriteAll(first, TestSupport::ReadAll(first) + "\r\n"));
        Form->Playout().CheckPlaylistChanged();
        {
            const TRefuseDialogs refuse;
            Form->LoadPlaylistCommand();
            Form->Playout().UnloadPlaylistCommand();
            Form->Playout().EditCartCommand(csRotaplay);
        }
        EXPECT_EQ(Form->StatusText(), "Loading the playlist: Edit Rotaplay waits for the load");
        EXPECT_EQ(Form->Playout().Playlist().FileName(), first);
        EXPECT_EQ(RowTexts(csRotaplay), QStringList({"charlie.ogg"}));
        EXPECT_TRUE(Form->Playout().PlaylistLoaded());
        EXPECT_EQ(Gate->Passed(), 0);

        Form->close();
        EXPECT_TRUE(Form->isVisible()) << "the close waits for the load";
        EXPECT_TRUE(boxes.Shown().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return Form->StatusText() ==
                       "Reading lengths of 40 files... 0 done - Edit Rotaplay waits for the load";
            },
            2000));
        Gate->Release();
    });
    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, true));
    ASSERT_TRUE(ran);
    EXPECT_EQ(Gate->Passed(), 40);
    EXPECT_EQ(Form->StatusText(), "Loaded big.rpl");
    EXPECT_EQ(GroupNumbers(), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(LengthTexts(csRotaplay).size(), 10);
    EXPECT_EQ(LengthTexts(csRotaplay)[0], "0:10.0");
    EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
    EXPECT_EQ(Form->Playout().OnAirSlot(), csCart1);
    EXPECT_EQ(
        LogEvents(),
        QStringList({Line("LOAD", "Rotaplay file " + first + "  (1 groups, 1 files, 0:10)"),
                     CartLine("PLAY", "Cart 1", A), CartLine("END", "Cart 1", "played 0:10.0"),
                     CartLine("PLAY", "Cart 1", B),
                     Line("LOAD", "Rotaplay file " + path + "  (4 groups, 40 files, 6:40)")}));

    // The close that came during the load: now it asks, as a close on air does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().isEmpty(); }, 2000));
    EXPECT_EQ(boxes.Texts(), QStringList({"Audio is on air. Stop it and exit Tremlow?"}));
    EXPECT_TRUE(Form->isVisible());
}

// A window destroyed while its lengths are read: the load ends without touching it, and
// the reads that were running finish without starting more.
TEST_F(PlaylistViewTest, AWindowDestroyedDuringTheLoadStartsNoMoreReads) {
    CreateForm();
    QStringList files;
    for (int i = 0; i < 40; ++i)
        files << QStringLiteral("/audio/f%1.wav").arg(i);
    const QString path = WritePlaylist("big.rpl", {{1, files}});
    GateReads();
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(Gate->WaitForWaiting(8, 5000));
        Form.reset();
        Gate->Release();
    });
    TMainForm* form = Form.get();
    EXPECT_FALSE(form->Playout().LoadPlaylist(path, true));
    EXPECT_EQ(Form, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Gate->Passed() == 8; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(Gate->Passed(), 8) << "a cancelled load reads no further";
}

// Load Rotaplay File: the open dialog, the remembered folder saved with the settings, a
// cancel that changes nothing, and no dialog while Rotaplay is on air. Unload logs and
// says so.
TEST_F(PlaylistViewTest, LoadAndUnloadCommands) {
    CreateForm(QStringLiteral("Remember Rotaplay Folder=1"));
    const QString path = WritePlaylist("shows/show.rpl", {{1, {A}}});
    const QString folder = QFileInfo(path).absolutePath();

    QString title;
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        title = picker->windowTitle();
        EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(picker->nameFilters(), QStringList({"Rotaplay files (*.rpl)", "All files (*)"}));
        picker->selectFile(path);
        static_cast<QDialog*>(picker)->accept();
    });
    Form->LoadPlaylistCommand();
    EXPECT_EQ(title, "Load Rotaplay file");
    EXPECT_TRUE(Form->Playout().PlaylistLoaded());
    EXPECT_EQ(Form->StatusText(), "Loaded show.rpl");
    TTremlowSettings saved;
    ASSERT_TRUE(saved.LoadFromFile(IniFile));
    EXPECT_EQ(QDir(saved.LastRotaplayFolder).absolutePath(), folder);

    QString start;
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        start = picker->directory().absolutePath();
        picker->reject();
    });
    Form->LoadPlaylistCommand();
    EXPECT_EQ(start, folder);
    EXPECT_EQ(Form->StatusText(), "Loaded show.rpl");

    Form->PlayCart(csRotaplay);
    {
        const TRefuseDialogs refuse;
        Form->LoadPlaylistCommand();
        Form->Playout().UnloadPlaylistCommand();
    }
    EXPECT_TRUE(Form->Playout().PlaylistLoaded());
    Form->Playout().StopPlayback();

    Form->Playout().UnloadPlaylistCommand();
    EXPECT_FALSE(Form->Playout().PlaylistLoaded());
    EXPECT_TRUE(RowTexts(csRotaplay).isEmpty());
    EXPECT_EQ(Form->StatusText(), "Rotaplay file unloaded");
    EXPECT_EQ(LogEvents().last(), Line("UNLOAD", "Rotaplay file " + path));
}

// Total Rotaplay Time: one line per group and the total, in an information box.
TEST_F(PlaylistViewTest, TotalTimeListsEachGroupAndTheTotal) {
    CreateForm();
    const QString path = WritePlaylist("show.rpl", {{1, {A, B}}, {7, {C}}}, 95.0);
    TMessageBoxScript boxes;
    Form->Playout().TotalTimeCommand();
    EXPECT_TRUE(boxes.Shown().isEmpty()) << "nothing without a playlist";

    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, true));
    Form->Playout().TotalTimeCommand();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Title, "Total Rotaplay time");
    EXPECT_EQ(boxes.Shown()[0].Type, mtInformation);
    EXPECT_EQ(boxes.Shown()[0].Text, "show.rpl\r\n\r\n"
                                     "Group 1:   2 files   3:10\r\n"
                                     "Group 7:   1 files   1:35\r\n"
                                     "\r\n"
                                     "Total:   2 groups, 3 files, 4:45\r\n");
}

// Edit of the Rotaplay cart with a group shown asks first; "Edit for now" edits the cart
// and the group in memory only, which a reload brings back from the file.
TEST_F(PlaylistViewTest, EditRotaplayAsksAndEditsTheGroupInMemoryOnly) {
    CreateForm();
    const QString added = Dir.filePath("added.wav");
    ASSERT_TRUE(TestSupport::WriteAll(added, "audio"));
    const QString path = WritePlaylist("show.rpl", {{3, {A, B}}, {4, {C}}});
    Engine->AddFile(added, 5.0);
    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, true));

    {
        TMessageBoxScript boxes({"Cancel"});
        const TRefuseDialogs refuse;
        Form->Playout().EditCartCommand(csRotaplay);
        ASSERT_EQ(boxes.Shown().size(), 1);
        const TMessageRequest& asked = boxes.Shown()[0];
        EXPECT_EQ(asked.Title, "Edit Rotaplay");
        EXPECT_EQ(asked.Type, mtInformation);
        EXPECT_EQ(asked.Text,
                  "Rotaplay is showing group 3 of show.rpl.\r\n\r\n"
                  "Changes made here are temporary. They are not saved in the Rotaplay file, and "
                  "they are lost when the file is reloaded, when a layout is loaded, and when "
                  "Tremlow restarts.\r\n\r\n"
                  "To change the playlist permanently, use the Rotaplay Editor.");
        EXPECT_EQ(asked.Buttons, QStringList({"Open Rotaplay Editor", "Edit for now", "Cancel"}));
        EXPECT_EQ(asked.DefaultButton, 0);
        EXPECT_EQ(asked.EscapeButton, 2);
    }

    TMessageBoxScript boxes({"Edit for now"});
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        EXPECT_EQ(form.windowTitle(), "Edit Rotaplay");
        EXPECT_EQ(form.Editor->AddFiles({added}), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Editor->Busy(); }, 5000));
        // The editor saves meanwhile: the reload waits for the dialog.
        SaveFromChild(path, {"3:" + A, "4:" + C});
        Form->Playout().CheckPlaylistChanged();
        EXPECT_EQ(Form->Playout().Playlist().Group(0)->Count(), 2);
        form.DoneButton->click();
    });
    Engine->OnEnd = nullptr;
    Form->Playout().EditCartCommand(csRotaplay);
    ASSERT_TRUE(Engine->OnEnd) << "the end notice is bound to the window again";
    EXPECT_EQ(Form->StatusText(), "Rotaplay file reloaded (it was changed)");
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"alpha.wav"})) << "the file's contents again";

    // Without the save under the dialog the edit stays with its group.
    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, true));
    boxes.Answer("Edit for now");
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        EXPECT_EQ(form.Editor->AddFiles({added}), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Editor->Busy(); }, 5000));
        form.DoneButton->click();
    });
    const QByteArray saved = TestSupport::ReadAll(path);
    Form->Playout().EditCartCommand(csRotaplay);
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"alpha.wav", "added.wav"}));
    Form->Playout().SelectGroup(1);
    Form->Playout().SelectGroup(0);
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"alpha.wav", "added.wav"}));
    EXPECT_EQ(Form->GroupCombo()->itemText(0), "Group 3  (0:15)");
    EXPECT_EQ(TestSupport::ReadAll(path), saved) << "never written to the file";
}

// Edit of a Rotaplay cart without a playlist opens the dialog at once; the cart on air
// cannot be edited; "Open Rotaplay Editor" starts the editor on the group shown.
TEST_F(PlaylistViewTest, EditWithoutAPlaylistOnAirAndOpenTheEditor) {
    CreateForm();
    FillCart(csRotaplay, {A});
    FillCart(csCart1, {B});
    TMessageBoxScript boxes;
    WhenShown<TEditCartForm>([](TEditCartForm& form) { form.CancelButton->click(); });
    Form->Playout().EditCartCommand(csRotaplay);
    EXPECT_TRUE(boxes.Shown().isEmpty());

    Form->PlayCart(csCart1);
    {
        const TRefuseDialogs refuse;
        Form->Playout().EditCartCommand(csCart1);
    }
    Form->Playout().StopPlayback();

    const QString editor = Dir.filePath("editor.sh");
    const QString output = Dir.filePath("args.txt");
    MakeFakeEditor(editor, output);
    Form->Playout().Settings().EditorPath = editor;
    const QString path = WritePlaylist("show.rpl", {{1, {A}}, {6, {C}}});
    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, true));
    Form->Playout().SelectGroup(1);
    boxes.Answer("Open Rotaplay Editor");
    const TRefuseDialogs refuse;
    Form->Playout().EditCartCommand(csRotaplay);
    EXPECT_EQ(EditorArguments(output), QStringList({path, "/group=6"}));
}

// The editor gets the file and the group as separate arguments, so blanks arrive whole;
// it is found in the settings, else beside the console, else the operator is told where
// to put it.
TEST_F(PlaylistViewTest, LaunchEditorPassesWholeArgumentsAndFallsBackBesideTheConsole) {
    CreateForm();
    const QString output = Dir.filePath("args.txt");
    const QString editor = Dir.filePath("My Tools/fake editor");
    MakeFakeEditor(editor, output);
    const QString path = WritePlaylist("My Shows/morning show.rpl", {{2, {A}}, {5, {B}}});
    TMessageBoxScript boxes;

    Form->Playout().LaunchEditor(2);
    EXPECT_TRUE(boxes.Shown().isEmpty()) << "nothing without a playlist";

    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, true));
    Form->Playout().Settings().EditorPath = "  " + editor + "\t";
    EXPECT_EQ(Form->Playout().FindEditor(), editor);
    Form->Playout().SelectGroup(1);
    Form->Playout().EditPlaylistCommand();
    EXPECT_EQ(EditorArguments(output), QStringList({path, "/group=5"}));
    EXPECT_EQ(Form->StatusText(),
              "Rotaplay Editor started; changes are picked up when the file is saved");
    Form->Playout().LaunchEditor(0);
    EXPECT_EQ(EditorArguments(output), QStringList({path}));

    // A setting that names a missing file: the editor beside the program.
    const QString beside = QCoreApplication::applicationDirPath() + "/RotaplayEditor";
    ASSERT_FALSE(QFile::exists(beside)) << "the test folder holds no editor of its own";
    Form->Playout().Settings().EditorPath = Dir.filePath("gone/RotaplayEditor");
    EXPECT_EQ(Form->Playout().FindEditor(), QString());
    Form->Playout().EditPlaylistCommand();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Type, mtWarning);
    EXPECT_EQ(boxes.Shown()[0].Text,
              "The Rotaplay Editor was not found.\r\n\r\n"
              "Put RotaplayEditor in the Tremlow folder:\r\n" +
                  QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) +
                  "\r\nor set its location in Options > Preferences.");

    MakeFakeEditor(beside, output);
    EXPECT_EQ(Form->Playout().FindEditor(), QDir::toNativeSeparators(beside));
    Form->Playout().EditPlaylistCommand();
    const QStringList arguments = EditorArguments(output);
    QFile::remove(beside);
    EXPECT_EQ(arguments, QStringList({path, "/group=5"}));
}
