// A lost and returned air device as the window shows it (the core alone: tests/playout).
#include "ConsoleFixture.h"

#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QTest>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.wav");
const QString LostReason =
    QStringLiteral("Play to \"Air\": The output device stopped taking audio (Device lost)");
const QString Fallback = QStringLiteral(
    "Open output device \"%1\": The device is not present; playing to the system default instead");

} // namespace

class DevicesViewTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        EngineDevices = {QStringLiteral("Air"), QStringLiteral("Cue")};
    }
};

// Lost while on air: an ERROR line, the status line and the notice say so, the window no
// longer says ON AIR, the position and the play state hold. Back: a RESUME line, the notice
// goes, and the file plays on to its end as usual.
TEST_F(DevicesViewTest, ALostAirDeviceIsShownAndLoggedAndItsReturnPlaysOn) {
    CreateForm("Air Output=Air");
    FillCart(csCart1, {A, B});
    QStringList heard;
    QObject::connect(&Core(), &TPlayout::Announcement,
                     [&heard](const QString& text, const QString&) { heard << text; });
    Form->PlayCart(csCart1);
    Engine->SetPosition(4.5);
    ASSERT_TRUE(Form->windowTitle().contains("ON AIR"));

    Engine->LoseDevice(LostReason);
    EXPECT_TRUE(Core().AirDeviceLost());
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(Engine->FileName(), A);
    EXPECT_EQ(Core().Position(), 4.5);
    EXPECT_EQ(Core().StatusText(), "NO SOUND: " + LostReason);
    EXPECT_EQ(Core().SkippedNoticeText(),
              "SKIPPED: alpha  -  the output device stopped taking audio   (Escape or click to "
              "clear)");
    EXPECT_EQ(Form->windowTitle(), "Tremlow - NO SOUND: alpha");
    EXPECT_TRUE(heard.contains("No sound on air. " + LostReason)) << heard.join('|').toStdString();
    EXPECT_TRUE(Core().IsOnAir()) << "the interlock holds: the cart is still on air";

    Engine->DeviceBack();
    EXPECT_FALSE(Core().AirDeviceLost());
    EXPECT_EQ(Core().SkippedNoticeText(), "");
    EXPECT_EQ(Core().StatusText(), "Output device \"Air\" is back: playing on");
    EXPECT_EQ(Form->windowTitle(), "Tremlow - ON AIR: alpha");
    Engine->FinishFile();
    EXPECT_EQ(Engine->FileName(), B);
    EXPECT_EQ(
        LogEvents(),
        QStringList({CartLine("PLAY", "Cart 1", A), "  ERROR    " + LostReason,
                     CartLine("RESUME", "Cart 1", "at 0:04.5, output device \"Air\" is back"),
                     CartLine("END", "Cart 1", "played 0:10.0"), CartLine("PLAY", "Cart 1", B)}));
}
