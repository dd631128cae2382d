// What the cart views and the now-playing panel show, and what they tell a screen reader.
#include "ConsoleFixture.h"

#include "AccessibilityEvents.h"
#include "Announcer.h"
#include "CartView.h"
#include "ConsoleWidgets.h"
#include "LevelMeter.h"
#include "RplFile.h"
#include "ShownText.h"
#include "TremlowSettings.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <map>
#include <vector>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");

// Asks the accessibility interface and not the widget's accessibleName property, so a name that Qt
// derives from the shown text is found too. An object without an interface gives an empty string.
QString AccessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

} // namespace

// Adds nothing to the fixture. The tests set the scripted engine's position and then call
// UiTimerTick themselves, so what the clocks show depends on that pair of calls and not on how
// fast the test runs.
class DisplayTest : public ConsoleFixture {};

TEST_F(DisplayTest, RowsShowLengthsUnknownsAndTotals) {
    CreateForm();
    FillCart(csCart1, {A}, 65.45);
    Form->Playout().CartList(csCart1).Add(B);
    Form->Playout().CartList(csCart1).Add(C);
    Form->FillCartList(csCart1);
    EXPECT_EQ(LengthTexts(csCart1), QStringList({"1:05.4", "??", "??"}));
    EXPECT_EQ(Form->CartView(csCart1)->TotalLabel->text(), "1:05  (2 unreadable)");
    // The mask ignores other alignment flags, such as a vertical one, that the cell may carry.
    EXPECT_EQ(Form->CartView(csCart1)->ListView->topLevelItem(0)->textAlignment(1) & Qt::AlignRight,
              Qt::AlignRight);
}

