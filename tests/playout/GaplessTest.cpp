// Gapless changes on a scripted engine: the next file is queued before the file on air
// ends and taken over at the end, and everything the operator and the logs see is what the
// chain without the queue gives.
#include "PlayoutFixture.h"

#include "RplFile.h"
#include "TremlowSettings.h"

#include <functional>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");
const QString D = QStringLiteral("/audio/delta.flac");

// What the operator and the logs saw of a run.
struct TSeen {
    QStringList Log;
    QStringList Statuses;
    QStringList Said;
    QStringList OnAir;
    QStringList States;
    QString Notice;
    friend bool operator==(const TSeen&, const TSeen&) = default;
};

void PrintTo(const TSeen& seen, std::ostream* os) {
    *os << "log: " << seen.Log.join(" | ").toStdString()
        << "\nstatuses: " << seen.Statuses.join(" | ").toStdString()
        << "\nsaid: " << seen.Said.join(" | ").toStdString()
        << "\non air: " << seen.OnAir.join(" | ").toStdString()
        << "\nstates: " << seen.States.join(" ").toStdString()
        << "\nnotice: " << seen.Notice.toStdString();
}

} // namespace

class GaplessTest : public PlayoutFixture {
protected:
    // A fresh core with the option on or off: setup fills it and starts playing; then each
    // file plays to 2 s before its end, the queue is checked (as its timer does), beforeEnd
    // runs with the number of the end to come, and the file ends, until the console is idle.
    TSeen Run(bool gapless, const std::function<void()>& setup,
              const std::function<void(int32_t)>& beforeEnd = {}) {
        Playout.reset();
        QFile::remove(Dir.filePath(QStringLiteral("auto.lyt")));
        QDir(Dir.filePath(QStringLiteral("Logs"))).removeRecursively();
        CreatePlayout(gapless ? QStringLiteral("Gapless Changes=1")
                              : QStringLiteral("Gapless Changes=0"));
        TSeen seen;
        QObject::connect(Playout.get(), &TPlayout::StatusChanged,
                         [&seen](const QString& text) { seen.Statuses << text; });
        QObject::connect(Playout.get(), &TPlayout::Announcement,
                         [&seen](const QString& text, const QString&) { seen.Said << text; });
        QObject::connect(
            Playout.get(), &TPlayout::FileOnAir,
            [&seen](int32_t slot, int32_t index, const QString& path, const QString&,
                    double length) {
                seen.OnAir
                    << QStringLiteral("%1/%2 %3 %4").arg(slot).arg(index).arg(path).arg(length);
            });
        QObject::connect(Playout.get(), &TPlayout::PlayStateChanged,
                         [&seen](TPlayState state) { seen.States << QString::number(state); });
        setup();
        for (int32_t end = 0; Core().IsOnAir() && end < 20; ++end) {
            Engine->SetPosition(std::max(0.0, Engine->Length() - 2.0));
            Core().CheckQueue();
            if (beforeEnd)
                beforeEnd(end);
            Engine->FinishFile();
        }
        EXPECT_TRUE(Core().IsIdle());
        seen.Log = LogEvents();
        seen.Notice = Core().SkippedNoticeText();
        return seen;
    }
};

