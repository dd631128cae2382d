// Levelling in the console on the scripted engine: the level gain set at each start from
// the item's loudness and the settings, the loudness found in the cache by the length
// workers and measured by the loudness worker after a load (the Loudness column of the
// window: tests/console).
#include "PlayoutFixture.h"

#include "Loudness.h"
#include "RplFile.h"
#include "TremlowSettings.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

float Factor(double db) {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

class LevellingTest : public PlayoutFixture {
protected:
    void SetUp() override {
        PlayoutFixture::SetUp();
        ForgetKeptLoudness();
    }

    // A file on the disk (so the cache has a stamp for it) that the engine plays.
    QString RealFile(const QString& name) {
        const QString path = Dir.filePath(name);
        EXPECT_TRUE(TestSupport::WriteAll(path, name.toUtf8()));
        Engine->AddFile(path);
        return path;
    }

    // Lets the loudness worker finish and its answers reach the items.
    void SettleLoudness() {
        Core().WaitForLoudness();
        QCoreApplication::processEvents();
    }
};

// Each start sets the level gain the item's loudness and the settings give, after Open
// (which resets it) and only when levelling is on and the loudness is known.
TEST_F(LevellingTest, EachStartSetsTheGainOfAMeasuredFileOnly) {
    const struct {
        const char* Name;
        bool LevelFiles;
        TFileLoudness Loudness;
        std::optional<double> GainDb;
    } cases[] = {
        {"a quiet file is turned up", true, {true, -30.0, -10.0}, 7.0},
        {"a loud file is turned down", true, {true, -12.0, -0.5}, -11.0},
        {"a peak holds it at -1 dBTP", true, {true, -30.0, -3.0}, 2.0},
        {"at most the gain limit up", true, {true, -40.0, -20.0}, 12.0},
        {"not measured: its own level", true, {}, std::nullopt},
        {"silent: its own level", true, {true, -Infinity, -Infinity}, std::nullopt},
        {"levelling off: its own level", false, {true, -30.0, -10.0}, std::nullopt},
    };
    CreatePlayout(QStringLiteral("Level Target=-23\r\nLevel Gain Limit=12"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Core().StopPlayback();
        Core().CartList(csCart1).Clear();
        FillCart(csCart1, {QStringLiteral("C:\\Audio\\%1.wav").arg(c.Name)});
        Core().CartList(csCart1).Item(0)->Loudness = c.Loudness;
        Core().Settings().LevelFiles = c.LevelFiles;
        Engine->LevelGains.clear();

        Core().PlayCart(csCart1);
        ASSERT_EQ(Core().PlayState(), psPlaying);
        if (c.GainDb) {
            ASSERT_EQ(Engine->LevelGains.size(), 1u);
            EXPECT_NEAR(Engine->LevelGains[0], Factor(*c.GainDb), 1e-5f);
            EXPECT_EQ(Engine->LevelGain(), Engine->LevelGains[0]) << "set after the Open";
        } else {
            EXPECT_TRUE(Engine->LevelGains.empty());
            EXPECT_EQ(Engine->LevelGain(), 1.0f);
        }
        EXPECT_EQ(Engine->AppliedVolume(), 1.0f) << "the cart volume stays as it was";
    }
}

// A file that starts before it is measured plays at its own level, and is levelled from
// its next start; a target changed meanwhile (as the Preferences do) applies from the next
// start too, not to the file on air.
TEST_F(LevellingTest, AFileIsLevelledFromItsNextStartOnceMeasured) {
    CreatePlayout(QStringLiteral("Level Files=1\r\nLevel Target=-23"));
    const QString first = RealFile(QStringLiteral("first.wav"));
    const QString second = RealFile(QStringLiteral("second.wav"));
    Core().CartList(csCart1).Add(first)->Length = 10.0;
    Core().CartList(csCart1).Add(second)->Length = 10.0;
    Engine->SetLoudness(first, {true, -30.0, -15.0});
    Engine->SetLoudness(second, {true, -30.0, -15.0});

    Core().PlayCart(csCart1);
    ASSERT_EQ(Core().OnAirIndex(), 0);
    Core().MeasureLoudnessOfCarts();
    SettleLoudness();
    EXPECT_TRUE(Core().CartList(csCart1).Item(0)->Loudness.Measured);
    EXPECT_TRUE(Engine->LevelGains.empty()) << "the file on air keeps its level";

    Core().Settings().LevelTarget = -20;
    Engine->FinishFile();
    ASSERT_EQ(Core().OnAirIndex(), 1);
    ASSERT_EQ(Engine->LevelGains.size(), 1u);
    EXPECT_NEAR(Engine->LevelGains[0], Factor(10.0), 1e-5f);

    Core().StopPlayback();
    Core().PlayCart(csCart1, 0);
    ASSERT_EQ(Core().OnAirIndex(), 0);
    ASSERT_EQ(Engine->LevelGains.size(), 2u);
    EXPECT_NEAR(Engine->LevelGains[1], Factor(10.0), 1e-5f);
}

// A load takes what the cache knows with the lengths; the files it does not know are
// measured after the load, kept in the cache, and put into the playlist's items and the
// Rotaplay cart, which is shown afresh. A file that cannot be measured stays unknown.
TEST_F(LevellingTest, ALoadFindsCachedLoudnessAndMeasuresTheRest) {
    CreatePlayout(QStringLiteral("Level Files=1"));
    const QString cached = RealFile(QStringLiteral("cached.wav"));
    const QString fresh = RealFile(QStringLiteral("fresh.wav"));
    const QString broken = RealFile(QStringLiteral("broken.wav"));
    ASSERT_TRUE(KeepLoudness(cached, {true, -19.4, -2.0}));
    Engine->SetLoudness(cached, {true, -40.0, -30.0}); // must not be asked
    Engine->SetLoudness(fresh, {true, -27.0, -9.0});
    TRplFile written;
    TRplGroup* group = written.AddGroup();
    for (const QString& file : {cached, fresh, broken})
        group->Add(file);
    const QString path = Dir.filePath(QStringLiteral("show.rpl"));
    ASSERT_TRUE(written.SaveToFile(path));
    int rotaplayChanges = 0;
    QObject::connect(&Core(), &TPlayout::CartChanged,
                     [&](int32_t slot) { rotaplayChanges += slot == csRotaplay ? 1 : 0; });

    ASSERT_TRUE(Core().LoadPlaylist(path, true));
    const TCartList& cart = Core().CartList(csRotaplay);
    ASSERT_EQ(cart.Count(), 3);
    EXPECT_EQ(cart.Item(0)->Loudness.IntegratedLufs, -19.4) << "brought by the length workers";
    rotaplayChanges = 0;
    SettleLoudness();

    QStringList asked = Engine->LoudnessAsked();
    asked.sort();
    EXPECT_EQ(asked, QStringList({broken, fresh}));
    EXPECT_EQ(cart.Item(0)->Loudness.IntegratedLufs, -19.4);
    for (const TCartList* list :
         {&cart, static_cast<const TCartList*>(Core().Playlist().Group(0))}) {
        EXPECT_TRUE(list->Item(1)->Loudness.Measured);
        EXPECT_EQ(list->Item(1)->Loudness.IntegratedLufs, -27.0);
        EXPECT_FALSE(list->Item(2)->Loudness.Measured);
    }
    EXPECT_GE(rotaplayChanges, 1) << "the cart is shown with its loudness";
    TFileLoudness kept;
    EXPECT_TRUE(LookUpLoudness(fresh, kept));
    EXPECT_EQ(kept.TruePeakDbtp, -9.0);
    EXPECT_FALSE(LookUpLoudness(broken, kept));

    Core().PlayCart(csRotaplay, 1);
    ASSERT_EQ(Engine->LevelGains.size(), 1u);
    EXPECT_NEAR(Engine->LevelGains[0], Factor(4.0), 1e-5f);

    // Measured once: a second load asks the measurer for no file it knows.
    Core().StopPlayback();
    ASSERT_TRUE(Core().LoadPlaylist(path, true));
    SettleLoudness();
    EXPECT_EQ(Engine->LoudnessAsked().count(fresh), 1);
    EXPECT_EQ(Core().CartList(csRotaplay).Item(1)->Loudness.IntegratedLufs, -27.0);
}

// A file queued for a gapless change gets its level gain with the queue, so it plays
// levelled from its first sample, and keeps it once it has taken over.
TEST_F(LevellingTest, AQueuedFileIsLevelledFromItsFirstSample) {
    CreatePlayout(QStringLiteral("Level Files=1\r\nLevel Target=-23\r\nLevel Gain Limit=12"));
    FillCart(csCart1,
             {QStringLiteral("C:\\Audio\\first.wav"), QStringLiteral("C:\\Audio\\second.wav")});
    Core().CartList(csCart1).Item(1)->Loudness = {true, -30.0, -10.0};
    Core().PlayCart(csCart1);
    Engine->SetPosition(Engine->Length() - 2.0);
    Core().CheckQueue();
    ASSERT_EQ(Engine->QueuedFileName(), QStringLiteral("C:\\Audio\\second.wav"));
    EXPECT_NEAR(Engine->QueuedLevelGain(), Factor(7.0), 1e-5f);
    Engine->FinishFile();
    ASSERT_EQ(Core().OnAirIndex(), 1);
    EXPECT_NEAR(Engine->LevelGain(), Factor(7.0), 1e-5f);
}

} // namespace
