// The console's output devices on a scripted engine, on the core alone: the air device from
// the settings and its fallback, a device lost and back while on air, the Edit Cart dialog's
// preview engine on the cue device and when it may sound, a changed device from the Preferences,
// and the test tone refused on air.
#include "PlayoutFixture.h"

#include "AudioEngine.h"
#include "CommonUtils.h"
#include "LayoutFile.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QDateTime>
#include <QDir>
#include <QTest>

#include <stdexcept>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.wav");
const QString C = QStringLiteral("/audio/charlie.wav");
const QString LostReason =
    QStringLiteral("Play to \"Air\": The output device stopped taking audio (Device lost)");
const QString Fallback = QStringLiteral(
    "Open output device \"%1\": The device is not present; playing to the system default instead");

} // namespace

class DevicesTest : public PlayoutFixture {
protected:
    void SetUp() override {
        PlayoutFixture::SetUp();
        EngineDevices = {QStringLiteral("Air"), QStringLiteral("Cue")};
    }
};

TEST_F(DevicesTest, TheAirEngineOpensOnTheSavedDeviceAndAMissingOneFallsBackWithAnError) {
    struct TCase {
        QString Saved;
        QString Playing;
        bool FallsBack;
    };
    for (const TCase& c :
         {TCase{"Air", "Air", false}, TCase{"", "", false}, TCase{"USB CODEC", "", true}}) {
        SCOPED_TRACE(c.Saved.toStdString());
        Playout.reset();
        QDir(Dir.filePath("Logs")).removeRecursively();
        CreatePlayout("Air Output=" + c.Saved);
        EXPECT_EQ(Engine->OutputDevice(), c.Playing);
        if (c.FallsBack) {
            EXPECT_EQ(Core().StatusText(), Fallback.arg(c.Saved));
            EXPECT_EQ(LogEvents(), QStringList({"  ERROR    " + Fallback.arg(c.Saved)}));
        } else {
            EXPECT_EQ(LogEvents(), QStringList());
        }
    }
}

// A notice that came while the device was away stays when it comes back; a loss while idle
// is only logged.
TEST_F(DevicesTest, ALaterNoticeStaysAtTheReturnAndALossWhileIdleIsOnlyLogged) {
    CreatePlayout("Air Output=Air");
    Engine->LoseDevice(LostReason);
    EXPECT_FALSE(Core().AirDeviceLost());
    EXPECT_EQ(Core().SkippedNoticeText(), "");
    EXPECT_EQ(LogEvents(), QStringList({"  ERROR    " + LostReason}));

    FillCart(csCart1, {A});
    Core().PlayCart(csCart1);
    Engine->LoseDevice(LostReason);
    Core().ShowSkippedNotice(B, "Open \"" + B + "\": File could not be opened");
    Engine->DeviceBack();
    EXPECT_TRUE(Core().SkippedNoticeText().startsWith("SKIPPED 2 FILES, last: bravo"));
    // Stopped while lost: the next start is not shown as lost.
    Engine->LoseDevice(LostReason);
    Core().StopPlayback();
    EXPECT_FALSE(Core().AirDeviceLost());
}

// The preview's engine is the cue device's; it may sound on air only on a device of its
// own, and a cart started while it sounds stops it only when they share one.
TEST_F(DevicesTest, ThePreviewSoundsOnAirOnlyOnADeviceOfItsOwn) {
    struct TCase {
        QString Air;
        QString Cue;
        QString CuePlaying;
        bool Shares;
    };
    for (const TCase& c :
         {TCase{"Air", "Cue", "Cue", false}, TCase{"", "Cue", "Cue", false},
          TCase{"Air", "Air", "Air", true}, TCase{"", "", "", true}, TCase{"", "Gone", "", true}}) {
        SCOPED_TRACE((c.Air + "/" + c.Cue).toStdString());
        Playout.reset();
        CueEngine = nullptr;
        CreatePlayout("Air Output=" + c.Air + "\r\nCue Output=" + c.Cue);
        FillCart(csCart1, {A});
        FillCart(csCart2, {B});
        ASSERT_NE(Core().CueEngine(), nullptr);
        ASSERT_NE(CueEngine, nullptr);
        EXPECT_EQ(Core().CueEngine(), CueEngine) << "made once";
        EXPECT_EQ(CueEngine->OutputDevice(), c.CuePlaying);
        EXPECT_TRUE(Core().CanPreview()) << "idle";
        EXPECT_EQ(Core().PreviewSharesAir(), c.Shares);

        bool couldPreview = false;
        Host.EditCartAnswer = [&](int32_t, TCartList&) {
            Core().PlayCart(csCart1); // a play key while the dialog is open
            couldPreview = Core().CanPreview();
            return false;
        };
        const int32_t stopsBefore = Host.PreviewStops;
        Core().EditCartCommand(csCart2);
        EXPECT_EQ(Core().PlayState(), psPlaying);
        EXPECT_EQ(couldPreview, !c.Shares);
        EXPECT_EQ(Host.PreviewStops - stopsBefore, c.Shares ? 1 : 0);
        EXPECT_EQ(Engine->FileName(), A) << "the cart plays on the air engine";
        Core().StopPlayback();
    }
}

TEST_F(DevicesTest, ALostCueDeviceLeavesTheAirAlone) {
    CreatePlayout("Air Output=Air\r\nCue Output=Cue");
    FillCart(csCart1, {A});
    ASSERT_NE(Core().CueEngine(), nullptr);
    Core().PlayCart(csCart1);
    const QString reason =
        QStringLiteral("Play to \"Cue\": The output device stopped taking audio (Device lost)");
    CueEngine->LoseDevice(reason);
    EXPECT_FALSE(Core().AirDeviceLost());
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(Core().SkippedNoticeText(), "");
    EXPECT_EQ(Core().StatusText(), "Preview: " + reason);
    EXPECT_EQ(LogEvents(), QStringList({CartLine("PLAY", "Cart 1", A), "  ERROR    " + reason}));
}

