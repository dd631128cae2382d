// The playout logic on a scripted engine through the window: its commands, and what it shows
// of the core's steps (the core alone: tests/playout).
#include "ConsoleFixture.h"

#include "CartView.h"
#include "ConsoleWidgets.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

namespace {

// The rows and status texts show these names with the extension ("alpha.wav"), while the title,
// the Next label and the skip notice drop it ("alpha"), so the expected strings below differ on
// purpose.
const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");
const QString D = QStringLiteral("/audio/delta.wav");
const QString E = QStringLiteral("/audio/echo.wav");

// %1 takes the full path through arg(). The log and the tooltip carry this whole sentence; the
// notice bar cuts it to the reason, without the path and the bracketed part, and puts its first
// letter in lower case.
const QString MissingMessage =
    QStringLiteral("Open \"%1\": File could not be opened (missing, or network share unavailable)");

} // namespace

// The window's commands and what it shows of the core's steps.
class PlayoutViewTest : public ConsoleFixture {};

// Follows a two-file cart from start to idle. FinishFile() plays the part of the engine reaching
// the end of a file, and by the time it returns the core has moved on, so the checks can follow at
// once without waiting.
TEST_F(PlayoutViewTest, ManualCartPlaysToItsEndWithLogStatusAndInterlock) {
    CreateForm();
    FillCart(csCart1, {A, B});
    EXPECT_FALSE(ChildSeesOnAir());

    Form->PlayCart(csCart1);
    EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
    EXPECT_EQ(Form->Playout().OnAirSlot(), csCart1);
    EXPECT_EQ(Form->Playout().OnAirIndex(), 0);
    EXPECT_EQ(Engine->FileName(), A);
    EXPECT_EQ(Form->StatusText(), "Playing alpha.wav");
    EXPECT_EQ(Form->NowPlayingLabel()->text(), "ON AIR  Cart 1  -  file 1 of 2");
    EXPECT_EQ(Form->FileTitleLabel()->text(), "alpha");
    EXPECT_EQ(Form->NextLabel()->text(), "Next: bravo");
    // The "> " prefix marks the row on air; the other row keeps its plain name.
    EXPECT_EQ(RowTexts(csCart1), QStringList({"> alpha.wav", "bravo.mp3"}));
    EXPECT_TRUE(Form->CartView(csCart1)->OnAirLabel->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->CartView(csCart1)->OnAirLabel->text(), " ON AIR ");
    EXPECT_TRUE(ChildSeesOnAir());

    Engine->FinishFile();
    EXPECT_EQ(Form->Playout().OnAirIndex(), 1);
    EXPECT_EQ(Form->StatusText(), "Playing bravo.mp3");
    EXPECT_EQ(Form->NextLabel()->text(), "Last file in this cart");
    EXPECT_TRUE(ChildSeesOnAir()) << "the interlock stays set from file to file";

    Engine->FinishFile();
    // Once idle, the index falls back to -1 but the slot still says cart 1. The slot alone
    // therefore doesn't tell whether anything is on air; PlayState() does.
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    EXPECT_EQ(Form->Playout().OnAirIndex(), -1);
    EXPECT_EQ(Form->Playout().OnAirSlot(), csCart1) << "the last cart is kept";
    EXPECT_EQ(Form->StatusText(), "Ready");
    EXPECT_EQ(Form->NowPlayingLabel()->text(), "Ready");
    EXPECT_EQ(Engine->State(), esNoFile);
    EXPECT_FALSE(Form->CartView(csCart1)->OnAirLabel->isVisibleTo(Form.get()));
    EXPECT_FALSE(ChildSeesOnAir());

    // The whole log is compared, so an extra line would fail as well. Both files run the 10
    // seconds FillCart gives them by default, and reaching the end writes END, not STOP.
    EXPECT_EQ(
        LogEvents(),
        QStringList({CartLine("PLAY", "Cart 1", A), CartLine("END", "Cart 1", "played 0:10.0"),
                     CartLine("PLAY", "Cart 1", B), CartLine("END", "Cart 1", "played 0:10.0")}));
}

