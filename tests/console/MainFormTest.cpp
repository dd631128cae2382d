// The console window: construction, menus and shortcuts, layout rules, command states,
// running without an engine, the keyboard, the simple commands and the close sequence.
#include "ConsoleFixture.h"

#include "AudioEngine.h"
#include "CartView.h"
#include "ConsoleWidgets.h"
#include "MessageBoxScript.h"
#include "TestSupport.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <stdexcept>

namespace {

// The paths serve as names for the scripted engine. With different base names and extensions, a
// list row ("alpha.wav"), a full path and a now-playing title ("alpha") can be told apart in the
// checks below.
const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");

// Every menu item as "menu|item|shortcut", separators left out. A key shown beside the
// caption without being a shortcut (the console's own keys) reads "=key".
QStringList MenuTable(QMenuBar* bar) {
    // The rows come out in menu order, so comparing two tables also checks the order of the
    // commands. Each action of the bar must own a menu, as its menu() is used without a null test,
    // and submenus are not descended into.
    QStringList rows;
    for (QAction* menu : bar->actions())
        for (QAction* item : menu->menu()->actions())
            if (!item->isSeparator()) {
                // A key shown beside the caption follows a tab in the item's text: "Cart &1\tF6"
                // splits into "Cart &1" and "F6", and its row reads "&Play|Cart &1|=F6". Without a
                // tab there is one part and no "=" is added.
                const QStringList parts = item->text().split(u'\t');
                // Portable text spells the keys the same in every language and on every platform,
                // so the expected table can be plain strings.
                QString key = item->shortcut().toString(QKeySequence::PortableText);
                if (parts.size() == 2)
                    key += u'=' + parts[1];
                rows << menu->text() + u'|' + parts[0] + u'|' + key;
            }
    return rows;
}

} // namespace

