// The playout logic on a scripted engine, on the core alone: every transition of idle,
// playing and paused, the skipping of unplayable files, the group advance, and the log
// lines, status texts and interlock at each step.
#include "PlayoutFixture.h"

#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowSettings.h"

namespace {

// No test here creates these files: the scripted engine plays what FillCart or LoadGroups told it
// about. The name parts return in the expected texts, alpha as a title and in a notice,
// charlie.ogg in the status, so a rename here must be carried into those strings.
const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");
const QString D = QStringLiteral("/audio/delta.wav");
const QString E = QStringLiteral("/audio/echo.wav");

} // namespace

class PlayoutTest : public PlayoutFixture {};

// A skip from pause has to start the next file playing, not leave it paused, and a skip on the
// last file has to end in idle instead of wrapping to the first.
TEST_F(PlayoutTest, SkipWhilePausedPlaysTheNextFileAndSkipOnTheLastGoesIdle) {
    CreatePlayout();
    FillCart(csCart3, {A, B});
    Core().PlayCart(csCart3);
    // The scripted position stands still until it is set, so this 1.0 is what both the PAUSE line
    // (at 0:01.0) and the first SKIP line (played 0:01.0) report.
    Engine->SetPosition(1.0);
    Core().PauseOrResume();
    Core().SkipToNext();
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(Engine->State(), esPlaying);
    EXPECT_EQ(Engine->FileName(), B);

    Core().SkipToNext();
    EXPECT_EQ(Core().PlayState(), psIdle);
    EXPECT_EQ(Core().StatusText(), "Ready");
    // SKIP takes the place of END for a file that is cut short. The second SKIP says 0:00.0
    // because no position was set after bravo opened; 0:10.0 is FillCart's default length.
    EXPECT_EQ(LogEvents(),
              QStringList({CartLine("PLAY", "Cart 3", A), CartLine("PAUSE", "Cart 3", "at 0:01.0"),
                           CartLine("SKIP", "Cart 3", "played 0:01.0 of 0:10.0"),
                           CartLine("PLAY", "Cart 3", B),
                           CartLine("SKIP", "Cart 3", "played 0:00.0 of 0:10.0")}));
}

TEST_F(PlayoutTest, AFileThatOpensButWillNotPlayIsSkippedToo) {
    CreatePlayout();
    FillCart(csCart1, {A, B});
    // The file stays known to the engine, so opening it works and the failure comes one step
    // later, from the play call. That path must move on to the next file just as a failed open
    // does.
    Engine->Files[A].PlayFails = true;
    Core().PlayCart(csCart1);
    EXPECT_EQ(Engine->FileName(), B);
    // The error is the first line of the log: no PLAY line may be written for a file before the
    // engine has really started it.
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
    // The error carries the path in quotes after Play. The log keeps the whole text, while the
    // notice names the file by its title, drops that prefix and puts the reason's first letter in
    // lower case.
    const QString error = "Play \"" + A + "\": No audio came from the file for 2 seconds";
    Engine->FailFile(error);
    EXPECT_EQ(Engine->FileName(), B);
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(Core().OnAirIndex(), 1);
    EXPECT_TRUE(Core().CartList(csCart1).Item(0)->Skipped);
    EXPECT_EQ(Core().SkippedNoticeText(), "SKIPPED: alpha  -  no audio came from the file for 2 "
                                          "seconds   (Escape or click to clear)");
    // The file had been on air, so it gets its END line before the error, unlike a file that fails
    // on starting and has no PLAY line to close.
    EXPECT_EQ(LogEvents(), QStringList({CartLine("PLAY", "Cart 1", A),
                                        CartLine("END", "Cart 1", "played 0:00.0 of 0:10.0"),
                                        "  ERROR    " + error, CartLine("PLAY", "Cart 1", B)}));
    // Bravo was the last file, so its end leads to idle: the cart does not go round to the skipped
    // alpha for another try.
    Engine->FinishFile();
    EXPECT_EQ(Core().PlayState(), psIdle);
}

