/*
 * Checks where playback goes on after an outage, by running DecideResume over a table of start-ups
 * and by calling AdvanceByTime directly. A table row holds settings, a saved layout, a down time
 * and the decision expected; the test builds the objects from the row and passes a fixed current
 * time, which makes the down time exact. AdvanceByTime moves a group, file and position forward by
 * a number of seconds and writes the new spot into its arguments. The playlists are built in
 * memory with set lengths, so no audio files are needed.
 */
#include "LayoutFile.h"
#include "RplFile.h"
#include "TremlowSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The number is what a layout stores for a group; the decision returns the group's index in the
// playlist instead.
struct TGroupPlan {
    int32_t number;
    std::vector<double> lengths; // -1 = unknown
};

std::unique_ptr<TRplFile> MakePlaylist(const std::vector<TGroupPlan>& groups) {
    auto playlist = std::make_unique<TRplFile>();
    for (const TGroupPlan& plan : groups) {
        // The test code keeps no hold on the group beyond this round of the loop; it only fills it
        // in through the pointer.
        TRplGroup* group = playlist->AddGroup();
        group->GroupNumber = plan.number;
        // The name is built before the item is added, so Count gives its index: /a/0.mp3 comes
        // first in each group.
        for (const double length : plan.lengths)
            group->Add(QStringLiteral("/a/%1.mp3").arg(group->Count()))->Length = length;
    }
    return playlist;
}

// Three groups; the first is numbered 5, so position and number differ throughout.
//   index 0, group 5: 300 300 300
//   index 1, group 2: 1800 60
//   index 2, group 9: unknown 120
// Total 2880 s.
std::unique_ptr<TRplFile> MainPlaylist() {
    // The groups last 900, 1860 and 120 seconds. The unknown length counts as nothing in the total
    // of 2880.
    return MakePlaylist({{5, {300, 300, 300}}, {2, {1800, 60}}, {9, {-1, 120}}});
}

enum TPlaylistChoice { plNone, plMain, plAllUnknown };

// Both marks are negative, so they cannot be taken for a real down time, which starts at 0.
constexpr double NoStamp = -1;    // the layout has no time stamp
constexpr double StampAhead = -2; // stamped an hour after now: the clock was set back

// One start-up: the settings, the autosave layout and the playlist, and what must follow.
struct TResumeCase {
    // The defaults describe one plain outage: group 5, file 1 at 100 s, down for 600 s, auto
    // sequence off. The rest of the group is 200 + 300 = 500 s, the 8:20 seen in many reasons. A
    // row names only what differs, and designated initializers must follow the order of the fields
    // here.
    const char* name;
    // settings
    bool startAtLast = false;
    // In minutes, and the limit itself is outside: with 4, a down time of 239 s still counts as
    // short, but 240 s does not.
    int32_t ignoreTime = 4;
    TDownTooLong downTooLong = dtlStop;
    // Takes effect only together with autoSequence from the layout.
    bool continuous = false;
    // layout
    bool playing = true;
    TCartSlot cart = csRotaplay;
    // The number of the group, not its index; group 5 sits at index 0.
    int32_t groupNumber = 5;
    int32_t file = 1;
    double position = 100;
    bool autoSequence = false;
    double down = 600; // seconds before now; NoStamp or StampAhead
    TPlaylistChoice playlist = plMain;
    // expected
    TResumeAction action = raStop;
    // A row that keeps -1 for both indexes expects no spot at all. Other stops do give a spot, the
    // one that was saved.
    int32_t groupIndex = -1;
    int32_t fileIndex = -1;
    double resumeAt = 0;
    const char* reason = "";
};

