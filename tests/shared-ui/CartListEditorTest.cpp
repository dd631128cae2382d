// The list side of the cart list editor panel: commands, keys, totals, lengths read in
// the background, layout and what screen readers see.
#include "PanelFixture.h"

#include "MessageBoxScript.h"
#include "ShownText.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

using CartListEditor = PanelFixture;

// An engine whose length reader counts its calls and can be held up, like a read from a
// network share that does not answer.
class TSlowEngine : public TScriptedEngine {
public:
    // Shared between the test thread and the reader's worker threads. While Open is false, readers
    // block inside LengthReader's closure. Names gets an entry as a read begins, Reads goes up
    // once the gate has let it through.
    struct TGate {
        std::mutex Mutex;
        std::condition_variable Opened;
        bool Open = true;
        std::atomic<int> Reads{0};
        QStringList Names; // guarded by Mutex
    };
    // Held by shared_ptr because the reader closures take their own copy: a read still waiting
    // keeps the gate alive even if the engine object goes first.
    std::shared_ptr<TGate> Gate = std::make_shared<TGate>();

    void Hold() { Gate->Open = false; }
    void Release() {
        {
            // The flag changes under the mutex so that a reader which has just found the gate
            // shut, but is not yet asleep, cannot miss the wake-up that follows.
            std::lock_guard lock(Gate->Mutex);
            Gate->Open = true;
        }
        Gate->Opened.notify_all();
    }
    // Answers a copy made under the lock, since workers may append while the test looks at the
    // names.
    QStringList ReadNames() const {
        std::lock_guard lock(Gate->Mutex);
        return Gate->Names;
    }

    // Wraps the scripted reader. The closure captures the inner reader and the gate by value and
    // not the engine, so it does not depend on this object's lifetime once it has been handed out.
    TLengthReader LengthReader() const override {
        TLengthReader inner = TScriptedEngine::LengthReader();
        std::shared_ptr<TGate> gate = Gate;
        return [inner, gate](const QString& fileName, QString& errorText) {
            {
                std::unique_lock lock(gate->Mutex);
                // Noted before the wait, so a test can tell that a read has begun although it is
                // still held up; APanelDestroyedWhileAReadIsHeldUpLeavesQuietly waits for exactly
                // this.
                gate->Names << fileName;
                // The wait gives up the mutex while it sleeps, so Release and ReadNames can still
                // take it, and other readers can get as far as noting their names.
                gate->Opened.wait(lock, [&] { return gate->Open; });
            }
            ++gate->Reads;
            return inner(fileName, errorText);
        };
    }
};

// An engine without a reader for worker threads: lengths come from ReadFileLength.
class TGuiThreadEngine : public TScriptedEngine {
public:
    TLengthReader LengthReader() const override { return {}; }
};

// The same panel as in the other tests, but with the gated engine in place of the plain one. The
// gate starts open, so a test that wants held-up reads calls Hold before the command that starts
// them.
class CartListEditorSlow : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // Gives the slow engine the same scripted files, so the lengths are those the other tests
        // expect: 30 s for A.mp3, 65.4 s for b.wav, 10 s for c.WAV.
        slow.Files = engine.Files;
        panel->SetEngine(&slow);
        panel->SetCartList(&list);
        ShowFolder(root);
    }
    void TearDown() override {
        // Opened first, whatever the test did: one that stops at a failed ASSERT between Hold and
        // Release would otherwise leave a reader waiting on the gate for good.
        slow.Release();
        PanelFixture::TearDown();
        // Let workers still inside the reader finish before the gate goes.
        QTest::qWait(20);
    }
    TSlowEngine slow;
};

} // namespace

