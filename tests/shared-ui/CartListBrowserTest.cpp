// The folder browser and the preview of the cart list editor panel.
#include "PanelFixture.h"

#include "AudioFileTypes.h"
#include "MessageBoxScript.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

using FolderBrowser = PanelFixture;

// %1 is the folder as it was looked for, without the blanks typed around it.
const QString MissingText = QStringLiteral(
    "Folder not found:\r\n%1\r\n\r\nIf it is on another computer, check that the share is "
    "available.");

} // namespace

TEST_F(FolderBrowser, ListsParentThenFoldersThenSupportedFilesSortedIgnoringCase) {
    int folderChanged = 0;
    panel->OnFolderChanged = [&](TCartListEditor*) {
        ++folderChanged;
    };
    ShowFolder(root);
    EXPECT_EQ(panel->Folder(), root);
    EXPECT_EQ(Child<QLineEdit>("FolderBox")->text(), root);
    // Hidden and dot folders stay out, a hidden audio file is listed, notes.txt is not audio.
    EXPECT_EQ(BrowserRows(),
              (QStringList{"..", "alpha/", "Sub/", ".hidden.wav", "A.mp3", "b.wav", "c.WAV"}));
    // The ".." row is not counted as a folder.
    EXPECT_EQ(Label("FolderLabel"), QStringLiteral("Available fi&les  (4 audio, 2 folders)"));
    EXPECT_TRUE(Button("UpButton")->isEnabled());
    EXPECT_EQ(folderChanged, 1); // a quiet change raises the event too
    // The first row is the focused row but not selected.
    ASSERT_NE(Browser()->currentItem(), nullptr);
    EXPECT_EQ(Browser()->currentItem()->text(0), QStringLiteral(".."));
    EXPECT_TRUE(Browser()->selectedItems().isEmpty());
}

// The handler is assigned before the listing arrives and is still not called. Whether a change
// raises the event is thus settled when SetFolder is called, not when the folder has been read.
TEST_F(FolderBrowser, FolderSetBeforeTheHandlerIsAssignedRaisesNoEvent) {
    int folderChanged = 0;
    panel->SetFolder(root);
    panel->OnFolderChanged = [&](TCartListEditor*) {
        ++folderChanged;
    };
    WaitIdle();
    EXPECT_EQ(panel->Folder(), root);
    EXPECT_EQ(folderChanged, 0);
}

TEST_F(FolderBrowser, ReadsTheFolderWithoutHoldingUpTheCaller) {
    panel->SetFolder(root);
    // Nothing has switched yet: the listing arrives through the event loop.
    EXPECT_TRUE(panel->Busy());
    EXPECT_TRUE(panel->Folder().isEmpty());
    // The wait cursor belongs to the whole application, so it has to be taken off again when the
    // reading ends, as checked below.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    WaitIdle();
    EXPECT_EQ(panel->Folder(), root);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FolderBrowser, EnteringAFolderAndGoingUpSelectsTheFolderYouCameFrom) {
    int folderChanged = 0;
    panel->OnFolderChanged = [&](TCartListEditor*) {
        ++folderChanged;
    };
    ShowFolder(root);
    SelectBrowserRows({"Sub/"});
    QTest::keyClick(Browser(), Qt::Key_Return);
    WaitIdle();
    EXPECT_EQ(panel->Folder(), root + "Sub/");
    EXPECT_EQ(BrowserRows(), (QStringList{"..", "inner.wav"}));
    EXPECT_EQ(Label("FolderLabel"), QStringLiteral("Available fi&les  (1 audio, 0 folders)"));

    QTest::keyClick(Browser(), Qt::Key_Backspace);
    WaitIdle();
    EXPECT_EQ(panel->Folder(), root);
    ASSERT_EQ(Browser()->selectedItems().size(), 1);
    EXPECT_EQ(Browser()->selectedItems().first()->text(0), QStringLiteral("Sub/"));
    EXPECT_EQ(Browser()->currentItem()->text(0), QStringLiteral("Sub/"));
    // Three changes so far: to the root folder, into "Sub/" and back.
    EXPECT_EQ(folderChanged, 3);

    // The ".." row and the Up button lead the same way.
    panel->GoToParentFolder();
    WaitIdle();
    EXPECT_EQ(panel->Folder(), ParentFolderOf(root));
}