// Positions are set by hand because the scripted engine is moved by the test: 2.5 must come back
// in the PAUSE and RESUME lines as 0:02.5, and 3.0 in the STOP line as 0:03.0.
TEST_F(PlayoutViewTest, PauseResumeStopAndTheirLogLines) {
    CreateForm();
    FillCart(csCart2, {A, B});
    Form->PlayCart(csCart2);
    Engine->SetPosition(2.5);

    Form->Playout().PauseOrResume();
    EXPECT_EQ(Form->Playout().PlayState(), psPaused);
    EXPECT_EQ(Engine->State(), esPaused);
    EXPECT_EQ(Form->StatusText(), "Paused");
    EXPECT_EQ(Form->NowPlayingLabel()->text(), "PAUSED  Cart 2  -  file 1 of 2");
    // Amber stands for paused in both the top label and the cart's badge; the badge goes back to
    // red on resume.
    EXPECT_EQ(Form->NowPlayingLabel()->palette().color(QPalette::WindowText), QColor(224, 160, 0));
    QLabel* badge = Form->CartView(csCart2)->OnAirLabel;
    EXPECT_EQ(badge->text(), " PAUSED ");
    EXPECT_EQ(badge->palette().color(QPalette::Window), QColor(224, 160, 0));
    EXPECT_EQ(Form->PauseButton()->text(), "Res&ume  (F9)");
    EXPECT_TRUE(ChildSeesOnAir()) << "paused is on air";

    Form->Playout().PauseOrResume();
    EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
    EXPECT_EQ(Engine->State(), esPlaying);
    EXPECT_DOUBLE_EQ(Engine->Position(), 2.5) << "resume continues from the paused position";
    EXPECT_EQ(Form->StatusText(), "Playing alpha.wav");
    EXPECT_EQ(Form->PauseButton()->text(), "Pa&use  (F9)");
    EXPECT_EQ(badge->palette().color(QPalette::Window), QColor(192, 32, 32));

    Engine->SetPosition(3.0);
    Form->Playout().StopPlayback();
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    EXPECT_EQ(Form->StatusText(), "Stopped");
    EXPECT_FALSE(ChildSeesOnAir());
    // STOP names the played part and the full length, since the file was cut short; END in the
    // test above gives just the played time.
    EXPECT_EQ(LogEvents(),
              QStringList({CartLine("PLAY", "Cart 2", A), CartLine("PAUSE", "Cart 2", "at 0:02.5"),
                           CartLine("RESUME", "Cart 2", "at 0:02.5"),
                           CartLine("STOP", "Cart 2", "played 0:03.0 of 0:10.0")}));

    // Stop, Pause and Skip do nothing while idle.
    Form->Playout().StopPlayback();
    Form->Playout().PauseOrResume();
    Form->Playout().SkipToNext();
    // Still the four lines from before: the commands given while idle add nothing to the log and
    // leave the status text alone.
    EXPECT_EQ(LogEvents().size(), 4);
    EXPECT_EQ(Form->StatusText(), "Stopped");
}

