// The editor's start: command line, running without audio, title, the program's own
// options, accessible names and reaching every command from the keyboard.
#include "EditorFixture.h"

#include "CartListEditor.h"
#include "HostileFiles.h"
#include "RplFile.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <string>
#include <utility>
#include <vector>

namespace {

struct TCommandLineCase {
    const char* Name;
    QStringList Parameters; // "%f" stands for the playlist's path
    int ShownGroupNumber;   // 0: a new, untitled playlist
    const char* Status;
};

QStringList Expand(const QStringList& parameters, const QString& file) {
    QStringList result;
    for (const QString& p : parameters)
        result << (p == u"%f" ? file : p);
    return result;
}

} // namespace

using EditorStartTest = EditorFixture;

// Parameter 1 is the playlist; "/group=N" after it (any case; the last valid one wins)
// picks a group by number; anything else is ignored without a message.
TEST_F(EditorStartTest, CommandLineOpensTheFileAndPicksTheGroup) {
    const std::vector<TCommandLineCase> cases = {
        {"upper case switch", {"%f", "/GROUP=3"}, 3, "Opened show.rpl at group 3"},
        {"mixed case", {"%f", "/Group=7"}, 7, "Opened show.rpl at group 7"},
        {"no such group", {"%f", "/group=4"}, 1, "Opened show.rpl"},
        {"not a number", {"%f", "/group=two"}, 1, "Opened show.rpl"},
        {"last valid wins",
         {"%f", "/group=7", "/group=3", "/group=9"},
         3,
         "Opened show.rpl at group 3"},
        {"other parameters ignored", {"%f", "--fullscreen", "group=3"}, 1, "Opened show.rpl"},
        {"switch as parameter 1", {"/group=3", "%f"}, 0, "New Rotaplay file"},
        {"missing file", {"nowhere.rpl", "/group=3"}, 0, "New Rotaplay file"},
        {"nothing", {}, 0, "New Rotaplay file"},
    };
    const QString a = AudioFile("a.wav"), b = AudioFile("b.wav");
    const QString file = WritePlaylist("show.rpl", {{1, {a}}, {3, {a, b}}, {7, {b}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Engine = new TScriptedEngine; // the window of the last case owns the previous one
        Engine->AddFile(a);
        Engine->AddFile(b);
        Form.reset();
        ForgetBoxes();
        AudioEngineFactory = [engine = Engine]() {
            return std::unique_ptr<TAudioEngine>(engine);
        };
        Form = std::make_unique<TEditorForm>(Expand(c.Parameters, file), nullptr,
                                             PathOf("Tremlow.ini"));
        Settle();
        EXPECT_TRUE(Boxes->Shown().isEmpty()) << Boxes->Texts().join("|").toStdString();
        EXPECT_EQ(Form->StatusText(), QString::fromUtf8(c.Status));
        EXPECT_FALSE(Form->Modified());
        if (c.ShownGroupNumber == 0) {
            EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - Untitled");
            EXPECT_EQ(GroupNumbers(), std::vector<int>{1});
            EXPECT_EQ(Form->CurrentGroup(), 0);
        } else {
            EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - show.rpl");
            EXPECT_EQ(Form->FileName(), file);
            EXPECT_EQ(Form->Playlist().Group(Form->CurrentGroup())->GroupNumber,
                      c.ShownGroupNumber);
            EXPECT_EQ(Form->Editor()->CartList(), Form->Playlist().Group(Form->CurrentGroup()));
        }
    }
    Engine = nullptr;
}

// A group numbered above the group count: the caption shows its own number and the count.
TEST_F(EditorStartTest, CaptionShowsTheGroupNumberAndTheCount) {
    const QString a = AudioFile("a.wav", 65.4);
    Start({WritePlaylist("gaps.rpl", {{1, {a}}, {2, {a}}, {7, {a, a}}}), "/group=7"});
    EXPECT_EQ(Form->Editor()->findChild<QLabel*>("ListLabel")->text(), "F&iles of group 7 of 3");
    EXPECT_EQ(GroupComboTexts(),
              (QStringList{"Group 1   (1 files, 1:05)", "Group 2   (1 files, 1:05)",
                           "Group 7   (2 files, 2:10)"}));
    EXPECT_EQ(Form->GroupCombo()->currentIndex(), 2);
    EXPECT_EQ(Form->SummaryLabel()->text(), "Whole file:  3 groups,  4 files,  4:21");
}

// A file that is not a playlist: its load error, then a new playlist.
TEST_F(EditorStartTest, UnreadableParameterFileGivesANewPlaylistAfterTheError) {
    const QString notes = PathOf("notes.rpl");
    ASSERT_TRUE(TestSupport::WriteAll(notes, "Group 1\r\nsomething.wav\r\n"));
    Start({notes, "/group=1"});
    ASSERT_EQ(Boxes->Shown().size(), 1);
    EXPECT_EQ(Boxes->Shown()[0].Type, mtError);
    EXPECT_EQ(Boxes->Shown()[0].Text,
              "notes.rpl is not a Tremlow Rotaplay file (missing [Tremlow Rotaplay File] line).");
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - Untitled");
    EXPECT_EQ(Form->StatusText(), "New Rotaplay file");
    EXPECT_TRUE(Form->FileName().isEmpty());
}

// Something that is there but no file the editor can read (a FIFO, a device, a folder, a
// name whose bytes are not UTF-8) is refused with the text the console gives for it,
// without waiting on it; then a new playlist.
TEST_F(EditorStartTest, AParameterThatIsNoReadableFileIsRefusedAsTheConsoleRefusesIt) {
    for (const HostileFiles::TUnreadableName& name : HostileFiles::UnreadableNames()) {
        SCOPED_TRACE(name.Kind);
        const QString path = name.Make(Dir.path());
        ASSERT_FALSE(path.isEmpty());
        const HostileFiles::TFifoRelease release(path);
        Form.reset();
        ForgetBoxes();
        Start({path, "/group=1"});
        ASSERT_EQ(Boxes->Shown().size(), 1);
        EXPECT_EQ(Boxes->Shown()[0].Type, mtError);
        EXPECT_EQ(Boxes->Shown()[0].Text,
                  QStringLiteral("Could not read ") + path + QStringLiteral(": ") + name.Reason);
        EXPECT_EQ(Form->StatusText(), "New Rotaplay file");
        EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - Untitled");
        EXPECT_FALSE(release.Fired);
    }
}

// Without audio: one error box, then opening, editing and saving work; lengths are "??".
TEST_F(EditorStartTest, RunsWithoutAudioAfterOneErrorBox) {
    const struct {
        const char* Reason;
        const char* Shown;
    } cases[] = {
        {"Audio initialisation failed: No usable audio driver",
         "Audio initialisation failed: No usable audio driver"},
        {"", "No audio engine has been set up."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        Form.reset();
        ForgetBoxes();
        StartWithoutAudio(QString::fromUtf8(c.Reason));
        ASSERT_EQ(Boxes->Shown().size(), 1);
        EXPECT_EQ(Boxes->Shown()[0].Type, mtError);
        EXPECT_EQ(Boxes->Shown()[0].Buttons, QStringList{"OK"});
        EXPECT_EQ(Boxes->Shown()[0].Text,
                  "Rotaplay Editor could not start the audio system:\r\n" +
                      QString::fromUtf8(c.Shown) +
                      "\r\n\r\nLengths cannot be read and files cannot be previewed.");
        EXPECT_EQ(Form->Engine(), nullptr);
        EXPECT_EQ(Form->Editor()->Engine(), nullptr);

        const QString a = AudioFile("a.wav"), b = AudioFile("b.wav");
        ASSERT_TRUE(Form->OpenPlaylist(WritePlaylist("quiet.rpl", {{1, {a, b}}})));
        Settle();
        EXPECT_EQ(Form->StatusText(), "Opened quiet.rpl");
        ASSERT_EQ(CartView()->topLevelItemCount(), 2);
        EXPECT_EQ(CartView()->topLevelItem(0)->text(1), "??");
        EXPECT_EQ(CartView()->topLevelItem(1)->text(1), "??");

        // Edit: a group inserted before group 1, the first file of the old group removed.
        Press(Qt::Key_I, Qt::ControlModifier);
        Press(Qt::Key_PageDown, Qt::ControlModifier);
        Press(Qt::Key_R, Qt::ControlModifier);
        Boxes->Answer("No"); // keep the empty group
        Press(Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(TestSupport::ReadAll(PathOf("quiet.rpl")), PlaylistBytes({{1, {}}, {2, {b}}}));
        EXPECT_EQ(Boxes->Shown().size(), 2);
        EXPECT_FALSE(Form->Modified());
    }
}

// The title names the file, or "Untitled", and ends with " *" while changes are unsaved;
// status panel 1 holds the full path.
TEST_F(EditorStartTest, TitleFollowsTheFileAndUnsavedChanges) {
    Start();
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - Untitled");
    EXPECT_EQ(Form->FilePanelText(), "");
    Press(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - Untitled *");
    const QString path = PathOf("new.rpl");
    ASSERT_TRUE(Form->SavePlaylistTo(path));
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - new.rpl");
    EXPECT_EQ(Form->FilePanelText(), path);
    Press(Qt::Key_PageUp, Qt::ControlModifier); // navigation alone changes nothing
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - new.rpl");
    // A name holding Qt's modified placeholder shows as it is.
    ASSERT_TRUE(Form->SavePlaylistTo(PathOf("odd[*].rpl")));
    EXPECT_EQ(Form->windowHandle()->title(), "Rotaplay Editor - odd[*].rpl");
}

// --version and --help answer on stdout and end without a window system: the program is
// run where no display can be reached, so a window would make it fail.
TEST(EditorProgramTest, VersionAndHelpNeedNoWindow) {
    const struct {
        const char* Option;
        QString Expected;
    } cases[] = {
        {"--version", QStringLiteral("RotaplayEditor " TREMLOW_VERSION "\n")},
        {"--help", QStringLiteral("Usage: RotaplayEditor [playlist.rpl] [/group=N]\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Option);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        program.setProcessEnvironment(env);
        program.start(TestSupport::BinDir() + "/RotaplayEditor", {c.Option});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(c.Expected)) << out.toStdString();
        EXPECT_EQ(program.readAllStandardError(), QByteArray());
    }
}

// A running editor with its audio started still ends on SIGTERM, as a session that
// logs out or a shutdown sends it: the audio library must not take the signal over.
TEST(EditorProgramTest, EndsOnSigtermWithAudioStarted) {
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("HOME", home.path());
    program.setProcessEnvironment(env);
    program.start(TestSupport::BinDir() + "/RotaplayEditor", {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QTest::qWait(1500); // past the start-up, the audio device open
    program.terminate();
    const bool ended = program.waitForFinished(10000);
    if (!ended)
        program.kill();
    EXPECT_TRUE(ended);
}

// Every control of the window has a name for a screen reader.
TEST_F(EditorStartTest, EveryControlHasAnAccessibleName) {
    Start({WritePlaylist("named.rpl", {{1, {AudioFile("a.wav")}}})});
    QStringList unnamed;
    for (QWidget* w : Form->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        const bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel*>(w);
        if (!control)
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        if (face == nullptr || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    EXPECT_EQ(Form->PrevButton()->accessibleName(), "Previous group");
    EXPECT_EQ(Form->GroupCombo()->accessibleName(), "Group");
}

// Keyboard only: every menu and command has an access key or a shortcut, and Tab reaches
// every control that takes the focus.
TEST_F(EditorStartTest, KeyboardReachesEveryCommandAndControl) {
    Start({WritePlaylist("keys.rpl", {{1, {AudioFile("a.wav")}}, {2, {AudioFile("b.wav")}}}),
           "/group=2"});
    for (QAction* menu : Form->menuBar()->actions()) {
        EXPECT_TRUE(menu->text().contains(u'&')) << menu->text().toStdString();
        for (QAction* item : menu->menu()->actions()) {
            if (item->isSeparator())
                continue;
            EXPECT_TRUE(item->text().contains(u'&') || !item->shortcut().isEmpty())
                << item->text().toStdString();
        }
    }

    QSet<QWidget*> expected;
    for (QWidget* w : Form->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            w->focusProxy() == nullptr)
            expected << w;
    Form->PrevButton()->setFocus();
    QSet<QWidget*> reached;
    for (int i = 0; i < 3 * expected.size(); ++i) {
        reached << QApplication::focusWidget();
        Press(Qt::Key_Tab);
    }
    for (QWidget* w : expected)
        EXPECT_TRUE(reached.contains(w))
            << w->metaObject()->className() << " " << w->objectName().toStdString();
}

// Commands without a shortcut, run through their menu's access keys alone.
TEST_F(EditorStartTest, AccessKeysRunMenuCommands) {
    Start();
    // Group menu, "&Add group at the end".
    Press(Qt::Key_G, Qt::AltModifier);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_A);
    Settle();
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Form->StatusText(), "Group 2 added");

    // Edit menu, "C&hoose folder...", answered by the panel's folder dialog hook.
    QString asked;
    TChooseFolderHandler previous =
        SetChooseFolderHandler([&](const QString& title, const QString&) {
            asked = title;
            return QString();
        });
    Press(Qt::Key_E, Qt::AltModifier);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_H);
    Settle();
    SetChooseFolderHandler(previous);
    EXPECT_EQ(asked, "Choose audio folder");

    // Help menu, "&About Rotaplay Editor": the box opens modally; Escape closes it.
    QString aboutTitle;
    WhenModal([&](QWidget* box) {
        aboutTitle = box->windowTitle();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    Press(Qt::Key_H, Qt::AltModifier);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_A);
    Settle();
    EXPECT_EQ(aboutTitle, "About Rotaplay Editor");
}

// The panel's keys reach the panel first wherever the focus is, each press acting once;
// the Edit menu runs the same operations.
TEST_F(EditorStartTest, PanelKeysWorkWhereverTheFocusIs) {
    const QString a = AudioFile("music/a.wav"), b = AudioFile("music/b.wav"),
                  c = AudioFile("music/c.wav");
    Start({WritePlaylist("keys.rpl", {{1, {a, b}}})});
    Form->Editor()->SetFolder(PathOf("music"));
    Settle();
    auto files = [this] {
        QStringList names;
        const TRplGroup* group = Form->Playlist().Group(0);
        for (int i = 0; i < group->Count(); ++i)
            names << QFileInfo(group->Item(i)->FileName).fileName();
        return names;
    };

    Press(Qt::Key_G, Qt::ControlModifier); // the group list has the focus
    ASSERT_EQ(QApplication::focusWidget(), Form->GroupCombo());
    Press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(files(), (QStringList{"b.wav", "a.wav"}));
    EXPECT_EQ(Form->CurrentGroup(), 0);
    EXPECT_TRUE(Form->Modified());

    Press(Qt::Key_L, Qt::ControlModifier); // the folder box: typing still types
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "FolderBox");
    Press(Qt::Key_X);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text().endsWith("x"));
    Press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(files(), (QStringList{"a.wav", "b.wav"}));

    Press(Qt::Key_F6); // the browser list: the last file, added at the end
    ASSERT_EQ(QApplication::focusWidget(), BrowserView());
    Press(Qt::Key_End);
    Press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(files(), (QStringList{"a.wav", "b.wav", "c.wav"}));

    Form->NextButton()->setFocus();
    Press(Qt::Key_R, Qt::ControlModifier); // removes the selected, last added file
    EXPECT_EQ(files(), (QStringList{"a.wav", "b.wav"}));
    Choose("&Remove from group");
    EXPECT_EQ(files(), QStringList{"a.wav"});
    Choose("Add &before selected file");
    EXPECT_EQ(files(), (QStringList{"c.wav", "a.wav"}));

    // On a real display one press passes the shortcut stage twice before its key press
    // arrives, the second time without a time stamp: it still adds once. A later press
    // of the same key adds again.
    BrowserView()->setFocus();
    for (int press = 0; press < 2; ++press) {
        for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::ShortcutOverride,
                                        QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Return, Qt::ControlModifier);
            key.setTimestamp(type == QEvent::ShortcutOverride && press == 0 ? 5000 : 0);
            QApplication::sendEvent(BrowserView(), &key);
        }
    }
    EXPECT_EQ(files(), (QStringList{"c.wav", "a.wav", "c.wav", "c.wav"}));
}

// Keys pressed back to back act once each, however they are delivered. With the
// accessibility bridge on, each key press passes the platform's shortcut stage at once
// (with a time stamp), but its key press is held until the screen reader's registry has
// seen it and then comes as a copy to the widget it was meant for; the shortcut stage of
// the next keys comes in between.
TEST_F(EditorStartTest, PanelKeysPressedBackToBackActOnceEach) {
    struct TStroke {
        int Key;
        Qt::KeyboardModifiers Shift;
    };
    struct TCase {
        const char* Name;
        const char* StartFocus; // object name of the panel's control
        std::vector<TStroke> Strokes;
        int FilesAdded;
        int BrowserRowsDown;
        const char* EndFocus;
    };
    const std::vector<TCase> cases = {
        {"Ctrl+Enter, Down",
         "BrowserList",
         {{Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_Down, Qt::NoModifier}},
         1,
         1,
         "BrowserList"},
        {"Ctrl+Enter twice",
         "BrowserList",
         {{Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_Return, Qt::ControlModifier}},
         2,
         0,
         "BrowserList"},
        {"F6 twice", "FolderBox", {{Qt::Key_F6, {}}, {Qt::Key_F6, {}}}, 0, 0, "CartList"},
        {"Shift+F6, Ctrl+Enter",
         "CartList",
         {{Qt::Key_F6, Qt::ShiftModifier}, {Qt::Key_Return, Qt::ControlModifier}},
         1,
         0,
         "BrowserList"},
    };
    Start({WritePlaylist("keys.rpl", {{1, {AudioFile("music/a.wav")}}})});
    AudioFile("music/b.wav");
    AudioFile("music/c.wav");
    Form->Editor()->SetFolder(PathOf("music"));
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Settle();
    QTreeWidget* browser = BrowserView();
    auto control = [this](const char* name) {
        return Form->Editor()->findChild<QWidget*>(QString::fromLatin1(name));
    };
    auto currentRow = [browser] {
        return browser->indexOfTopLevelItem(browser->currentItem());
    };

    for (const bool bridge : {true, false}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (bridge ? ", through the bridge" : ", direct"));
            control(c.StartFocus)->setFocus();
            Settle();
            QTreeWidgetItem* b = browser->topLevelItem(browser->topLevelItemCount() - 2);
            browser->setCurrentItem(b);
            b->setSelected(true);
            const int filesBefore = Form->Playlist().Group(0)->Count();
            const int rowBefore = currentRow();
            if (bridge) {
                // The shortcut stage of every key first, then the late copies in order.
                std::vector<std::pair<QPointer<QWidget>, TStroke>> held;
                ulong timestamp = 1000;
                for (const TStroke& s : c.Strokes) {
                    QWidget* target = QApplication::focusWidget();
                    if (!qt_sendShortcutOverrideEvent(target, timestamp += 60, s.Key, s.Shift))
                        held.emplace_back(target, s);
                }
                for (const auto& [target, s] : held) {
                    ASSERT_FALSE(target.isNull());
                    QCoreApplication::postEvent(target,
                                                new QKeyEvent(QEvent::KeyPress, s.Key, s.Shift));
                    QCoreApplication::postEvent(target,
                                                new QKeyEvent(QEvent::KeyRelease, s.Key, s.Shift));
                }
                Settle();
            } else {
                for (const TStroke& s : c.Strokes)
                    Press(s.Key, s.Shift);
            }
            EXPECT_EQ(Form->Playlist().Group(0)->Count() - filesBefore, c.FilesAdded);
            EXPECT_EQ(currentRow() - rowBefore, c.BrowserRowsDown);
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->objectName(), c.EndFocus);
        }
    }
}