TEST_F(CartListEditor, AddAppendsTheSelectedFilesInBrowserOrderAndSkipsFolderRows) {
    panel->SetCartList(&list);
    ShowFolder(root);
    // Named out of order on purpose: the result has to follow the rows of the browser (A.mp3, then
    // c.WAV), not the order of selecting, and the two folder rows must add nothing.
    SelectBrowserRows({"c.WAV", "alpha/", "A.mp3", ".."});
    Click("AddButton");
    EXPECT_EQ(ListFiles(), (QStringList{"A.mp3", "c.WAV"}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(panel->SelectedIndex(), 1); // the last inserted file
    WaitIdle();
    EXPECT_EQ(CartRows(1), (QStringList{"0:30.0", "0:10.0"}));
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 0:40,  2 files"));

    // Enter on a file row adds every selected file, in browser order.
    SelectBrowserRows({"b.wav", ".hidden.wav", "A.mp3"});
    QTest::keyClick(Browser(), Qt::Key_Enter);
    // A.mp3 is in the list twice now: adding a file that is already there is allowed. The three
    // files count as one change.
    EXPECT_EQ(ListFiles(), (QStringList{"A.mp3", "c.WAV", ".hidden.wav", "A.mp3", "b.wav"}));
    EXPECT_EQ(changed, 2);

    // Only folder rows selected: nothing happens.
    SelectBrowserRows({"alpha/"});
    panel->AddSelected(false);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(changed, 2);
}

TEST_F(CartListEditor, AddBeforeGoesToTheTopWithoutASelectionElseBeforeIt) {
    panel->SetCartList(&list);
    ShowFolder(root);
    SelectBrowserRows({"A.mp3"});
    panel->AddSelected(false);
    SelectBrowserRows({"b.wav"});
    panel->AddSelected(false);
    // Adding selects the last inserted row, here b.wav. Without clearing that, the next command
    // would insert before b.wav instead of at the top.
    CartView()->clearSelection();
    SelectBrowserRows({"c.WAV", ".hidden.wav"});
    Click("AddBeforeButton");
    EXPECT_EQ(ListFiles(), (QStringList{".hidden.wav", "c.WAV", "A.mp3", "b.wav"}));
    // Both files went in as a block that keeps browser order, at rows 0 and 1, and the last of
    // them is selected.
    EXPECT_EQ(panel->SelectedIndex(), 1);

    // Row 3 is b.wav. The new file takes index 3 and pushes b.wav to 4, so the selection ends on
    // the inserted file and not on the row it was put before.
    SelectRow(CartView(), 3);
    SelectBrowserRows({"A.mp3"});
    EXPECT_TRUE(Press(Qt::Key_B, Qt::ControlModifier));
    EXPECT_EQ(ListFiles(), (QStringList{".hidden.wav", "c.WAV", "A.mp3", "A.mp3", "b.wav"}));
    EXPECT_EQ(panel->SelectedIndex(), 3);
    // One for each of the four commands, the pair of files added together counting once.
    EXPECT_EQ(changed, 4);
}

TEST_F(CartListEditor, RemoveSelectsTheRowThatTakesItsPlaceAndLeavesTheFileAlone) {
    FillList({"A.mp3", "b.wav", "c.WAV"});
    SelectRow(CartView(), 2);
    Click("RemoveButton");
    EXPECT_EQ(ListFiles(), (QStringList{"A.mp3", "b.wav"}));
    EXPECT_EQ(panel->SelectedIndex(), 1); // the new last row
    EXPECT_TRUE(QFileInfo::exists(root + "c.WAV"));

    // Removing row 0 of two leaves b.wav at row 0 and selected, which is why Ctrl+R below can
    // remove it without another SelectRow.
    SelectRow(CartView(), 0);
    QTest::keyClick(CartView(), Qt::Key_Delete, Qt::ShiftModifier); // any shift state
    EXPECT_EQ(ListFiles(), QStringList{"b.wav"});
    EXPECT_TRUE(Press(Qt::Key_R, Qt::ControlModifier));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(panel->SelectedIndex(), -1);
    EXPECT_EQ(changed, 3);
    // Called before looking at the button states, so the check does not depend on when the panel
    // would refresh them by itself.
    panel->UpdateControls();
    EXPECT_FALSE(Button("RemoveButton")->isEnabled());
    panel->RemoveSelected(); // nothing selected: nothing happens
    EXPECT_EQ(changed, 3);
}

TEST_F(CartListEditor, MovesWithButtonsShortcutsAndTheListsOwnKeys) {
    FillList({"A.mp3", "b.wav", "c.WAV"});
    // One step of a running sequence: each starts from the order and selection the one before it
    // left, so steps cannot be reordered or dropped without working out the later rows again.
    struct TStep {
        const char* Name;
        std::function<void()> Do;
        QStringList Order;
        int Selected;
    };
    // Builds a step that offers a key to the panel and checks whether it was taken. Being taken is
    // not the same as moving something: Ctrl+Down on the last row is still handled, though the
    // order stays as it was.
    auto key = [this](int k, Qt::KeyboardModifiers shift, bool expectHandled) {
        return [this, k, shift, expectHandled] {
            EXPECT_EQ(Press(k, shift), expectHandled);
        };
    };
    const TStep steps[] = {
        {"button down", [this] { Click("MoveDownButton"); }, {"b.wav", "A.mp3", "c.WAV"}, 1},
        {"Ctrl+Down", key(Qt::Key_Down, Qt::ControlModifier, true), {"b.wav", "c.WAV", "A.mp3"}, 2},
        {"Ctrl+Down at the end",
         key(Qt::Key_Down, Qt::ControlModifier, true),
         {"b.wav", "c.WAV", "A.mp3"},
         2},
        {"Ctrl+Shift+Up is not a panel shortcut",
         key(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, false),
         {"b.wav", "c.WAV", "A.mp3"},
         2},
        {"but the list moves on Ctrl+Shift+Up",
         [this] {
             // Sent to the list widget itself, because the step above showed that the panel does
             // not take this combination.
             QTest::keyClick(CartView(), Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
         },
         {"b.wav", "A.mp3", "c.WAV"},
         1},
        {"button up", [this] { Click("MoveUpButton"); }, {"A.mp3", "b.wav", "c.WAV"}, 0},
        {"Ctrl+Up at the top",
         key(Qt::Key_Up, Qt::ControlModifier, true),
         {"A.mp3", "b.wav", "c.WAV"},
         0},
        {"Ctrl+Alt+Down in the list",
         [this] {
             QTest::keyClick(CartView(), Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
         },
         {"b.wav", "A.mp3", "c.WAV"},
         1},
    };
    // Goes up only when a step really altered the order. Of the eight steps, the third, fourth and
    // seventh leave it alone, so the count ends at 5.
    int expectedChanges = 0;
    QStringList before = ListFiles();
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Do();
        EXPECT_EQ(ListFiles(), step.Order);
        EXPECT_EQ(panel->SelectedIndex(), step.Selected);
        if (ListFiles() != before)
            ++expectedChanges;
        EXPECT_EQ(changed, expectedChanges); // moves at either end change nothing
        before = ListFiles();
    }
    // The last step left the selection on row 1 of 3, where both directions are open; one move up
    // brings it to row 0 and closes the upward one.
    panel->UpdateControls();
    EXPECT_TRUE(Button("MoveUpButton")->isEnabled());
    EXPECT_TRUE(Button("MoveDownButton")->isEnabled());
    panel->MoveSelectedUp();
    panel->UpdateControls();
    EXPECT_FALSE(Button("MoveUpButton")->isEnabled());
}

TEST_F(CartListEditor, ShortcutsNeedExactlyTheirShiftState) {
    panel->SetCartList(&list);
    ShowFolder(root + "Sub");
    // Tried from top to bottom on one panel, so the order matters: Alt+Up comes last because it
    // leaves Sub, and with it the selected file that Ctrl+P and Ctrl+Enter work on. The refused
    // combinations come first and must leave no trace in the checks after the loop.
    const struct {
        int Key;
        Qt::KeyboardModifiers Shift;
        bool Handled;
    } keys[] = {
        {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_X, Qt::ControlModifier, false},
        {Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier, false},
        {Qt::Key_F6, Qt::ControlModifier, false},
        {Qt::Key_P, Qt::NoModifier, false},
        {Qt::Key_L, Qt::ControlModifier, true},
        {Qt::Key_F6, Qt::NoModifier, true},
        {Qt::Key_F6, Qt::ShiftModifier, true},
        {Qt::Key_P, Qt::ControlModifier, true},
        {Qt::Key_P, Qt::ControlModifier, true},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_Up, Qt::AltModifier, true},
    };
    SelectBrowserRows({"inner.wav"});
    for (const auto& k : keys)
        EXPECT_EQ(Press(k.Key, k.Shift), k.Handled) << k.Key << " " << k.Shift;
    EXPECT_EQ(ListFiles(), QStringList{"Sub/inner.wav"}); // keypad Enter with Ctrl adds
    WaitIdle();
    EXPECT_EQ(panel->Folder(), root);                              // Alt+Up went up
    // Two presses but one opening, and no preview running at the end: the second Ctrl+P stops what
    // the first one started.
    EXPECT_EQ(engine.Opened, QStringList{root + "Sub/inner.wav"}); // Ctrl+P twice
    EXPECT_FALSE(panel->Previewing());
}

TEST_F(CartListEditor, ChangedIsRaisedOnlyByTheOperatorsEdits) {
    list.Add(root + "A.mp3");
    panel->SetCartList(&list);
    // Switching the display, reading lengths, and taking a list away and giving it back all touch
    // the rows, yet none of them may count as an edit, or a host would see unsaved changes nobody
    // made.
    panel->SetShowPaths(true);
    WaitIdle(); // the length read on assigning is no change either
    panel->SetCartList(nullptr);
    panel->SetCartList(&list);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(panel->AddFiles({root + "b.wav"}), 1);
    EXPECT_EQ(changed, 1);
}

TEST_F(CartListEditor, TotalsLineCountsFilesAndUnreadableOnes) {
    // The line has two states without a list: the zero total of a panel that has not been given
    // one yet, and the empty text after a list has been taken away with nullptr, checked at the
    // end.
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 0:00"));
    panel->SetCartList(&list);
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 0:00,  0 files"));
    FillList({"b.wav"});
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 1:05,  1 file"));
    // FillList appends to what is there, so b.wav stays as the first of five. The total is 65.4 +
    // 30 + 10 = 105.4 s, shown as 1:45 without the tenths; the two unreadable files add nothing to
    // it but are still counted among the five.
    FillList({"gone.wav", "A.mp3", "notes.txt", "c.WAV"});
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 1:45,  5 files,  2 unreadable"));
    EXPECT_EQ(CartRows(1), (QStringList{"1:05.4", "??", "0:30.0", "??", "0:10.0"}));
    panel->SetCartList(nullptr);
    EXPECT_EQ(Label("TotalsLabel"), QString());
    EXPECT_EQ(CartView()->topLevelItemCount(), 0);
}

TEST_F(CartListEditor, RowsShowNamesOrPaths) {
    // With the length already set there is nothing to read, so the rows can be checked at once
    // without WaitIdle.
    list.Add(root + "b.wav")->Length = 65.4;
    panel->SetCartList(&list);
    EXPECT_EQ(CartRows(), QStringList{"b.wav"});
    panel->SetShowPaths(true);
    EXPECT_EQ(CartRows(), QStringList{root + "b.wav"});
    // Changing the display must not lose the operator's place in the list.
    EXPECT_EQ(panel->SelectedIndex(), 0);
}

TEST_F(CartListEditor, DroppedFilesKeepOnlyExistingSupportedOnesInDropOrder) {
    panel->SetCartList(&list);
    // AddFiles answers how many files went in. Here the order given is kept, c.WAV before A.mp3,
    // unlike adding from the browser, which follows its rows. The text file, the missing file and
    // the folder are passed over.
    EXPECT_EQ(panel->AddFiles({root + "c.WAV", root + "notes.txt", root + "missing.wav",
                               root + "alpha", root + "A.mp3"}),
              2);
    EXPECT_EQ(ListFiles(), (QStringList{"c.WAV", "A.mp3"}));
    EXPECT_EQ(changed, 1);
    // Folders are not searched for files, although Sub holds one that could be added; with nothing
    // added, no change is reported.
    EXPECT_EQ(panel->AddFiles({root + "alpha", root + "Sub"}), 0);
    EXPECT_EQ(changed, 1);
}

// A name megabytes long (a damaged playlist) is laid out only in part: its start and its
// end, in the row and in what a screen reader is given.
TEST_F(CartListEditor, RowsShowABoundedPartOfALongName) {
    // The folder part is long as well, so with paths shown the start of the text comes from the
    // folder and the end from the file name, and both have to survive the shortening.
    const QString folder = "/music/" + QString(3000, u'f') + u'/';
    const QString name = "start" + QString(1000000, u'n') + "end.wav";
    list.Add(folder + name);
    panel->SetCartList(&list);
    WaitIdle();
    for (const bool showPaths : {false, true}) {
        SCOPED_TRACE(showPaths ? "paths" : "names");
        panel->SetShowPaths(showPaths);
        const QTreeWidgetItem* row = CartView()->topLevelItem(0);
        ASSERT_NE(row, nullptr);
        const QString text = row->text(0);
        EXPECT_LE(text.size(), MaxShownTextLength);
        EXPECT_TRUE(text.startsWith(showPaths ? "/music/fff" : "startnnn"))
            << text.left(20).toStdString();
        EXPECT_TRUE(text.endsWith("nnnend.wav"));
        EXPECT_TRUE(text.contains("..."));
        EXPECT_EQ(row->data(0, Qt::AccessibleTextRole).toString(), text); // its own part only
    }
    EXPECT_EQ(list.Item(0)->FileName, folder + name); // the list keeps the name whole
}

// A name wider than its column is shortened in the middle, so its start and its
// extension stay in sight; the tooltip and what a screen reader reads have it whole.
TEST_F(CartListEditor, LongNamesAreElidedInTheMiddleButSpokenWhole) {
    const QString name = "Morning news for the reading service, read by the whole team " +
                         QString(40, u'x') + " part 12.wav";
    ASSERT_TRUE(TestSupport::WriteAll(root + name, "audio"));
    FillList({"b.wav"});
    list.Add(root + name);
    panel->SetCartList(&list);
    ShowFolder(root);
    panel->resize(700, 380);
    panel->show();
    // Column widths are compared below, so the window has to be really on screen and laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    for (QTreeWidget* view : {CartView(), Browser()}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
        const QList<QTreeWidgetItem*> rows = view->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        QTreeWidgetItem* row = rows.first();
        // Makes sure the case is a real one: if the name fitted its column, nothing would be
        // shortened and the other checks would prove little.
        EXPECT_LT(view->columnWidth(0), view->fontMetrics().horizontalAdvance(name));
        EXPECT_EQ(row->toolTip(0), name);
        // Inside this loop, list is the view's accessible interface and hides the fixture's cart
        // list.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->tableInterface(), nullptr);
        QAccessibleInterface* cell =
            list->tableInterface()->cellAt(view->indexOfTopLevelItem(row), 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name), name);
    }
}