// The form is not built in the set-up: each test calls CreateForm itself, because some must first
// replace the engine factory or put a message box script in place, and construction already makes
// use of both.
class MainFormTest : public ConsoleFixture {
protected:
    // Shows the window and makes it active, so its shortcuts take keys.
    void ShowActive() {
        Form->show();
        QApplication::setActiveWindow(Form.get());
        // A fatal assertion needs a function returning void, and it leaves this helper only, not
        // the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
};

TEST_F(MainFormTest, StartsIdleWithItsStartLineAndFixedTexts) {
    CreateForm();
    EXPECT_EQ(Form->windowTitle(), "Tremlow");
    EXPECT_EQ(Form->size(), QSize(1040, 780));
    EXPECT_EQ(Form->minimumSize(), QSize(800, 640));
    EXPECT_EQ(Form->font().pointSize(), 10);
    ASSERT_NE(Form->Playout().Engine(), nullptr);
    // The log is read back from the disk, so the start line must have been written by the time
    // CreateForm returns. Comparing the end of the file leaves the time stamp out and also proves
    // that nothing was logged after the start.
    const QString log = QString::fromUtf8(
        TestSupport::ReadAll(Form->Playout().Log().PlayLogFileName(QDateTime::currentDateTime())));
    EXPECT_TRUE(log.endsWith("  START    Tremlow 2.0 started\r\n")) << log.toStdString();

    EXPECT_EQ(Form->NowPlayingLabel()->text(), "Ready");
    EXPECT_EQ(Form->FileTitleLabel()->text(), " ");
    EXPECT_EQ(Form->ElapsedLabel()->text(), "0:00.0");
    EXPECT_EQ(Form->RemainingLabel()->text(), "-0:00.0");
    EXPECT_EQ(Form->PlaylistLabel()->text(),
              "No Rotaplay file loaded  (File > Load Rotaplay File, Ctrl+A)");
    EXPECT_EQ(Form->TopPanel()->height(), 160);
    // The form has not been shown yet, so isVisible() would be false for any child. isVisibleTo()
    // tells whether the panel would appear once the form does.
    EXPECT_FALSE(Form->SkippedPanel()->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->AutoSequenceCheck()->text(), "Auto se&quence");
    const char* captions[] = {"&Rotaplay", "Cart &1", "Cart &2", "Cart &3"};
    // Slots count from Rotaplay at 0, so captions needs an entry for each slot in that order, and
    // the key is the slot plus 5: slot 0 plays on F5, slot 3 on F8.
    for (int slot = 0; slot < CartSlotCount; ++slot) {
        const TCartView& view = *Form->CartView(slot);
        EXPECT_EQ(view.CaptionLabel->text(), captions[slot]);
        EXPECT_EQ(view.CaptionLabel->buddy(), view.ListView);
        EXPECT_EQ(view.PlayButton->text(), QStringLiteral("Play  (F%1)").arg(slot + 5));
        EXPECT_EQ(view.TotalLabel->text(), "0:00");
        EXPECT_EQ(view.VolumeLabel->text(), "Vol 100%");
        EXPECT_FALSE(view.PlayButton->isEnabled()) << "an empty cart cannot play";
        EXPECT_EQ(view.ListView->headerItem()->text(0), "File");
        EXPECT_EQ(view.ListView->headerItem()->text(1), "Length");
    }

    // The loop setting changes the check box caption.
    Form.reset();
    // The options are settings lines joined by CR LF. They are there before the window is built,
    // so the caption and the tick must be right without a call to ApplySettings.
    CreateForm(QStringLiteral("Continuous AutoSequence=1\r\nAutoSequence=1"));
    EXPECT_EQ(Form->AutoSequenceCheck()->text(), "Auto se&quence (loop)");
    EXPECT_TRUE(Form->AutoSequenceCheck()->isChecked());
}

TEST_F(MainFormTest, MenusCarryEveryCommandWithItsShortcut) {
    CreateForm();
    // The whole table is compared, so a command that is added, moved, renamed or given another
    // mnemonic must be changed here too. An item without any key ends in a bare "|", as About
    // does.
    const QStringList expected = {
        "&File|&Load Layout...|Ctrl+L",
        "&File|&Save Layout...|Ctrl+S",
        "&File|&Clear Layout|Ctrl+C",
        "&File|Load &Rotaplay File...|Ctrl+A",
        "&File|&Unload Rotaplay File|Ctrl+U",
        "&File|&Edit Current Rotaplay File|Ctrl+E",
        "&File|&Total Rotaplay Time|Ctrl+T",
        "&File|Load Sc&hedule...|Ctrl+H",
        "&File|E&xit|Ctrl+X",
        "&Edit|&Rotaplay|Ctrl+F5",
        "&Edit|Cart &1|Ctrl+F6",
        "&Edit|Cart &2|Ctrl+F7",
        "&Edit|Cart &3|Ctrl+F8",
        "&Play|&Rotaplay|=F5",
        "&Play|Cart &1|=F6",
        "&Play|Cart &2|=F7",
        "&Play|Cart &3|=F8",
        "&Play|Pa&use|=F9",
        "&Play|&Skip|=F11",
        "&Play|S&top|=F12",
        "&Play|Time &Call|=F2",
        "&Play|&Next Item|=F3",
        "&Play|Rea&d Skipped Notice|=F4",
        "&View|&Logs|Ctrl+G",
        "&View|Show &Paths|Ctrl+W",
        "&View|&Night Report|Ctrl+N",
        "&View|Pre-&air Check|Ctrl+J",
        "&Options|&Preferences...|Ctrl+P",
        "&Options|&AutoRecover Settings...|Ctrl+R",
        "&Options|&Run Schedule|Ctrl+K",
        "&Help|&Contents|F1",
        "&Help|&About Tremlow|",
    };
    EXPECT_EQ(MenuTable(Form->menuBar()), expected);

    // Descriptions reach the cart captions in the menus and the views, "&" shown as itself.
    Form->Playout().Settings().Descriptions[csCart1] = QStringLiteral("Rock & Roll");
    // Changing a field of Settings() does not by itself reach the window; ApplySettings carries it
    // into the menus and the views.
    Form->ApplySettings();
    // Qt reads a single "&" as a mnemonic mark, so the one in the description must be doubled
    // while the one before the cart number stays single. The Play item also keeps its tab and key,
    // which a rebuilt caption could easily lose.
    EXPECT_EQ(Form->PlayItem(csCart1)->text(), "Cart &1 - Rock && Roll\tF6");
    EXPECT_EQ(Form->EditItem(csCart1)->text(), "Cart &1 - Rock && Roll");
    EXPECT_EQ(Form->CartView(csCart1)->CaptionLabel->text(), "Cart &1 - Rock && Roll");
}

TEST_F(MainFormTest, LayoutFollowsTheResizeRules) {
    CreateForm();
    Form->show();
    // What the window needs outside the middle panel is measured, not assumed, so adding it to 500
    // gives a middle panel exactly 500 high whatever the height of the menu bar in the current
    // style.
    const int chrome = Form->height() - Form->MiddlePanel()->height();
    Form->resize(1000, 500 + chrome);
    // The new geometry is read only after the pending events have run, since layout work may still
    // be queued when resize() returns.
    QCoreApplication::processEvents();
    // The left panel takes 52 % of the width: 520 of 1000 here, and 416 of 800 at the minimum size
    // below.
    EXPECT_EQ(Form->LeftPanel()->width(), 520);
    EXPECT_EQ(Form->RightPanel()->height(), 500);
    for (int slot = csCart1; slot <= csCart3; ++slot) {
        const QRect r = Form->CartView(slot)->Panel->geometry();
        // Three carts of 160 take 480 of the 500 pixels, so they fit with 20 to spare.
        EXPECT_EQ(r.height(), 160) << slot;
        EXPECT_LE(r.bottom(), Form->RightPanel()->height()) << slot;
    }
    // The three buttons, 140 x 36, centred in a row.
    const int x0 = (Form->ButtonPanel()->width() - 468) / 2;
    // The row is 468 wide: three buttons of 140 and two gaps of 24. Each button therefore starts
    // 164 after the one before it, at x0, x0 + 164 and x0 + 328.
    EXPECT_EQ(Form->PauseButton()->geometry(), QRect(x0, 8, 140, 36));
    EXPECT_EQ(Form->SkipButton()->geometry(), QRect(x0 + 164, 8, 140, 36));
    EXPECT_EQ(Form->StopButton()->geometry(), QRect(x0 + 328, 8, 140, 36));

    // At the minimum size the carts still do not overlap and stay inside the window.
    Form->resize(800, 640);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->LeftPanel()->width(), 416);
    QRect previous;
    for (int slot = csCart1; slot <= csCart3; ++slot) {
        const QRect r = Form->CartView(slot)->Panel->geometry();
        EXPECT_GT(r.height(), 100) << slot;
        // The first cart is compared with a null rectangle, which intersects nothing, so the check
        // has meaning from Cart 2 on. Each cart is held only against the one just above it.
        EXPECT_FALSE(r.intersects(previous)) << slot;
        EXPECT_LE(r.bottom(), Form->RightPanel()->height());
        previous = r;
    }
    EXPECT_GE(Form->StatusLabel()->width() + Form->AutosaveLabel()->width(), 700);
    EXPECT_LE(Form->AutosaveLabel()->geometry().right(), Form->width());
}

