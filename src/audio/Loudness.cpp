/*
 * Measures a file by decoding it to its end and feeding the blocks to libebur128, turns the
 * figures into a gain or a text, and runs measurements on a queue of worker threads. Measure fills
 * mQueue under mLock; Run takes a file, notes it in mInFlight with the current generation and
 * measures it with mLock released. Cancel and the destructor move the generation on, which a
 * running measurement sees through its stop check. mResultLock covers each report, and no thread
 * holds it together with mLock.
 */
#include "Loudness.h"

#include "AudioEngineBass.h"
#include "SerialWorker.h"
#include "bass/Bass.h"
#include "bass/StereoMix.h"

#include <QSet>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr int BlockFrames = 4096;

QString Quoted(const QString& fileName) {
    return u'"' + fileName + u'"';
}

// Frees the stream on every way out of MeasureLoudness; 0 means there is none.
struct TStreamFree {
    HSTREAM Handle = 0;
    ~TStreamFree() {
        if (Handle)
            BASS_StreamFree(Handle);
    }
};

struct TStateFree {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

} // namespace

bool HasLoudness(const TFileLoudness& loudness) {
    return loudness.Measured && std::isfinite(loudness.IntegratedLufs);
}

bool MeasureLoudness(const QString& fileName, TFileLoudness& loudness, QString& errorText,
                     const TStopCheck& stop) {
    // Cleared first, so a failure at any later step leaves Measured false.
    loudness = TFileLoudness{};
    errorText.clear();
    const auto fail = [&](const QString& reason) {
        errorText = QStringLiteral("Measure loudness of ") + Quoted(fileName) +
                    QStringLiteral(": ") + reason;
        return false;
    };
    // Must run directly after the failing call, since the error code is that of the latest one.
    const auto layerError = [&] {
        return fail(TBassAudioEngine::ErrorText(BASS_ErrorGetCode()));
    };

    TStreamFree stream;
    stream.Handle =
        BASS_StreamCreateFile(0, fileName.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
    if (!stream.Handle)
        return layerError();
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(stream.Handle, &info))
        return layerError();
    if (info.chans == 0 || info.freq == 0)
        return fail(TBassAudioEngine::ErrorText(BASS_ERROR_FORMAT));

    // What the engine plays is measured: a mono file on both sides (dual mono counts the
    // one channel as the two equal sides), more than two channels mixed down to stereo.
    const unsigned sides = std::min<unsigned>(info.chans, 2);
    std::unique_ptr<ebur128_state, TStateFree> state(
        ebur128_init(sides, info.freq, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    if (!state)
        return fail(TBassAudioEngine::ErrorText(BASS_ERROR_MEM));
    if (sides == 1)
        ebur128_set_channel(state.get(), 0, EBUR128_DUAL_MONO);

    const std::size_t channels = info.chans;
    std::vector<float> decoded(static_cast<std::size_t>(BlockFrames) * channels);
    // Room for two sides; a mono file fills only the first half.
    std::vector<float> played(static_cast<std::size_t>(BlockFrames) * 2);
    BassLayer::TStereoMix toStereo(static_cast<int>(channels),
                                   BassLayer::StreamChannelMask(stream.Handle),
                                   static_cast<int>(info.freq));
    // The length is in bytes, with the float flag in the same word: 4096 stereo frames ask for
    // 4096 * 2 * 4 = 32768.
    const DWORD request = static_cast<DWORD>(decoded.size() * sizeof(float)) | BASS_DATA_FLOAT;
    for (;;) {
        if (stop && stop())
            return fail(QStringLiteral("stopped"));
        const DWORD got = BASS_ChannelGetData(stream.Handle, decoded.data(), request);
        if (got == ~DWORD(0))
            return layerError();
        // Bytes to whole frames: 32768 bytes of stereo give 32768 / (4 * 2) = 4096. No whole frame
        // means the end of the file.
        const std::size_t frames = got / (sizeof(float) * channels);
        if (frames == 0)
            break;
        // Samples that are not numbers play as silence, so they count as silence.
        for (std::size_t i = 0; i < frames * channels; ++i)
            if (!std::isfinite(decoded[i]))
                decoded[i] = 0.0f;
        // Mono stays a single channel here, to match the one side the state was made with.
        if (channels > 2) {
            toStereo.Mix(decoded.data(), static_cast<int>(frames), played.data());
        } else {
            std::copy_n(decoded.begin(), frames * channels, played.begin());
        }
        if (ebur128_add_frames_float(state.get(), played.data(), frames) != EBUR128_SUCCESS)
            return fail(TBassAudioEngine::ErrorText(BASS_ERROR_MEM));
    }

    double integrated = -std::numeric_limits<double>::infinity();
    if (ebur128_loudness_global(state.get(), &integrated) != EBUR128_SUCCESS ||
        !std::isfinite(integrated))
        integrated = -std::numeric_limits<double>::infinity(); // silent, or under one block
    double peak = 0.0;
    // The louder side decides. The peak is linear until the conversion below, where 0.1 becomes
    // -20 dB; zero has no logarithm and becomes minus infinity.
    for (unsigned c = 0; c < sides; ++c) {
        double channelPeak = 0.0;
        if (ebur128_true_peak(state.get(), c, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    loudness.Measured = true;
    loudness.IntegratedLufs = integrated;
    loudness.TruePeakDbtp =
        peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    return true;
}

// The smallest of three gains wins. With -19.4 LUFS, a peak of -3, target -14, limit 12 and
// ceiling -1, the target asks for 5.4 dB, but the peak leaves only 2, so the result is 2.
double LevelGainDb(const TFileLoudness& measured, double targetLufs, double maxGainDb,
                   double ceilingDbtp) {
    if (!HasLoudness(measured) || !std::isfinite(targetLufs))
        return 0.0;
    // A limit that is not a finite number counts as 0, so it permits turning down but not up.
    const double limit = std::isfinite(maxGainDb) ? std::max(0.0, maxGainDb) : 0.0;
    double gain = std::min(targetLufs - measured.IntegratedLufs, limit);
    if (std::isfinite(measured.TruePeakDbtp) && std::isfinite(ceilingDbtp))
        gain = std::min(gain, ceilingDbtp - measured.TruePeakDbtp);
    else
        gain = std::min(gain, 0.0); // a peak that is no number: never turn it up
    return gain;
}

// Converts dB to an amplitude factor: 20 dB gives 10, -20 dB gives 0.1. A gain that is not finite
// leaves the level as it is.
float LevelGainFactor(double gainDb) {
    if (!std::isfinite(gainDb))
        return 1.0f;
    return static_cast<float>(std::pow(10.0, gainDb / 20.0));
}

QString FormatLoudness(const TFileLoudness& loudness) {
    if (!HasLoudness(loudness))
        return QString();
    // Rounded before formatting so that the zero test sees the value shown: -0.04 rounds to minus
    // zero, which compares equal to 0.0 and is replaced.
    double tenths = std::round(loudness.IntegratedLufs * 10.0) / 10.0;
    if (tenths == 0.0)
        tenths = 0.0; // never "-0.0"
    return QString::number(tenths, 'f', 1) + QStringLiteral(" LUFS");
}

// The measuring queue.

TLoudnessWorker::TLoudnessWorker(TResult onResult, TIsKnown isKnown, TMeasure measure, int threads)
    : mOnResult(std::move(onResult))
    , mIsKnown(std::move(isKnown))
    , mMeasure(measure ? std::move(measure) : TMeasure(&MeasureLoudness))
    , mThreadCount(std::max(1, threads)) {}

TLoudnessWorker::~TLoudnessWorker() {
    {
        // mQuit changes under mLock so that a thread about to sleep on mWake cannot miss it. The
        // lock is released before the joins, because Run needs it to finish.
        std::lock_guard guard(mLock);
        mQuit.store(true);
        mQueue.clear();
        mGeneration.fetch_add(1);
    }
    mWake.notify_all();
    for (std::thread& thread : mThreads)
        thread.join();
}

void TLoudnessWorker::Measure(const QStringList& files) {
    {
        std::lock_guard guard(mLock);
        const std::uint64_t generation = mGeneration.load();
        QSet<QString> taken;
        // A file being measured in this generation will still be reported, so it is not queued
        // again. One from a cancelled generation will have its result dropped, so it may be queued
        // anew.
        for (const auto& [file, jobGeneration] : mInFlight)
            if (jobGeneration == generation)
                taken.insert(file);
        std::deque<QString> next;
        const auto add = [&](const QString& file) {
            if (!file.isEmpty() && !taken.contains(file)) {
                taken.insert(file);
                next.push_back(file);
            }
        };
        // New files go in before the old queue, and taken drops repeats: with a, b waiting, a call
        // with c, a leaves c, a, b.
        for (const QString& file : files)
            add(file);
        for (const QString& file : mQueue)
            add(file);
        mQueue.swap(next);
        // Threads are started once and stay until the destructor; Run waits for mLock, so they
        // first look at the queue after this block.
        if (mThreads.empty() && !mQueue.empty())
            for (int i = 0; i < mThreadCount; ++i)
                mThreads.emplace_back([this] { Run(); });
    }
    mWake.notify_all();
}

// Files under way stay in mInFlight until their measurement notices the stop, so WaitIdle can
// still wait after Cancel has returned.
void TLoudnessWorker::Cancel() {
    {
        std::lock_guard guard(mLock);
        mQueue.clear();
        mGeneration.fetch_add(1);
    }
    // A report that began before the new generation ends before Cancel returns; every
    // later one sees it and is dropped.
    std::lock_guard report(mResultLock);
}

int TLoudnessWorker::Pending() const {
    std::lock_guard guard(mLock);
    return static_cast<int>(mQueue.size());
}

void TLoudnessWorker::WaitIdle() const {
    std::unique_lock lock(mLock);
    // Run moves a file from mQueue to mInFlight within one hold of mLock, so a taken file is never
    // missing from both.
    mIdle.wait(lock, [&] { return mQueue.empty() && mInFlight.empty(); });
}

void TLoudnessWorker::Run() {
    NameThisThread("tremlow-loud");
    // From now on only CPU and disk time that nothing else wants.
    LowerThisThreadsPriority(tpIdle);
    std::unique_lock lock(mLock);
    for (;;) {
        mWake.wait(lock, [&] { return mQuit.load() || !mQueue.empty(); });
        if (mQuit.load())
            return;
        const QString file = mQueue.front();
        mQueue.pop_front();
        // Read in the same hold of mLock that takes the file: a later Cancel therefore makes this
        // generation stale.
        const std::uint64_t generation = mGeneration.load();
        mInFlight.emplace_back(file, generation);
        lock.unlock();

        const TStopCheck stopped = [this, generation] {
            return mQuit.load(std::memory_order_relaxed) ||
                   mGeneration.load(std::memory_order_relaxed) != generation;
        };
        // A file that is already known is skipped without a report.
        if (!stopped() && !(mIsKnown && mIsKnown(file))) {
            TFileLoudness loudness;
            QString errorText;
            // The return value is not needed: Measured and errorText carry the outcome to the
            // callback, failures included.
            mMeasure(file, loudness, errorText, stopped);
            // Locked before the stop check; the other way round, Cancel could return between the
            // check and the report.
            std::lock_guard report(mResultLock);
            if (!stopped() && mOnResult)
                mOnResult(file, loudness, errorText);
        }

        lock.lock();
        // Matched by generation too, as the same file can be in flight twice, once from before a
        // Cancel and once after it.
        const auto it = std::find(mInFlight.begin(), mInFlight.end(),
                                  std::pair<QString, std::uint64_t>(file, generation));
        if (it != mInFlight.end())
            mInFlight.erase(it);
        mIdle.notify_all();
    }
}
