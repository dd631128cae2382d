#pragma once

// One stream of the layer. A playing stream has a decoder thread that fills its ring; the
// mixer (device thread) takes from the ring. A decoding-only stream has no thread: its
// caller decodes directly.
//
//   decoder thread --Write--> [ring, ~2 s] --Peek/Consume--> Render (device thread)
//        ^ seek generation                     | end: state stopped, EndPending, NotifyEnd
//   API (any thread) ---------------------------+--> sync thread raises BASS_SYNC_END
//
// A queued next stream starts inside the Render in which this one ends, at the frame after
// its last, so the two join sample for sample:
//
//   block:  | this stream ........ last | next stream's first ... |
//           0                           n                    frames

#include "Bass.h"
#include "Decoder.h"
#include "FrameRing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SwrContext;

namespace BassLayer {

class TMixer;

struct TSync {
    HSYNC Handle = 0;
    DWORD Type = 0;
    SYNCPROC Proc = nullptr;
    void* User = nullptr;
};

class TChannel {
public:
    // Frames of the fade at pause and resume, so neither clicks.
    static constexpr int RampFrames = 64;

    // mixer: null for a decoding-only stream. notifyEnd: wakes the sync thread; it must
    // neither lock nor allocate (the device thread calls it).
    TChannel(DWORD handle, std::unique_ptr<TDecoder> decoder, TMixer* mixer, int outputRate,
             void (*notifyEnd)());
    ~TChannel();
    TChannel(const TChannel&) = delete;
    TChannel& operator=(const TChannel&) = delete;

    // API side, once, for a playing stream: starts the decoder thread, which keeps self
    // alive while it runs, so a decoder stuck in a read (a dead network share) never
    // holds up the thread that frees the stream.
    void Start(const std::shared_ptr<TChannel>& self);
    // API side: tells the decoder thread to end and waits a little for it; a thread
    // still stuck then ends on its own later, freeing the stream when it does.
    void Shutdown();

    DWORD Handle() const { return mHandle; }
    bool DecodeOnly() const { return mMixer == nullptr; }
    int Rate() const { return mRate; }
    int Channels() const { return mChannels; }
    // Which speakers the file's channels are for; 0 when unknown (see TDecoder).
    std::uint64_t ChannelMask() const { return mDecoder->ChannelMask(); }
    std::int64_t Frames() const { return mFrames; }
    DWORD BytesPerFrame() const { return 2u * static_cast<DWORD>(mChannels); }

    // Any thread (the API serialises calls per stream).
    bool Play();
    void Pause();
    void Stop();
    bool SetPosition(std::int64_t frame);
    std::int64_t Position() const;
    DWORD IsActive() const;
    // Peak levels of the last ~20 ms delivered, 0..1 per side.
    void Levels(float& left, float& right) const;
    void SetVolume(float value) { mVolume.store(value, std::memory_order_relaxed); }
    // The level gain (BASS_ATTRIB_GAIN): taken at once while the stream is not playing,
    // else reached over BASS_GAIN_RAMP_FRAMES by the device thread.
    void SetGain(float value);

    // API side, under the layer's lock: next (a stopped playing stream, or null) starts at
    // this stream's end; it replaces an earlier next, which is no longer queued.
    void SetNext(TChannel* next);
    // API side, under the layer's lock: drops next when it is this stream's next.
    void ForgetNext(TChannel* next);
    // Any thread: the stream that took over at the last end (0: none did); then error
    // is BASS_ERROR_FILEOPEN when the queued one's file had gone, else BASS_OK.
    DWORD TakenOverBy(int& error) const;
    // API side, once, before Start: the file its decoder reads, so the decoder thread can
    // check while the stream waits as a next stream that the file is still there.
    void WatchFile(const std::string& utf8Path);

    // Decoding-only streams: decodes into out; answers frames, 0 at the end.
    int Decode(float* out, int maxFrames);

    // Device thread only: adds this stream's next frames into mix (stereo). scratch
    // holds at least frames stereo frames. block numbers the mixer's blocks: a stream
    // renders once per block, also when a stream that ended in it started this one.
    void Render(float* mix, int frames, float* scratch, std::uint64_t block);

    // Stepping only: waits until frames are ready for the next Render (or the end), and
    // for a queued next stream, until its frames are ready and its file was checked.
    void WaitForData(int frames) const;

    // Sync thread: true once per end reached.
    bool TakeEnded() { return mEndPending.exchange(false, std::memory_order_acq_rel); }
    // Sync thread, after TakeEnded: 0 for a real end, BASS_ERROR_TIMEOUT for a stall.
    int EndError() const { return mEndError.load(std::memory_order_acquire); }
    // Sync thread, after TakeEnded: ends of all streams count up in the order they came.
    std::uint64_t EndOrder() const { return mEndOrder.load(std::memory_order_relaxed); }
    std::vector<TSync> Syncs; // guarded by the layer's sync lock

private:
    enum TState : int { sStopped, sPlaying, sPausing, sPaused };