TEST_F(MainFormTest, CommandStatesFollowThePlayingState) {
    CreateForm();
    // Cart 3 is left empty on purpose for the checks below: its Play item must stay off even while
    // the console is idle.
    LoadGroups({{A}, {B}});
    FillCart(csCart1, {A});
    FillCart(csCart2, {B});
    // Idle.
    EXPECT_TRUE(Form->PlayItem(csRotaplay)->isEnabled());
    EXPECT_TRUE(Form->PlayItem(csCart2)->isEnabled());
    EXPECT_FALSE(Form->PlayItem(csCart3)->isEnabled());
    EXPECT_FALSE(Form->PauseItem()->isEnabled());
    EXPECT_FALSE(Form->PositionBar()->isEnabled());
    EXPECT_TRUE(Form->ClearLayoutItem()->isEnabled());
    EXPECT_TRUE(Form->UnloadRotaplayItem()->isEnabled());
    EXPECT_TRUE(Form->TotalTimeItem()->isEnabled());

    // Cart 2 on air: its Edit is off, the others can be edited, nothing can start.
    Form->PlayCart(csCart2);
    for (int slot = 0; slot < CartSlotCount; ++slot) {
        EXPECT_FALSE(Form->PlayItem(slot)->isEnabled()) << slot;
        EXPECT_FALSE(Form->CartView(slot)->PlayButton->isEnabled()) << slot;
        // The expected value is the comparison itself: false for the cart on air, true for the
        // other three. The menu item and the button in the view are separate controls and must
        // agree.
        EXPECT_EQ(Form->EditItem(slot)->isEnabled(), slot != csCart2) << slot;
        EXPECT_EQ(Form->CartView(slot)->EditButton->isEnabled(), slot != csCart2) << slot;
    }
    for (QAction* a : {Form->PauseItem(), Form->SkipItem(), Form->StopItem()})
        EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(Form->StopButton()->isEnabled());
    EXPECT_TRUE(Form->PositionBar()->isEnabled());
    // Clearing or loading a layout would replace the carts, one of which is on air, so both are
    // off. Saving changes nothing, and the Rotaplay file can still be loaded because its list is
    // not the one playing.
    EXPECT_FALSE(Form->ClearLayoutItem()->isEnabled());
    EXPECT_FALSE(Form->LoadLayoutItem()->isEnabled());
    EXPECT_TRUE(Form->SaveLayoutItem()->isEnabled());
    EXPECT_TRUE(Form->LoadRotaplayItem()->isEnabled());
    EXPECT_TRUE(Form->AutoSequenceCheck()->isEnabled());
    // Nothing can start while a cart is on air, so playback has to end before Rotaplay gets its
    // turn.
    Form->Playout().StopPlayback();

    // Rotaplay on air: its group controls and playlist commands are off.
    Form->PlayCart(csRotaplay);
    EXPECT_FALSE(Form->GroupCombo()->isEnabled());
    EXPECT_FALSE(Form->NextGroupButton()->isEnabled());
    EXPECT_FALSE(Form->LoadRotaplayItem()->isEnabled());
    EXPECT_FALSE(Form->UnloadRotaplayItem()->isEnabled());
    // The playlist file may still be opened for editing, although the Rotaplay list itself is
    // locked while it plays.
    EXPECT_TRUE(Form->EditRotaplayItem()->isEnabled());
    EXPECT_FALSE(Form->EditItem(csRotaplay)->isEnabled());
    EXPECT_TRUE(Form->EditItem(csCart1)->isEnabled());
}

