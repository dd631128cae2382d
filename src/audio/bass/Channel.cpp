#include "Channel.h"

#include "SerialWorker.h"

#include "Mixer.h"
#include "StereoMix.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace BassLayer {

namespace {

using namespace std::chrono_literals;

constexpr int ChunkFrames = 2048;      // file frames decoded per step
constexpr double RingSeconds = 2.0;    // audio decoded ahead
constexpr int PrefillFrames = 8192;    // what Play waits for before it starts
constexpr auto PrefillTimeout = 300ms; // longest Play waits (slow shares)
constexpr auto StepTimeout = 10s;      // longest a test step waits for a decoder
constexpr auto IdlePoll = 250ms;       // decoder thread rests this long while the 2 s ring is full
constexpr int ResampleSlack = 256;     // output frames a resampler may give beyond the ratio
constexpr auto ShutdownWait = 200ms;   // longest freeing a stream waits for its decoder thread
constexpr int ResamplePad = 64;        // silent file frames after the last, to drain the filter
constexpr auto QueueCheck = 100ms;     // how often a queued stream checks that its file is there

struct TSwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// Converts the stream's rate to the output's; stereo float in and out.
std::unique_ptr<SwrContext, TSwrFree> MakeResampler(int from, int to) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_FLT, to, &stereo, AV_SAMPLE_FMT_FLT,
                            from, 0, nullptr) < 0 ||
        swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    return std::unique_ptr<SwrContext, TSwrFree>(context);
}

} // namespace

TChannel::TChannel(DWORD handle, std::unique_ptr<TDecoder> decoder, TMixer* mixer, int outputRate,
                   void (*notifyEnd)())
    : mHandle(handle)
    , mDecoder(std::move(decoder))
    , mMixer(mixer)
    , mOutputRate(outputRate)
    , mNotifyEnd(notifyEnd) {
    mRate = mDecoder->Rate();
    mChannels = mDecoder->Channels();
    mFrames = mDecoder->Frames();
    if (mMixer)
        mRing = std::make_unique<TFrameRing>(static_cast<std::size_t>(outputRate * RingSeconds), 2);
}

void TChannel::Start(const std::shared_ptr<TChannel>& self) {
    if (!mMixer || mThread.joinable())
        return;
    mThread = std::thread([self] {
        NameThisThread("tremlow-decode");
        self->DecoderLoop();
        {
            std::lock_guard guard(self->mControlLock);
            self->mThreadDone = true;
        }
        self->mDoneWake.notify_all();
    });
}

void TChannel::Shutdown() {
    std::unique_lock lock(mControlLock);
    mQuit = true;
    mControlWake.notify_all();
    mDoneWake.wait_for(lock, ShutdownWait, [&] { return mThreadDone; });
}

TChannel::~TChannel() {
    if (!mThread.joinable())
        return;
    // The last owner is the decoder thread itself when it outlived Shutdown.
    if (mThread.get_id() == std::this_thread::get_id()) {
        mThread.detach();
        return;
    }
    {
        std::lock_guard guard(mControlLock);
        mQuit = true;
    }
    mControlWake.notify_all();
    mThread.join();
}