TEST_F(PlayoutTest, ACartWithNothingPlayableReturnsToIdleWithItsCaption) {
    CreatePlayout(QStringLiteral(""));
    // The description is what the status text appends to the cart's name: Cart 3 becomes Cart 3 -
    // Jingles.
    Core().Settings().Descriptions[csCart3] = QStringLiteral("Jingles");
    // Adding to the list directly bypasses FillCart, so the engine is not told of these files and
    // cannot open them.
    Core().CartList(csCart3).Add(A);
    Core().CartList(csCart3).Add(B);
    Core().RefreshAll();
    Core().PlayCart(csCart3);
    EXPECT_EQ(Core().PlayState(), psIdle);
    EXPECT_EQ(Core().StatusText(), "Nothing in Cart 3 - Jingles could be played");
    EXPECT_TRUE(Core().CartList(csCart3).Item(0)->Skipped);
    EXPECT_TRUE(Core().CartList(csCart3).Item(1)->Skipped);
    // The interlock is read from a second process, since that is who it is for. A start that found
    // nothing to play must not leave it held.
    EXPECT_FALSE(ChildSeesOnAir());
}

// The advance has to pass two kinds of group, one that is empty and one whose files fail, before
// it reaches something playable. Indexes count from 0: group 1 is empty, group 2 fails, group 3
// holds charlie.
TEST_F(PlayoutTest, AutoSequencePlaysOnThroughAGroupOfUnplayableFiles) {
    CreatePlayout();
    LoadGroups({{A}, {}, {D, E}, {C}});
    // LoadGroups has made delta and echo playable, so the names are replaced afterwards by paths
    // the engine was not given. Replacing them in the playlist also shows that the advance reads
    // the groups themselves.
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

// With the loop on, a search for the next playable group has no natural end, so it must stop by
// itself after one full round.
TEST_F(PlayoutTest, AnEntirelyUnplayablePlaylistStopsAfterTryingEachGroupOnce) {
    CreatePlayout(QStringLiteral("Continuous AutoSequence=1"));
    LoadGroups({{A}, {B}, {C}});
    Core().AutoSequenceChanged(true);
    Core().PlayCart(csRotaplay);
    // The files vanish after alpha is on air, so the start succeeds and the search begins at its
    // end. Emptying Opened drops that first open from the list checked below.
    Engine->Files.clear(); // every file is gone now
    Engine->Opened.clear();
    Engine->FinishFile();
    EXPECT_EQ(Core().PlayState(), psIdle);
    EXPECT_EQ(Core().StatusText(), "Nothing in the Rotaplay playlist could be played");
    // The round starts after the current group and comes back to it: bravo, charlie, then alpha,
    // which is tried again although it has just played.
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
    // Connected after the carts are filled, so the list starts with the first PlayCart. States
    // print as numbers: 1 is playing, 2 paused, 0 idle; slot 0 is Rotaplay and slot 1 is Cart 1.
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
    // Within a cart the change from alpha to bravo brings no state line, just off and on. When
    // playing ends, state 0 is told before the off line, so a listener hears of idle while the
    // last file has not yet been reported as gone. Both groups give index 0, as it counts within
    // the group.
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
    // Next is slot, group index, file index; the group is -1 for a manual cart and {} means no
    // file. The playlist is {A, B}, empty, {C}. With Auto sequence and one file ended, bravo is on
    // air as the last of group 0, group 1 is passed over, and the answer is group 2, file 0.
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
        // A copy taken before the question, so that a NextFile which tried files out to find a
        // playable one would show up as a difference.
        const QStringList opened = Engine->Opened;
        const TCartFile next = Core().NextFile();
        EXPECT_EQ(next, c.Next) << next.Slot << " " << next.GroupIndex << " " << next.Index;
        EXPECT_EQ(Engine->Opened, opened) << "asking opens nothing";
        EXPECT_EQ(Core().PlayState(), psPlaying);

        // The prediction is checked against what really happens. NextFile and the end of a file
        // must choose by the same rules, so a change to one needs the same change in the other.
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
        // The engine is owned by the core and goes with it, so Engine must not be used again until
        // the next CreatePlayout.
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
    // Answers are used up in order: the first CloseQuery gets No and refuses, the second gets Yes
    // and agrees. None is left over, so the clear command further down meets the default No.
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
    // With no answer queued the host takes the escape button, 2, which is Cancel. The next call
    // takes button 1, so the host has seen two choices and one dialog, three entries in all.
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