// Without a sound device at the start the console opens, says NO SOUND in the status line,
// the title and the error log, blocks no one with a box, plays nothing, and looks for a
// device every second: the first to appear is used and logged.
TEST_F(MainFormTest, WithoutASoundDeviceItSaysNoSoundAndLooksForOne) {
    int32_t attempts = 0;
    bool deviceThere = false;
    // The fixture's own factory is kept in a copy before it is replaced. Calling
    // AudioEngineFactory from inside the new one would only call itself again.
    const auto scripted = AudioEngineFactory;
    AudioEngineFactory = [&]() -> std::unique_ptr<TAudioEngine> {
        ++attempts;
        if (!deviceThere)
            throw std::runtime_error("Audio initialisation failed: No usable audio driver");
        return scripted();
    };
    // The script must exist before the form does, so that a box opened during construction is
    // recorded too.
    TMessageBoxScript boxes;
    CreateForm();
    EXPECT_TRUE(boxes.Shown().isEmpty());
    // A missing device leaves a null engine behind a working window, so code that uses Engine()
    // must expect null at any time before a device is found.
    EXPECT_EQ(Form->Playout().Engine(), nullptr);
    const QString noSound =
        QStringLiteral("NO SOUND: Audio initialisation failed: No usable audio driver");
    EXPECT_EQ(Form->StatusText(), noSound);
    EXPECT_EQ(Form->windowTitle(), "Tremlow - " + noSound);
    const QString lost = "  ERROR    NO SOUND: Audio start-up failed: Audio initialisation "
                         "failed: No usable audio driver; looking for a sound device every second";
    EXPECT_EQ(LogEvents(), QStringList({lost}));

    // Both lists get an item so that an empty cart cannot be the reason why their Play controls
    // are off. The items go straight into the lists, hence the RefreshAll that follows.
    Form->Playout().CartList(csCart1).Add(A);
    Form->Playout().CartList(csRotaplay).Add(B);
    Form->RefreshAll();
    ShowActive();
    for (int slot = 0; slot < CartSlotCount; ++slot) {
        EXPECT_FALSE(Form->CartView(slot)->PlayButton->isEnabled());
        EXPECT_FALSE(Form->PlayItem(slot)->isEnabled());
    }
    Form->CartView(csCart1)->ListView->setFocus();
    for (Qt::Key key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8})
        QTest::keyClick(Form->CartView(csCart1)->ListView, key);
    // The keys above and this direct call are two ways to start a cart; the state checked next
    // must be idle after both.
    Form->PlayCart(csCart1);
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    // No result is checked here: the tick has to get through without an engine to ask for a
    // position.
    Form->UiTimerTick();

    // The window still works.
    QTest::keyClick(Form->CartView(csCart1)->ListView, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(Form->Playout().Settings().ShowPaths);
    EXPECT_EQ(RowTexts(csCart1), QStringList({A}));
    EXPECT_TRUE(boxes.Shown().isEmpty());

    // The sound server comes up: the next look finds it.
    deviceThere = true;
    // The wait runs the event loop, so the console's own one-second timer makes the attempt; five
    // seconds leave room for several.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Playout().Engine() != nullptr; }, 5000));
    // One attempt failed during construction and a later one succeeded. There may be more, as the
    // timer can also fire while the window is being activated.
    EXPECT_GE(attempts, 2);
    const QString found = "Sound found: playing to output device \"System default\"";
    EXPECT_EQ(Form->StatusText(), found);
    EXPECT_EQ(Form->windowTitle(), "Tremlow");
    // The return of the sound is logged as an ERROR line like its loss. The exact list also proves
    // that failed looks in between add no lines of their own.
    EXPECT_EQ(LogEvents(), QStringList({lost, "  ERROR    " + found}));
    // The scripted engine exists only from this point on, so the file cannot be made known to it
    // any earlier.
    Engine->AddFile(A, 10.0);
    Form->PlayCart(csCart1);
    EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

// An empty factory is treated differently from one that throws: the reason is shown in a box, not
// just in the status line, and the window still opens with a null engine.
TEST_F(MainFormTest, AnUnsetFactoryIsReportedLikeAFailedEngine) {
    AudioEngineFactory = nullptr;
    TMessageBoxScript boxes;
    CreateForm();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text,
              "Tremlow could not start the audio system:\r\nNo audio engine has been set up.");
    EXPECT_EQ(Form->Playout().Engine(), nullptr);
}