// From file 2 at 180 s, 120 s of the file are left, then 1860 s and 120 s in the later groups:
// 2100 s or 35:00. Down for 2040 s, playback uses up 120, 1800 and 60, skips the unknown length
// and stands at 60 s in the last file. 2101 s is too long; 2100 s is not, but the walk then finds
// no file to stand in. In a loop from group 9 at 100 s, 50 s finish the last 20 s and reach 30 s
// in the first file.
const TResumeCase ResumeCases[] = {
    {.name = "not playing",
     .playing = false,
     .reason = "Nothing was playing when the layout was saved."},
    {.name = "another cart", .cart = csCart1, .reason = "AutoResume applies to Rotaplay only."},
    {.name = "no playlist",
     .playlist = plNone,
     .reason = "The Rotaplay playlist could not be loaded."},
    {.name = "group gone", .groupNumber = 7, .reason = "Group 7 is no longer in the playlist."},
    {.name = "file gone", .file = 3, .reason = "The playing file is no longer in that group."},
    {.name = "no file", .file = -1, .reason = "The playing file is no longer in that group."},
    {.name = "start at last beats ten days",
     .startAtLast = true,
     .down = 864000,
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 1,
     .resumeAt = 100,
     .reason = "Resuming at last position (always start at last)."},
    {.name = "239 s is within an ignore time of 4 minutes",
     .down = 239,
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 1,
     .resumeAt = 100,
     .reason = "Down 3:59; resuming at last position."},
    {.name = "240 s is not, and playback moves on in the group",
     .down = 240,
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 2,
     .resumeAt = 40,
     .reason = "Down 4:00; resuming where playback would be now."},
    {.name = "clock set back counts as no down time",
     .down = StampAhead,
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 1,
     .resumeAt = 100,
     .reason = "Down 0:00; resuming at last position."},
    {.name = "ignore time 0 never resumes at the last position",
     .ignoreTime = 0,
     .down = 0,
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 1,
     .resumeAt = 100,
     .reason = "Down 0:00; resuming where playback would be now."},
    {.name = "auto sequence off: later groups do not count, stop at the last position",
     .down = 600,
     .groupIndex = 0,
     .fileIndex = 1,
     .resumeAt = 100,
     .reason = "Down 10:00, longer than the 8:20 remaining; stopped."},
    {.name = "too long, first group is group 5",
     .downTooLong = dtlFirstGroup,
     .groupNumber = 2,
     .file = 0,
     .position = 1700,
     .down = 600,
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 0,
     .resumeAt = 0,
     .reason = "Down 10:00, longer than the 2:40 remaining; starting at group 5."},
    {.name = "too long, last position",
     .downTooLong = dtlLastPosition,
     .down = 600,
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 1,
     .resumeAt = 100,
     .reason = "Down 10:00, longer than the 8:20 remaining; resuming at last position."},
    {.name = "auto sequence: 10 minutes, 2 before the group's end, 8 into the next",
     .file = 2,
     .position = 180,
     .autoSequence = true,
     .down = 600,
     .action = raResume,
     .groupIndex = 1,
     .fileIndex = 0,
     .resumeAt = 480,
     .reason = "Down 10:00; resuming where playback would be now."},
    {.name = "outage over two group boundaries passes an unknown length",
     .file = 2,
     .position = 180,
     .autoSequence = true,
     .down = 2040,
     .action = raResume,
     .groupIndex = 2,
     .fileIndex = 1,
     .resumeAt = 60,
     .reason = "Down 34:00; resuming where playback would be now."},
    {.name = "auto sequence: longer than the rest of the playlist",
     .downTooLong = dtlStop,
     .file = 2,
     .position = 180,
     .autoSequence = true,
     .down = 2101,
     .groupIndex = 0,
     .fileIndex = 2,
     .resumeAt = 180,
     .reason = "Down 35:01, longer than the 35:00 remaining; stopped."},
    {.name = "down exactly the remaining time walks past the last file",
     .file = 2,
     .position = 180,
     .autoSequence = true,
     .down = 2100,
     .groupIndex = 0,
     .fileIndex = 2,
     .resumeAt = 180,
     .reason = "Could not work out a resume position; stopped."},
    {.name = "continuous setting without auto sequence in the layout is not continuous",
     .continuous = true,
     .down = 600,
     .groupIndex = 0,
     .fileIndex = 1,
     .resumeAt = 100,
     .reason = "Down 10:00, longer than the 8:20 remaining; stopped."},
    {.name = "continuous: three whole rounds come back to the saved spot",
     .continuous = true,
     .file = 2,
     .position = 180,
     .autoSequence = true,
     .down = 3 * 2880,
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 2,
     .resumeAt = 180,
     .reason = "Down 2:24:00; resuming where playback would be now."},
    {.name = "continuous: the loop wraps from the last group to the first",
     .ignoreTime = 0,
     .continuous = true,
     .groupNumber = 9,
     .file = 1,
     .position = 100,
     .autoSequence = true,
     .down = 50,
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 0,
     .resumeAt = 30,
     .reason = "Down 0:50; resuming where playback would be now."},
    {.name = "continuous: many rounds and a wrap",
     .continuous = true,
     .groupNumber = 9,
     .file = 1,
     .position = 100,
     .autoSequence = true,
     .down = 2880 * 40 + 20 + 300 + 10, // rounds, the rest of the file, the first file
     .action = raResume,
     .groupIndex = 0,
     .fileIndex = 1,
     .resumeAt = 10,
     .reason = "Down 32:05:30; resuming where playback would be now."},
    {.name = "continuous with every length unknown",
     .continuous = true,
     .groupNumber = 1,
     .file = 0,
     .position = 0,
     .autoSequence = true,
     .playlist = plAllUnknown,
     .groupIndex = 0,
     .fileIndex = 0,
     .resumeAt = 0,
     .reason = "Could not work out a resume position; stopped."},
    {.name = "no time stamp gives the down-too-long outcome",
     .down = NoStamp,
     .groupIndex = 0,
     .fileIndex = 1,
     .resumeAt = 100,
     .reason = "Down for an unknown time, longer than the 8:20 remaining; stopped."},
};

} // namespace

