// The console on the real engine and a private PulseAudio server with the sinks "air" and
// "cue": the carts reach the air sink only and the Edit Cart preview the cue sink only (the
// tone tells which file), the preview on air with two sinks and not with one, and the air
// sink unloaded and loaded again under a playing file.
#include "ConsoleFixture.h"

#include "AudioEngineBass.h"
#include "CartListEditor.h"
#include "DialogDriver.h"
#include "EditCartDialog.h"
#include "PulseServer.h"
#include "TestSupport.h"
#include "ToneAnalysis.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <iostream>

using namespace ToneAnalysis;

// Runs the console against a private sound server and judges it by recordings taken from the
// server's sinks. Each test starts recordings first, then creates the form with its output
// settings, plays generated ramp files on cart 1 and measures what was recorded. Tone strength
// shows which file reached a sink, and the level of the right channel shows which frame of that
// file was heard. The fixture owns the server: it starts it, applies its environment and sees both
// sinks before a form can create an engine, and the form and its engines must be gone before the
// server is.
class DevicesPulseTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        Server = std::make_unique<TPulseServer>(Dir.filePath(QStringLiteral("pulse")));
        // FAIL leaves SetUp at once, and GoogleTest then skips the test body but still runs
        // TearDown.
        if (!Server->Running())
            FAIL() << "the test's sound server did not start: " << Server->Error().toStdString();
        // Comes before a test can create a form, because the engine picks its sound server when it
        // starts.
        Server->ApplyEnvironment();
        // The tests record from both sinks by name straight away, so they have to exist by now.
        ASSERT_TRUE(Server->WaitForSink(QStringLiteral("air")));
        ASSERT_TRUE(Server->WaitForSink(QStringLiteral("cue")));
        AudioEngineFactory = CreateBassEngine;
    }
    void TearDown() override {
        ConsoleFixture::TearDown(); // the engines first
        Server.reset();
        // A static call, since the server object is already destroyed here.
        TPulseServer::RestoreEnvironment();
    }
    // Writes a ramp file into the test's folder. The file name matters as well as the sound: the
    // window title shows it without its extension, so "ramp.wav" gives "ON AIR: ramp". A failed
    // write is reported but does not stop the caller.
    QString Tone(const QString& name, double frequency, double seconds) {
        const QString path = Dir.filePath(name);
        EXPECT_TRUE(WriteRampWav(path, frequency, static_cast<int>(seconds * Rate)));
        return path;
    }
    // Matches part of a line, so a test can leave out the time stamp and any text that varies.
    bool LogHas(const QString& text) const {
        for (const QString& line : LogEvents())
            if (line.contains(text))
                return true;
        return false;
    }

    std::unique_ptr<TPulseServer> Server;
};