void TChannel::DecoderLoop() {
    const bool resample = mRate != mOutputRate;
    // What one chunk becomes at the output rate must fit the ring with room to spare,
    // else the decoder waits for space that never comes: low rates decode fewer frames
    // per chunk (a 1 Hz file one frame, which is a second of output).
    int chunk = ChunkFrames;
    if (resample) {
        const double fit = (double(mRing->Capacity()) / 4.0 - ResampleSlack) * mRate / mOutputRate;
        chunk = static_cast<int>(std::clamp(std::floor(fit), 1.0, double(ChunkFrames)));
    }
    const int maxOut =
        resample ? static_cast<int>(std::ceil(double(chunk) * mOutputRate / mRate)) + ResampleSlack
                 : chunk;
    std::vector<float> fileFrames(static_cast<std::size_t>(chunk) * mChannels);
    std::vector<float> stereo(static_cast<std::size_t>(chunk) * 2);
    auto resampler = resample ? MakeResampler(mRate, mOutputRate) : nullptr;
    TStereoMix toStereo(mChannels, mDecoder->ChannelMask(), mRate);
    std::vector<float> converted(static_cast<std::size_t>(maxOut) * 2);
    std::uint64_t handled = 0;
    bool flushed = false;
    bool inputEnded = false;
    int padLeft = 0;
    std::int64_t inputFrames = 0;  // file frames given to the resampler since the seek
    std::int64_t outputFrames = 0; // output frames written for them
    std::chrono::steady_clock::time_point lastCheck{};
    std::uint64_t checkAnswered = 0;

    for (;;) {
        if (mQueued.load(std::memory_order_acquire))
            CheckQueuedFile(lastCheck, checkAnswered);
        const std::uint64_t gen = mSeekGen.load(std::memory_order_acquire);
        if (gen != handled) {
            // The mixer skips this stream while the generations differ; once the render
            // that may have begun before is over, the ring is ours alone.
            mMixer->WaitRenderIdle();
            const std::int64_t target = mSeekTarget.load();
            mRing->Reset();
            mBase.store(target);
            mDelivered.store(0);
            mStalled.store(false);
            mAtEnd.store(false);
            const bool ok = mDecoder->Seek(target);
            mDecoderDone.store(!ok, std::memory_order_release);
            if (resample)
                resampler = MakeResampler(mRate, mOutputRate);
            flushed = false;
            inputEnded = false;
            inputFrames = 0;
            outputFrames = 0;
            handled = gen;
            mReadyGen.store(gen, std::memory_order_release);
            WakeFillWaiters();
        }
        const bool done = mDecoderDone.load(std::memory_order_relaxed);
        if (done || mRing->WriteSpace() < static_cast<std::size_t>(maxOut)) {
            std::unique_lock lock(mControlLock);
            if (mQuit)
                return;
            const auto rest = mQueued.load(std::memory_order_acquire) ? QueueCheck : IdlePoll;
            mControlWake.wait_for(lock, rest, [&] {
                return mQuit || mKick || mSeekGen.load(std::memory_order_acquire) != handled;
            });
            mKick = false;
            if (mQuit)
                return;
            continue;
        }
        {
            std::lock_guard guard(mControlLock);
            if (mQuit)
                return;
        }
        // After the decoder's last frame the resampler gets a little silence, then is
        // drained: with fewer input frames than its filter is long (a 1 Hz file) it
        // would give nothing at all otherwise. Output past the input's length is cut.
        const int n = inputEnded ? 0 : mDecoder->Read(fileFrames.data(), chunk);
        int out = 0;
        // Stereo at the output's rate goes to the ring as decoded; the rest is converted.
        const float* ready = converted.data();
        auto* resampled = reinterpret_cast<std::uint8_t*>(converted.data());
        if (n > 0 && !resample && mChannels == 2) {
            ready = fileFrames.data();
            out = n;
        } else if (n > 0) {
            toStereo.Mix(fileFrames.data(), n, stereo.data());
            ready = stereo.data();
            out = n;
            if (resample && resampler) {
                const auto* in = reinterpret_cast<const std::uint8_t*>(stereo.data());
                out = std::max(0, swr_convert(resampler.get(), &resampled, maxOut, &in, n));
                ready = converted.data();
                inputFrames += n;
            }
        } else if (resample && resampler && !flushed) {
            if (!inputEnded) {
                inputEnded = true;
                padLeft = ResamplePad;
            }
            if (padLeft > 0) {
                const int z = std::min(padLeft, chunk);
                std::fill(stereo.begin(), stereo.begin() + 2 * z, 0.0f);
                const auto* in = reinterpret_cast<const std::uint8_t*>(stereo.data());
                out = std::max(0, swr_convert(resampler.get(), &resampled, maxOut, &in, z));
                padLeft -= z;
            } else {
                out = std::max(0, swr_convert(resampler.get(), &resampled, maxOut, nullptr, 0));
                flushed = out == 0;
            }
        }
        if (resample && resampler) {
            const std::int64_t due = inputFrames * mOutputRate / mRate - outputFrames;
            out = static_cast<int>(std::clamp<std::int64_t>(due, 0, out));
            outputFrames += out;
            if (inputEnded && outputFrames >= inputFrames * mOutputRate / mRate)
                flushed = true;
        }
        if (mSeekGen.load(std::memory_order_acquire) != handled)
            continue; // a newer seek throws these frames away
        mRing->Write(ready, static_cast<std::size_t>(out));
        if (n == 0 && (!resample || !resampler || flushed))
            mDecoderDone.store(true, std::memory_order_release);
        WakeFillWaiters();
    }
}

void TChannel::WatchFile(const std::string& utf8Path) {
    struct stat info {};
    if (::stat(utf8Path.c_str(), &info) != 0)
        return;
    mPath = utf8Path;
    mFileDevice = static_cast<std::uint64_t>(info.st_dev);
    mFileInode = static_cast<std::uint64_t>(info.st_ino);
}