// A new air device from the Preferences closes the open file, so it waits for idle; it
// is kept in the settings file by name and opened at the next start.
TEST_F(DevicesTest, ANewAirDeviceWaitsForIdleAndIsOpenedAtTheNextStart) {
    CreatePlayout("Air Output=Air");
    FillCart(csCart1, {A});
    Core().PlayCart(csCart1);
    Core().Settings().AirOutput = "Cue";
    Core().PreferencesConfirmed();
    EXPECT_EQ(Engine->OutputDevice(), "Air");
    EXPECT_EQ(Engine->FileName(), A) << "the file on air is not closed";
    EXPECT_EQ(Core().StatusText(), "The new air output is used when the console is idle");
    Core().StopPlayback();
    EXPECT_EQ(Engine->OutputDevice(), "Cue");

    Core().Settings().AirOutput = "Air";
    Core().PreferencesConfirmed();
    EXPECT_EQ(Engine->OutputDevice(), "Air") << "idle: at once";

    Core().Settings().CueOutput = "Cue";
    Core().PreferencesConfirmed();
    Playout.reset();
    Playout = std::make_unique<TPlayout>(Host, IniFile);
    Playout->StartEngine();
    EXPECT_EQ(Engine->OutputDevice(), "Air");
    ASSERT_NE(Core().CueEngine(), nullptr);
    EXPECT_EQ(CueEngine->OutputDevice(), "Cue");
}

TEST_F(DevicesTest, TheTestToneIsRefusedOnTheAirDeviceWhileOnAir) {
    CreatePlayout("Air Output=Air\r\nCue Output=Cue");
    EXPECT_TRUE(Core().CanTestDevice("Air")) << "idle";
    FillCart(csCart1, {A});
    Core().PlayCart(csCart1);
    EXPECT_TRUE(Core().CanTestDevice("Cue"));
    EXPECT_FALSE(Core().CanTestDevice("Air"));
    EXPECT_EQ(Core().StatusText(), "No test tone on the air device while on air");
}

// Started without a sound device, the console restores the layout and waits; the first
// device found takes the AutoResume decision by the clock then, so the time without sound
// counts as time down, and logs it as a restore with sound would.
TEST_F(DevicesTest, AStartWithoutSoundResumesOnceTheFirstDeviceAppears) {
    bool deviceThere = false;
    const auto scripted = AudioEngineFactory;
    AudioEngineFactory = [&deviceThere, scripted]() -> std::unique_ptr<TAudioEngine> {
        if (!deviceThere)
            throw std::runtime_error("Audio initialisation failed: No usable audio driver");
        std::unique_ptr<TAudioEngine> engine = scripted();
        for (const QString& file : {A, B, C})
            static_cast<TScriptedEngine&>(*engine).AddFile(file, 10.0);
        return engine;
    };
    TRplFile written;
    written.AddGroup()->Add(A);
    TRplGroup* second = written.AddGroup();
    second->Add(B);
    second->Add(C);
    const QString playlist = Dir.filePath(QStringLiteral("show.rpl"));
    ASSERT_TRUE(written.SaveToFile(playlist));
    const QDateTime crashed(QDate(2026, 3, 1), QTime(8, 15, 2));
    TTremlowLayout layout;
    layout.RotaplayFile = playlist;
    layout.GroupNumber = 2;
    layout.IsPlaying = true;
    layout.ActiveCart = csRotaplay;
    layout.ActiveFile = 0;
    layout.FilePosition = 3.0;
    layout.TimeStamp = crashed;
    const QString autosave = Dir.filePath(QStringLiteral("auto.lyt"));
    QString error;
    ASSERT_TRUE(SaveStringsSafely(layout.ToLines(autosave), autosave, error));

    CreatePlayout(QString(), QStringLiteral("AutoResume=1\r\nIgnore Time=0"));
    ASSERT_EQ(Core().Engine(), nullptr);
    QDateTime now = crashed.addSecs(2);
    Core().SetClock([&now] { return now; });
    Core().StartupTimerTick();
    EXPECT_TRUE(Core().StartupDone());
    EXPECT_TRUE(Core().PlaylistLoaded());
    EXPECT_EQ(Core().PlayState(), psIdle);
    EXPECT_EQ(Core().StatusText(), "NO SOUND: Audio initialisation failed: No usable audio driver");
    for (const QString& line : LogEvents())
        EXPECT_FALSE(line.startsWith("  RESUME "))
            << "decided without lengths: " << line.toStdString();

    now = crashed.addSecs(5);
    deviceThere = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return Core().PlayState() == psPlaying; }, 5000))
        << Core().StatusText().toStdString();
    ASSERT_NE(Engine, nullptr);
    EXPECT_EQ(Core().OnAirSlot(), csRotaplay);
    EXPECT_EQ(Core().GroupIndex(), 1);
    EXPECT_EQ(Engine->FileName(), B);
    EXPECT_NEAR(Engine->Position(), 8.0, 0.001) << "the clock when the sound came";
    EXPECT_EQ(Core().StatusText(), "Resumed: Down 0:05; resuming where playback would be now.");
    EXPECT_TRUE(LogEvents().contains("  RESUME   Down 0:05; resuming where playback would be now."))
        << LogEvents().join('\n').toStdString();
}