// Cart 1 plays 440 Hz; the Edit Cart dialog of cart 2 meanwhile previews its 880 Hz file.
TEST_F(DevicesPulseTest, CartsReachTheAirSinkAndThePreviewTheCueSinkOnly) {
    struct TCase {
        QString Cue;
        bool Previews;
    };
    // With "cue" the preview has a sink of its own and must run. With "air" it would share the
    // sink with the playing cart and must not start.
    for (const TCase& c : {TCase{"cue", true}, TCase{"air", false}}) {
        SCOPED_TRACE(c.Cue.toStdString());
        // Destroys the form of the previous turn before new recordings start, so they cannot pick
        // up its sound.
        Form.reset();
        auto air = Server->Record(QStringLiteral("air"), QStringLiteral("air-") + c.Cue);
        auto cue = Server->Record(QStringLiteral("cue"), QStringLiteral("cue-") + c.Cue);
        // Both recordings must be running before the cart starts, or the beginning of the sound
        // would be missed.
        ASSERT_TRUE(air->WaitForData());
        ASSERT_TRUE(cue->WaitForData());
        CreateForm("Air Output=air\r\nCue Output=" + c.Cue);
        ASSERT_NE(Core().Engine(), nullptr);
        EXPECT_EQ(Core().Engine()->OutputDevice(), "air");
        Core().CartList(csCart1).Add(Tone("low.wav", 440.0, 8.0));
        Core().CartList(csCart2).Add(Tone("high.wav", 880.0, 8.0));
        Form->RefreshAll();
        Form->PlayCart(csCart1);
        ASSERT_EQ(Core().PlayState(), psPlaying);

        bool previewed = false;
        // Registered before EditCartCommand opens the dialog. The callback works the dialog while
        // cart 1 plays on, and its Cancel click closes it again.
        DialogDriver::WhenShown<TEditCartForm>([&](TEditCartForm& form) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Editor->Busy(); }, 10000));
            auto* list = form.findChild<QTreeWidget*>(QStringLiteral("CartList"));
            ASSERT_NE(list, nullptr);
            list->setFocus();
            // Row 0 is high.wav, the one file added to cart 2.
            list->setCurrentItem(list->topLevelItem(0));
            form.Editor->StartPreview();
            previewed = form.Editor->Previewing();
            // Gives the cue recording enough of the 880 Hz tone to measure, or, with one sink,
            // gives a wrongly started preview time to show up on the air.
            QTest::qWait(2000);
            form.CancelButton->click();
        });
        Core().EditCartCommand(csCart2);
        QTest::qWait(300);
        EXPECT_EQ(previewed, c.Previews);
        EXPECT_EQ(Core().PlayState(), psPlaying) << "the preview does not touch the air";
        const std::vector<float> airSound = air->Stop();
        const std::vector<float> cueSound = cue->Stop();
        const double air440 = Strength(airSound, 440.0);
        const double air880 = Strength(airSound, 880.0);
        const double cue440 = Strength(cueSound, 440.0);
        const double cue880 = Strength(cueSound, 880.0);
        std::cout << "[ air 440/880: " << air440 << "/" << air880 << ", cue 440/880: " << cue440
                  << "/" << cue880 << " ]\n";
        EXPECT_GT(air440, 0.02) << "the cart reached the air sink";
        // The limit follows the cart's own strength: at 0.02 for 440 Hz, 880 Hz must stay below
        // 0.001. It also holds in the one-sink case, where the refused preview must not be heard
        // on the air.
        EXPECT_LT(air880, air440 / 20) << "the preview reached the air sink";
        EXPECT_LT(cue440, 0.002) << "the cart reached the cue sink";
        if (c.Previews)
            EXPECT_GT(cue880, 0.01) << "the preview reached the cue sink";
        else
            EXPECT_LT(cue880, 0.002);
        Form->Playout().StopPlayback();
    }
}