// The core tries each file in turn until one opens: A and B fail, C plays. The failed tries leave
// traces in four places: the rows, the notice bar, the event log and the error log.
TEST_F(PlayoutViewTest, UnplayableFilesAreSkippedMarkedAndCounted) {
    CreateForm();
    FillCart(csCart1, {C});
    // Inserting straight into the list adds the row without making the file known to the engine,
    // which is what makes its open fail. FillCart would have made it playable.
    Form->Playout().CartList(csCart1).Insert(0, A); // missing
    Form->Playout().CartList(csCart1).Insert(1, B); // missing
    // The list was changed behind the window's back, so the rows and the enabled commands have to
    // be brought up to date before playing.
    Form->FillCartList(csCart1);
    Form->UpdateCommandStates();

    Form->PlayCart(csCart1);
    // The order of the tries matters too: top to bottom, each file once.
    EXPECT_EQ(Engine->Opened, QStringList({A, B, C}));
    EXPECT_EQ(Form->Playout().OnAirIndex(), 2);
    EXPECT_EQ(Form->StatusText(), "Playing charlie.ogg");
    EXPECT_EQ(LengthTexts(csCart1), QStringList({"skipped", "skipped", "0:10.0"}));
    const QTreeWidget* list = Form->CartView(csCart1)->ListView;
    // The red covers more than one column: the first row is checked in column 0, the second in
    // column 1.
    EXPECT_EQ(list->topLevelItem(0)->foreground(0).color(), QColor(192, 32, 32));
    EXPECT_EQ(list->topLevelItem(1)->foreground(1).color(), QColor(192, 32, 32));
    EXPECT_NE(list->topLevelItem(2)->foreground(0).color(), QColor(192, 32, 32));
    EXPECT_TRUE(Form->SkippedPanel()->isVisibleTo(Form.get()));
    // The notice needs room: the top panel grows from 160 to 186 while it shows and shrinks back
    // when it is cleared.
    EXPECT_EQ(Form->TopPanel()->height(), 186);
    EXPECT_EQ(
        Form->SkippedLabel()->text(),
        "SKIPPED 2 FILES, last: bravo  -  file could not be opened   (Escape or click to clear)");
    EXPECT_EQ(LogEvents(),
              QStringList({"  ERROR    " + MissingMessage.arg(A),
                           "  ERROR    " + MissingMessage.arg(B), CartLine("PLAY", "Cart 1", C)}));
    // Errors go to a log of their own as well, named by the day. It must hold the two failed
    // opens, one line for each.
    const QString errors = QString::fromUtf8(TestSupport::ReadAll(Dir.filePath(
        "Logs/Tremlow Errors " + QDate::currentDate().toString("yyyy-MM-dd") + ".log")));
    EXPECT_EQ(errors.count(QStringLiteral("  ERROR    ")), 2);

    // A click clears the notice; the red rows stay.
    QTest::mouseClick(Form->SkippedLabel(), Qt::LeftButton);
    EXPECT_FALSE(Form->SkippedPanel()->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->TopPanel()->height(), 160);
    // Clearing resets the count, so a later skip starts again from one, but it does not touch the
    // marks on the list items.
    EXPECT_EQ(Form->Playout().SkippedCount(), 0);
    EXPECT_EQ(LengthTexts(csCart1)[0], "skipped");

    // Once the file can be played, it loses its mark.
    Form->Playout().StopPlayback();
    // From here on the engine can open A, with a length of 4 seconds, unlike the default 10, so
    // the 0:04.0 below can have come from this open alone.
    Engine->AddFile(A, 4.0);
    // A stopped file's row stays selected, and depending on the settings play may start at the
    // selected row. Without a selection it starts at the top, at A.
    Form->CartView(csCart1)->ListView->clearSelection();
    Form->PlayCart(csCart1);
    EXPECT_EQ(Engine->FileName(), A);
    EXPECT_FALSE(Form->Playout().CartList(csCart1).Item(0)->Skipped);
    EXPECT_EQ(LengthTexts(csCart1)[0], "0:04.0") << "the length read at the open shows";
    EXPECT_NE(list->topLevelItem(0)->foreground(0).color(), QColor(192, 32, 32));
}

// One skip uses a shorter wording than several: no count and no "last:", just the file's title and
// the reason.
TEST_F(PlayoutViewTest, ASingleSkipShowsTheBareReasonInLowerCaseAndTheFullMessageAsHint) {
    CreateForm();
    FillCart(csCart2, {B});
    Form->Playout().CartList(csCart2).Insert(0, A);
    Form->FillCartList(csCart2);
    Form->UpdateCommandStates();
    Form->PlayCart(csCart2);
    EXPECT_EQ(Form->SkippedLabel()->text(),
              "SKIPPED: alpha  -  file could not be opened   (Escape or click to clear)");
    const QString hint = Form->SkippedLabel()->toolTip();
    EXPECT_TRUE(hint.contains("  " + A + "\n" + MissingMessage.arg(A) +
                              "\nDetails are in the log (View > Logs)."))
        << hint.toStdString();
    // With a two-digit hour the first colon sits at index 2, as in "09:15".
    EXPECT_EQ(hint.indexOf(u':'), 2) << "starts with the time of day";
}

TEST_F(PlayoutViewTest, OnlyOneCartIsOnAirAtATime) {
    CreateForm();
    FillCart(csCart1, {A});
    FillCart(csCart2, {B});
    Form->PlayCart(csCart1);
    Form->PlayCart(csCart2);
    // The second PlayCart is refused outright rather than queued or swapped in: the engine was
    // never asked to open B, and cart 1 keeps the air.
    EXPECT_EQ(Engine->Opened, QStringList({A}));
    for (int slot = 0; slot < CartSlotCount; ++slot)
        EXPECT_FALSE(Form->CartView(slot)->PlayButton->isEnabled()) << slot;
}