bool TChannel::FileStillThere() const {
    if (mPath.empty())
        return true;
    // The path must still name the file that was opened, readable: deleted, replaced
    // or made unreadable, it is not what the operator now has under that name.
    struct stat info {};
    return ::stat(mPath.c_str(), &info) == 0 &&
           static_cast<std::uint64_t>(info.st_dev) == mFileDevice &&
           static_cast<std::uint64_t>(info.st_ino) == mFileInode &&
           ::access(mPath.c_str(), R_OK) == 0;
}

void TChannel::CheckQueuedFile(std::chrono::steady_clock::time_point& last,
                               std::uint64_t& answered) {
    std::uint64_t asked = 0;
    {
        std::lock_guard guard(mControlLock);
        asked = mCheckAsked;
    }
    const auto now = std::chrono::steady_clock::now();
    if (asked == answered && now - last < QueueCheck)
        return;
    if (mFault.load(std::memory_order_relaxed) == 0 && !FileStillThere())
        mFault.store(BASS_ERROR_FILEOPEN, std::memory_order_release);
    last = now;
    answered = asked;
    {
        std::lock_guard guard(mControlLock);
        mCheckAnswered = asked;
    }
    mFillWake.notify_all();
}

void TChannel::SetNext(TChannel* next) {
    TChannel* old = mNext.exchange(next, std::memory_order_acq_rel);
    if (old && old != next)
        old->mQueued.store(false, std::memory_order_release);
    mTakenBy.store(0, std::memory_order_release);
    mNextFault.store(0, std::memory_order_release);
    if (!next)
        return;
    next->mQueued.store(true, std::memory_order_release);
    {
        std::lock_guard guard(next->mControlLock);
        next->mKick = true; // check the file at once, not after the decoder's rest
    }
    next->mControlWake.notify_all();
}