TEST_F(MainFormTest, FunctionKeysWorkWhicheverControlHasTheFocus) {
    CreateForm();
    // Every list gets two items, because F11 must have a second one to move on to.
    LoadGroups({{A, B}});
    for (int slot = csCart1; slot <= csCart3; ++slot)
        FillCart(slot, {A, B});
    ShowActive();

    std::vector<QWidget*> focusable = {Form->GroupCombo()};
    for (int slot = 0; slot < CartSlotCount; ++slot)
        focusable.push_back(Form->CartView(slot)->ListView);
    // Five controls times four slots make twenty rounds, each running play, pause, resume, skip
    // and stop from the keyboard alone.
    for (QWidget* target : focusable) {
        for (int slot = 0; slot < CartSlotCount; ++slot) {
            SCOPED_TRACE(testing::Message()
                         << target->accessibleName().toStdString() << " F" << slot + 5);
            target->setFocus();
            ASSERT_TRUE(target->hasFocus());
            // The codes of the function keys are consecutive, so slot 2 gives F7. Keys go to
            // whatever holds the focus at that moment, so a command that moves the focus does not
            // break the round.
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(Qt::Key_F5 + slot));
            EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
            EXPECT_EQ(Form->Playout().OnAirSlot(), slot);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
            EXPECT_EQ(Form->Playout().PlayState(), psPaused);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
            EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11);
            // Skipping from the first item, index 0, lands on index 1, so each round relies on
            // playback having begun at the top of the list.
            EXPECT_EQ(Form->Playout().OnAirIndex(), 1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
            EXPECT_EQ(Form->Playout().PlayState(), psIdle);
            EXPECT_EQ(Form->StatusText(), "Stopped");
            // A row left selected must not carry over into the next round, which again expects to
            // begin at the first item.
            Form->CartView(slot)->ListView->clearSelection();
        }
        // Ctrl+C is Clear Layout, not a copy of the list.
        TMessageBoxScript boxes;
        QSignalSpy clear(Form->ClearLayoutItem(), &QAction::triggered);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
        // An item view has its own handling of Ctrl+C as copy, so the count shows that the menu
        // shortcut won, and fired once. The rounds for the next control still need filled carts,
        // so the layout has to survive this.
        EXPECT_EQ(clear.count(), 1);
    }

    // The cart names' accelerators move the focus into their lists.
    const Qt::Key accelerators[] = {Qt::Key_R, Qt::Key_1, Qt::Key_2, Qt::Key_3};
    for (int slot = 0; slot < CartSlotCount; ++slot) {
        // The letters match the mnemonics in the captions, Alt+R for "&Rotaplay" and Alt+1 for
        // "Cart &1". They work through the caption label's buddy, which is the list.
        QTest::keyClick(QApplication::focusWidget(), accelerators[slot], Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), Form->CartView(slot)->ListView) << slot;
    }

    // Only the lists and the group list take the focus.
    for (QWidget* w : Form->findChildren<QWidget*>()) {
        // The search covers descendants at any depth, so a button or slider added later has to be
        // set to NoFocus as well. With that policy a mouse click leaves the focus in the list.
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QSlider*>(w)) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->metaObject()->className();
        }
    }
}