// A file whose name a playlist or layout cannot keep (a line break would be saved as a
// blank; bytes that are not UTF-8 cannot be named at all) is refused on every way into the
// list, with one box naming each such file; the others are added.
TEST_F(CartListEditor, NamesAPlaylistCannotKeepAreRefusedOnEveryWayIn) {
    const QString odd = root + "odd/";
    ASSERT_TRUE(QDir(root).mkpath("odd"));
    for (const char* name : {"ok.wav", "new\nline.wav", "tab\tand\rcr.wav"})
        WriteSilentWav(odd + QString::fromUtf8(name), 0.05);
    // Put together as bytes, because a QString cannot carry the lone 0xFF, which never occurs in
    // UTF-8. For the same reason the file is created with open() and the raw path.
    const QByteArray raw = QFile::encodeName(odd) + "bad\xFF.wav";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The temporary folder cannot remove it: its own listing names it with U+FFFD.
    const struct TRemove {
        QByteArray Path;
        ~TRemove() { ::unlink(Path.constData()); }
    } removeRaw{raw};
    // The name as the program gets to see it. The odd byte has become U+FFFD, so this text no
    // longer leads back to the file on disk.
    const QString bad = QFile::decodeName(raw); // "bad\uFFFD.wav"
    ASSERT_TRUE(bad.contains(QChar::ReplacementCharacter));
    // The box lists the files in browser order, and control characters in a name are shown as
    // question marks: both the tab and the carriage return in the third name. The reason given
    // there is the line break.
    const QString expectedLines = odd +
                                  "bad\uFFFD.wav: its name holds bytes that are not UTF-8 "
                                  "text\r\n" +
                                  odd + "new?line.wav: its name contains a line break\r\n" + odd +
                                  "tab?and?cr.wav: its name contains a line break";
    const QString expected =
        "3 files cannot be added, because a playlist or layout could not keep their names as "
        "they are:\r\n\r\n" +
        expectedLines + "\r\n\r\nRename the files, then add them again.";

    // Each way in is run against the same four files and must give the same list, the same single
    // change and the same box.
    const struct {
        const char* name;
        std::function<void()> add;
    } ways[] = {
        {"Add button",
         [&] {
             Click("AddButton");
         }},
        {"Add before button",
         [&] {
             Click("AddBeforeButton");
         }},
        {"Ctrl+Enter",
         [&] {
             Press(Qt::Key_Return, Qt::ControlModifier);
         }},
        {"Ctrl+B",
         [&] {
             Press(Qt::Key_B, Qt::ControlModifier);
         }},
        {"Enter in the browser",
         [&] {
             Browser()->setFocus();
             QTest::keyClick(Browser(), Qt::Key_Return);
         }},
        {"dropped",
         [&] {
             int refused = -1;
             // The files are passed in browser order so that the one expected text fits here too.
             // The result counts what was added, while refused receives the number turned away.
             EXPECT_EQ(panel->AddFiles(
                           {bad, odd + "new\nline.wav", odd + "ok.wav", odd + "tab\tand\rcr.wav"},
                           &refused),
                       1);
             EXPECT_EQ(refused, 3);
         }},
    };
    ShowFolder(odd);
    ASSERT_EQ(BrowserRows(), (QStringList{"..", bad.mid(odd.size()), "new\nline.wav", "ok.wav",
                                          "tab\tand\rcr.wav"}));
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        list.Clear();
        // The list was emptied behind the panel's back, so it is assigned again to bring the rows
        // into line. With changed set to 0 too, each way starts from the same state.
        panel->SetCartList(&list);
        changed = 0;
        // A new script on each pass, so that Shown() holds the boxes of this way alone.
        TMessageBoxScript boxes;
        // Leaves out the first row, the parent folder, and selects the four files.
        SelectBrowserRows(BrowserRows().mid(1));
        way.add();
        WaitIdle();
        EXPECT_EQ(ListFiles(), QStringList{"odd/ok.wav"});
        EXPECT_EQ(changed, 1);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].Type, mtWarning);
        EXPECT_EQ(boxes.Texts()[0], expected);
    }

    // One refused file alone: the box speaks of it alone, and the list is not changed.
    list.Clear();
    panel->SetCartList(&list);
    changed = 0;
    TMessageBoxScript boxes;
    // Starts at a value no count can have, so the check shows that AddFiles really wrote to it.
    int refused = -1;
    EXPECT_EQ(panel->AddFiles({odd + "new\nline.wav"}, &refused), 0);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(boxes.Texts(),
              QStringList{"This file cannot be added, because a playlist or layout could not keep "
                          "its name as it is:\r\n\r\n" +
                          odd +
                          "new?line.wav: its name contains a line break\r\n\r\nRename the file, "
                          "then add it again."});
}

