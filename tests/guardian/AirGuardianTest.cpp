// The guardian on the layer's stepped mixer (device 0): the blocks reach the watch beside
// the device's own tap; a silence is told once when it reaches its time and not while
// paused; a device that takes no blocks while playing is told as stuck, and its return.
#include "AirGuardian.h"

#include "Bass.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

constexpr int Rate = 44100;

std::atomic<std::uint64_t> TappedFrames{0};

void CountingTap(const float*, DWORD frames, void*) {
    TappedFrames.fetch_add(frames);
}

class AirGuardianTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(BASS_DEVICE_NOSOUND, Rate, 0, nullptr, nullptr));
    }
    void TearDown() override {
        BASS_SetOutputTap(BASS_DEVICE_NOSOUND, nullptr, nullptr);
        BASS_Free();
    }
    // Renders seconds of the mixer's output (silence: nothing plays) in 10 ms blocks.
    static void Step(double seconds) {
        std::vector<float> block(2 * Rate / 100);
        for (int i = 0; i < static_cast<int>(seconds * 100); ++i)
            ASSERT_TRUE(BASS_MixerStep(block.data(), Rate / 100));
    }
};

} // namespace

TEST_F(AirGuardianTest, SilenceIsToldOnceAtItsTimeAndOnlyWhileWatched) {
    ASSERT_TRUE(BASS_SetOutputTap(BASS_DEVICE_NOSOUND, &CountingTap, nullptr));
    TAirGuardian guardian(BASS_DEVICE_NOSOUND, Rate);
    EXPECT_FALSE(guardian.Listening()) << "an idle device may rest";
    guardian.SetSilence(-50.0, 1.0);
    QSignalSpy told(&guardian, &TAirGuardian::SilenceTold);

    Step(2.0); // not watched: idle never counts
    guardian.Check();
    EXPECT_TRUE(told.isEmpty());

    TappedFrames = 0;
    ASSERT_TRUE(guardian.SetWatching(true));
    EXPECT_TRUE(guardian.Listening());
    Step(0.9);
    guardian.Check();
    EXPECT_TRUE(told.isEmpty()) << "under the silence time";
    Step(0.2);
    guardian.Check();
    ASSERT_EQ(told.size(), 1);
    EXPECT_NEAR(told[0][0].toDouble(), 1.1, 0.011);
    EXPECT_EQ(told[0][1].toDouble(), -50.0);
    EXPECT_TRUE(guardian.InSilence());
    EXPECT_EQ(TappedFrames.load(), static_cast<std::uint64_t>(1.1 * Rate))
        << "the device's own tap saw every block too";
    Step(0.3);
    guardian.Check();
    EXPECT_EQ(told.size(), 1) << "one fault, told once";
    EXPECT_EQ(guardian.Counts().Silences, 1);

    QSignalSpy back(&guardian, &TAirGuardian::SoundBack);
    guardian.SetWatching(false);
    EXPECT_EQ(back.size(), 1) << "the fault ends with the playing";
    EXPECT_FALSE(guardian.InSilence());
    EXPECT_FALSE(guardian.Listening());
}

TEST_F(AirGuardianTest, ADeviceThatTakesNoBlocksIsStuck) {
    TAirGuardian guardian(BASS_DEVICE_NOSOUND, Rate);
    guardian.SetSilence(-50.0, 0.0); // silence off: only the stuck watch
    QSignalSpy stuck(&guardian, &TAirGuardian::StuckTold);
    QSignalSpy ended(&guardian, &TAirGuardian::StuckEnded);
    guardian.SetWatching(true);
    Step(0.1);
    guardian.Check();
    EXPECT_TRUE(stuck.isEmpty());
    // The guardian's own timer judges while nothing is stepped.
    EXPECT_TRUE(stuck.wait(static_cast<int>(TAirGuardian::StuckTime * 1000) + 1000));
    EXPECT_EQ(stuck.size(), 1);
    EXPECT_TRUE(guardian.OutputStuck());
    Step(0.1);
    guardian.Check();
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(guardian.OutputStuck());
    EXPECT_EQ(guardian.Counts().Stuck, 1);
    EXPECT_TRUE(guardian.Counts().Silences == 0);
}
