// The playout logic on a scripted engine: every transition of idle, playing and paused, the
// skipping of unplayable files, the group advance, and the log lines, status texts and
// interlock at each step; on the core alone, and through the window where it shows them.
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

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");
const QString D = QStringLiteral("/audio/delta.wav");
const QString E = QStringLiteral("/audio/echo.wav");

const QString MissingMessage =
    QStringLiteral("Open \"%1\": File could not be opened (missing, or network share unavailable)");

} // namespace

// The core without a window.
class PlayoutTest : public ConsoleFixture {};
// The window's commands and what it shows of the core's steps.
class PlayoutViewTest : public ConsoleFixture {};
TEST_F(PlayoutTest, SkipWhilePausedPlaysTheNextFileAndSkipOnTheLastGoesIdle) {
    CreatePlayout();
    FillCart(csCart3, {A, B});
    Core().PlayCart(csCart3);
    Engine->SetPosition(1.0);
    Core().PauseOrResume();
    Core().SkipToNext();
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(Engine->State(), esPlaying);
    EXPECT_EQ(Engine->FileName(), B);

    Core().SkipToNext();
    EXPECT_EQ(Core().PlayState(), psIdle);
    EXPECT_EQ(Core().StatusText(), "Ready");
    EXPECT_EQ(LogEvents(),
              QStringList({CartLine("PLAY", "Cart 3", A), CartLine("PAUSE", "Cart 3", "at 0:01.0"),
                           CartLine("SKIP", "Cart 3", "played 0:01.0 of 0:10.0"),
                           CartLine("PLAY", "Cart 3", B),
                           CartLine("SKIP", "Cart 3", "played 0:00.0 of 0:10.0")}));
}

TEST_F(PlayoutTest, AFileThatOpensButWillNotPlayIsSkippedToo) {
    CreatePlayout();
    FillCart(csCart1, {A, B});
    Engine->Files[A].PlayFails = true;
    Core().PlayCart(csCart1);
    EXPECT_EQ(Engine->FileName(), B);
    EXPECT_EQ(LogEvents().first(), "  ERROR    Play: No usable audio driver");
    EXPECT_EQ(Core().SkippedNoticeText(),
              "SKIPPED: alpha  -  play: no usable audio driver   (Escape or click to clear)");
}

// A file the engine gives up on while on air (silent for too long) is logged as an
// error, marked, and the next file plays.
TEST_F(PlayoutTest, AFileTheEngineEndsWithAnErrorIsLoggedAndTheNextPlays) {
    CreatePlayout();
    FillCart(csCart1, {A, B});
    Core().PlayCart(csCart1);
    const QString error = "Play \"" + A + "\": No audio came from the file for 2 seconds";
    Engine->FailFile(error);
    EXPECT_EQ(Engine->FileName(), B);
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(Core().OnAirIndex(), 1);
    EXPECT_TRUE(Core().CartList(csCart1).Item(0)->Skipped);
    EXPECT_EQ(Core().SkippedNoticeText(), "SKIPPED: alpha  -  no audio came from the file for 2 "
                                          "seconds   (Escape or click to clear)");
    EXPECT_EQ(LogEvents(), QStringList({CartLine("PLAY", "Cart 1", A),
                                        CartLine("END", "Cart 1", "played 0:00.0 of 0:10.0"),
                                        "  ERROR    " + error, CartLine("PLAY", "Cart 1", B)}));
    Engine->FinishFile();
    EXPECT_EQ(Core().PlayState(), psIdle);
}

TEST_F(PlayoutTest, ACartWithNothingPlayableReturnsToIdleWithItsCaption) {
    CreatePlayout(QStringLiteral(""));
    Core().Settings().Descriptions[csCart3] = QStringLiteral("Jingles");
    Core().CartList(csCart3).Add(A);
    Core().CartList(csCart3).Add(B);
    Core().RefreshAll();
    Core().PlayCart(csCart3);
    EXPECT_EQ(Core().PlayState(), psIdle);
    EXPECT_EQ(Core().StatusText(), "Nothing in Cart 3 - Jingles could be played");
    EXPECT_TRUE(Core().CartList(csCart3).Item(0)->Skipped);
    EXPECT_TRUE(Core().CartList(csCart3).Item(1)->Skipped);
    EXPECT_FALSE(ChildSeesOnAir());
}

