#pragma once

// The output through a PulseAudio sound server (PipeWire's PulseAudio server too): one
// connection with its own main loop thread, one playback stream per open device, fed by
// the stream's write callback on that thread.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace BassLayer {

class TPulseStream;

// One connection to the server. Every call but the constructor takes the main loop's
// lock; none may be made from the callbacks.
class TPulseLink {
public:
    // Renders frames stereo float frames into out; runs on the main loop thread (or on
    // the caller of Start), never two at once for one stream.
    using TRender = void (*)(void* user, float* out, int frames);

    // changed: a sink came or went, or a stream or the connection was lost; it runs on
    // the main loop thread and must only wake someone.
    explicit TPulseLink(void (*changed)());
    ~TPulseLink();
    TPulseLink(const TPulseLink&) = delete;
    TPulseLink& operator=(const TPulseLink&) = delete;

    // Connects to the server the environment names (never starting one); false when none
    // answers.
    bool Connect();
    // Whether the connection still stands.
    bool Alive() const { return mAlive.load(std::memory_order_acquire); }
    // Whether a sink came or went since the last call.
    bool TakeSinksChanged() { return mSinksChanged.exchange(false, std::memory_order_acq_rel); }

    // The sinks' descriptions (the names the devices go by) and the default sink's; false
    // when the server could not be asked.
    bool Sinks(std::vector<std::string>& descriptions, std::string& defaultDescription);

    // Opens a stream on the sink described as description (empty: the server's default
    // output, following it when it changes), corked; null when it cannot be opened.
    TPulseStream* Open(const std::string& description, int rate, TRender render, void* user);
    // Closes the stream; no render runs for it afterwards.
    void Close(TPulseStream* stream);
    // Whether the server ended the stream (its sink went, or the server did).
    bool Lost(const TPulseStream* stream) const;
    // Rests (no writes, no wake-ups) or plays again.
    void Cork(TPulseStream* stream, bool corked);
    // Something starts playing: when all the server holds queued is silence, it is
    // replaced from the read position with what render makes now, so the start is heard
    // at once rather than after the queue; then the stream plays.
    void Start(TPulseStream* stream);

private:
    static void ContextState(pa_context* context, void* user);
    static void SinkEvent(pa_context* context, int type, unsigned index, void* user);
    void Disconnect();
    std::string SinkNamed(const std::string& description);

    void (*const mChanged)();
    pa_threaded_mainloop* mLoop = nullptr;
    pa_context* mContext = nullptr;
    std::atomic<bool> mAlive{false};
    std::atomic<bool> mSinksChanged{false};
    std::vector<std::unique_ptr<TPulseStream>> mStreams; // under the main loop's lock
};

} // namespace BassLayer