TEST_F(MainFormTest, ShowPathsTogglesFullPathsButNotTheNowPlayingNames) {
    CreateForm();
    FillCart(csCart1, {A, B});
    EXPECT_FALSE(Form->ShowPathsItem()->isChecked());
    // trigger() acts like a click in the menu and emits triggered; setChecked() would change the
    // tick without that signal.
    Form->ShowPathsItem()->trigger();
    EXPECT_TRUE(Form->ShowPathsItem()->isChecked());
    EXPECT_EQ(RowTexts(csCart1), QStringList({A, B}));
    Form->PlayCart(csCart1);
    // The "> " that marks the row on air stands before the full path, and it stays when the paths
    // are switched off again during play.
    EXPECT_EQ(RowTexts(csCart1), QStringList({"> " + A, B}));
    EXPECT_EQ(Form->FileTitleLabel()->text(), "alpha");
    EXPECT_EQ(Form->NextLabel()->text(), "Next: bravo");
    Form->ShowPathsItem()->trigger();
    EXPECT_EQ(RowTexts(csCart1), QStringList({"> alpha.wav", "bravo.mp3"}));
}

TEST_F(MainFormTest, LogsWithoutATodaysLogSaysWhereItWouldBe) {
    // The log folder cannot be made (a file is in the way), so there is no log for today.
    ASSERT_TRUE(TestSupport::WriteAll(Dir.filePath("blocker"), "x"));
    CreateForm();
    // The folder is changed after the start, because the start line has already created a log for
    // today in the first folder.
    Form->Playout().Settings().LogPath = Dir.filePath("blocker/Logs");
    Form->ApplySettings();
    TMessageBoxScript boxes;
    Form->LogsItem()->trigger();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text,
              "There is no log for today yet:\r\n" +
                  Form->Playout().Log().PlayLogFileName(QDateTime::currentDateTime()));
    EXPECT_EQ(boxes.Shown()[0].Type, mtInformation);
}