void TChannel::ForgetNext(TChannel* next) {
    TChannel* expected = next;
    if (mNext.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
        next->mQueued.store(false, std::memory_order_release);
}

DWORD TChannel::TakenOverBy(int& error) const {
    const DWORD taken = mTakenBy.load(std::memory_order_acquire);
    error = taken ? BASS_OK : mNextFault.load(std::memory_order_acquire);
    return taken;
}

TChannel* TChannel::StartNext() {
    TChannel* next = mNext.exchange(nullptr, std::memory_order_acq_rel);
    if (!next)
        return nullptr;
    next->mQueued.store(false, std::memory_order_release);
    const int fault = next->mFault.load(std::memory_order_acquire);
    if (fault != 0) {
        mNextFault.store(fault, std::memory_order_release);
        return nullptr;
    }
    // No fade in: the next stream's first sample follows this one's last.
    next->mStarvedFrames.store(0, std::memory_order_relaxed);
    next->mRampIn.store(0, std::memory_order_relaxed);
    next->mStalled.store(false, std::memory_order_relaxed);
    next->mState.store(sPlaying, std::memory_order_release);
    mTakenBy.store(next->mHandle, std::memory_order_release);
    return next;
}

void TChannel::WaitAsQueued(int frames) const {
    std::unique_lock lock(mControlLock);
    const std::uint64_t asked = ++mCheckAsked;
    mKick = true;
    mControlWake.notify_all();
    mFillWake.wait_for(lock, StepTimeout, [&] {
        return mCheckAnswered >= asked && !SeekPending() &&
               (mDecoderDone.load(std::memory_order_acquire) ||
                mRing->Capacity() - mRing->WriteSpace() >= static_cast<std::size_t>(frames));
    });
}

void TChannel::WakeFillWaiters() {
    // Taking the lock once orders the write before a waiter's look at the ring.
    { std::lock_guard guard(mControlLock); }
    mFillWake.notify_all();
}

void TChannel::WaitForPrefill() const {
    std::unique_lock lock(mControlLock);
    mFillWake.wait_for(lock, PrefillTimeout, [&] {
        return !SeekPending() && (mDecoderDone.load(std::memory_order_acquire) ||
                                  mRing->Capacity() - mRing->WriteSpace() >= PrefillFrames);
    });
}

void TChannel::WaitForData(int frames) const {
    const int state = mState.load();
    if (state == sStopped || state == sPaused)
        return;
    {
        std::unique_lock lock(mControlLock);
        mKick = true; // the decoder may be resting on a full ring
        mControlWake.notify_all();
        mFillWake.wait_for(lock, StepTimeout, [&] {
            return !SeekPending() &&
                   (mDecoderDone.load(std::memory_order_acquire) ||
                    mRing->Capacity() - mRing->WriteSpace() >= static_cast<std::size_t>(frames));
        });
    }
    // The caller serialises steps with the API, so the next stream stays alive meanwhile.
    if (const TChannel* next = mNext.load(std::memory_order_acquire))
        next->WaitAsQueued(frames);
}

bool TChannel::Play() {
    if (DecodeOnly())
        return false;
    WaitForPrefill();
    if (mAtEnd.load() && !SeekPending()) {
        // A stream that has played to its end starts again from the beginning.
        SetPosition(0);
        WaitForPrefill();
    }
    mStarvedFrames.store(0, std::memory_order_relaxed);
    int state = mState.load();
    if (state == sPaused) {
        mRampIn.store(RampFrames);
        mState.store(sPlaying);
    } else if (state != sPlaying) {
        mState.store(sPlaying);
    }
    return true;
}

void TChannel::Pause() {
    int expected = sPlaying;
    mState.compare_exchange_strong(expected, sPausing);
}

void TChannel::Stop() {
    mState.store(sStopped);
    mStalled.store(false);
}

bool TChannel::SetPosition(std::int64_t frame) {
    if (frame < 0 || (mFrames >= 0 && frame > mFrames))
        return false;
    if (DecodeOnly()) {
        std::lock_guard guard(mControlLock);
        if (!mDecoder->Seek(frame))
            return false;
        mDecodePos = frame;
        mDecodeEnded = false;
        return true;
    }
    {
        std::lock_guard guard(mControlLock);
        mSeekTarget.store(frame);
        mSeekGen.fetch_add(1, std::memory_order_acq_rel);
    }
    mControlWake.notify_all();
    return true;
}

std::int64_t TChannel::Position() const {
    if (DecodeOnly()) {
        std::lock_guard guard(mControlLock);
        return mDecodePos;
    }
    if (SeekPending())
        return mSeekTarget.load();
    std::int64_t delivered = mDelivered.load();
    if (mRate != mOutputRate)
        delivered = delivered * mRate / mOutputRate;
    std::int64_t position = mBase.load() + delivered;
    if (mFrames >= 0)
        position = std::min(position, mFrames);
    return position;
}

DWORD TChannel::IsActive() const {
    if (DecodeOnly()) {
        std::lock_guard guard(mControlLock);
        return mDecodeEnded ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    }
    switch (mState.load()) {
    case sPlaying:
        return mStalled.load() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    case sPausing:
    case sPaused:
        return BASS_ACTIVE_PAUSED;
    default:
        return BASS_ACTIVE_STOPPED;
    }
}

int TChannel::Decode(float* out, int maxFrames) {
    std::lock_guard guard(mControlLock);
    if (!DecodeOnly() || mDecodeEnded)
        return 0;
    const int n = mDecoder->Read(out, maxFrames);
    mDecodePos += n;
    if (n == 0)
        mDecodeEnded = true;
    return n;
}

void TChannel::RecordPeak(int frames, float left, float right) {
    const int index = (mPeakIndex.load(std::memory_order_relaxed) + 1) % PeakSlots;
    mPeaks[index].Frames.store(frames, std::memory_order_relaxed);
    mPeaks[index].Left.store(left, std::memory_order_relaxed);
    mPeaks[index].Right.store(right, std::memory_order_relaxed);
    mPeakIndex.store(index, std::memory_order_release);
}

void TChannel::Levels(float& left, float& right) const {
    left = 0.0f;
    right = 0.0f;
    const int window = mOutputRate / 50; // 20 ms
    int covered = 0;
    int index = mPeakIndex.load(std::memory_order_acquire);
    for (int i = 0; i < PeakSlots && covered < window; ++i) {
        const TPeak& p = mPeaks[(index - i + PeakSlots) % PeakSlots];
        const int frames = p.Frames.load(std::memory_order_relaxed);
        if (frames <= 0)
            break;
        left = std::max(left, p.Left.load(std::memory_order_relaxed));
        right = std::max(right, p.Right.load(std::memory_order_relaxed));
        covered += frames;
    }
}

void TChannel::Render(float* mix, int frames, float* scratch, std::uint64_t block) {
    const int state = mState.load(std::memory_order_acquire);
    if (state != sPlaying && state != sPausing)
        return;
    // Started inside this block by the stream before it: its part is mixed already.
    if (mRenderedBlock.load(std::memory_order_relaxed) == block)
        return;
    mRenderedBlock.store(block, std::memory_order_relaxed);
    if (SeekPending()) {
        if (state == sPausing) {
            mState.store(sPaused);
        } else {
            mStalled.store(true, std::memory_order_relaxed);
            Starve(frames);
        }
        return;
    }
    const float volume = mVolume.load(std::memory_order_relaxed);
    if (mGainSnap.load(std::memory_order_relaxed) &&
        mGainSnap.exchange(false, std::memory_order_acq_rel)) {
        mAppliedGain = mGainFrom = mGainTo = mGain.load(std::memory_order_relaxed);
        mGainStep = BASS_GAIN_RAMP_FRAMES;
    }
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    if (state == sPausing) {
        // Fade out over frames that stay in the ring: resuming plays them again in full.
        const int n = static_cast<int>(mRing->Peek(scratch, std::min(frames, RampFrames)));
        const float level = volume * mAppliedGain;
        for (int i = 0; i < n; ++i) {
            const float gain = level * float(RampFrames - i) / RampFrames;
            mix[2 * i] += scratch[2 * i] * gain;
            mix[2 * i + 1] += scratch[2 * i + 1] * gain;
        }
        int expected = sPausing;
        mState.compare_exchange_strong(expected, sPaused);
        RecordPeak(frames, 0.0f, 0.0f);
        return;
    }
    const int n = static_cast<int>(mRing->Peek(scratch, static_cast<std::size_t>(frames)));
    int ramp = mRampIn.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        // A gain of exactly 1 leaves the volume, and so every sample, as it was.
        float gain = volume * NextGain();
        if (ramp > 0) {
            gain *= float(RampFrames - ramp + 1) / (RampFrames + 1);
            --ramp;
        }
        // A damaged float file may hold NaN or infinities: they reach no one's ears.
        const float l = std::isfinite(scratch[2 * i]) ? scratch[2 * i] * gain : 0.0f;
        const float r = std::isfinite(scratch[2 * i + 1]) ? scratch[2 * i + 1] * gain : 0.0f;
        mix[2 * i] += l;
        mix[2 * i + 1] += r;
        peakLeft = std::max(peakLeft, std::fabs(l));
        peakRight = std::max(peakRight, std::fabs(r));
    }
    mRampIn.store(ramp, std::memory_order_relaxed);
    mRing->Consume(static_cast<std::size_t>(n));
    mDelivered.fetch_add(n, std::memory_order_relaxed);
    RecordPeak(frames, peakLeft, peakRight);
    if (n > 0)
        mStarvedFrames.store(0, std::memory_order_relaxed);
    if (n < frames) {
        if (mDecoderDone.load(std::memory_order_acquire) && mRing->ReadAvailable() == 0) {
            mAtEnd.store(true, std::memory_order_relaxed);
            // The next stream is playing before this one's end is marked, and this end
            // is marked before the next one can end in the rest of the block, so the
            // notices go out in that order.
            TChannel* next = StartNext();
            MarkEnded(0);
            if (next)
                next->Render(mix + static_cast<std::size_t>(n) * 2, frames - n, scratch, block);
            mNotifyEnd();
        } else {
            mStalled.store(true, std::memory_order_relaxed);
            if (n == 0)
                Starve(frames);
        }
    } else {
        mStalled.store(false, std::memory_order_relaxed);
    }
}