TEST(DecideResume, Cases) {
    // A fixed time instead of the clock, so that limits such as 239 and 240 s are met to the
    // second.
    const QDateTime now(QDate(2026, 3, 1), QTime(8, 15, 2));
    for (const TResumeCase& c : ResumeCases) {
        SCOPED_TRACE(c.name);
        TTremlowSettings settings;
        // On for every row; the switch in its off state has a test of its own.
        settings.AutoResume = true;
        settings.StartAtLast = c.startAtLast;
        settings.IgnoreTime = c.ignoreTime;
        settings.DownTooLong = c.downTooLong;
        settings.ContinuousAutoSequence = c.continuous;

        TTremlowLayout layout;
        layout.IsPlaying = c.playing;
        layout.ActiveCart = c.cart;
        layout.GroupNumber = c.groupNumber;
        layout.ActiveFile = c.file;
        layout.FilePosition = c.position;
        layout.AutoSequence = c.autoSequence;
        // This mark has to be caught before the general branch, which would turn -2 into a stamp
        // two seconds ahead. For NoStamp neither branch runs, and the time stamp stays invalid.
        if (c.down == StampAhead)
            layout.TimeStamp = now.addSecs(3600);
        else if (c.down != NoStamp)
            layout.TimeStamp = now.addSecs(-static_cast<qint64>(c.down));

        // Stays null for plNone, which stands for a playlist that failed to load; DecideResume
        // must accept that.
        std::unique_ptr<TRplFile> playlist;
        if (c.playlist == plMain)
            playlist = MainPlaylist();
        else if (c.playlist == plAllUnknown)
            playlist = MakePlaylist({{1, {-1, -1}}, {2, {-1}}});

        const TResumeDecision d = DecideResume(settings, &layout, playlist.get(), now);
        // Compared first, since the text tells best which way a wrong decision went.
        EXPECT_EQ(d.Reason, c.reason);
        EXPECT_EQ(d.Action, c.action);
        EXPECT_EQ(d.GroupIndex, c.groupIndex);
        EXPECT_EQ(d.FileIndex, c.fileIndex);
        EXPECT_NEAR(d.Position, c.resumeAt, 1e-6);
        // An unknown down time is reported as the largest double, so it exceeds any remaining
        // time. A stamp in the future gives max(-2, 0) = 0. Rows that refuse to resume still
        // report their down time.
        if (c.down == NoStamp)
            EXPECT_EQ(d.DownSeconds, std::numeric_limits<double>::max());
        else
            EXPECT_EQ(d.DownSeconds, std::max(c.down, 0.0));
    }
}

TEST(DecideResume, OffOrWithoutLayoutDoesNotApply) {
    TTremlowSettings settings;
    TTremlowLayout layout;
    layout.IsPlaying = true;
    // Everything needed for a resume is present, so the AutoResume switch alone decides the first
    // call.
    layout.TimeStamp = QDateTime::currentDateTime();
    auto playlist = MainPlaylist();

    settings.AutoResume = false;
    TResumeDecision d =
        DecideResume(settings, &layout, playlist.get(), QDateTime::currentDateTime());
    // raNone differs from raStop: the resume logic does not apply at all, whereas raStop is a
    // decision not to play.
    EXPECT_EQ(d.Action, raNone);
    EXPECT_EQ(d.Reason, "AutoResume is off.");

    settings.AutoResume = true;
    // A null layout is valid input and means that nothing was saved.
    d = DecideResume(settings, nullptr, playlist.get(), QDateTime::currentDateTime());
    EXPECT_EQ(d.Action, raNone);
    EXPECT_EQ(d.Reason, "No saved layout.");
    EXPECT_EQ(d.GroupIndex, -1);
    EXPECT_EQ(d.FileIndex, -1);
    EXPECT_EQ(d.DownSeconds, 0.0);
}