TEST_F(CartListEditor, FocusRingRunsFolderBoxBrowserListCartList) {
    panel->SetCartList(&list);
    ShowFolder(root);
    panel->show();
    QApplication::setActiveWindow(panel.get());
    // hasFocus() is true only in the active window, so the checks below need the activation to
    // have happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    Button("AddButton")->setFocus();
    // With no current row, arriving in the browser list has to pick one; otherwise the arrow keys
    // and a screen reader would have no row to start from.
    Browser()->setCurrentItem(nullptr);
    EXPECT_TRUE(Press(Qt::Key_F6, Qt::NoModifier));
    EXPECT_TRUE(Browser()->hasFocus()); // from outside the ring: the browser list
    ASSERT_NE(Browser()->currentItem(), nullptr);
    EXPECT_EQ(Browser()->currentItem()->text(0), QStringLiteral(".."));
    EXPECT_TRUE(Browser()->currentItem()->isSelected());
    // The argument is the direction: false goes on to the next stop and true goes back. The ring
    // closes at the end, so forward from the cart list leads to the folder box and back from there
    // to the cart list.
    panel->CycleFocus(false);
    EXPECT_TRUE(CartView()->hasFocus());
    panel->CycleFocus(false);
    EXPECT_TRUE(Child<QLineEdit>("FolderBox")->hasFocus());
    panel->CycleFocus(true);
    EXPECT_TRUE(CartView()->hasFocus());
    EXPECT_TRUE(Press(Qt::Key_L, Qt::ControlModifier));
    EXPECT_TRUE(Child<QLineEdit>("FolderBox")->hasFocus());
    EXPECT_EQ(Child<QLineEdit>("FolderBox")->selectedText(), root);
}