    void DecoderLoop();
    bool SeekPending() const {
        return mReadyGen.load(std::memory_order_acquire) !=
               mSeekGen.load(std::memory_order_acquire);
    }
    // Waits (bounded) until a pending seek is done and some audio is ready.
    void WaitForPrefill() const;
    void RecordPeak(int frames, float left, float right);
    // Device thread: frames more went by with nothing delivered while playing; ends the
    // stream with an error once that adds up to the stall limit.
    void Starve(int frames);
    // Device thread: the level gain for the next output frame, one ramp step on.
    float NextGain();
    // Device thread: marks the stream stopped and wakes the sync thread.
    // Device thread: marks the stream stopped at its end, with its place in the order
    // of ends; EndStream also wakes the sync thread.
    void MarkEnded(int error);
    void EndStream(int error);
    // Decoder thread: wakes Play or a test step waiting for frames.
    void WakeFillWaiters();
    // Device thread, at this stream's end: starts the queued next stream unless its file
    // has gone; answers it (null when none starts) for the rest of the block.
    TChannel* StartNext();
    // Stepping only: waits until a queued stream has frames ready and has checked its file.
    void WaitAsQueued(int frames) const;
    // Decoder thread, while queued: checks the file when a step asks or it is time.
    void CheckQueuedFile(std::chrono::steady_clock::time_point& last, std::uint64_t& answered);
    bool FileStillThere() const;

    const DWORD mHandle;
    std::unique_ptr<TDecoder> mDecoder;
    TMixer* const mMixer;
    const int mOutputRate;
    void (*const mNotifyEnd)();
    int mRate = 0;
    int mChannels = 0;
    std::int64_t mFrames = -1;

    // Decoding-only position.
    std::int64_t mDecodePos = 0;
    bool mDecodeEnded = false;

    // Playing streams.
    std::unique_ptr<TFrameRing> mRing;
    std::thread mThread;
    mutable std::mutex mControlLock;
    mutable std::condition_variable mControlWake; // wakes the decoder thread
    mutable std::condition_variable mFillWake;    // the decoder thread wrote frames
    bool mQuit = false;                           // under mControlLock
    bool mThreadDone = false;                     // under mControlLock
    std::condition_variable mDoneWake;
    mutable bool mKick = false; // under mControlLock: a test step waits for frames
    std::atomic<std::uint64_t> mSeekGen{0};
    std::atomic<std::uint64_t> mReadyGen{0};
    std::atomic<std::int64_t> mSeekTarget{0};
    std::atomic<bool> mDecoderDone{false};
    std::atomic<int> mState{sStopped};
    std::atomic<bool> mStalled{false};
    std::atomic<bool> mAtEnd{false};
    std::atomic<bool> mEndPending{false};
    std::atomic<int> mEndError{0};
    std::atomic<std::uint64_t> mEndOrder{0};
    static inline std::atomic<std::uint64_t> EndCount{0};
    std::atomic<int> mStarvedFrames{0}; // output frames in a row with nothing delivered
    std::atomic<int> mRampIn{0};
    std::atomic<float> mVolume{1.0f};
    // The level gain asked for (any thread) and whether the device thread takes it at once.
    std::atomic<float> mGain{1.0f};
    std::atomic<bool> mGainSnap{false};
    // Device thread only: the gain applied to the last frame and the ramp towards mGain.
    float mAppliedGain = 1.0f;
    float mGainFrom = 1.0f;
    float mGainTo = 1.0f;
    int mGainStep = BASS_GAIN_RAMP_FRAMES;   // frames of the ramp gone by
    std::atomic<std::int64_t> mBase{0};      // file frame the delivered frames count from
    std::atomic<std::int64_t> mDelivered{0}; // output frames delivered since mBase
    std::atomic<std::uint64_t> mRenderedBlock{~std::uint64_t(0)}; // device thread

    // Queueing. mNext: the stream that starts at this one's end. mQueued: this stream
    // waits as some stream's next; mFault: its file has gone (BASS_ERROR_FILEOPEN).
    std::atomic<TChannel*> mNext{nullptr};
    std::atomic<DWORD> mTakenBy{0};
    std::atomic<int> mNextFault{0};
    std::atomic<bool> mQueued{false};
    std::atomic<int> mFault{0};
    std::string mPath; // set before Start, then read by the decoder thread
    std::uint64_t mFileDevice = 0;
    std::uint64_t mFileInode = 0;
    mutable std::uint64_t mCheckAsked = 0;    // under mControlLock: checks a step asked for
    mutable std::uint64_t mCheckAnswered = 0; // under mControlLock: the last one done

    struct TPeak {
        std::atomic<int> Frames{0};
        std::atomic<float> Left{0.0f};
        std::atomic<float> Right{0.0f};
    };
    static constexpr int PeakSlots = 16;
    TPeak mPeaks[PeakSlots];
    std::atomic<int> mPeakIndex{0};
};

} // namespace BassLayer