// Without a time stamp a continuous loop still goes back on air, inside a real file.
TEST(DecideResume, ContinuousWithoutTimeStampResumesInsideAFile) {
    TTremlowSettings settings;
    settings.AutoResume = true;
    settings.ContinuousAutoSequence = true;
    // Keeps TimeStamp invalid and ActiveCart at its default; only the fields that a continuous
    // loop needs are set.
    TTremlowLayout layout;
    layout.IsPlaying = true;
    layout.GroupNumber = 5;
    layout.ActiveFile = 1;
    layout.FilePosition = 100;
    layout.AutoSequence = true;
    auto playlist = MainPlaylist();

    const TResumeDecision d =
        DecideResume(settings, &layout, playlist.get(), QDateTime::currentDateTime());
    EXPECT_EQ(d.Action, raResume) << d.Reason.toStdString();
    // Which file a down time of the largest double lands in is left open. The test asks only that
    // the indexes are in range, with ASSERT because they are used to reach the item.
    ASSERT_GE(d.GroupIndex, 0);
    ASSERT_LT(d.GroupIndex, playlist->GroupCount());
    const TRplGroup* group = playlist->Group(d.GroupIndex);
    ASSERT_GE(d.FileIndex, 0);
    ASSERT_LT(d.FileIndex, group->Count());
    EXPECT_GE(d.Position, 0.0);
    // Also rules out a file of unknown length, as its -1 cannot be greater than a position of 0 or
    // more.
    EXPECT_LT(d.Position, group->Item(d.FileIndex)->Length);
    EXPECT_EQ(d.Reason, "Down for an unknown time; resuming where playback would be now.");
}

TEST(AdvanceByTime, StopsAtTheEndsAndRejectsBadSpots) {
    auto playlist = MainPlaylist();
    // The spot is passed in and changed in place. File 2 has 100 s left at position 200, so 100 s
    // reach its very end and fail, while 99 s lead to 299. The second call only gets there if the
    // failed one left the spot alone.
    int32_t g = 0, f = 2;
    double p = 200;
    // Without auto sequence the group's end is the end.
    EXPECT_FALSE(AdvanceByTime(playlist.get(), g, f, p, 100, false, false));
    EXPECT_TRUE(AdvanceByTime(playlist.get(), g, f, p, 99, false, false));
    EXPECT_EQ(f, 2);
    EXPECT_DOUBLE_EQ(p, 299);

    // One below and one above the valid indexes 0 to 2. Even in a loop such an index is refused
    // rather than wrapped round, and it stays unchanged.
    for (const int32_t badGroup : {-1, 3}) {
        g = badGroup;
        f = 0;
        p = 0;
        EXPECT_FALSE(AdvanceByTime(playlist.get(), g, f, p, 10, true, true)) << badGroup;
        EXPECT_EQ(g, badGroup);
    }
    g = 0;
    f = -1;
    EXPECT_FALSE(AdvanceByTime(playlist.get(), g, f, p, 10, true, true));
    // A valid spot again, so the calls below can fail only because of the missing playlist or the
    // NaN.
    f = 0;
    EXPECT_FALSE(AdvanceByTime(nullptr, g, f, p, 10, true, true));
    EXPECT_FALSE(AdvanceByTime(playlist.get(), g, f, p, std::nan(""), true, true));
}

// Positions from a hand-edited layout must not keep the loop going for ever.
TEST(AdvanceByTime, HugePositionsInALoopEndInsideAFile) {
    auto playlist = MainPlaylist();
    // At 1e300 the gap between neighbouring doubles is far wider than a round of 2880 s, so taking
    // off one round at a time would not change the value and would never end. At 1e18 the gap is
    // already 128 s. 2880 * 7 + 5 lies seven rounds past the start, and -50 lies before it.
    for (const double position : {1e300, 1e18, 2880.0 * 7 + 5, -50.0}) {
        int32_t g = 0, f = 0;
        double p = position;
        ASSERT_TRUE(AdvanceByTime(playlist.get(), g, f, p, 1e300, true, true)) << position;
        const TCartItem* item = playlist->Group(g)->Item(f);
        // The spot must not be in the file of unknown length, since no position can lie inside it.
        EXPECT_TRUE(item->HasLength());
        EXPECT_GE(p, 0.0);
        EXPECT_LT(p, item->Length);
    }
    int32_t g = 1, f = 0;
    // Infinity has no remainder within a round, so it is refused, unlike a position that is merely
    // huge.
    double p = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(AdvanceByTime(playlist.get(), g, f, p, 10, true, true));
}