TEST_F(CartListEditor, ResizingSplitsTheWidthAndFitsTheNameColumns) {
    panel->show();
    // The button column takes a fixed 120 pixels and the browser half of the rest, rounded down
    // but not below 200. At 760 that is (760 - 120) / 2 = 320. At 500 the half would be 190, so
    // 200 applies and the cart list keeps 180. At 521 the half is 200.5, and the odd pixel goes to
    // the cart list, 201 wide.
    const struct {
        int Width;
        int BrowserWidth;
    } sizes[] = {{1000, 440}, {760, 320}, {500, 200}, {521, 200}};
    for (const auto& s : sizes) {
        panel->resize(s.Width, 400);
        QCoreApplication::processEvents();
        QWidget* browserArea = Browser()->parentWidget();
        EXPECT_EQ(browserArea->width(), s.BrowserWidth) << s.Width;
        QWidget* column = Button("AddButton")->parentWidget();
        EXPECT_EQ(column->x(), s.BrowserWidth);
        EXPECT_EQ(column->width(), 120);
        EXPECT_EQ(CartView()->parentWidget()->width(), s.Width - s.BrowserWidth - 120);
        // What the name column gets: the viewport less the length column of 72 and a further 24
        // pixels, which the browser's single column leaves free too.
        const int nameWidth = CartView()->viewport()->width() - 24 - 72;
        if (nameWidth > 40) {
            EXPECT_EQ(CartView()->columnWidth(0), nameWidth);
        }
        EXPECT_EQ(Browser()->columnWidth(0), Browser()->viewport()->width() - 24);
    }
    // A button of 104 with 8 pixels on its left leaves 8 on its right in the column of 120.
    EXPECT_EQ(Button("AddButton")->geometry(), QRect(8, 56, 104, 30));
    EXPECT_EQ(Button("MoveDownButton")->geometry(), QRect(8, 216, 104, 30));
    EXPECT_EQ(CartView()->columnWidth(1), 72);
}