TEST_F(MainFormTest, ClosingOnAirAsksAndNoKeepsThePause) {
    CreateForm(QStringLiteral("RememberSize=1"));
    FillCart(csCart1, {A});
    Form->show();
    Form->PlayCart(csCart1);
    // The cart is paused before closing to show that a paused cart still counts as on air, and
    // that answering No does not resume it.
    Form->Playout().PauseOrResume();
    {
        // The braces end this script, and its one answer, before the next script with "Yes" is set
        // up.
        TMessageBoxScript boxes({"No"});
        EXPECT_FALSE(Form->close());
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].Text, "Audio is on air. Stop it and exit Tremlow?");
        EXPECT_EQ(boxes.Shown()[0].Type, mtWarning);
        EXPECT_EQ(Form->Playout().PlayState(), psPaused);
        EXPECT_TRUE(Form->isVisible());
    }
    // The size differs from the default 1040 x 780, so the saved 900 x 700 can only come from the
    // window as it was at closing.
    Form->resize(900, 700);
    TMessageBoxScript boxes({"Yes"});
    EXPECT_TRUE(Form->close());
    EXPECT_TRUE(Form->Playout().Closing());
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    EXPECT_FALSE(ChildSeesOnAir());
    const QStringList events = LogEvents();
    ASSERT_GE(events.size(), 2);
    // Closing must stop the cart before it logs the exit, so STOP is the last line but one. The
    // size check above keeps this index from going below zero.
    EXPECT_EQ(events[events.size() - 2], CartLine("STOP", "Cart 1", "played 0:00.0 of 0:10.0"));
    EXPECT_EQ(events.last(), "  EXIT     Tremlow closed");

    // A fresh settings object is filled from the file, so the values are known to have reached the
    // disk and not just the console's memory.
    TTremlowSettings saved;
    ASSERT_TRUE(saved.LoadFromFile(IniFile));
    EXPECT_EQ(saved.WindowWidth, 900);
    EXPECT_EQ(saved.WindowHeight, 700);
    EXPECT_FALSE(saved.WindowMaximized);
    EXPECT_TRUE(saved.Logging) << "the other settings survive";
}

TEST_F(MainFormTest, ClosingWhileIdleDoesNotAskAndRemembersNothingWithoutRememberSize) {
    CreateForm();
    Form->show();
    Form->resize(900, 700);
    TMessageBoxScript boxes;
    EXPECT_TRUE(Form->close());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    // The start line is written by every console but left out by LogEvents, so the exit is the
    // only event.
    EXPECT_EQ(LogEvents(), QStringList({"  EXIT     Tremlow closed"}));
    TTremlowSettings saved;
    ASSERT_TRUE(saved.LoadFromFile(IniFile));
    // A width of -1 stands for none remembered, even though the window was resized to 900 before
    // closing.
    EXPECT_EQ(saved.WindowWidth, -1);
}

TEST_F(MainFormTest, RememberedBoundsAreRestored) {
    CreateForm(QStringLiteral("RememberSize=1\r\nWindowLeft=20\r\nWindowTop=30\r\n"
                              "WindowWidth=900\r\nWindowHeight=690"));
    // The bounds are in place before the window is shown. Both sizes lie above the minimum of 800
    // x 640, so no limit alters them.
    EXPECT_EQ(Form->geometry(), QRect(20, 30, 900, 690));
}