TEST_F(FolderBrowser, SeveralQueuedChangesCollapseIntoTheLast) {
    ShowFolder(root + "Sub/");
    int folderChanged = 0;
    panel->OnFolderChanged = [&](TCartListEditor*) {
        ++folderChanged;
    };
    // The view still shows "Sub/" after this call, so its \"..\" row can be chosen next. Both
    // requests are for the parent of "Sub/"; taken one after the other, each from the folder then
    // shown, they would end one level above root.
    panel->GoToParentFolder();
    SelectBrowserRows({".."});
    QTest::keyClick(Browser(), Qt::Key_Return); // also the parent: one change
    WaitIdle();
    EXPECT_EQ(panel->Folder(), root);
    EXPECT_EQ(folderChanged, 1);
}

TEST_F(FolderBrowser, MissingFolderWarnsWhenTypedAndIsIgnoredWhenSetQuietly) {
    ShowFolder(root);
    const QString missing = root + "gone";
    {
        TMessageBoxScript boxes;
        // The blanks around the path are dropped before the folder is looked for, as the message
        // below shows.
        Child<QLineEdit>("FolderBox")->setText("  " + missing + " ");
        QTest::keyClick(Child<QLineEdit>("FolderBox"), Qt::Key_Return);
        WaitIdle();
        EXPECT_EQ(boxes.Texts(), QStringList{MissingText.arg(missing)});
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown().first().Type, mtWarning);
    }
    EXPECT_EQ(panel->Folder(), root);
    // The old listing stays whole: "..", two folders and four files.
    EXPECT_EQ(BrowserRows().size(), 7);
    {
        TMessageBoxScript boxes;
        // The same missing folder, but set by the program instead of typed: no message, and the
        // folder shown stays.
        panel->SetFolder(missing);
        WaitIdle();
        Child<QLineEdit>("FolderBox")->clear();
        QTest::keyClick(Child<QLineEdit>("FolderBox"), Qt::Key_Return); // empty: nothing
        WaitIdle();
        EXPECT_TRUE(boxes.Shown().isEmpty());
    }
    EXPECT_EQ(panel->Folder(), root);
}

TEST_F(FolderBrowser, EmptyFolderValueClearsTheBrowser) {
    ShowFolder(root);
    // Blanks alone count as no folder. Nothing has to be read for that, so the panel is cleared
    // before the call returns and the checks need no WaitIdle.
    panel->SetFolder(" \t");
    EXPECT_TRUE(panel->Folder().isEmpty());
    EXPECT_TRUE(Child<QLineEdit>("FolderBox")->text().isEmpty());
    EXPECT_TRUE(BrowserRows().isEmpty());
    EXPECT_EQ(Label("FolderLabel"), QStringLiteral("Available fi&les"));
    EXPECT_FALSE(Button("UpButton")->isEnabled());
}

TEST_F(FolderBrowser, FolderOfOnlyUnsupportedFilesCountsNoAudio) {
    ASSERT_TRUE(QDir(root).mkpath("docs/x"));
    ASSERT_TRUE(TestSupport::WriteAll(root + "docs/readme.txt", "text"));
    // Given without the closing slash; Folder() has it, so a file name can be added to it
    // directly.
    ShowFolder(root + "docs");
    EXPECT_EQ(panel->Folder(), root + "docs/");
    EXPECT_EQ(BrowserRows(), (QStringList{"..", "x/"}));
    EXPECT_EQ(Label("FolderLabel"), QStringLiteral("Available fi&les  (0 audio, 1 folders)"));
}