TEST_F(PlayoutTest, AutoSequencePlaysOnThroughAGroupOfUnplayableFiles) {
    CreatePlayout();
    LoadGroups({{A}, {}, {D, E}, {C}});
    Core().Playlist().Group(2)->Item(0)->FileName = QStringLiteral("/gone/one.wav");
    Core().Playlist().Group(2)->Item(1)->FileName = QStringLiteral("/gone/two.wav");
    Core().AutoSequenceChanged(true);
    EXPECT_TRUE(Core().Settings().AutoSequence) << "the box is the setting";
    Core().PlayCart(csRotaplay);
    Engine->FinishFile();
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(Core().GroupIndex(), 3);
    EXPECT_EQ(Engine->FileName(), C);
    EXPECT_TRUE(Core().Playlist().Group(2)->Item(0)->Skipped);
    EXPECT_TRUE(Core().Playlist().Group(2)->Item(1)->Skipped);
    EXPECT_EQ(
        Core().SkippedNoticeText(),
        "SKIPPED 2 FILES, last: two  -  file could not be opened   (Escape or click to clear)");
    EXPECT_EQ(Core().StatusText(), "Playing charlie.ogg");

    // Showing the group again shows what was learnt about it.
    Core().StopPlayback();
    Core().SelectGroup(2);
    EXPECT_TRUE(Core().CartList(csRotaplay).Item(0)->Skipped);
    EXPECT_TRUE(Core().CartList(csRotaplay).Item(1)->Skipped);
}

TEST_F(PlayoutTest, AnEntirelyUnplayablePlaylistStopsAfterTryingEachGroupOnce) {
    CreatePlayout(QStringLiteral("Continuous AutoSequence=1"));
    LoadGroups({{A}, {B}, {C}});
    Core().AutoSequenceChanged(true);
    Core().PlayCart(csRotaplay);
    Engine->Files.clear(); // every file is gone now
    Engine->Opened.clear();
    Engine->FinishFile();
    EXPECT_EQ(Core().PlayState(), psIdle);
    EXPECT_EQ(Core().StatusText(), "Nothing in the Rotaplay playlist could be played");
    EXPECT_EQ(Engine->Opened, QStringList({B, C, A}));
    EXPECT_FALSE(ChildSeesOnAir());
}

// What goes on air and leaves it, and the playing state, are told in the order they
// happen; the group advance passes through idle.
TEST_F(PlayoutTest, TheCoreTellsWhatGoesOnAirAndLeavesItAndThePlayingState) {
    CreatePlayout();
    FillCart(csCart1, {A, B});
    LoadGroups({{C}, {D}});
    Core().AutoSequenceChanged(true);
    QStringList told;
    QObject::connect(&Core(), &TPlayout::PlayStateChanged,
                     [&](TPlayState state) { told << QStringLiteral("state %1").arg(state); });
    QObject::connect(
        &Core(), &TPlayout::FileOnAir,
        [&](int32_t slot, int32_t index, const QString& path, const QString& title, double length) {
            told << QStringLiteral("on %1 %2 %3 %4 %5")
                        .arg(slot)
                        .arg(index)
                        .arg(path, title)
                        .arg(length);
        });
    QObject::connect(&Core(), &TPlayout::FileOffAir, [&](int32_t slot, int32_t index) {
        told << QStringLiteral("off %1 %2").arg(slot).arg(index);
    });

    Core().PlayCart(csCart1);
    Engine->FinishFile();
    Core().PauseOrResume();
    Core().PauseOrResume();
    Engine->FinishFile();
    Core().PlayCart(csRotaplay);
    Engine->FinishFile();
    Core().StopPlayback();
    EXPECT_EQ(told,
              QStringList({"state 1", "on 1 0 " + A + " alpha 10", "off 1 0",
                           "on 1 1 " + B + " bravo 10", "state 2", "state 1", "state 0", "off 1 1",
                           "state 1", "on 0 0 " + C + " charlie 10", "state 0", "off 0 0",
                           "state 1", "on 0 0 " + D + " delta 10", "state 0", "off 0 0"}));
}