// Row 1 (B) is selected in both passes. With the setting off the cart still starts at A; with it
// on it starts at B.
TEST_F(PlayoutViewTest, StartWithSelectedFileChoosesTheStartingRow) {
    for (bool withSelected : {false, true}) {
        SCOPED_TRACE(withSelected);
        CreateForm(QStringLiteral("Start With Selected File=") + (withSelected ? "1" : "0"));
        FillCart(csCart1, {A, B, C});
        QTreeWidget* list = Form->CartView(csCart1)->ListView;
        list->topLevelItem(1)->setSelected(true);
        Form->PlayCart(csCart1);
        EXPECT_EQ(Engine->FileName(), withSelected ? B : A);
        Form->Playout().StopPlayback();
        // Stopping selects the row that was playing: in the first pass the selection moves from B
        // to A, in the second it stays on B.
        EXPECT_EQ(Form->CartView(csCart1)->ListView->selectedItems().value(0),
                  list->topLevelItem(withSelected ? 1 : 0))
            << "the stopped file's row stays selected";
        // The setting is given to CreateForm(), so each pass needs a new window; this one is taken
        // down first.
        Form.reset();
    }
}

// The bar counts in percent and the engine takes a factor, so 75 becomes 0.75. The value is stored
// per cart whether or not the cart is on air.
TEST_F(PlayoutViewTest, VolumeBarsStoreThePercentAndChangeTheCartOnAirAtOnce) {
    CreateForm();
    FillCart(csCart1, {A});
    FillCart(csCart2, {B});
    Form->CartView(csCart2)->VolumeBar->setValue(40);
    EXPECT_EQ(Form->Playout().CartVolume(csCart2), 40);
    EXPECT_EQ(Form->CartView(csCart2)->VolumeLabel->text(), "Vol 40%");

    Form->PlayCart(csCart1);
    EXPECT_FLOAT_EQ(Engine->AppliedVolume(), 1.0f);
    Form->CartView(csCart2)->VolumeBar->setValue(20);
    EXPECT_FLOAT_EQ(Engine->AppliedVolume(), 1.0f) << "another cart's bar does not touch the air";
    Form->CartView(csCart1)->VolumeBar->setValue(75);
    EXPECT_FLOAT_EQ(Engine->AppliedVolume(), 0.75f);
    Form->Playout().StopPlayback();

    Form->PlayCart(csCart2);
    // The 20 set while cart 1 was playing was only stored then; it reaches the engine now that
    // cart 2 starts.
    EXPECT_FLOAT_EQ(Engine->AppliedVolume(), 0.20f);
}

// The bar runs in thousandths of the file's length. With 20 seconds, 250 means 250 / 1000 * 20 =
// 5.0 seconds, and 10.0 seconds shows as 500.
TEST_F(PlayoutViewTest, PositionBarSeeksInPlayAndPauseAndOnlyThen) {
    CreateForm();
    FillCart(csCart1, {A}, 20.0);
    // Nothing is on air yet, so moving the bar must neither open a file nor start one.
    Form->PositionBar()->setValue(500);
    EXPECT_EQ(Engine->Opened.size(), 0);

    Form->PlayCart(csCart1);
    Form->Playout().PauseOrResume();
    Form->PositionBar()->setValue(250);
    EXPECT_DOUBLE_EQ(Engine->Position(), 5.0);
    EXPECT_EQ(Engine->State(), esPaused) << "a seek keeps the pause";

    // The display tick moves the bar without seeking.
    Engine->SetPosition(10.0);
    Form->UiTimerTick();
    EXPECT_EQ(Form->PositionBar()->value(), 500);
    EXPECT_DOUBLE_EQ(Engine->Position(), 10.0);
}