// The air sink goes under a playing file: within 2 s an ERROR line, the status line and
// the title say so; back, a RESUME line, ON AIR again, and the file goes on from where its
// sound stopped (the ramp on the right channel tells the frame).
TEST_F(DevicesPulseTest, ALostAirSinkIsToldWithin2SecondsAndItsReturnPlaysOn) {
    // Must agree with the 10.0 seconds passed to Tone, because RampFrame needs the file's length
    // to turn a level into a frame.
    constexpr int Frames = Rate * 10;
    const QString path = Tone("ramp.wav", 440.0, 10.0);
    auto before = Server->Record(QStringLiteral("air"), QStringLiteral("before"));
    ASSERT_TRUE(before->WaitForData());
    CreateForm("Air Output=air");
    Core().CartList(csCart1).Add(path);
    Form->RefreshAll();
    Form->PlayCart(csCart1);
    ASSERT_EQ(Core().PlayState(), psPlaying);
    QTest::qWait(1500);

    QElapsedTimer timer;
    // Started before the sink is unloaded, so the time the unloading takes counts towards the 2 s.
    timer.start();
    ASSERT_TRUE(Server->UnloadSink(QStringLiteral("air")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Core().AirDeviceLost(); }, 2000))
        << "no lost notice within 2 s";
    EXPECT_LE(timer.elapsed(), 2000);
    // Compared as a prefix, since the reason after the colon is not fixed.
    EXPECT_TRUE(Form->StatusText().startsWith("NO SOUND: Play to \"air\": "))
        << Form->StatusText().toStdString();
    EXPECT_TRUE(LogHas("ERROR    Play to \"air\": ")) << LogEvents().join('\n').toStdString();
    EXPECT_EQ(Form->windowTitle(), "Tremlow - NO SOUND: ramp");
    EXPECT_FALSE(Core().SkippedNoticeText().isEmpty());
    const std::vector<float> first = before->Stop();
    // Stretches the outage. The cart must still count as playing, but its position has to stand
    // still: at 44,100 frames a second, a file running on in silence would be 52,920 frames
    // further after 1.2 s, far beyond the 4096 allowed below.
    QTest::qWait(1200);
    EXPECT_EQ(Core().PlayState(), psPlaying);

    ASSERT_TRUE(Server->LoadSink(QStringLiteral("air")));
    // A new recording on the reloaded sink, started before waiting for the console to return, so
    // that it catches the first sound after the outage.
    auto after = Server->Record(QStringLiteral("air"), QStringLiteral("after"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Core().AirDeviceLost(); }, 3000)) << "not back";
    ASSERT_TRUE(after->WaitForData());
    QTest::qWait(1500);
    const std::vector<float> second = after->Stop();
    EXPECT_TRUE(LogHas("RESUME   Cart 1    at ")) << LogEvents().join('\n').toStdString();
    EXPECT_EQ(Form->windowTitle(), "Tremlow - ON AIR: ramp");
    EXPECT_TRUE(Core().SkippedNoticeText().isEmpty());

    const std::vector<std::size_t> heardBefore = Audible(first);
    const std::vector<std::size_t> heardAfter = Audible(second);
    ASSERT_FALSE(heardBefore.empty());
    ASSERT_FALSE(heardAfter.empty());
    // Samples are interleaved and Audible gives frame numbers, so frame 100 has its left sample at
    // 200 and its right, the ramp, at 201. The last audible frame before the loss is compared with
    // the first one after it.
    const double stopped = RampFrame(first[2 * heardBefore.back() + 1], Frames);
    const double resumed = RampFrame(second[2 * heardAfter.front() + 1], Frames);
    std::cout << "[ sound stopped at frame " << stopped << ", went on at frame " << resumed
              << " ]\n";
    // A small overlap or skip is accepted: with the sound stopped at frame 66,000, going on
    // anywhere from 65,728 to 70,096 passes.
    EXPECT_GE(resumed - stopped, -256.0 - 16.0) << "played twice beyond a block";
    EXPECT_LE(resumed - stopped, 4096.0) << "skipped beyond the outage";
}

namespace {

// Which sinks go while cart 1 plays on "air", and whether the Edit Cart dialog of cart 2
// previews its file on "cue" at that moment.
struct TLossCase {
    const char* Name;
    bool Air;
    bool Cue;
    bool Preview;
};

// What a recording heard of a ramp file: the frames of the file it began and ended with,
// and its longest silence, in frames.
struct THeard {
    // Stays -1 when nothing was audible, which no real frame number can be.
    double First = -1.0;
    double Last = -1.0;
    // The largest step between neighbouring audible frames, so unbroken sound gives 1, not 0.
    // Audible frames 100, 101 and 165 give 64, with 63 silent frames between the last two.
    std::size_t LongestGap = 0;
    double Strength = 0.0;
};

// Silence before the first audible frame or after the last one does not count as a gap. A silent
// recording returns the defaults, so its strength of 0 fails the callers' checks without an empty
// list being indexed.
THeard Hear(const std::vector<float>& stereo, double frequency, int frames) {
    THeard heard;
    const std::vector<std::size_t> audible = Audible(stereo);
    if (audible.empty())
        return heard;
    heard.First = RampFrame(stereo[2 * audible.front() + 1], frames);
    heard.Last = RampFrame(stereo[2 * audible.back() + 1], frames);
    for (std::size_t i = 1; i < audible.size(); ++i)
        heard.LongestGap = std::max(heard.LongestGap, audible[i] - audible[i - 1]);
    heard.Strength = Strength(stereo, frequency);
    return heard;
}

} // namespace

