// The length of the file on air is what it plays: a file that plays on past its length
// (0:00 from a damaged header, or too short) has its length follow the position, one that
// ends early has what it played as its length; the error log says it once, and the log's
// played times, the clocks and the totals show what played.
#include "ConsoleFixture.h"

#include "CartView.h"
#include "CommonUtils.h"
#include "ConsoleWidgets.h"
#include "RplFile.h"
#include "TestSupport.h"

#include <QDate>
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <string>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");

} // namespace

class PlayedLengthTest : public ConsoleFixture {
protected:
    // The day's error log, without the time stamps.
    QStringList ErrorLogEvents() const {
        QStringList events;
        const QString errors = QString::fromUtf8(TestSupport::ReadAll(Dir.filePath(
            "Logs/Tremlow Errors " + QDate::currentDate().toString("yyyy-MM-dd") + ".log")));
        for (const QString& line : errors.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            events << line.mid(19);
        return events;
    }
};

// A file plays from 0 to its end in half-second steps: up to its length plus the slack the
// length is what it gave; past that the length, the cart's total and the time left follow
// the position; at the end the length is what played. With and without the gapless queue
// (whose takeover makes the engine's position the next file's at the end).
TEST_F(PlayedLengthTest, ALengthThatDisagreesWithWhatPlaysBecomesWhatPlays) {
    const struct {
        const char* Name;
        double Given;
        double Plays;
        const char* Error; // the error line, "" for none
    } cases[] = {
        {"length 0", 0.0, 65.0,
         "Length of \"/audio/alpha.wav\" is wrong: it gave 0:00.0 but plays on past it; the "
         "length now follows what plays"},
        {"length too short", 10.0, 20.0,
         "Length of \"/audio/alpha.wav\" is wrong: it gave 0:10.0 but plays on past it; the "
         "length now follows what plays"},
        {"length right", 10.0, 10.0, ""},
        {"length far too long", 1138.0, 1.5,
         "Length of \"/audio/alpha.wav\" was wrong: it gave 18:58.0 but played 0:01.5; the "
         "length is now what played"},
        {"length 0 of a short file", 0.0, 1.5,
         "Length of \"/audio/alpha.wav\" was wrong: it gave 0:00.0 but played 0:01.5; the "
         "length is now what played"},
    };
    for (const bool gapless : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (gapless ? ", gapless" : ", one at a time"));
            Playout.reset();
            QDir(Dir.filePath("Logs")).removeRecursively();
            CreatePlayout(gapless ? "Gapless Changes=1" : "Gapless Changes=0");
            FillCart(csCart1, {A}, c.Given);
            FillCart(csCart1, {B}, 10.0);
            Engine->Files[A].Plays = c.Plays;
            Core().PlayCart(csCart1);
            ASSERT_EQ(Core().PlayState(), psPlaying);
            const TCartItem& item = *Core().CartList(csCart1).Item(0);

            bool follows = false;
            for (double position = 0.5; position < c.Plays; position += 0.5) {
                Engine->SetPosition(position);
                Core().CheckPlayedLength();
                follows = follows || position > c.Given + TPlayout::LengthSlack;
                const double length = follows ? position : c.Given;
                ASSERT_DOUBLE_EQ(Core().Length(), length) << position;
                ASSERT_DOUBLE_EQ(item.Length, length) << position;
                ASSERT_DOUBLE_EQ(Core().CartList(csCart1).TotalLength(), length + 10.0);
                ASSERT_DOUBLE_EQ(Core().CartList(csCart1).RemainingFrom(0, position),
                                 std::max(0.0, length - position) + 10.0);
            }
            // Between two checks the clocks follow the position all the same.
            Engine->SetPosition(c.Plays);
            if (follows) {
                EXPECT_DOUBLE_EQ(Core().Length(), c.Plays);
            }

            Engine->FinishFile();
            const bool wrong = *c.Error != '\0';
            const double length = wrong ? c.Plays : c.Given;
            EXPECT_DOUBLE_EQ(item.Length, length);
            EXPECT_DOUBLE_EQ(Core().CartList(csCart1).TotalLength(), length + 10.0);
            EXPECT_EQ(Core().OnAirIndex(), 1);
            EXPECT_DOUBLE_EQ(Core().Length(), 10.0) << "the next file's own length";

            QStringList expected{CartLine("PLAY", "Cart 1", A)};
            if (wrong)
                expected << "  ERROR    " + QString::fromUtf8(c.Error);
            expected << CartLine("END", "Cart 1", "played " + FormatDuration(c.Plays, true, false))
                     << CartLine("PLAY", "Cart 1", B);
            EXPECT_EQ(LogEvents(), expected);
            EXPECT_EQ(ErrorLogEvents(),
                      wrong ? QStringList{"  ERROR    " + QString::fromUtf8(c.Error)}
                            : QStringList());
        }
    }
}