TEST_F(FolderBrowser, UnreadableFolderShowsTheSystemsReasonInTheLabel) {
    // Root may read a folder whatever its permissions say, so the error this case needs would not
    // come.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root from reading a folder";
    ASSERT_TRUE(QDir(root).mkpath("locked"));
    ASSERT_TRUE(QFile::setPermissions(root + "locked", QFileDevice::WriteOwner));
    ShowFolder(root + "locked");
    // Gives the permissions back before the checks, so that the folder can be entered and removed
    // again whatever their outcome.
    QFile::setPermissions(root + "locked",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(panel->Folder(), root + "locked/");
    // The panel does change to the unreadable folder, and the parent row stays as a way out of it.
    EXPECT_EQ(BrowserRows(), QStringList{".."});
    EXPECT_EQ(Label("FolderLabel"),
              QStringLiteral("Available fi&les  -  could not read this folder: Permission denied"));
}

TEST_F(FolderBrowser, TheRootHasNoParentRow) {
    ShowFolder("/");
    EXPECT_EQ(panel->Folder(), QStringLiteral("/"));
    EXPECT_FALSE(BrowserRows().contains(".."));
    EXPECT_FALSE(Button("UpButton")->isEnabled());
}

TEST_F(FolderBrowser, EngineDecidesWhichFilesAreListed) {
    class TMaskEngine : public TScriptedEngine {
    public:
        // An untidy mask: blanks around entries, mixed case, one entry without "*." and one kind
        // named twice. The listing must come out as with a tidy one.
        QString SupportedFileMask() override { return QStringLiteral(" *.MP3;wav; *.Wav ;*.ogg"); }
    } masked;
    ShowFolder(root);
    panel->SetEngine(&masked); // re-reads the folder with the new extensions
    WaitIdle();
    EXPECT_EQ(BrowserRows(),
              (QStringList{"..", "alpha/", "Sub/", ".hidden.wav", "A.mp3", "b.wav", "c.WAV"}));
    EXPECT_TRUE(panel->IsSupportedFile("/x/song.mp3"));
    EXPECT_TRUE(panel->IsSupportedFile("/x/SONG.WAV"));
    EXPECT_FALSE(panel->IsSupportedFile("/x/song.flac"));
    // A file merely named "wav" has no extension and is not taken for audio.
    EXPECT_FALSE(panel->IsSupportedFile("/x/wav"));
    // Without an engine no file is supported and just the folders are left. It also takes the
    // panel off the local engine before that engine goes out of scope.
    panel->SetEngine(nullptr);
    WaitIdle();
    EXPECT_EQ(BrowserRows(), (QStringList{"..", "alpha/", "Sub/"}));
    EXPECT_FALSE(panel->IsSupportedFile("/x/song.mp3"));
}

// Every kind of file the layer plays is listed and can be dropped; a plug-in's kind only
// with the plug-in, and other files never.
TEST_F(FolderBrowser, ListsAndTakesEveryExtensionTheLayerPlays) {
    const QString kinds = root + "kinds/";
    ASSERT_TRUE(QDir().mkpath(kinds));
    QStringList playable;
    for (const QString& extension : LayerExtensions()) {
        // The extensions come with their dot, so this gives names such as "song.OPUS". Upper case
        // also checks that the case of the extension does not matter.
        playable << QStringLiteral("song") + extension.toUpper();
        // Opening for writing creates an empty file. That is enough here, since files are listed
        // by their extension and not by their content.
        QFile(kinds + playable.last()).open(QIODevice::WriteOnly);
    }
    for (const char* other : {"song.flac", "song.txt", "song.rpl"})
        QFile(kinds + other).open(QIODevice::WriteOnly);
    QStringList expected = playable;
    // The order the panel lists files in.
    expected.sort(Qt::CaseInsensitive);
    ShowFolder(kinds);
    EXPECT_EQ(BrowserRows(), QStringList{".."} + expected);

    class TFlacEngine : public TScriptedEngine {
    public:
        QString SupportedFileMask() override { return LayerFileMask() + ";*.flac"; }
    } withPlugin;
    panel->SetEngine(&withPlugin);
    WaitIdle();
    EXPECT_TRUE(BrowserRows().contains("song.flac"));

    // Back to the engine without the plug-in, so the flac file listed a moment ago is refused when
    // dropped.
    panel->SetEngine(&engine);
    panel->SetCartList(&list);
    QStringList dropped;
    for (const char* name : {"song.OPUS", "song.OGA", "song.M4B", "song.flac", "song.txt"})
        dropped << kinds + name;
    // Three of the five are taken; the flac and the text file are passed over without stopping the
    // rest. The list keeps the order of the drop, not that of the browser.
    EXPECT_EQ(panel->AddFiles(dropped), 3);
    EXPECT_EQ(ListFiles(), (QStringList{"kinds/song.OPUS", "kinds/song.OGA", "kinds/song.M4B"}));
}

TEST_F(FolderBrowser, ChooseFolderStartsInTheFolderAndChangesToTheChoice) {
    ShowFolder(root);
    QString askedTitle;
    QString askedStart;
    const TChooseFolderHandler previous =
        SetChooseFolderHandler([&](const QString& title, const QString& start) {
            askedTitle = title;
            askedStart = start;
            // The choice comes back without a closing slash, and the panel adds it.
            return root + "alpha";
        });
    panel->ChooseFolder();
    WaitIdle();
    // The handler holds references to this case's variables, so it must be gone before they are.
    SetChooseFolderHandler(previous);
    EXPECT_EQ(askedTitle, QStringLiteral("Choose audio folder"));
    EXPECT_EQ(askedStart, root);
    EXPECT_EQ(panel->Folder(), root + "alpha/");
}

// --- Preview ---

class Preview : public PanelFixture {
protected:
    // Gives the engine an OnEnd of the host's own, which a preview has to borrow and return, and
    // starts each case with the ten-second "c.WAV" selected in the browser.
    void SetUp() override {
        PanelFixture::SetUp();
        engine.OnEnd = [this](TAudioEngine*) {
            ++hostEnds;
        };
        ShowFolder(root);
        panel->SetCartList(&list);
        SelectBrowserRows({"c.WAV"});
    }
    // The engine's OnEnd is the host's again.
    bool HostOwnsOnEnd() {
        // Calls whatever handler the engine now has and looks for exactly one more host end. A
        // handler left over from a preview would not raise the count, and an empty one is not
        // called, so both give false. The events are processed in case a handler merely queues its
        // work.
        const int before = hostEnds;
        if (engine.OnEnd)
            engine.OnEnd(&engine);
        QCoreApplication::processEvents();
        return hostEnds == before + 1;
    }
    // The preview line once it is up to date: the length may still be on its way when
    // UpdateControls returns, so the panel is waited for.
    QString Line() {
        panel->UpdateControls();
        WaitIdle();
        return Label("PreviewLine");
    }
    int hostEnds = 0;
};

TEST_F(Preview, PlaysTheSelectedFileAndHandsOnEndBackWhenItEnds) {
    EXPECT_EQ(Line(), QStringLiteral("Length 0:10.0"));
    EXPECT_TRUE(Button("PlayButton")->isEnabled());
    EXPECT_FALSE(Button("StopButton")->isEnabled());
    Click("PlayButton");
    EXPECT_TRUE(panel->Previewing());
    EXPECT_EQ(engine.Opened, QStringList{root + "c.WAV"});
    EXPECT_EQ(engine.State(), esPlaying);
    // While playing, the line shows whole seconds cut off, not rounded: 3.5 reads as 0:03. The
    // length of a file at rest has tenths.
    engine.SetPosition(3.5);
    EXPECT_EQ(Line(), QStringLiteral("Preview 0:03 / 0:10"));
    EXPECT_TRUE(Button("StopButton")->isEnabled());

    engine.FinishFile();
    EXPECT_EQ(hostEnds, 0); // the preview's end is not the host's
    // The panel deals with the end through the event loop, not inside the engine's call. The file
    // is closed and OnEnd returned by the time the queued notice has been handled.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->Previewing());
    EXPECT_EQ(engine.State(), esNoFile);
    EXPECT_EQ(Line(), QStringLiteral("Length 0:10.0"));
    EXPECT_FALSE(Button("StopButton")->isEnabled());
    EXPECT_TRUE(HostOwnsOnEnd());
}

TEST_F(Preview, EveryWayOutRestoresTheHostsOnEnd) {
    TScriptedEngine other;
    // Each entry leaves a running preview in another way, and the loop below makes the same checks
    // after it. A new way for a preview to end belongs in this table.
    const std::pair<const char*, std::function<void()>> exits[] = {
        {"Stop button",
         [&] {
             Click("StopButton");
         }},
        {"Ctrl+P",
         [&] {
             Press(Qt::Key_P, Qt::ControlModifier);
         }},
        {"StopPreview",
         [&] {
             panel->StopPreview();
         }},
        {"new list",
         [&] {
             panel->SetCartList(nullptr);
             panel->SetCartList(&list);
         }},
        {"add",
         [&] {
             panel->AddSelected(false);
         }},
        {"remove",
         [&] {
             panel->RemoveSelected();
         }},
        {"other engine",
         [&] {
             // The file must be closed in the engine that is playing it before the panel moves to
             // the other one. The first is put back for the entries that follow.
             panel->SetEngine(&other);
             panel->SetEngine(&engine);
         }},
        {"panel destroyed",
         [&] {
             panel.reset();
         }},
    };
    for (const auto& [name, leave] : exits) {
        SCOPED_TRACE(name);
        // Needed after an entry that destroys the panel. The new one gets its list and folder
        // below, like the old one.
        if (!panel) {
            panel = std::make_unique<TCartListEditor>();
            panel->SetEngine(&engine);
        }
        // The "remove" entry needs a row to remove, and it may have emptied the list for those
        // after it.
        if (list.Count() == 0)
            list.Add(root + "b.wav")->Length = 65.4;
        panel->SetCartList(&list);
        ShowFolder(root);
        SelectBrowserRows({"c.WAV"});
        panel->UpdateControls();
        panel->StartPreview();
        ASSERT_TRUE(panel->Previewing());
        leave();
        if (panel) {
            EXPECT_FALSE(panel->Previewing());
            EXPECT_EQ(engine.State(), esNoFile);
        }
        // Checked for the destroyed panel as well: a handler it left in the engine would point to
        // an object that is gone.
        EXPECT_TRUE(HostOwnsOnEnd());
        if (panel)
            WaitIdle();
    }
}

TEST_F(Preview, AFileThatWillNotStartShowsTheEnginesReason) {
    const struct {
        const char* Name;
        // Spoils the engine's script for the file, so that either opening or playing it fails.
        std::function<void(TScriptedEngine::TFileScript&)> Break;
        QString Reason;
    } cases[] = {
        {"open fails", [](auto& f) { f.OpenError = "Unsupported or damaged file format"; },
         QStringLiteral("Open \"%1\": Unsupported or damaged file format")},
        {"play fails", [](auto& f) { f.PlayFails = true; },
         QStringLiteral("Play: No usable audio driver")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Break(engine.Files[root + "c.WAV"]);
        TMessageBoxScript boxes;
        panel->StartPreview();
        EXPECT_FALSE(panel->Previewing());
        // The reason for a failed start names no file. QString's arg() needs a place marker, so it
        // is used just where there is one.
        EXPECT_EQ(boxes.Texts(),
                  QStringList{c.Reason.contains("%1") ? c.Reason.arg(root + "c.WAV") : c.Reason});
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown().first().Type, mtError);
        EXPECT_EQ(engine.State(), esNoFile); // nothing left open in the host's engine
        EXPECT_TRUE(HostOwnsOnEnd());
        // Scripts the file anew. Otherwise the open error of the first case would still be there
        // and the second would never get as far as playing.
        engine.AddFile(root + "c.WAV", 10.0);
    }
}

TEST_F(Preview, OnAirLocksPlayOutButLeavesARunningPreviewPlaying) {
    bool onAir = true;
    panel->OnCanPreview = [&] {
        return !onAir;
    };
    EXPECT_EQ(Line(), QStringLiteral("Length 0:10.0   (on air)"));
    EXPECT_FALSE(Button("PlayButton")->isEnabled());
    // The lock is in the method itself, not just in the disabled button, so other ways of starting
    // are refused too.
    panel->StartPreview();
    EXPECT_FALSE(panel->Previewing());

    onAir = false;
    EXPECT_EQ(Line(), QStringLiteral("Length 0:10.0"));
    panel->StartPreview();
    ASSERT_TRUE(panel->Previewing());
    onAir = true;
    // A running preview shows its position, without the "(on air)" mark: going on air bars a new
    // start and does not stop what plays.
    EXPECT_EQ(Line(), QStringLiteral("Preview 0:00 / 0:10"));
    EXPECT_TRUE(panel->Previewing());
    EXPECT_TRUE(Button("StopButton")->isEnabled());

    SelectBrowserRows({});
    panel->StopPreview();
    EXPECT_EQ(Line(), QStringLiteral("(on air)")); // no file: no length, no blanks
}

TEST_F(Preview, WithoutAnEngineThereIsNoPreviewAndNothingIsOnAir) {
    panel->SetEngine(nullptr);
    WaitIdle();
    // The host says no, but without an engine the question does not matter: the line below has no
    // "(on air)" after the length.
    panel->OnCanPreview = [] {
        return false;
    };
    list.Add(root + "b.wav")->Length = 65.4;
    panel->SetCartList(&list);
    // 65.4 seconds is 1 minute and 5.4 seconds. It is the length stored in the list's entry, as
    // there is no engine to read the file with.
    EXPECT_EQ(Line(), QStringLiteral("Length 1:05.4"));
    EXPECT_FALSE(Button("PlayButton")->isEnabled());
}

TEST_F(Preview, TheListWhoseSelectionChangedLastIsPreviewed) {
    list.Add(root + "b.wav")->Length = 65.4;
    // No length is set for this entry, which the preview line reports as a file that cannot be
    // read.
    list.Add(root + "gone.wav");
    panel->SetCartList(&list);
    WaitIdle();
    auto selectCartRow = [this](int row) {
        SelectRow(CartView(), row);
    };
    selectCartRow(1);
    EXPECT_EQ(Line(), QStringLiteral("Cannot read this file")); // unknown length, not read again
    selectCartRow(0);
    EXPECT_EQ(Line(), QStringLiteral("Length 1:05.4"));
    panel->StartPreview();
    EXPECT_EQ(engine.Opened.last(), root + "b.wav");
    panel->StopPreview();

    // Choosing in the browser takes the preview over from the cart list, whose row was the one
    // played just before.
    SelectBrowserRows({"A.mp3"});
    EXPECT_EQ(Line(), QStringLiteral("Length 0:30.0"));
    panel->StartPreview();
    EXPECT_EQ(engine.Opened.last(), root + "A.mp3");
    panel->StopPreview();

    engine.Files[root + "A.mp3"].Unreadable = true;
    // Going to another file and back makes the selection change, so the length is read again and
    // the 30 seconds shown earlier are not kept for a file that has become unreadable.
    SelectBrowserRows({"b.wav"});
    SelectBrowserRows({"A.mp3"});
    EXPECT_EQ(Line(), QStringLiteral("Cannot read this file"));
    // A folder has no length and cannot be played: the line is empty and Play is disabled.
    SelectBrowserRows({"alpha/"});
    EXPECT_EQ(Line(), QString());
    EXPECT_FALSE(Button("PlayButton")->isEnabled());
}

TEST_F(Preview, ALateEndNoticeDoesNotStopTheNextPreview) {
    panel->StartPreview();
    engine.FinishFile(); // its notice is still queued...
    SelectBrowserRows({"b.wav"});
    panel->StartPreview(); // ...when the operator starts the next file
    // Delivers the first file's notice while the second is playing. It has to be recognised as
    // belonging to a preview already over; acting on it would close "b.wav".
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->Previewing());
    EXPECT_EQ(engine.FileName(), root + "b.wav");
    panel->StopPreview();
    // The second preview started before the first one's notice was handled, and the host's handler
    // must still be the one returned, not the handler of the first preview.
    EXPECT_TRUE(HostOwnsOnEnd());
}