TEST_F(MainFormTest, TheStartupTimerRunsOnceAfterTheFirstShow) {
    CreateForm();
    EXPECT_FALSE(Form->StartupTimer()->isActive());
    Form->show();
    EXPECT_TRUE(Form->StartupTimer()->isActive());
    EXPECT_EQ(Form->StartupTimer()->interval(), 300);
    // The startup timer fires from the event loop, which this check keeps running for up to three
    // seconds until the flag is set.
    QTRY_VERIFY_WITH_TIMEOUT(Form->Playout().StartupDone(), 3000);
    EXPECT_FALSE(Form->StartupTimer()->isActive());
    EXPECT_EQ(Form->StatusText(), "Ready");
    Form->hide();
    Form->show();
    // Showing the window again must not start the timer a second time, or the startup work would
    // run over a console already in use.
    EXPECT_FALSE(Form->StartupTimer()->isActive());

    EXPECT_EQ(Form->UiTimer()->interval(), 100);
    EXPECT_FALSE(Form->UiTimer()->isActive()) << "nothing plays";
    EXPECT_TRUE(Form->ClockTimer()->isActive());
    EXPECT_EQ(Form->Playout().FileWatchTimer()->interval(), 2000);
    EXPECT_TRUE(Form->Playout().FileWatchTimer()->isActive());
    EXPECT_FALSE(Form->Playout().AutosaveTimer()->isActive()) << "AutoResume is off";
}

TEST_F(MainFormTest, TheAutosaveTimerFollowsAutoResume) {
    // The interval is set in seconds and the timer counts in milliseconds, so 7 becomes 7000.
    CreateForm(QString(), QStringLiteral("AutoResume=1\r\nSave Interval=7"));
    EXPECT_TRUE(Form->Playout().AutosaveTimer()->isActive());
    EXPECT_EQ(Form->Playout().AutosaveTimer()->interval(), 7000);
    Form->Playout().Settings().AutoResume = false;
    Form->ApplySettings();
    EXPECT_FALSE(Form->Playout().AutosaveTimer()->isActive());
}

// Run schedule: the box and its menu item (Ctrl+K) follow each other, are said, and are kept
// in the settings; with a schedule loaded the now-playing panel names the next event.
TEST_F(MainFormTest, RunScheduleIsKeptSaidAndShowsTheNextEvent) {
    const QString schedule = Dir.filePath(QStringLiteral("week.tsc"));
    QFile file(schedule);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A daily event at midnight is always the next one, whatever the time of day the test runs, so
    // the label's beginning is fixed. The remaining time after "in " varies and is not compared.
    file.write("[Schedule]\r\nType=Tremlow Schedule File\r\n[Event 1]\r\nName=News\r\n"
               "Time=00:00:00\r\nDays=Daily\r\nKind=Hard\r\nPlay=Stop\r\n");
    file.close();
    CreateForm(QStringLiteral("Schedule File=") + schedule);
    EXPECT_FALSE(Form->RunScheduleCheck()->isChecked());
    EXPECT_FALSE(Form->RunScheduleCheck()->accessibleName().isEmpty());
    // The spy is attached after the start, so it holds only what is announced from here on.
    QSignalSpy said(&Form->Playout(), &TPlayout::Announcement);
    Form->RunScheduleItem()->trigger();
    EXPECT_TRUE(Form->RunScheduleCheck()->isChecked());
    EXPECT_TRUE(Form->Playout().Settings().RunSchedule);
    ASSERT_FALSE(said.isEmpty());
    EXPECT_EQ(said.last().at(0).toString(), QStringLiteral("Run schedule on"));
    EXPECT_TRUE(
        Form->ScheduleLabel()->text().startsWith(QStringLiteral("Next: 00:00 News (hard) in ")))
        << Form->ScheduleLabel()->text().toStdString();
    TTremlowSettings saved;
    // The file is read while the console is still open, which proves that the switch is saved when
    // it is made and not at closing.
    ASSERT_TRUE(saved.LoadFromFile(Form->Playout().SettingsFileName()));
    EXPECT_TRUE(saved.RunSchedule);

    // The first change came from the menu item and this one comes from the box, so the link
    // between them is tried in both directions.
    Form->RunScheduleCheck()->click();
    EXPECT_FALSE(Form->RunScheduleItem()->isChecked());
    EXPECT_EQ(said.last().at(0).toString(), QStringLiteral("Run schedule off"));
    // The schedule is still loaded, but with the run switched off no next event is shown.
    EXPECT_EQ(Form->ScheduleLabel()->text(), QString());
}