TEST_F(PlayoutViewTest, RotaplayLogsGroupAndFileAndKeepsLengthsAndMarksInTheGroup) {
    CreateForm();
    LoadGroups({{A, B}, {C}});
    // A negative length can't come from a file, so the 10.0 found in the group later proves that
    // the open wrote it there.
    Form->Playout().Playlist().Group(0)->Item(0)->Length = -1.0;
    Form->Playout().SelectGroup(0);
    Form->Playout().Playlist().Group(0)->Insert(1, D); // missing: skipped on the way to B
    // Selecting the group again brings the changed group into the Rotaplay cart, which now holds
    // A, D, B; this is why the label says "of 3".
    Form->Playout().SelectGroup(0);
    Form->PlayCart(csRotaplay);
    EXPECT_EQ(Form->NowPlayingLabel()->text(), "ON AIR  Rotaplay  -  Group 1, file 1 of 3");
    EXPECT_DOUBLE_EQ(Form->Playout().Playlist().Group(0)->Item(0)->Length, 10.0)
        << "the length read at the open goes into the group as well";
    Engine->FinishFile();
    EXPECT_EQ(Engine->FileName(), B);
    EXPECT_TRUE(Form->Playout().Playlist().Group(0)->Item(1)->Skipped);
    // D gets an ERROR line but no PLAY line, and B keeps its true place in the group: file 3, not
    // file 2.
    EXPECT_EQ(LogEvents(),
              QStringList({CartLine("PLAY", "Rotaplay", "Group 1, file 1 of 3  " + A),
                           CartLine("END", "Rotaplay", "played 0:10.0"),
                           "  ERROR    " + MissingMessage.arg(D),
                           CartLine("PLAY", "Rotaplay", "Group 1, file 3 of 3  " + B)}));
}

// Auto-sequence is off here, so the group's end stops playout but still moves on to the next group
// and selects its first row, ready for the next play command.
TEST_F(PlayoutViewTest, EndOfAGroupWithoutAutoSequenceCuesTheNextGroup) {
    CreateForm();
    LoadGroups({{A}, {B, C}});
    Form->PlayCart(csRotaplay);
    EXPECT_EQ(Form->NextLabel()->text(), "Then stop; group 2 cued");
    EXPECT_FALSE(Form->GroupCombo()->isEnabled());
    EXPECT_FALSE(Form->NextGroupButton()->isEnabled());
    Engine->FinishFile();
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    // The index counts from 0 while the texts show the group's number, so index 1 is "Group 2".
    EXPECT_EQ(Form->Playout().GroupIndex(), 1);
    EXPECT_EQ(Form->StatusText(), "Group 2 cued");
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"bravo.mp3", "charlie.ogg"}));
    EXPECT_EQ(Form->CartView(csRotaplay)->ListView->selectedItems().value(0),
              Form->CartView(csRotaplay)->ListView->topLevelItem(0));
    EXPECT_EQ(Form->GroupCombo()->currentIndex(), 1);
    EXPECT_TRUE(Form->GroupCombo()->isEnabled());
    EXPECT_FALSE(ChildSeesOnAir());
}

TEST_F(PlayoutViewTest, TheEndOfThePlaylistWithAndWithoutTheLoop) {
    struct Case {
        bool loop;
        bool autoSequence;
        const char* next; // at the last file of the last group
        TPlayState after; // once it has ended
        const char* status;
    };
    // Just one combination plays on: loop and auto-sequence together. The other three stop with
    // the first group cued. Loop without auto-sequence differs from no loop only in the Next label
    // beforehand.
    const Case cases[] = {
        {false, true, "Last file of the playlist", psIdle,
         "End of the Rotaplay playlist; group 1 is cued"},
        {true, true, "Next: group 7", psPlaying, "Playing alpha.wav"},
        {true, false, "Then stop; group 7 cued", psIdle,
         "End of the Rotaplay playlist; group 1 is cued"},
        {false, false, "Last file of the playlist", psIdle,
         "End of the Rotaplay playlist; group 1 is cued"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " auto " << c.autoSequence);
        CreateForm(QStringLiteral("Continuous AutoSequence=") + (c.loop ? "1" : "0"));
        LoadGroups({{A}, {B}});
        // Group numbers need not start at 1: the fixed text still says "group 1".
        Form->Playout().Playlist().Group(0)->GroupNumber = 7;
        // The Next label takes its number from the group, hence "group 7" in the table for the
        // group at index 0.
        Form->Playout().Playlist().Group(1)->GroupNumber = 9;
        Form->AutoSequenceCheck()->setChecked(c.autoSequence);
        // Starting in the last group means a single FinishFile() reaches the end of the playlist.
        Form->Playout().SelectGroup(1);
        Form->PlayCart(csRotaplay);
        EXPECT_EQ(Form->NextLabel()->text(), c.next);
        Engine->FinishFile();
        EXPECT_EQ(Form->Playout().PlayState(), c.after);
        // Index 0 in all four cases: whether it plays on or stops, the playlist wraps to its first
        // group.
        EXPECT_EQ(Form->Playout().GroupIndex(), 0);
        EXPECT_EQ(Form->StatusText(), c.status);
        EXPECT_EQ(ChildSeesOnAir(), c.after == psPlaying);
        Form.reset();
    }
}