// Every device comes back on its own, whatever else is open: after the Edit Cart dialog
// has been used (its preview engine keeps the cue device open), under a preview, and with
// both sinks gone at once. A lost air device is told within 2 s and, within 2 s of its
// return, plays on near where its sound stopped; a device that stays never stops, and a
// lost cue device holds the preview where it was.
TEST_F(DevicesPulseTest, ALostDeviceComesBackWhateverElseIsOpen) {
    // Must agree with the 20.0 seconds of both files, as Hear passes it on to RampFrame.
    constexpr int Frames = Rate * 20;
    const QString air = Tone("air-ramp.wav", 440.0, 20.0);
    const QString cue = Tone("cue-ramp.wav", 880.0, 20.0);
    const TLossCase cases[] = {
        {"the air after Edit Cart was opened and closed", true, false, false},
        {"the air under a preview", true, false, true},
        {"the cue under a preview", false, true, true},
        {"both under a preview", true, true, true},
    };
    for (const TLossCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Form.reset();
        auto airBefore = Server->Record(QStringLiteral("air"), QStringLiteral("air-before"));
        auto cueBefore = Server->Record(QStringLiteral("cue"), QStringLiteral("cue-before"));
        ASSERT_TRUE(airBefore->WaitForData());
        ASSERT_TRUE(cueBefore->WaitForData());
        CreateForm("Air Output=air\r\nCue Output=cue");
        Core().CartList(csCart1).Add(air);
        Core().CartList(csCart2).Add(cue);
        Form->RefreshAll();
        QStringList cueNotices;
        // Keeps the announcements with the key "cue", so notices about the air device are not
        // taken for the preview's.
        QObject::connect(&Core(), &TPlayout::Announcement,
                         [&cueNotices](const QString& text, const QString& key) {
                             if (key == QStringLiteral("cue"))
                                 cueNotices << text;
                         });
        // Opened and closed with Escape: from here the preview engine holds the cue device.
        DialogDriver::WhenShown<TEditCartForm>(
            [](TEditCartForm& form) { QTest::keyClick(&form, Qt::Key_Escape); });
        Core().EditCartCommand(csCart2);
        // The loss cases need two separate engines, each with its own device.
        ASSERT_NE(Core().CueEngine(), Core().Engine());
        Form->PlayCart(csCart1); // F6
        ASSERT_EQ(Core().PlayState(), psPlaying);

        std::unique_ptr<TPulseServer::TRecording> airAfter;
        std::unique_ptr<TPulseServer::TRecording> cueAfter;
        // Shared by both paths below: called directly, or from inside the dialog's callback while
        // the preview runs. A failing ASSERT leaves just this lambda, so the loop checks for fatal
        // failures afterwards.
        const auto loseAndReturn = [&] {
            QTest::qWait(1500);
            QElapsedTimer timer;
            timer.start();
            if (c.Air) {
                ASSERT_TRUE(Server->UnloadSink(QStringLiteral("air")));
            }
            // Both sinks are unloaded before anything is checked, so that in the last case they
            // are gone together.
            if (c.Cue) {
                ASSERT_TRUE(Server->UnloadSink(QStringLiteral("cue")));
            }
            if (c.Air) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return Core().AirDeviceLost(); }, 2000))
                    << "no lost notice within 2 s";
                EXPECT_LE(timer.elapsed(), 2000);
                EXPECT_TRUE(Form->StatusText().startsWith("NO SOUND: Play to \"air\": "))
                    << Form->StatusText().toStdString();
                EXPECT_EQ(Form->windowTitle(), "Tremlow - NO SOUND: air-ramp");
            }
            QTest::qWait(1200);
            EXPECT_EQ(Core().PlayState(), psPlaying);
            // Also checks the reverse: losing the cue sink alone must not be reported as a lost
            // air device.
            EXPECT_EQ(Core().AirDeviceLost(), c.Air);

            // Restarted before the sinks are loaded, so loading counts towards the 2 s allowed for
            // the return.
            timer.restart();
            if (c.Air) {
                ASSERT_TRUE(Server->LoadSink(QStringLiteral("air")));
                airAfter = Server->Record(QStringLiteral("air"), QStringLiteral("air-after"));
            }
            if (c.Cue) {
                ASSERT_TRUE(Server->LoadSink(QStringLiteral("cue")));
                cueAfter = Server->Record(QStringLiteral("cue"), QStringLiteral("cue-after"));
            }
            if (c.Air) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !Core().AirDeviceLost(); }, 2000))
                    << "the air device is not back within 2 s of its return";
                EXPECT_LE(timer.elapsed(), 2000);
            }
            if (c.Cue) {
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return cueNotices.contains("Preview device is back"); }, 2000))
                    << cueNotices.join('|').toStdString();
            }
            // A sink that stayed has no second recording, and its pointer is null.
            for (auto* after : {airAfter.get(), cueAfter.get()}) {
                if (after) {
                    ASSERT_TRUE(after->WaitForData());
                }
            }
            QTest::qWait(1500);
        };
        if (c.Preview) {
            bool previewed = false;
            DialogDriver::WhenShown<TEditCartForm>([&](TEditCartForm& form) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Editor->Busy(); }, 10000));
                auto* list = form.findChild<QTreeWidget*>(QStringLiteral("CartList"));
                ASSERT_NE(list, nullptr);
                list->setFocus();
                list->setCurrentItem(list->topLevelItem(0));
                form.Editor->StartPreview();
                previewed = form.Editor->Previewing();
                // Runs while the dialog is open, so the devices go and return under a live
                // preview.
                loseAndReturn();
                EXPECT_TRUE(form.Editor->Previewing()) << "the preview ended";
                form.CancelButton->click();
            });
            Core().EditCartCommand(csCart2);
            EXPECT_TRUE(previewed);
        } else {
            loseAndReturn();
        }
        if (HasFatalFailure())
            return;
        EXPECT_EQ(Core().PlayState(), psPlaying);

        // For a sink that stayed, this recording spans the whole outage, so a stop would show as a
        // gap. For a lost one it ends with the sound before the loss.
        const THeard airFirst = Hear(airBefore->Stop(), 440.0, Frames);
        const THeard cueFirst = Hear(cueBefore->Stop(), 880.0, Frames);
        const THeard airSecond = airAfter ? Hear(airAfter->Stop(), 440.0, Frames) : THeard{};
        const THeard cueSecond = cueAfter ? Hear(cueAfter->Stop(), 880.0, Frames) : THeard{};
        std::cout << "[ " << c.Name << ": air " << airFirst.First << ".." << airFirst.Last
                  << " gap " << airFirst.LongestGap << ", then " << airSecond.First << ".."
                  << airSecond.Last << " gap " << airSecond.LongestGap << "; cue " << cueFirst.First
                  << ".." << cueFirst.Last << " gap " << cueFirst.LongestGap << ", then "
                  << cueSecond.First << ".." << cueSecond.Last << " gap " << cueSecond.LongestGap
                  << " ]\n";
        EXPECT_GT(airFirst.Strength, 0.02);
        if (c.Air) {
            EXPECT_TRUE(LogHas("RESUME   Cart 1    at ")) << LogEvents().join('\n').toStdString();
            EXPECT_EQ(Form->windowTitle(), "Tremlow - ON AIR: air-ramp");
            EXPECT_GT(airSecond.Strength, 0.02) << "the air is not heard again";
            EXPECT_GE(airSecond.First - airFirst.Last, -256.0 - 16.0) << "played twice";
            EXPECT_LE(airSecond.First - airFirst.Last, 4096.0) << "skipped beyond the outage";
        } else {
            // Fewer than 63 silent frames in a row are tolerated, so the loss of the other device
            // must not interrupt this one.
            EXPECT_LT(airFirst.LongestGap, 64u) << "the air stopped";
        }
        // A lost cue sink is judged by where the preview went on, one that stayed by its gaps.
        // Without a preview the cue recording is not judged.
        if (c.Preview && c.Cue) {
            EXPECT_GT(cueSecond.Strength, 0.01) << "the preview is not heard again";
            EXPECT_GE(cueSecond.First - cueFirst.Last, -256.0 - 16.0) << "played twice";
            EXPECT_LE(cueSecond.First - cueFirst.Last, 4096.0) << "skipped beyond the outage";
        } else if (c.Preview) {
            EXPECT_LT(cueFirst.LongestGap, 64u) << "the preview stopped";
        }
        Form->Playout().StopPlayback();
    }
}
