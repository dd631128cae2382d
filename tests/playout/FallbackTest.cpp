// The guardian's fallback on the core alone: the steps of a silence in order (told,
// skipped, going on, the fallback on air, sound back, an operator's key taking over), the
// fallback's loop, and a fallback that cannot play said once.
#include "PlayoutFixture.h"

#include "AirGuardian.h"
#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QDir>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.wav");
const QString C = QStringLiteral("/audio/charlie.wav");

} // namespace

class FallbackTest : public PlayoutFixture {
protected:
    // A folder of the fallback with files (their names), each known to the engine when
    // playable.
    QString MakeFolder(const QString& name, const QStringList& files, bool playable = true) {
        const QString folder = Dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const QString& file : files) {
            const QString path = folder + QStringLiteral("/") + file;
            EXPECT_TRUE(TestSupport::WriteAll(path, QByteArray("x")));
            if (playable)
                Engine->AddFile(path, 20.0);
        }
        return folder;
    }
    void UseFallback(const QString& path) { Core().Settings().Fallback = path; }
    // The guardian tells what its watch found.
    void SilenceTold(double seconds = 15.0) {
        mInSilence = true;
        emit Core().Guardian()->SilenceTold(seconds, -50.0, QDateTime::currentDateTime(), -70.0);
    }
    void SilenceGoesOn(double seconds) { emit Core().Guardian()->SilenceGoesOn(seconds); }
    void SoundBack(double seconds) {
        mInSilence = false;
        emit Core().Guardian()->SoundBack(seconds);
    }
    // As the guardian does, the silence told ends with the playing.
    void EndSilenceWithThePlaying(double seconds) {
        QObject::connect(&Core(), &TPlayout::PlayStateChanged, [this, seconds](TPlayState state) {
            if (state == psIdle && mInSilence)
                SoundBack(seconds);
        });
    }
    QStringList ErrorsWith(const QString& text) const {
        return LogEvents().filter(QStringLiteral("  ERROR    ") + text);
    }
    bool mInSilence = false;
};

TEST_F(FallbackTest, ASilenceThatGoesOnAfterTheSkipPutsTheFallbackOnAirUntilAKey) {
    CreatePlayout();
    const QString folder = MakeFolder("Night Music", {"b.wav", "A.wav", "notes.txt"});
    UseFallback(folder);
    FillCart(csCart1, {A, B});
    FillCart(csCart2, {C});
    Core().PlayCart(csCart1);

    SilenceTold();
    EXPECT_EQ(Engine->FileName(), B);
    SilenceGoesOn(30.0);
    EXPECT_TRUE(Core().FallbackOnAir());
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(Engine->FileName(), folder + "/A.wav");
    EXPECT_EQ(Core().StatusText(), "Fallback on air: Night Music");
    EXPECT_TRUE(ChildSeesOnAir());
    EXPECT_EQ(Core().NextStep().Kind, nkNothing);
    EXPECT_TRUE(Engine->QueuedFileName().isEmpty());

    // In name order, in a loop; the text file is no audio.
    Engine->FinishFile();
    EXPECT_EQ(Engine->FileName(), folder + "/b.wav");
    Engine->FinishFile();
    EXPECT_EQ(Engine->FileName(), folder + "/A.wav");
    EXPECT_EQ(Core().FallbackFile(), folder + "/A.wav");

    SoundBack(42.0);
    EXPECT_TRUE(Core().FallbackOnAir());
    Core().PlayCart(csCart2);
    EXPECT_FALSE(Core().FallbackOnAir());
    EXPECT_EQ(Engine->FileName(), C);
    EXPECT_EQ(Core().OnAirSlot(), csCart2);

    QStringList events = LogEvents();
    EXPECT_EQ(events.filter("  ERROR    Silence watch: the air output below -50 dBFS").size(), 1);
    // The scripted engine's device takes no listener: those errors are the device watch's.
    events.removeIf([](const QString& line) { return line.startsWith("  ERROR"); });
    ASSERT_TRUE(events.size() > 7 && events[7].startsWith("  FALLBACK ended after "))
        << events.join('\n').toStdString();
    events[7] = "  FALLBACK ended";
    EXPECT_EQ(events, QStringList({CartLine("PLAY", "Cart 1", A), "  SILENCE  on air for 15 s",
                                   CartLine("SKIP", "Cart 1", "played 0:00.0 of 0:10.0"),
                                   CartLine("PLAY", "Cart 1", B),
                                   CartLine("STOP", "Cart 1", "played 0:00.0 of 0:10.0"),
                                   "  FALLBACK Night Music  " + folder,
                                   "  SILENCE  ended after 42 s, fallback Night Music",
                                   "  FALLBACK ended", CartLine("PLAY", "Cart 2", C)}));
}