// The checkbox is read when the group ends, not when play starts: ticking it halfway changes the
// Next label at once and lets group 2 follow without a stop.
TEST_F(PlayoutViewTest, ChangingAutoSequenceWhilePlayingDecidesTheEndOfTheGroup) {
    CreateForm();
    LoadGroups({{A}, {B}});
    Form->PlayCart(csRotaplay);
    EXPECT_EQ(Form->NextLabel()->text(), "Then stop; group 2 cued");
    Form->AutoSequenceCheck()->setChecked(true);
    EXPECT_EQ(Form->NextLabel()->text(), "Next: group 2");
    Engine->FinishFile();
    EXPECT_EQ(Engine->FileName(), B);
    EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
}

TEST_F(PlayoutViewTest, GroupControlsSelectGroupsOnlyWhileRotaplayIsOffAir) {
    CreateForm();
    LoadGroups({{A}, {B}, {C}});
    // The buttons stop at the ends instead of wrapping: Previous is off at the first group, Next
    // at the last.
    EXPECT_FALSE(Form->PrevGroupButton()->isEnabled());
    EXPECT_TRUE(Form->NextGroupButton()->isEnabled());
    Form->NextGroupButton()->click();
    EXPECT_EQ(Form->Playout().GroupIndex(), 1);
    Form->GroupCombo()->setCurrentIndex(2);
    EXPECT_EQ(Form->Playout().GroupIndex(), 2);
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"charlie.ogg"}));
    EXPECT_FALSE(Form->NextGroupButton()->isEnabled());
    Form->PrevGroupButton()->click();
    EXPECT_EQ(Form->Playout().GroupIndex(), 1);
    EXPECT_EQ(Form->GroupCombo()->currentIndex(), 1);

    // A manual cart on air leaves the group controls free.
    FillCart(csCart1, {D});
    // The middle group is selected at this point, so a disabled Previous button could only come
    // from the cart on air, not from the end of the list.
    Form->PlayCart(csCart1);
    EXPECT_TRUE(Form->GroupCombo()->isEnabled());
    EXPECT_TRUE(Form->PrevGroupButton()->isEnabled());
    EXPECT_TRUE(Form->LoadRotaplayItem()->isEnabled());
    EXPECT_TRUE(Form->UnloadRotaplayItem()->isEnabled());
}

// The core driven from elsewhere than the window (a remote control, the keys of another
// client): the window shows what it did.
TEST_F(PlayoutViewTest, TheWindowFollowsTheCoreDrivenFromElsewhere) {
    CreateForm();
    FillCart(csCart2, {A, B});
    LoadGroups({{C}, {D}});
    // Every command below goes through this reference instead of the widgets, so each widget
    // change seen is the window reacting to the core.
    TPlayout& core = Form->Playout();

    core.VolumeBarChanged(csCart2, 30);
    EXPECT_EQ(Form->CartView(csCart2)->VolumeBar->value(), 30);
    EXPECT_EQ(Form->CartView(csCart2)->VolumeLabel->text(), "Vol 30%");
    core.AutoSequenceChanged(true);
    EXPECT_TRUE(Form->AutoSequenceCheck()->isChecked());
    core.NextGroupClicked();
    EXPECT_EQ(Form->GroupCombo()->currentIndex(), 1);
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"delta.wav"}));

    // Taking A away from the engine after the cart was filled makes its open fail, so play lands
    // on B, "file 2 of 2", and the skip notice appears without any click in the window.
    Engine->Files.erase(A);
    core.PlayCart(csCart2);
    EXPECT_EQ(Form->StatusText(), "Playing bravo.mp3");
    EXPECT_EQ(Form->NowPlayingLabel()->text(), "ON AIR  Cart 2  -  file 2 of 2");
    // A cart on air also blocks Rotaplay's play command; after the stop it is available again.
    EXPECT_FALSE(Form->PlayItem(csRotaplay)->isEnabled());
    EXPECT_TRUE(Form->SkippedPanel()->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->SkippedLabel()->text(), core.SkippedNoticeText());
    core.ClearSkippedNotice();
    EXPECT_FALSE(Form->SkippedPanel()->isVisibleTo(Form.get()));

    core.StopPlayback();
    EXPECT_EQ(Form->StatusText(), "Stopped");
    EXPECT_TRUE(Form->PlayItem(csRotaplay)->isEnabled());
}