void TChannel::SetGain(float value) {
    mGain.store(value, std::memory_order_relaxed);
    const int state = mState.load(std::memory_order_acquire);
    if (state != sPlaying && state != sPausing)
        mGainSnap.store(true, std::memory_order_release);
}

float TChannel::NextGain() {
    const float target = mGain.load(std::memory_order_relaxed);
    if (target != mGainTo) {
        // A new gain, or another one while a ramp runs: glide on from where it stands.
        mGainFrom = mAppliedGain;
        mGainTo = target;
        mGainStep = 0;
    }
    if (mGainStep < BASS_GAIN_RAMP_FRAMES) {
        ++mGainStep;
        mAppliedGain =
            mGainStep == BASS_GAIN_RAMP_FRAMES
                ? mGainTo
                : mGainFrom + (mGainTo - mGainFrom) * (float(mGainStep) / BASS_GAIN_RAMP_FRAMES);
    }
    return mAppliedGain;
}

void TChannel::Starve(int frames) {
    const int starved = mStarvedFrames.load(std::memory_order_relaxed) + frames;
    mStarvedFrames.store(starved, std::memory_order_relaxed);
    if (starved >= BASS_STALL_SECONDS * mOutputRate) {
        mStarvedFrames.store(0, std::memory_order_relaxed);
        EndStream(BASS_ERROR_TIMEOUT);
    }
}

void TChannel::MarkEnded(int error) {
    mState.store(sStopped, std::memory_order_release);
    mStalled.store(false, std::memory_order_relaxed);
    mEndError.store(error, std::memory_order_relaxed);
    mEndOrder.store(EndCount.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
    mEndPending.store(true, std::memory_order_release);
}

void TChannel::EndStream(int error) {
    MarkEnded(error);
    mNotifyEnd();
}

} // namespace BassLayer