// The file that plays after the one on air, asked ahead of its end, is what the end
// then plays; asking changes nothing.
TEST_F(PlayoutTest, NextFileIsWhatTheEndOfTheFileOnAirPlays) {
    struct Case {
        const char* What;
        bool Loop;
        bool AutoSequence;
        int32_t Slot;  // the cart started
        int32_t Group; // the group shown when Rotaplay starts
        int32_t Ends;  // files that end before asking
        TCartFile Next;
    };
    const Case cases[] = {
        {"a manual cart", false, false, csCart1, 0, 0, {csCart1, -1, 1}},
        {"the last file of a manual cart", false, false, csCart1, 0, 1, {}},
        {"within a group", false, false, csRotaplay, 0, 0, {csRotaplay, 0, 1}},
        {"the end of a group without Auto sequence", false, false, csRotaplay, 0, 1, {}},
        {"the next group that holds a file", false, true, csRotaplay, 0, 1, {csRotaplay, 2, 0}},
        {"the end of the playlist", false, true, csRotaplay, 2, 0, {}},
        {"the end of the playlist with the loop", true, true, csRotaplay, 2, 0, {csRotaplay, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CreatePlayout(QStringLiteral("Continuous AutoSequence=") + (c.Loop ? "1" : "0"));
        EXPECT_TRUE(Core().NextFile().IsNone()) << "nothing on air";
        FillCart(csCart1, {A, B});
        LoadGroups({{A, B}, {}, {C}});
        Core().AutoSequenceChanged(c.AutoSequence);
        Core().SelectGroup(c.Group);
        Core().PlayCart(c.Slot);
        for (int32_t i = 0; i < c.Ends; ++i)
            Engine->FinishFile();
        const QStringList opened = Engine->Opened;
        const TCartFile next = Core().NextFile();
        EXPECT_EQ(next, c.Next) << next.Slot << " " << next.GroupIndex << " " << next.Index;
        EXPECT_EQ(Engine->Opened, opened) << "asking opens nothing";
        EXPECT_EQ(Core().PlayState(), psPlaying);

        Engine->FinishFile();
        if (c.Next.IsNone()) {
            EXPECT_EQ(Core().PlayState(), psIdle);
        } else {
            EXPECT_EQ(Core().OnAirSlot(), c.Next.Slot);
            EXPECT_EQ(Core().OnAirIndex(), c.Next.Index);
            if (c.Next.Slot == csRotaplay) {
                EXPECT_EQ(Core().GroupIndex(), c.Next.GroupIndex);
            }
        }
        Playout.reset();
    }
}

// The core asks its host where the console asks the operator, and acts on the answer.
TEST_F(PlayoutTest, TheQuestionsGoToTheHost) {
    CreatePlayout();
    FillCart(csCart1, {A});
    LoadGroups({{B}});
    EXPECT_TRUE(Core().CloseQuery()) << "idle: nothing to ask";
    EXPECT_TRUE(Host.Shown.isEmpty());

    Core().PlayCart(csCart1);
    Host.Answers = {0, 1};
    EXPECT_FALSE(Core().CloseQuery());
    EXPECT_TRUE(Core().CloseQuery());
    EXPECT_EQ(Host.Shown, QStringList(2, "warning question: Audio is on air. Stop it and exit "
                                         "Tremlow?"));
    Core().StopPlayback();

    Host.Shown.clear();
    Core().ClearLayoutCommand(); // No, by default
    EXPECT_EQ(Core().CartList(csCart1).Count(), 1);
    Host.Answers = {1};
    Core().ClearLayoutCommand();
    EXPECT_EQ(Host.Shown,
              QStringList(2, "question: Clear all carts and unload the Rotaplay file?"));
    EXPECT_EQ(Core().CartList(csCart1).Count(), 0);
    EXPECT_FALSE(Core().PlaylistLoaded());
    EXPECT_EQ(Core().StatusText(), "Layout cleared");

    // Edit of the Rotaplay cart showing a group: Cancel edits nothing, "Edit for now" runs
    // the dialog.
    LoadGroups({{B}});
    Host.Shown.clear();
    Core().EditCartCommand(csRotaplay);
    Host.Answers = {1};
    Host.EditCartAnswer = [](int32_t, TCartList& list) {
        list.Add(QStringLiteral("/audio/added.wav"));
        return true;
    };
    Core().EditCartCommand(csRotaplay);
    ASSERT_EQ(Host.Shown.size(), 3);
    EXPECT_TRUE(Host.Shown[0].startsWith(
        "choose: Edit Rotaplay: Rotaplay is showing group 1 of show.rpl.\r\n\r\n"));
    EXPECT_TRUE(Host.Shown[0].endsWith(
        " [Open Rotaplay Editor | Edit for now | Cancel] default 0, escape 2"));
    EXPECT_EQ(Host.Shown[2], "edit cart 0");
    EXPECT_EQ(Core().Playlist().Group(0)->Count(), 2) << "the edit goes into the group";
}

// ---- Through the window -------------------------------------------------------------------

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
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    EXPECT_EQ(Form->Playout().OnAirIndex(), -1);
    EXPECT_EQ(Form->Playout().OnAirSlot(), csCart1) << "the last cart is kept";
    EXPECT_EQ(Form->StatusText(), "Ready");
    EXPECT_EQ(Form->NowPlayingLabel()->text(), "Ready");
    EXPECT_EQ(Engine->State(), esNoFile);
    EXPECT_FALSE(Form->CartView(csCart1)->OnAirLabel->isVisibleTo(Form.get()));
    EXPECT_FALSE(ChildSeesOnAir());

    EXPECT_EQ(
        LogEvents(),
        QStringList({CartLine("PLAY", "Cart 1", A), CartLine("END", "Cart 1", "played 0:10.0"),
                     CartLine("PLAY", "Cart 1", B), CartLine("END", "Cart 1", "played 0:10.0")}));
}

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
    EXPECT_EQ(LogEvents(),
              QStringList({CartLine("PLAY", "Cart 2", A), CartLine("PAUSE", "Cart 2", "at 0:02.5"),
                           CartLine("RESUME", "Cart 2", "at 0:02.5"),
                           CartLine("STOP", "Cart 2", "played 0:03.0 of 0:10.0")}));

    // Stop, Pause and Skip do nothing while idle.
    Form->Playout().StopPlayback();
    Form->Playout().PauseOrResume();
    Form->Playout().SkipToNext();
    EXPECT_EQ(LogEvents().size(), 4);
    EXPECT_EQ(Form->StatusText(), "Stopped");
}