// For each sequence the run with the queue is seen exactly as the run without it, and the
// files the queue took over were never opened at the end.
TEST_F(GaplessTest, TheChainIsSeenAsWithoutTheQueue) {
    struct TCase {
        const char* Name;
        std::function<void()> Setup;
        std::function<void(int32_t)> BeforeEnd;
        QStringList Opened; // with the queue: the queued files taken over are not opened
    };
    const TCase cases[] = {
        {"a cart played through",
         [this] {
             FillCart(csCart1, {A, B, C});
             Engine->Files[A].Length = 12.5; // the END line tells the length of the file ended
             Core().PlayCart(csCart1);
         },
         {},
         {A}},
        {"short files queue at their start",
         [this] {
             FillCart(csCart2, {A, B, C}, 1.5);
             Core().PlayCart(csCart2);
         },
         {},
         {A}},
        {"groups with Auto sequence, over an empty group, to the end of the playlist",
         [this] {
             LoadGroups({{A, B}, {}, {C}});
             Core().AutoSequenceChanged(true);
             Core().PlayCart(csRotaplay);
         },
         {},
         {A}},
        {"the last group loops with Continuous auto sequence",
         [this] {
             LoadGroups({{A}, {B}});
             Core().Settings().ContinuousAutoSequence = true;
             Core().AutoSequenceChanged(true);
             Core().PlayCart(csRotaplay);
         },
         // Stopped on the second pass over the first group.
         [this](int32_t end) {
             if (end == 2)
                 Core().StopPlayback();
         },
         {A}},
        {"a group without Auto sequence cues the next",
         [this] {
             LoadGroups({{A}, {B}});
             Core().PlayCart(csRotaplay);
         },
         {},
         {A}},
        {"a next file that cannot be opened is skipped with the notice",
         [this] {
             FillCart(csCart1, {A, B, C});
             Engine->Files[B].OpenError = QStringLiteral("Format not supported");
             Core().PlayCart(csCart1);
         },
         {},
         {A, B, C}},
        {"a queued file that vanishes before its start",
         [this] {
             FillCart(csCart1, {A, B, C});
             Core().PlayCart(csCart1);
         },
         [this](int32_t end) {
             if (end == 0)
                 Engine->Files.erase(B);
         },
         {A, B, C}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSeen without = Run(false, c.Setup, c.BeforeEnd);
        EXPECT_TRUE(Engine->Queued.isEmpty()) << "the option off queues nothing";
        const TSeen with = Run(true, c.Setup, c.BeforeEnd);
        EXPECT_EQ(with, without);
        EXPECT_EQ(Engine->Opened, c.Opened);
    }
}

// The skipped notice of a next file the engine could not queue comes from the chain at the
// end, with the reason the open gives then; the queue is not tried again meanwhile.
TEST_F(GaplessTest, AFileThatCannotBeQueuedIsLeftToTheChain) {
    CreatePlayout();
    FillCart(csCart1, {A, B, C});
    Engine->Files[B].OpenError = QStringLiteral("Format not supported");
    Core().PlayCart(csCart1);
    Engine->SetPosition(8.0);
    Core().CheckQueue();
    Core().CheckQueue();
    EXPECT_EQ(Engine->Queued, QStringList({B}));
    EXPECT_TRUE(Core().SkippedNoticeText().isEmpty()) << "nothing is said before the end";
    Engine->FinishFile();
    EXPECT_EQ(Engine->FileName(), C);
    EXPECT_EQ(Core().SkippedNoticeText(),
              "SKIPPED: bravo  -  format not supported   (Escape or click to clear)");
    EXPECT_TRUE(Core().CartList(csCart1).Item(1)->Skipped);
}

// What the operator does between the queueing and the end: the queue is dropped or redone
// so that the end plays what the chain without the queue would play.
TEST_F(GaplessTest, OperatorStepsBetweenTheQueueAndTheEnd) {
    struct TCase {
        const char* Name;
        std::function<void()> Step;
        QString QueuedAfter;   // the engine's queued file right after the step
        QString OnAirAfterEnd; // empty: idle after the end
        bool TakenOver;
    };
    const TCase cases[] = {
        {"Stop", [this] { Core().StopPlayback(); }, "", "", false},
        // The skip plays B from its start: far from its end, nothing queued.
        {"Skip", [this] { Core().SkipToNext(); }, "", C, false},
        {"Pause and resume",
         [this] {
             Core().PauseOrResume();
             EXPECT_EQ(Engine->QueuedFileName(), B) << "the queue keeps through Pause";
             Core().PauseOrResume();
         },
         B, B, true},
        {"the volume of the cart on air", [this] { Core().VolumeBarChanged(csCart1, 40); }, B, B,
         true},
        {"the position bar, back from the end", [this] { Core().PositionBarChanged(100); }, "", B,
         false},
        {"the position bar, within the end", [this] { Core().PositionBarChanged(900); }, B, B,
         true},
        // The cart on air cannot be edited; another cart can, and the queue stays.
        {"Edit Cart of another cart",
         [this] {
             Host.EditCartAnswer = [](int32_t, TCartList& list) {
                 list.Add(D);
                 return true;
             };
             Core().EditCartCommand(csCart2);
             EXPECT_EQ(Core().CartList(csCart2).Count(), 1);
         },
         B, B, true},
        {"another group is selected in the Rotaplay cart", [this] { Core().SelectGroup(1); }, B, B,
         true},
        {"the playlist is reloaded while another cart is on air",
         [this] {
             LoadGroups({{C}, {A}});
         },
         B, B, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Playout.reset();
        CreatePlayout();
        LoadGroups({{A}, {D}});
        FillCart(csCart1, {A, B, C});
        Engine->Files[D].Length = 10.0;
        Core().PlayCart(csCart1);
        Engine->SetPosition(8.0);
        Core().CheckQueue();
        ASSERT_EQ(Engine->QueuedFileName(), B);
        c.Step();
        EXPECT_EQ(Engine->QueuedFileName(), c.QueuedAfter);
        Engine->Opened.clear();
        Engine->FinishFile();
        if (c.OnAirAfterEnd.isEmpty()) {
            EXPECT_TRUE(Core().IsIdle());
            continue;
        }
        EXPECT_EQ(Engine->FileName(), c.OnAirAfterEnd);
        EXPECT_EQ(Engine->AppliedVolume(), Core().CartVolume(csCart1) / 100.0f);
        EXPECT_EQ(Engine->Opened.contains(c.OnAirAfterEnd), !c.TakenOver);
        EXPECT_EQ(LogEvents().last(), CartLine("PLAY", "Cart 1", c.OnAirAfterEnd));
    }
}

// Auto sequence decides whether the first file of the next group is queued.
TEST_F(GaplessTest, AutoSequenceChangesTheQueueAtTheEndOfAGroup) {
    CreatePlayout();
    LoadGroups({{A}, {B}});
    Core().AutoSequenceChanged(true);
    Core().PlayCart(csRotaplay);
    Engine->SetPosition(8.0);
    Core().CheckQueue();
    EXPECT_EQ(Engine->QueuedFileName(), B);
    Core().AutoSequenceChanged(false);
    EXPECT_EQ(Engine->QueuedFileName(), "");
    Core().AutoSequenceChanged(true);
    EXPECT_EQ(Engine->QueuedFileName(), B);
    Engine->FinishFile();
    EXPECT_EQ(Core().GroupIndex(), 1);
    EXPECT_FALSE(Engine->Opened.contains(B));
    EXPECT_EQ(LogEvents().mid(1),
              QStringList({CartLine("END", "Rotaplay", "played 0:10.0"),
                           CartLine("PLAY", "Rotaplay", "Group 2, file 1 of 1  " + B)}));
}

// The Preferences box is the option, and the option takes effect at the next queue check.
TEST_F(GaplessTest, TheOptionOffDropsTheQueue) {
    CreatePlayout();
    FillCart(csCart1, {A, B});
    Core().PlayCart(csCart1);
    Engine->SetPosition(8.0);
    Core().CheckQueue();
    EXPECT_EQ(Engine->QueuedFileName(), B);
    Core().Settings().GaplessChanges = false;
    Core().ApplySettings();
    EXPECT_EQ(Engine->QueuedFileName(), "");
    Engine->FinishFile();
    EXPECT_TRUE(Engine->Opened.contains(B));
}