// --- Lengths read in the background ---

TEST_F(CartListEditorSlow, ASlowReadDoesNotHoldUpTheEventLoop) {
    // Shut before the command, so that the reads it starts cannot slip through before the checks.
    slow.Hold();
    SelectBrowserRows({"A.mp3", "b.wav"});
    panel->AddSelected(false); // returns while the reads are held up
    EXPECT_EQ(ListFiles(), (QStringList{"A.mp3", "b.wav"}));
    EXPECT_EQ(changed, 1);
    // Three dots mean a length still on its way, as opposed to the question marks of a file that
    // could not be read.
    EXPECT_EQ(CartRows(1), (QStringList{"...", "..."}));
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 0:00,  2 files,  2 being read"));
    EXPECT_NE(QApplication::overrideCursor(), nullptr);

    // What the host's end-of-file chain needs: timers keep firing meanwhile.
    int ticks = 0;
    QTimer chain;
    QObject::connect(&chain, &QTimer::timeout, [&] { ++ticks; });
    chain.start(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 2000));
    EXPECT_TRUE(panel->Busy());

    int lengthsRead = 0;
    // Set while both reads are still held up, so no call can be missed. The count of 1 below shows
    // that it is raised once for the batch and not once per file.
    panel->OnLengthsRead = [&](TCartListEditor*) {
        ++lengthsRead;
    };
    slow.Release();
    WaitIdle();
    EXPECT_EQ(CartRows(1), (QStringList{"0:30.0", "1:05.4"}));
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 1:35,  2 files"));
    EXPECT_EQ(lengthsRead, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(slow.ReadNames(), (QStringList{root + "A.mp3", root + "b.wav"})); // in list order
}