// Stop and Skip say what played of a length that follows the position, and the Rotaplay
// group keeps the corrected length: its total, the playlist's and the next cue show it.
TEST_F(PlayedLengthTest, StopAndSkipTellWhatPlayedAndTheGroupKeepsIt) {
    CreatePlayout();
    FillCart(csCart2, {A}, 0.0);
    Engine->Files[A].Plays = 3600.0;
    Core().PlayCart(csCart2);
    Engine->SetPosition(30.0);
    Core().StopPlayback(); // checks the length before it says what played
    EXPECT_DOUBLE_EQ(Core().CartList(csCart2).Item(0)->Length, 30.0);

    LoadGroups({{C, B}, {B}});
    Engine->Files[C].Length = 0.0;
    Engine->Files[C].Plays = 3600.0;
    Core().Playlist().Group(0)->Item(0)->Length = 0.0;
    Core().SelectGroup(0);
    Core().PlayCart(csRotaplay);
    Engine->SetPosition(40.0);
    Core().CheckPlayedLength();
    EXPECT_DOUBLE_EQ(Core().Playlist().Group(0)->Item(0)->Length, 40.0);
    EXPECT_DOUBLE_EQ(Core().Playlist().Group(0)->TotalLength(), 50.0);
    EXPECT_DOUBLE_EQ(Core().Playlist().TotalLength(), 60.0);
    Engine->SetPosition(41.0);
    Core().SkipToNext();
    Core().StopPlayback();
    Core().SelectGroup(1);
    Core().SelectGroup(0);
    EXPECT_DOUBLE_EQ(Core().CartList(csRotaplay).Item(0)->Length, 41.0);

    const QString wrong = QStringLiteral(
        "  ERROR    Length of \"%1\" is wrong: it gave 0:00.0 but plays on past it; the length "
        "now follows what plays");
    EXPECT_EQ(LogEvents(),
              QStringList({CartLine("PLAY", "Cart 2", A), wrong.arg(A),
                           CartLine("STOP", "Cart 2", "played 0:30.0 of 0:30.0"),
                           CartLine("PLAY", "Rotaplay", "Group 1, file 1 of 2  " + C), wrong.arg(C),
                           CartLine("SKIP", "Rotaplay", "played 0:41.0 of 0:41.0"),
                           CartLine("PLAY", "Rotaplay", "Group 1, file 2 of 2  " + B),
                           CartLine("STOP", "Rotaplay", "played 0:00.0 of 0:10.0")}));
}

// The window: the clocks, the time left, the position bar and the cart's row and total
// follow a length that follows the position; the core checks it on its own timer.
TEST_F(PlayedLengthTest, TheWindowShowsWhatPlays) {
    CreateForm();
    FillCart(csCart1, {A}, 0.0);
    FillCart(csCart1, {B}, 10.0);
    Engine->Files[A].Plays = 3600.0;
    Form->PlayCart(csCart1);
    Engine->SetPosition(75.0);
    // The core's own check, within a second or so.
    QTRY_COMPARE_WITH_TIMEOUT(Core().CartList(csCart1).Item(0)->Length, 75.0, 3000);
    Engine->SetPosition(75.25);
    Form->UiTimerTick();
    EXPECT_EQ(Form->ElapsedLabel()->text(), "1:15.2");
    EXPECT_EQ(Form->RemainingLabel()->text(), "-0:00.0");
    EXPECT_EQ(Form->CartLeftLabel()->text(), "Cart left 0:10");
    EXPECT_EQ(Form->PositionBar()->value(), 1000);
    EXPECT_EQ(LengthTexts(csCart1), QStringList({"1:15.0", "0:10.0"}));
    EXPECT_EQ(Form->CartView(csCart1)->TotalLabel->text(), "1:25");
}