// A name megabytes long (a damaged playlist or layout) shows only its start and its end,
// with or without paths and on air; the cart keeps it whole.
TEST_F(DisplayTest, RowsShowABoundedPartOfALongName) {
    CreateForm();
    // The folder and the file name are both overlong and start differently, so the start of the
    // shown text tells whether the path was included. The same path goes in twice to give the
    // next-file label a long name as well.
    const QString path =
        "/audio/" + QString(3000, u'f') + "/start" + QString(1000000, u'n') + "end.wav";
    FillCart(csCart1, {path, path});
    for (const bool showPaths : {false, true}) {
        SCOPED_TRACE(showPaths ? "paths" : "names");
        Form->Playout().Settings().ShowPaths = showPaths;
        Form->FillCartList(csCart1);
        const QString text = RowTexts(csCart1).value(0);
        EXPECT_LE(text.size(), MaxShownTextLength);
        EXPECT_TRUE(text.startsWith(showPaths ? "/audio/fff" : "startnnn"));
        EXPECT_TRUE(text.endsWith("nnnend.wav"));
    }
    // ShowPaths is still true from the last pass of the loop, so the row on air starts with the
    // folder. The limit grows by 2 for the "> " in front.
    Form->PlayCart(csCart1);
    const QString onAir = RowTexts(csCart1).value(0);
    EXPECT_TRUE(onAir.startsWith("> /audio/fff"));
    EXPECT_LE(onAir.size(), MaxShownTextLength + 2);
    // Shortening is for display alone: the list item must still hold the full path, since that is
    // what names the file.
    EXPECT_EQ(Form->Playout().CartList(csCart1).Item(0)->FileName, path);
    // The now-playing panel and the status line lay out no more of it either.
    for (const QLabel* label : {Form->FileTitleLabel(), Form->NextLabel(), Form->StatusLabel()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(label->text().size(), MaxShownTextLength);
        EXPECT_TRUE(label->text().contains("nnnend")) << label->text().right(20).toStdString();
    }
}

TEST_F(DisplayTest, GroupListAndPlaylistLine) {
    CreateForm();
    // With 30 s a file, the group of two makes 1:00, the group of one 0:30 and the playlist 1:30.
    LoadGroups({{A, B}, {C}}, 30.0);
    ASSERT_EQ(Form->GroupCombo()->count(), 2);
    EXPECT_EQ(Form->GroupCombo()->itemText(0), "Group 1  (1:00)");
    EXPECT_EQ(Form->GroupCombo()->itemText(1), "Group 2  (0:30)");
    EXPECT_EQ(Form->GroupCombo()->currentIndex(), 0);
    EXPECT_EQ(Form->PlaylistLabel()->text(), "show.rpl   2 groups, 1:30");
    EXPECT_EQ(Form->PlaylistLabel()->toolTip(), Form->Playout().Playlist().FileName());
    // The index counts from 0, so 1 is the second file, B.
    EXPECT_EQ(Form->Playout().GroupFileText(1), "Group 1, file 2 of 2");
}

TEST_F(DisplayTest, ClocksAndTimeLeftFollowTheEngine) {
    // The slot, the loaded source and the two sequence settings decide the wording. The playlist
    // part appears just with a playlist and AutoSequence on, and looping replaces its time, as a
    // looping playlist has no end to count down to.
    struct Case {
        int32_t slot;
        bool playlist;
        bool autoSequence;
        bool loop;
        const char* left;
    };
    const Case cases[] = {
        {csCart2, false, false, false, "Cart left 0:18"},
        {csRotaplay, false, false, false, "Cart left 0:18"},
        {csRotaplay, true, false, false, "Group left 0:18"},
        {csRotaplay, true, true, false, "Group left 0:18   |   Playlist left 0:28"},
        {csRotaplay, true, true, true, "Group left 0:18   |   Playlist loops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        CreateForm(QStringLiteral("Continuous AutoSequence=") + (c.loop ? "1" : "0"));
        if (c.playlist)
            LoadGroups({{A, B}, {C}});
        else
            FillCart(c.slot, {A, B});
        Form->AutoSequenceCheck()->setChecked(c.autoSequence);
        Form->PlayCart(c.slot);
        // At 2.05 s of a 10 s file the elapsed time is cut to 2.0, while the 7.95 s left show as
        // 8.0, so the two clocks add up to the length. The second file makes 17.95 s, shown as
        // 0:18, and group 2 makes 27.95 s, shown as 0:28. The bar counts hundredths of a second,
        // hence 205.
        Engine->SetPosition(2.05);
        Form->UiTimerTick();
        EXPECT_EQ(Form->ElapsedLabel()->text(), "0:02.0");
        EXPECT_EQ(Form->RemainingLabel()->text(), "-0:08.0");
        EXPECT_EQ(Form->CartLeftLabel()->text(), c.left);
        EXPECT_EQ(Form->PositionBar()->value(), 205);
        Form.reset();
    }
}

// Ten ticks a second while a file plays: a tick lays the window out again only when a
// clock's text takes another shape ("9:59.9" to "10:00.0"), and it repaints the clocks,
// not the position bar beside them.
TEST_F(DisplayTest, AClockTickLaysNothingOutUnlessTheTextChangesShape) {
    CreateForm();
    FillCart(csCart1, {A}, 700.0);
    Form->show();
    Form->PlayCart(csCart1);
    Engine->SetPosition(1.05);
    Form->UiTimerTick();
    QTest::qWait(300); // the window's first layout settles

    // Only the panels that hold the clocks count: the status bar may still be laid out for
    // the autosave's news, which no tick causes.
    struct TCounter : QObject {
        QObject* Bar = nullptr;
        QWidget* Clock = nullptr;
        int Layouts = 0;
        int BarPaints = 0;
        bool HoldsTheClock(QObject* watched) const {
            for (QWidget* w = Clock->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
                if (w == watched)
                    return true;
            return false;
        }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::LayoutRequest && HoldsTheClock(watched))
                ++Layouts;
            if (event->type() == QEvent::Paint && watched == Bar)
                ++BarPaints;
            return false;
        }
    } counter;
    counter.Bar = Form->PositionBar();
    counter.Clock = Form->ElapsedLabel();
    qApp->installEventFilter(&counter);
    for (const double position : {1.15, 1.25, 1.35}) {
        Engine->SetPosition(position);
        Form->UiTimerTick();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(Form->ElapsedLabel()->text(), "0:01.3");
    EXPECT_EQ(counter.Layouts, 0) << "the same shape of text";
    EXPECT_EQ(counter.BarPaints, 0) << "the bar's second did not change";
    Engine->SetPosition(605.05);
    Form->UiTimerTick();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(Form->ElapsedLabel()->text(), "10:05.0");
    EXPECT_GE(counter.Layouts, 1) << "one digit more";
    EXPECT_GE(Form->ElapsedLabel()->sizeHint().width(),
              Form->ElapsedLabel()->fontMetrics().horizontalAdvance(QStringLiteral("10:05.0")));
}

TEST_F(DisplayTest, APausedFileStopsTheClocksAndAnUnknownLengthLeavesTheBar) {
    CreateForm();
    FillCart(csCart1, {A}, 0.0);
    // The cart's length is 0 as well, so neither the list nor the engine can give the bar a range.
    Engine->Files[A].Length = 0.0; // the engine cannot tell the length
    Form->PlayCart(csCart1);
    {
        // An unblocked setValue counts as a seek by the user. The inner scope ends the block
        // before the tick, and 333 is a value that a tick at position 0 would overwrite if it
        // touched the bar.
        const QSignalBlocker quiet(Form->PositionBar()); // moved by the program, no seek
        Form->PositionBar()->setValue(333);
    }
    Engine->SetPosition(0.0);
    Form->UiTimerTick();
    EXPECT_EQ(Form->PositionBar()->value(), 333);
}

TEST_F(DisplayTest, ARotaplayCartWithoutAPlaylistCountsAsAPlainCart) {
    CreateForm();
    FillCart(csRotaplay, {A, B});
    Form->PlayCart(csRotaplay);
    EXPECT_EQ(Form->NowPlayingLabel()->text(), "ON AIR  Rotaplay  -  file 1 of 2");
    // The first finish moves on to B, the last file. The second finds nothing to follow, and the
    // console goes idle instead of looking for a next group.
    Engine->FinishFile();
    EXPECT_EQ(Form->NextLabel()->text(), "Last file in this cart");
    Engine->FinishFile();
    EXPECT_EQ(Form->StatusText(), "Ready");
}

// The next-file line says the core's next step, and the end of the file on air then takes
// that step: for each state of the carts, the line, the core's answer and what the end of
// the file does agree.
TEST_F(DisplayTest, TheNextLineSaysWhatTheEndOfTheFileDoes) {
    struct TCase {
        const char* Name;
        bool Playlist; // groups {A}, {B, C}, {A} with numbers 4, 5, 6; else cart 1 with A, B
        int32_t Group; // the group played (Playlist)
        int32_t File;  // the row played
        bool AutoSequence;
        bool Loop;        // Continuous AutoSequence
        TNextStep Step;   // the core's answer
        const char* Line; // the window's
        // Once the file ended: what is on air (slot, index) or the group cued while idle.
        TPlayState After;
        int32_t AfterGroup;
    };
    const TCase cases[] = {
        {"cart, first file",
         false,
         -1,
         0,
         false,
         false,
         {nkFile, csCart1, -1, 1},
         "Next: bravo",
         psPlaying,
         -1},
        {"cart, last file",
         false,
         -1,
         1,
         true,
         true,
         {nkCartEnd, csCart1},
         "Last file in this cart",
         psIdle,
         -1},
        {"group, next file",
         true,
         1,
         0,
         false,
         false,
         {nkFile, csRotaplay, 1, 1},
         "Next: charlie",
         psPlaying,
         1},
        {"group end, auto",
         true,
         1,
         1,
         true,
         false,
         {nkGroup, csRotaplay, 2},
         "Next: group 6",
         psPlaying,
         2},
        {"group end, no auto",
         true,
         1,
         1,
         false,
         true,
         {nkGroupCued, csRotaplay, 2},
         "Then stop; group 6 cued",
         psIdle,
         2},
        {"playlist end, auto and loop",
         true,
         2,
         0,
         true,
         true,
         {nkGroup, csRotaplay, 0},
         "Next: group 4",
         psPlaying,
         0},
        // The loop alone does not go round: the console stops with the first group cued.
        {"playlist end, loop without auto",
         true,
         2,
         0,
         false,
         true,
         {nkPlaylistEnd, csRotaplay, 0},
         "Then stop; group 4 cued",
         psIdle,
         0},
        {"playlist end, auto without loop",
         true,
         2,
         0,
         true,
         false,
         {nkPlaylistEnd, csRotaplay, 0},
         "Last file of the playlist",
         psIdle,
         0},
        {"playlist end, neither",
         true,
         2,
         0,
         false,
         false,
         {nkPlaylistEnd, csRotaplay, 0},
         "Last file of the playlist",
         psIdle,
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CreateForm(QStringLiteral("Continuous AutoSequence=") + (c.Loop ? "1" : "0"));
        int32_t slot = csCart1;
        if (c.Playlist) {
            slot = csRotaplay;
            LoadGroups({{A}, {B, C}, {A}});
            for (int32_t g = 0; g < 3; ++g)
                Core().Playlist().Group(g)->GroupNumber = 4 + g;
            Core().SelectGroup(c.Group);
        } else {
            FillCart(csCart1, {A, B});
        }
        Form->AutoSequenceCheck()->setChecked(c.AutoSequence);
        Core().PlayCart(slot, c.File);
        ASSERT_EQ(Core().OnAirIndex(), c.File);

        EXPECT_EQ(Core().NextStep(), c.Step);
        EXPECT_EQ(Form->NextLabel()->text(), c.Line);

        Engine->FinishFile();
        EXPECT_EQ(Core().PlayState(), c.After);
        if (c.After == psPlaying) {
            EXPECT_EQ(Core().OnAirSlot(), c.Step.Slot);
            EXPECT_EQ(Core().OnAirIndex(), c.Step.Kind == nkFile ? c.Step.Index : 0);
        }
        if (c.Playlist) {
            EXPECT_EQ(Core().GroupIndex(), c.AfterGroup);
        }
        Form.reset();
    }
}

TEST_F(DisplayTest, EveryControlHasAnAccessibleName) {
    CreateForm();
    LoadGroups({{A}});
    FillCart(csCart1, {B});
    Form->show();
    Form->PlayCart(csCart1);
    for (QWidget* w : Form->findChildren<QWidget*>()) {
        // Leaves out widgets hidden within the form, which a reader does not meet. Plain
        // containers pass without a name, and so do labels with no text at the moment.
        if (!w->isVisibleTo(Form.get()))
            continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QSlider*>(w) ||
                             qobject_cast<QTreeWidget*>(w) || qobject_cast<QComboBox*>(w) ||
                             w->inherits("TLevelMeter") || w->inherits("TClockLabel");
        auto* label = qobject_cast<QLabel*>(w);
        if (control || (label != nullptr && !label->text().trimmed().isEmpty())) {
            EXPECT_FALSE(AccessibleName(w).trimmed().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
    EXPECT_EQ(AccessibleName(Form->CartView(csCart1)->ListView), "Cart 1, on air");
    EXPECT_EQ(AccessibleName(Form->CartView(csCart1)->PlayButton), "Play Cart 1 (F6)");
    EXPECT_EQ(AccessibleName(Form->ElapsedLabel()), "Elapsed 0:00.0");
}

TEST_F(DisplayTest, TheNowPlayingTextsAreNamedByTheirTextButTheClocksSayNothing) {
    CreateForm();
    FillCart(csCart1, {A, B}, 30.0);
    Form->PlayCart(csCart1);
    // Lets what PlayCart queued be delivered first, so that it is not mistaken for the work of the
    // ticks.
    QCoreApplication::processEvents();
    EXPECT_EQ(AccessibleName(Form->CartView(csCart1)->ListView), "Cart 1, on air");
    // The now-playing line, the badge and the status line are named by their text, so
    // a reader that reads them gets what they show.
    for (QLabel* label : {Form->NowPlayingLabel(), Form->StatusLabel(),
                          static_cast<QLabel*>(Form->CartView(csCart1)->OnAirLabel)}) {
        EXPECT_TRUE(label->accessibleName().isEmpty());
        EXPECT_EQ(AccessibleName(label), label->text());
    }

    // The clocks tell of a change once a second, not at every tick; a reader asking gets
    // the time. Nor do the ticks announce anything.
    QCoreApplication::processEvents();
    TAnnouncer* announcer = TAnnouncer::Of(Form.get());
    // Kept from before the ticks and compared after them, so an announcement that was queued and
    // already shown is noticed too.
    const QString said = announcer->Shown();
    std::map<QObject*, int> nameChanges;
    {
        const TAccessibilityEvents events([&](QAccessibleEvent* event) {
            if (event->type() == QAccessible::NameChanged)
                ++nameChanges[event->object()];
        });
        // Fifty ticks of 0.1 s run from 0.1 to 5.0 and enter the seconds 1 to 5, which makes 5
        // name changes for the elapsed clock. The time of day follows the real clock, so its count
        // has just an upper limit.
        for (int tick = 1; tick <= 50; ++tick) {
            Engine->SetPosition(tick * 0.1);
            Form->UiTimerTick();
            EXPECT_TRUE(announcer->Pending().isEmpty()) << tick;
        }
    }
    EXPECT_EQ(nameChanges[Form->ElapsedLabel()], 5);
    EXPECT_LE(nameChanges[Form->RemainingLabel()], 6);
    EXPECT_LE(nameChanges[Form->TimeOfDayLabel()], 7);
    QCoreApplication::processEvents();
    EXPECT_EQ(announcer->Shown(), said);
    EXPECT_EQ(Form->ElapsedLabel()->text(), "0:05.0");
    EXPECT_EQ(AccessibleName(Form->ElapsedLabel()), "Elapsed 0:05.0");
    EXPECT_EQ(AccessibleName(Form->RemainingLabel()), "Remaining -0:25.0");
    // 25 s remain of A, and the 30 s of B follow.
    EXPECT_EQ(AccessibleName(Form->CartLeftLabel()), "Cart left 0:55");
    EXPECT_TRUE(AccessibleName(Form->TimeOfDayLabel()).startsWith("Time of day "));
}

// The display tick runs only while a file plays; paused or idle nothing moves but the time
// of day, whose own clock wakes once a second. While a file plays, the position bar moves,
// and tells a screen reader of its value, once a second; a seek in the pause shows at once.
TEST_F(DisplayTest, OnlyAPlayingFileKeepsTheDisplayTicking) {
    CreateForm();
    FillCart(csCart1, {A});
    EXPECT_FALSE(Form->UiTimer()->isActive());
    ASSERT_TRUE(Form->ClockTimer()->isActive());
    // The timer is due within a second; the 5 ms above that are slack.
    EXPECT_LE(Form->ClockTimer()->remainingTime(), 1005);

    Form->PlayCart(csCart1);
    EXPECT_TRUE(Form->UiTimer()->isActive());
    std::vector<int> barValues;
    {
        const TAccessibilityEvents events([&](QAccessibleEvent* event) {
            if (event->type() == QAccessible::ValueChanged &&
                event->object() == Form->PositionBar())
                barValues.push_back(Form->PositionBar()->value());
        });
        for (int tick = 0; tick <= 20; ++tick) {
            // The offset of 0.05 keeps positions in the middle of a tenth, where rounding errors
            // of the multiplication cannot change the digit shown.
            Engine->SetPosition(0.05 + tick * 0.1);
            Form->UiTimerTick();
        }
    }
    // Of the 21 ticks, from 0.05 to 2.05 s, just the first and those entering seconds 1 and 2 move
    // the bar.
    EXPECT_EQ(barValues, std::vector<int>({5, 105, 205}));
    EXPECT_EQ(Form->ElapsedLabel()->text(), "0:02.0");
    EXPECT_GT(Form->LevelMeter()->Level(0), 0.0f);

    Form->Playout().PauseOrResume();
    EXPECT_FALSE(Form->UiTimer()->isActive());
    EXPECT_EQ(Form->LevelMeter()->Level(0), 0.0f) << "nothing sounds in the pause";
    // With signals not blocked this is a seek, to 500 hundredths or 5.0 s. The display timer is
    // stopped, so the seek itself has to update the clock.
    Form->PositionBar()->setValue(500);
    EXPECT_EQ(Form->ElapsedLabel()->text(), "0:05.0") << "the seek shows without a tick";

    Form->Playout().PauseOrResume();
    EXPECT_TRUE(Form->UiTimer()->isActive());
    // Stopping ends the display ticks and sets the bar back to 0, while the time of day keeps its
    // own timer.
    Form->Playout().StopPlayback();
    EXPECT_FALSE(Form->UiTimer()->isActive());
    EXPECT_EQ(Form->PositionBar()->value(), 0);
    EXPECT_TRUE(Form->ClockTimer()->isActive());
}