TEST_F(PlayoutViewTest, UnplayableFilesAreSkippedMarkedAndCounted) {
    CreateForm();
    FillCart(csCart1, {C});
    Form->Playout().CartList(csCart1).Insert(0, A); // missing
    Form->Playout().CartList(csCart1).Insert(1, B); // missing
    Form->FillCartList(csCart1);
    Form->UpdateCommandStates();

    Form->PlayCart(csCart1);
    EXPECT_EQ(Engine->Opened, QStringList({A, B, C}));
    EXPECT_EQ(Form->Playout().OnAirIndex(), 2);
    EXPECT_EQ(Form->StatusText(), "Playing charlie.ogg");
    EXPECT_EQ(LengthTexts(csCart1), QStringList({"skipped", "skipped", "0:10.0"}));
    const QTreeWidget* list = Form->CartView(csCart1)->ListView;
    EXPECT_EQ(list->topLevelItem(0)->foreground(0).color(), QColor(192, 32, 32));
    EXPECT_EQ(list->topLevelItem(1)->foreground(1).color(), QColor(192, 32, 32));
    EXPECT_NE(list->topLevelItem(2)->foreground(0).color(), QColor(192, 32, 32));
    EXPECT_TRUE(Form->SkippedPanel()->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->TopPanel()->height(), 186);
    EXPECT_EQ(
        Form->SkippedLabel()->text(),
        "SKIPPED 2 FILES, last: bravo  -  file could not be opened   (Escape or click to clear)");
    EXPECT_EQ(LogEvents(),
              QStringList({"  ERROR    " + MissingMessage.arg(A),
                           "  ERROR    " + MissingMessage.arg(B), CartLine("PLAY", "Cart 1", C)}));
    const QString errors = QString::fromUtf8(TestSupport::ReadAll(Dir.filePath(
        "Logs/Tremlow Errors " + QDate::currentDate().toString("yyyy-MM-dd") + ".log")));
    EXPECT_EQ(errors.count(QStringLiteral("  ERROR    ")), 2);

    // A click clears the notice; the red rows stay.
    QTest::mouseClick(Form->SkippedLabel(), Qt::LeftButton);
    EXPECT_FALSE(Form->SkippedPanel()->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->TopPanel()->height(), 160);
    EXPECT_EQ(Form->Playout().SkippedCount(), 0);
    EXPECT_EQ(LengthTexts(csCart1)[0], "skipped");

    // Once the file can be played, it loses its mark.
    Form->Playout().StopPlayback();
    Engine->AddFile(A, 4.0);
    Form->CartView(csCart1)->ListView->clearSelection();
    Form->PlayCart(csCart1);
    EXPECT_EQ(Engine->FileName(), A);
    EXPECT_FALSE(Form->Playout().CartList(csCart1).Item(0)->Skipped);
    EXPECT_EQ(LengthTexts(csCart1)[0], "0:04.0") << "the length read at the open shows";
    EXPECT_NE(list->topLevelItem(0)->foreground(0).color(), QColor(192, 32, 32));
}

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
    EXPECT_EQ(hint.indexOf(u':'), 2) << "starts with the time of day";
}