TEST_F(CartListEditorSlow, KnownLengthsAreNotReadAgainAndUnreadableOnesAre) {
    // Deliberately not the 30 s the engine would answer: if the length were read again, the check
    // for 12.0 would fail.
    list.Add(root + "A.mp3")->Length = 12.0;
    list.Add(root + "gone.wav");
    list.Add(root + "b.wav");
    panel->SetCartList(&list);
    WaitIdle();
    EXPECT_EQ(slow.ReadNames(), (QStringList{root + "gone.wav", root + "b.wav"}));
    EXPECT_EQ(list.Item(0)->Length, 12.0);
    EXPECT_EQ(list.Item(2)->Length, 65.4);
    panel->SetCartList(&list);
    WaitIdle();
    // Assigning the list again adds a single read, two before and three now. gone.wav is tried
    // anew, since it may have become readable, while b.wav keeps the length it got the first time.
    EXPECT_EQ(slow.ReadNames().size(), 3);
    EXPECT_EQ(slow.ReadNames().last(), root + "gone.wav");
    EXPECT_EQ(changed, 0);
}

TEST_F(CartListEditorSlow, ResultsForItemsThatLeftTheListAreDropped) {
    slow.Hold();
    SelectBrowserRows({"A.mp3", "b.wav", "c.WAV"});
    panel->AddSelected(false);
    SelectRow(CartView(), 1);
    panel->RemoveSelected(); // b.wav goes while its length is outstanding
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 0:00,  2 files,  2 being read"));
    slow.Release();
    WaitIdle();
    EXPECT_EQ(ListFiles(), (QStringList{"A.mp3", "c.WAV"}));
    // Results have to find their item and not their old row: c.WAV has moved up to row 1 and must
    // show its own 0:10.0, not the 1:05.4 of the removed b.wav.
    EXPECT_EQ(CartRows(1), (QStringList{"0:30.0", "0:10.0"}));

    // A new list drops the old one's outstanding results.
    TCartList other;
    slow.Hold();
    SelectBrowserRows({".hidden.wav"});
    panel->AddSelected(false);
    panel->SetCartList(&other);
    // Not busy straight away, even though the read for the old list is still held up: nothing is
    // outstanding for the new one.
    EXPECT_FALSE(panel->Busy());
    slow.Release();
    // The panel counts as idle here, so WaitIdle would not wait for the late result; a fixed pause
    // gives it time to arrive and be dropped.
    QTest::qWait(50);
    EXPECT_FALSE(list.Item(2)->HasLength());
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 0:00,  0 files"));
}

TEST_F(CartListEditorSlow, APanelDestroyedWhileAReadIsHeldUpLeavesQuietly) {
    slow.Hold();
    SelectBrowserRows({"A.mp3"});
    panel->AddSelected(false);
    // The panel must go while a worker is really inside the reader, not before it has got there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.ReadNames().size() == 1; }));
    panel.reset();
    // The busy cursor belongs to the whole application, so a panel that goes in mid-read has to
    // take it back itself.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    slow.Release();
    // Time for the released worker to finish and deliver, when there is no panel left to receive
    // the result; the list item must stay without a length.
    QTest::qWait(50);
    EXPECT_FALSE(list.Item(0)->HasLength());
}

TEST_F(CartListEditor, WithoutAWorkerReaderLengthsAreReadOneFilePerTurn) {
    TGuiThreadEngine gui;
    gui.Files = engine.Files;
    panel->SetEngine(&gui);
    panel->SetCartList(&list);
    ShowFolder(root);
    SelectBrowserRows({"A.mp3", "b.wav", "c.WAV"});
    // Emptied just before the command, so that the list holds only the reads which the command
    // brings about.
    gui.Measured.clear();
    panel->AddSelected(false);
    EXPECT_TRUE(gui.Measured.isEmpty()); // nothing read inside the command
    QCoreApplication::processEvents();
    // One pass of the event loop must not get through all three files: each read blocks the GUI
    // thread here, and events need their turn in between.
    EXPECT_LT(gui.Measured.size(), 3);
    WaitIdle();
    EXPECT_EQ(gui.Measured, (QStringList{root + "A.mp3", root + "b.wav", root + "c.WAV"}));
    EXPECT_EQ(CartRows(1), (QStringList{"0:30.0", "1:05.4", "0:10.0"}));
}

TEST_F(CartListEditor, WithoutAnEngineLengthsStayUnknown) {
    panel->SetEngine(nullptr);
    list.Add(root + "b.wav");
    panel->SetCartList(&list);
    // With nobody to ask, the length is unknown at once instead of being shown as on its way, and
    // the panel does not stay busy waiting for an answer that cannot come.
    EXPECT_FALSE(panel->Busy());
    EXPECT_EQ(CartRows(1), QStringList{"??"});
    EXPECT_EQ(Label("TotalsLabel"), QStringLiteral("Total 0:00,  1 file,  1 unreadable"));
}