// The skip leaves nothing on air: the fallback plays at once and the silence ends with it; a
// lost device holds it, and Stop ends it as it ends any playing.
TEST_F(FallbackTest, NothingAfterTheSkipPutsAPlaylistFallbackOnAirAndStopEndsIt) {
    CreatePlayout();
    const QString folder = MakeFolder("audio", {"one.wav", "two.wav"});
    const QString playlist = Dir.filePath("Overnight.rpl");
    ASSERT_TRUE(TestSupport::WriteAll(playlist, ("[Tremlow Rotaplay File]\r\n[Group 1]\r\n" +
                                                 folder + "/two.wav\r\n[Group 2]\r\n" + folder +
                                                 "/one.wav\r\n[End]\r\n")
                                                    .toUtf8()));
    UseFallback(playlist);
    EndSilenceWithThePlaying(16.0);
    FillCart(csCart1, {A});
    Core().PlayCart(csCart1);

    SilenceTold();
    EXPECT_TRUE(Core().FallbackOnAir());
    EXPECT_EQ(Engine->FileName(), folder + "/two.wav");
    Engine->FinishFile();
    EXPECT_EQ(Engine->FileName(), folder + "/one.wav");
    const QStringList events = LogEvents();
    EXPECT_EQ(events.filter("  SILENCE ").size(), 2);
    EXPECT_TRUE(events.contains("  SILENCE  ended after 16 s, fallback Overnight"))
        << events.join('\n').toStdString();
    EXPECT_EQ(events.filter("  FALLBACK Overnight").size(), 1);

    // A lost air device holds the fallback where it was; its return is the fallback's line.
    Engine->LoseDevice("the sound server went away");
    Engine->DeviceBack();
    EXPECT_TRUE(Core().FallbackOnAir());
    EXPECT_TRUE(LogEvents().last().startsWith("  FALLBACK resumed at 0:00.0, output device"))
        << LogEvents().last().toStdString();

    Core().StopPlayback();
    EXPECT_FALSE(Core().FallbackOnAir());
    EXPECT_EQ(Core().PlayState(), psIdle);
    EXPECT_EQ(Core().StatusText(), "Stopped");
    EXPECT_EQ(Engine->State(), esNoFile);
    EXPECT_FALSE(ChildSeesOnAir());
    EXPECT_TRUE(LogEvents().last().startsWith("  FALLBACK ended after "));
}

// A fallback that cannot play is said and logged once, however often the silence comes
// back, and the console stays idle.
TEST_F(FallbackTest, AFallbackThatCannotPlayIsSaidOnce) {
    struct TCase {
        const char* Name;
        std::function<QString()> Make;
        QString Said; // %1: the fallback's path
    };
    const std::vector<TCase> cases = {
        {"missing", [this] { return Dir.filePath("gone"); }, "The fallback %1 is missing"},
        {"unplayable folder",
         [this] {
             return MakeFolder("Broken", {"x.wav", "y.mp3"}, false);
         },
         "Nothing in the fallback Broken could be played"},
        {"empty folder", [this] { return MakeFolder("Empty", {}); },
         "Nothing in the fallback Empty could be played"},
        {"playlist of missing files",
         [this] {
             const QString path = Dir.filePath("Lost.rpl");
             EXPECT_TRUE(TestSupport::WriteAll(
                 path, "[Tremlow Rotaplay File]\r\n[Group 1]\r\n/nowhere/a.wav\r\n[End]\r\n"));
             return path;
         },
         "Nothing in the fallback Lost could be played"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CreatePlayout();
        const QString path = c.Make();
        UseFallback(path);
        EndSilenceWithThePlaying(15.0);
        FillCart(csCart1, {A});
        const QString said = c.Said.contains("%1") ? c.Said.arg(path) : c.Said;
        // The cases share the day's log.
        const qsizetype ended = LogEvents().filter("nothing on air").size();
        for (int round = 0; round < 3; ++round) {
            Core().PlayCart(csCart1);
            SilenceTold();
            EXPECT_FALSE(Core().FallbackOnAir());
            EXPECT_EQ(Core().PlayState(), psIdle);
        }
        EXPECT_EQ(ErrorsWith(said).size(), 1) << LogEvents().join('\n').toStdString();
        EXPECT_EQ(LogEvents().filter("  FALLBACK").size(), 0);
        EXPECT_EQ(LogEvents().filter("nothing on air").size(), ended + 3);
        Playout.reset();
    }
}