TEST_F(PlayoutViewTest, OnlyOneCartIsOnAirAtATime) {
    CreateForm();
    FillCart(csCart1, {A});
    FillCart(csCart2, {B});
    Form->PlayCart(csCart1);
    Form->PlayCart(csCart2);
    EXPECT_EQ(Engine->Opened, QStringList({A}));
    for (int slot = 0; slot < CartSlotCount; ++slot)
        EXPECT_FALSE(Form->CartView(slot)->PlayButton->isEnabled()) << slot;
}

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
        EXPECT_EQ(Form->CartView(csCart1)->ListView->selectedItems().value(0),
                  list->topLevelItem(withSelected ? 1 : 0))
            << "the stopped file's row stays selected";
        Form.reset();
    }
}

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
    EXPECT_FLOAT_EQ(Engine->AppliedVolume(), 0.20f);
}

TEST_F(PlayoutViewTest, PositionBarSeeksInPlayAndPauseAndOnlyThen) {
    CreateForm();
    FillCart(csCart1, {A}, 20.0);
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
    Form->Playout().Playlist().Group(0)->Item(0)->Length = -1.0;
    Form->Playout().SelectGroup(0);
    Form->Playout().Playlist().Group(0)->Insert(1, D); // missing: skipped on the way to B
    Form->Playout().SelectGroup(0);
    Form->PlayCart(csRotaplay);
    EXPECT_EQ(Form->NowPlayingLabel()->text(), "ON AIR  Rotaplay  -  Group 1, file 1 of 3");
    EXPECT_DOUBLE_EQ(Form->Playout().Playlist().Group(0)->Item(0)->Length, 10.0)
        << "the length read at the open goes into the group as well";
    Engine->FinishFile();
    EXPECT_EQ(Engine->FileName(), B);
    EXPECT_TRUE(Form->Playout().Playlist().Group(0)->Item(1)->Skipped);
    EXPECT_EQ(LogEvents(),
              QStringList({CartLine("PLAY", "Rotaplay", "Group 1, file 1 of 3  " + A),
                           CartLine("END", "Rotaplay", "played 0:10.0"),
                           "  ERROR    " + MissingMessage.arg(D),
                           CartLine("PLAY", "Rotaplay", "Group 1, file 3 of 3  " + B)}));
}

TEST_F(PlayoutViewTest, EndOfAGroupWithoutAutoSequenceCuesTheNextGroup) {
    CreateForm();
    LoadGroups({{A}, {B, C}});
    Form->PlayCart(csRotaplay);
    EXPECT_EQ(Form->NextLabel()->text(), "Then stop; group 2 cued");
    EXPECT_FALSE(Form->GroupCombo()->isEnabled());
    EXPECT_FALSE(Form->NextGroupButton()->isEnabled());
    Engine->FinishFile();
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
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
        Form->Playout().Playlist().Group(1)->GroupNumber = 9;
        Form->AutoSequenceCheck()->setChecked(c.autoSequence);
        Form->Playout().SelectGroup(1);
        Form->PlayCart(csRotaplay);
        EXPECT_EQ(Form->NextLabel()->text(), c.next);
        Engine->FinishFile();
        EXPECT_EQ(Form->Playout().PlayState(), c.after);
        EXPECT_EQ(Form->Playout().GroupIndex(), 0);
        EXPECT_EQ(Form->StatusText(), c.status);
        EXPECT_EQ(ChildSeesOnAir(), c.after == psPlaying);
        Form.reset();
    }
}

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
    TPlayout& core = Form->Playout();

    core.VolumeBarChanged(csCart2, 30);
    EXPECT_EQ(Form->CartView(csCart2)->VolumeBar->value(), 30);
    EXPECT_EQ(Form->CartView(csCart2)->VolumeLabel->text(), "Vol 30%");
    core.AutoSequenceChanged(true);
    EXPECT_TRUE(Form->AutoSequenceCheck()->isChecked());
    core.NextGroupClicked();
    EXPECT_EQ(Form->GroupCombo()->currentIndex(), 1);
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"delta.wav"}));

    Engine->Files.erase(A);
    core.PlayCart(csCart2);
    EXPECT_EQ(Form->StatusText(), "Playing bravo.mp3");
    EXPECT_EQ(Form->NowPlayingLabel()->text(), "ON AIR  Cart 2  -  file 2 of 2");
    EXPECT_FALSE(Form->PlayItem(csRotaplay)->isEnabled());
    EXPECT_TRUE(Form->SkippedPanel()->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->SkippedLabel()->text(), core.SkippedNoticeText());
    core.ClearSkippedNotice();
    EXPECT_FALSE(Form->SkippedPanel()->isVisibleTo(Form.get()));

    core.StopPlayback();
    EXPECT_EQ(Form->StatusText(), "Stopped");
    EXPECT_TRUE(Form->PlayItem(csRotaplay)->isEnabled());
}