// --- Screen readers ---

namespace {

// Walks an interface and all its descendants the way a screen reader does, asking each
// for its texts, state, focus child and (for tables) every cell; answers the names seen.
QStringList WalkAccessible(QAccessibleInterface* iface, int depth = 0) {
    QStringList names;
    // Ends the recursion at a missing interface and below the fifth level, the starting interface
    // being level 0.
    if (iface == nullptr || depth > 4)
        return names;
    // Only names are collected. The other answers are thrown away, since for them the point is
    // that asking does no harm in the state the list is in.
    names << iface->text(QAccessible::Name);
    (void)iface->text(QAccessible::Description);
    (void)iface->text(QAccessible::Value);
    (void)iface->state();
    (void)iface->role();
    (void)iface->rect();
    if (QAccessibleInterface* focus = iface->focusChild())
        (void)focus->text(QAccessible::Name);
    if (QAccessibleTableInterface* table = iface->tableInterface()) {
        (void)table->selectedCellCount();
        (void)table->selectedCells();
        // Cells are asked by row and column here but not added to the names; they enter through
        // the child walk below. Adding them here too would break the test that expects each cell's
        // name exactly once.
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                if (QAccessibleInterface* cell = table->cellAt(r, c))
                    (void)cell->text(QAccessible::Name);
        EXPECT_EQ(table->cellAt(table->rowCount(), 0), nullptr); // past the end: none
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child != nullptr) {
            (void)iface->indexOfChild(child);
            names << WalkAccessible(child, depth + 1);
        }
    }
    return names;
}

} // namespace

TEST_F(CartListEditor, ScreenReadersCanWalkBothListsEmptyAndFilled) {
    panel->show();
    // Fetched once and kept while lists come and go and rows are removed, as a screen reader may
    // do, so the same interfaces have to cope with each state that follows.
    QAccessibleInterface* browser = QAccessible::queryAccessibleInterface(Browser());
    QAccessibleInterface* cart = QAccessible::queryAccessibleInterface(CartView());
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(browser->text(QAccessible::Name), QStringLiteral("Available files"));
    EXPECT_EQ(cart->text(QAccessible::Name), QStringLiteral("Files"));
    WalkAccessible(browser); // empty, no list
    WalkAccessible(cart);

    panel->SetCartList(&list);
    WalkAccessible(cart); // empty list
    ShowFolder(root);
    list.Add(root + "b.wav");
    list.Add(root + "gone.wav");
    panel->SetCartList(&list);
    WaitIdle();
    const QStringList browserNames = WalkAccessible(browser);
    EXPECT_TRUE(browserNames.contains("parent folder"));
    EXPECT_TRUE(browserNames.contains("alpha, folder"));
    EXPECT_TRUE(browserNames.contains("b.wav"));
    // A row is read cell by cell: the name once, the length once.
    const QStringList cartNames = WalkAccessible(cart);
    // An unreadable length is spoken in words, not as the question marks the row shows.
    for (const char* cell : {"b.wav", "1:05.4", "gone.wav", "length unknown"})
        EXPECT_EQ(cartNames.count(QString::fromLatin1(cell)), 1)
            << cell << " in " << cartNames.join(" | ").toStdString();

    // Rows but no focused row, and a focused row that is then removed.
    Browser()->setCurrentItem(nullptr);
    WalkAccessible(browser);
    // The list has two rows and the selection passes to the one that is left, so two calls empty
    // it while the interface from the start is still in use.
    panel->RemoveSelected();
    panel->RemoveSelected();
    WalkAccessible(cart);
    panel->SetCartList(nullptr);
    WalkAccessible(cart);

    // A single ampersand in a caption marks a shortcut letter and is not part of the text, so it
    // must not be read out.
    panel->SetListCaption("Group 3 of &7");
    EXPECT_EQ(cart->text(QAccessible::Name), QStringLiteral("Group 3 of 7"));
}

TEST_F(CartListEditor, EveryControlHasAnAccessibleName) {
    panel->show();
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        // Skips what is hidden within the panel, widgets without an object name, and Qt's own
        // inner parts, whose names begin with qt_.
        if (!w->isVisibleTo(panel.get()) || w->objectName().isEmpty() ||
            w->objectName().startsWith("qt_"))
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr) << w->objectName().toStdString();
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
    QAccessibleInterface* add = QAccessible::queryAccessibleInterface(Button("AddButton"));
    // The name says what the button does, and the description adds the key, so a screen reader
    // user learns of the shortcut as well.
    EXPECT_EQ(add->text(QAccessible::Name), QStringLiteral("Add to the end of the list"));
    EXPECT_EQ(add->text(QAccessible::Description),
              QStringLiteral("Add the selected files to the end of the list (Ctrl+Enter)"));
}
