// The layer's output tap: it sees exactly the mix the device gets, and once removed it is
// neither running nor called again, also while the device thread is calling it.
#include "AudioFixtures.h"
#include "Bass.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int Rate = 44100;

// A tap that keeps what it was handed.
struct TRecorder {
    std::vector<float> Samples;
    std::atomic<int> Calls{0};
    std::atomic<bool> Inside{false};
    int HoldMicroseconds = 0;

    static void Proc(const float* buffer, DWORD frames, void* user) {
        auto* self = static_cast<TRecorder*>(user);
        self->Inside.store(true);
        if (self->HoldMicroseconds == 0)
            self->Samples.insert(self->Samples.end(), buffer, buffer + frames * 2);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(self->HoldMicroseconds));
        ++self->Calls;
        self->Inside.store(false);
    }
};

QString ToneFile(const QTemporaryDir& folder) {
    const QString file = folder.path() + QStringLiteral("/tone.wav");
    AudioFixtures::TSine sine;
    sine.Frames = Rate;
    EXPECT_TRUE(AudioFixtures::WriteSineWav(file, sine));
    return file;
}

// On the stepped mixer the tap gets each stepped block as the step returns it; a second
// tap replaces the first; removed, it gets nothing more; a device it cannot be is refused.
TEST(OutputTap, TheTapSeesTheSteppedMixAndStopsWhenRemoved) {
    QTemporaryDir folder;
    const QString file = ToneFile(folder);
    ASSERT_TRUE(BASS_Init(BASS_DEVICE_NOSOUND, Rate, 0, nullptr, nullptr));
    const HSTREAM stream =
        BASS_StreamCreateFile(0, file.toUtf8().constData(), 0, 0, BASS_STREAM_PRESCAN);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.5f));
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));

    TRecorder first, second;
    ASSERT_TRUE(BASS_SetOutputTap(BASS_DEVICE_NOSOUND, &TRecorder::Proc, &first));
    std::vector<float> out(1000 * 2);
    std::vector<float> stepped;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(BASS_MixerStep(out.data(), 1000));
        stepped.insert(stepped.end(), out.begin(), out.end());
    }
    EXPECT_EQ(first.Samples, stepped);
    EXPECT_GT(*std::max_element(stepped.begin(), stepped.end()), 0.3f);

    ASSERT_TRUE(BASS_SetOutputTap(BASS_DEVICE_NOSOUND, &TRecorder::Proc, &second));
    ASSERT_TRUE(BASS_MixerStep(out.data(), 500));
    EXPECT_EQ(first.Calls.load(), 3);
    EXPECT_EQ(second.Samples, std::vector<float>(out.begin(), out.begin() + 500 * 2));

    ASSERT_TRUE(BASS_SetOutputTap(BASS_DEVICE_NOSOUND, nullptr, nullptr));
    ASSERT_TRUE(BASS_MixerStep(out.data(), 500));
    EXPECT_EQ(second.Calls.load(), 1);

    EXPECT_FALSE(BASS_SetOutputTap(-2, &TRecorder::Proc, &first));
    EXPECT_FALSE(BASS_SetOutputTap(1000, &TRecorder::Proc, &first));
    BASS_StreamFree(stream);
    BASS_Free();
}

// Removing the tap while the device thread is inside it waits for that call to end; no
// call follows.
TEST(OutputTap, RemovingWaitsForARunningCall) {
    QTemporaryDir folder;
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", (folder.path() + QStringLiteral("/device.raw")).toLocal8Bit());
    ASSERT_TRUE(BASS_Init(BASS_DEVICE_DEFAULT, Rate, 0, nullptr, nullptr));
    TRecorder slow;
    slow.HoldMicroseconds = 2000;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(BASS_SetOutputTap(BASS_DEVICE_DEFAULT, &TRecorder::Proc, &slow));
        // Removed while the device thread is inside the tap.
        while (!slow.Inside.load())
            std::this_thread::yield();
        ASSERT_TRUE(BASS_SetOutputTap(BASS_DEVICE_DEFAULT, nullptr, nullptr));
        EXPECT_FALSE(slow.Inside.load());
        const int after = slow.Calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(slow.Calls.load(), after);
    }
    BASS_Free();
    qunsetenv("SDL_AUDIODRIVER");
}

} // namespace
