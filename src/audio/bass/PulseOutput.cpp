// The output through a PulseAudio sound server, on libpulse's threaded main loop.
//
//   main loop thread: the write callbacks (render into the server's own buffer), the
//                     stream and connection states, the sink events
//   callers (the device watch, BASS_Init/Free, Play): open, close, cork, start, list,
//                     each under the main loop's lock, so never during a callback
#include "PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>

namespace BassLayer {

namespace {

constexpr std::size_t FrameBytes = 2 * sizeof(float);
// The server holds about 50 ms and asks for 20 ms at a time: 50 writes a second, and a
// device lost or a new sink is heard of through events, not by waking to look.
constexpr double TargetSeconds = 0.050;
constexpr double RequestSeconds = 0.020;

// Waits for op to finish; lock held. False when the connection went meanwhile.
bool Finish(pa_threaded_mainloop* loop, pa_operation* op) {
    if (!op)
        return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

} // namespace

class TPulseStream {
public:
    TPulseLink::TRender Render = nullptr;
    void* User = nullptr;
    pa_threaded_mainloop* Loop = nullptr;
    void (*Changed)() = nullptr;
    pa_stream* Stream = nullptr;
    std::uint32_t Target = 0;               // the buffer the server granted, in bytes
    std::uint64_t SilentBytes = UINT64_MAX; // the silence written since the last sound
    std::atomic<bool> Failed{false};

    // Renders bytes into data and keeps count of the silence at the end of what went out.
    void Fill(void* data, std::size_t bytes) {
        auto* out = static_cast<float*>(data);
        const std::size_t samples = bytes / sizeof(float);
        Render(User, out, static_cast<int>(bytes / FrameBytes));
        const bool silent = std::all_of(out, out + samples, [](float s) { return s == 0.0f; });
        SilentBytes = silent ? (SilentBytes == UINT64_MAX ? SilentBytes : SilentBytes + bytes) : 0;
    }

    static void Write(pa_stream* stream, std::size_t bytes, void* user) {
        auto* self = static_cast<TPulseStream*>(user);
        while (bytes >= FrameBytes) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
                return;
            size = std::min(size, bytes);
            size -= size % FrameBytes;
            if (size == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            self->Fill(data, size);
            pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= size;
        }
    }

    static void State(pa_stream* stream, void* user) {
        auto* self = static_cast<TPulseStream*>(user);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            self->Failed.store(true, std::memory_order_release);
            self->Changed();
        }
        pa_threaded_mainloop_signal(self->Loop, 0);
    }
};

TPulseLink::TPulseLink(void (*changed)())
    : mChanged(changed) {}

TPulseLink::~TPulseLink() {
    Disconnect();
}

void TPulseLink::ContextState(pa_context* context, void* user) {
    auto* self = static_cast<TPulseLink*>(user);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        const bool was = self->mAlive.exchange(false, std::memory_order_acq_rel);
        if (was)
            self->mChanged();
    }
    pa_threaded_mainloop_signal(self->mLoop, 0);
}

void TPulseLink::SinkEvent(pa_context*, int type, unsigned, void* user) {
    auto* self = static_cast<TPulseLink*>(user);
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A new sink, a sink gone, or a new default output (a change of the server).
    if ((facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE) ||
        facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        self->mSinksChanged.store(true, std::memory_order_release);
        self->mChanged();
    }
}

bool TPulseLink::Connect() {
    Disconnect();
    mLoop = pa_threaded_mainloop_new();
    if (!mLoop)
        return false;
    pa_threaded_mainloop_set_name(mLoop, "tremlow-output");
    mContext = pa_context_new(pa_threaded_mainloop_get_api(mLoop), "Tremlow");
    if (!mContext) {
        Disconnect();
        return false;
    }
    pa_context_set_state_callback(mContext, ContextState, this);
    if (pa_context_connect(mContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(mLoop) < 0) {
        Disconnect();
        return false;
    }
    pa_threaded_mainloop_lock(mLoop);
    pa_context_state_t state;
    while ((state = pa_context_get_state(mContext)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(mLoop);
    bool ready = state == PA_CONTEXT_READY;
    if (ready) {
        mAlive.store(true, std::memory_order_release);
        pa_context_set_subscribe_callback(
            mContext,
            [](pa_context* c, pa_subscription_event_type_t t, std::uint32_t i, void* u) {
                SinkEvent(c, static_cast<int>(t), i, u);
            },
            this);
        ready = Finish(mLoop, pa_context_subscribe(
                                  mContext,
                                  static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                      PA_SUBSCRIPTION_MASK_SERVER),
                                  [](pa_context*, int, void* u) {
                                      pa_threaded_mainloop_signal(
                                          static_cast<pa_threaded_mainloop*>(u), 0);
                                  },
                                  mLoop));
    }
    pa_threaded_mainloop_unlock(mLoop);
    if (!ready)
        Disconnect();
    return ready;
}

void TPulseLink::Disconnect() {
    if (!mLoop)
        return;
    pa_threaded_mainloop_lock(mLoop);
    for (auto& stream : mStreams) {
        pa_stream_set_write_callback(stream->Stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream->Stream, nullptr, nullptr);
        pa_stream_disconnect(stream->Stream);
        pa_stream_unref(stream->Stream);
    }
    mStreams.clear();
    if (mContext) {
        pa_context_set_state_callback(mContext, nullptr, nullptr);
        pa_context_set_subscribe_callback(mContext, nullptr, nullptr);
        pa_context_disconnect(mContext);
        pa_context_unref(mContext);
        mContext = nullptr;
    }
    pa_threaded_mainloop_unlock(mLoop);
    pa_threaded_mainloop_stop(mLoop);
    pa_threaded_mainloop_free(mLoop);
    mLoop = nullptr;
    mAlive.store(false, std::memory_order_release);
}

namespace {

struct TSinkList {
    pa_threaded_mainloop* Loop;
    std::vector<std::pair<std::string, std::string>> Sinks; // name, description
    std::string DefaultName;
};

// Asks the server for its sinks and, with server, for the default sink's name; the main
// loop's lock held. False when it could not be asked.
bool ListSinks(pa_threaded_mainloop* loop, pa_context* context, TSinkList& list, bool server) {
    const bool listed = Finish(
        loop, pa_context_get_sink_info_list(
                  context,
                  [](pa_context*, const pa_sink_info* info, int end, void* user) {
                      auto* l = static_cast<TSinkList*>(user);
                      if (!end && info && info->name)
                          l->Sinks.emplace_back(info->name,
                                                info->description ? info->description : info->name);
                      pa_threaded_mainloop_signal(l->Loop, 0);
                  },
                  &list));
    return listed &&
           (!server || Finish(loop, pa_context_get_server_info(
                                        context,
                                        [](pa_context*, const pa_server_info* info, void* user) {
                                            auto* l = static_cast<TSinkList*>(user);
                                            if (info && info->default_sink_name)
                                                l->DefaultName = info->default_sink_name;
                                            pa_threaded_mainloop_signal(l->Loop, 0);
                                        },
                                        &list)));
}

} // namespace

bool TPulseLink::Sinks(std::vector<std::string>& descriptions, std::string& defaultDescription) {
    descriptions.clear();
    defaultDescription.clear();
    if (!mLoop)
        return false;
    TSinkList list{mLoop, {}, {}};
    pa_threaded_mainloop_lock(mLoop);
    const bool listed = Alive() && ListSinks(mLoop, mContext, list, true);
    pa_threaded_mainloop_unlock(mLoop);
    if (!listed)
        return false;
    for (const auto& [name, description] : list.Sinks) {
        descriptions.push_back(description);
        if (name == list.DefaultName)
            defaultDescription = description;
    }
    return true;
}

// The name of the sink described as description; empty when there is none.
std::string TPulseLink::SinkNamed(const std::string& description) {
    TSinkList list{mLoop, {}, {}};
    pa_threaded_mainloop_lock(mLoop);
    ListSinks(mLoop, mContext, list, false);
    pa_threaded_mainloop_unlock(mLoop);
    for (const auto& [name, text] : list.Sinks)
        if (text == description)
            return name;
    return {};
}

TPulseStream* TPulseLink::Open(const std::string& description, int rate, TRender render,
                               void* user) {
    if (!mLoop || !Alive())
        return nullptr;
    std::string sink;
    if (!description.empty()) {
        sink = SinkNamed(description);
        if (sink.empty())
            return nullptr;
    }
    auto stream = std::make_unique<TPulseStream>();
    stream->Render = render;
    stream->User = user;
    stream->Loop = mLoop;
    stream->Changed = mChanged;

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(rate * TargetSeconds) * FrameBytes;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(rate * RequestSeconds) * FrameBytes;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // A named device stays on its sink: when the sink goes, the stream ends and the device
    // counts as lost, rather than playing on wherever the server moves it.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                (sink.empty() ? 0 : PA_STREAM_DONT_MOVE));

    pa_threaded_mainloop_lock(mLoop);
    stream->Stream = pa_stream_new(mContext, "Tremlow", &spec, &map);
    bool ready = false;
    if (stream->Stream) {
        pa_stream_set_state_callback(stream->Stream, TPulseStream::State, stream.get());
        pa_stream_set_write_callback(stream->Stream, TPulseStream::Write, stream.get());
        if (pa_stream_connect_playback(stream->Stream, sink.empty() ? nullptr : sink.c_str(), &attr,
                                       flags, nullptr, nullptr) == 0) {
            pa_stream_state_t state;
            while ((state = pa_stream_get_state(stream->Stream)) != PA_STREAM_READY &&
                   PA_STREAM_IS_GOOD(state))
                pa_threaded_mainloop_wait(mLoop);
            ready = state == PA_STREAM_READY;
        }
        if (ready) {
            if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream->Stream))
                stream->Target = granted->tlength;
        } else {
            pa_stream_set_write_callback(stream->Stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream->Stream, nullptr, nullptr);
            pa_stream_disconnect(stream->Stream);
            pa_stream_unref(stream->Stream);
        }
    }
    TPulseStream* result = nullptr;
    if (ready) {
        result = stream.get();
        mStreams.push_back(std::move(stream));
    }
    pa_threaded_mainloop_unlock(mLoop);
    return result;
}

void TPulseLink::Close(TPulseStream* stream) {
    if (!stream || !mLoop)
        return;
    pa_threaded_mainloop_lock(mLoop);
    const auto it = std::find_if(mStreams.begin(), mStreams.end(),
                                 [&](const auto& s) { return s.get() == stream; });
    if (it != mStreams.end()) {
        pa_stream_set_write_callback(stream->Stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream->Stream, nullptr, nullptr);
        pa_stream_disconnect(stream->Stream);
        pa_stream_unref(stream->Stream);
        mStreams.erase(it);
    }
    pa_threaded_mainloop_unlock(mLoop);
}

bool TPulseLink::Lost(const TPulseStream* stream) const {
    return !Alive() || stream->Failed.load(std::memory_order_acquire);
}

void TPulseLink::Cork(TPulseStream* stream, bool corked) {
    if (!stream || !mLoop)
        return;
    pa_threaded_mainloop_lock(mLoop);
    if (!stream->Failed.load() && pa_stream_is_corked(stream->Stream) != (corked ? 1 : 0))
        if (pa_operation* op = pa_stream_cork(stream->Stream, corked ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
    pa_threaded_mainloop_unlock(mLoop);
}

void TPulseLink::Start(TPulseStream* stream) {
    if (!stream || !mLoop)
        return;
    pa_threaded_mainloop_lock(mLoop);
    // Where the new sound goes, from the read position: at it when all that is queued is
    // silence, else just after the last sound queued (the read position moves on while
    // this is written, so the sound lands a little later, never over what was heard).
    // The server holds at most about Target bytes: more than twice that of silence is all
    // silence. Without a fresh timing answer a start behind sound is written as usual.
    std::int64_t offset = -1;
    if (!stream->Failed.load() && stream->Target > 0 && stream->SilentBytes > 0) {
        if (stream->SilentBytes >= 2ull * stream->Target) {
            offset = 0;
        } else if (Finish(mLoop, pa_stream_update_timing_info(
                                     stream->Stream,
                                     [](pa_stream*, int, void* loop) {
                                         pa_threaded_mainloop_signal(
                                             static_cast<pa_threaded_mainloop*>(loop), 0);
                                     },
                                     mLoop))) {
            const pa_timing_info* timing = pa_stream_get_timing_info(stream->Stream);
            if (timing && !timing->write_index_corrupt && !timing->read_index_corrupt &&
                stream->SilentBytes > 0 && stream->SilentBytes < 2ull * stream->Target) {
                const std::int64_t heardEnd =
                    timing->write_index - static_cast<std::int64_t>(stream->SilentBytes);
                offset = std::max<std::int64_t>(0, heardEnd - timing->read_index);
                offset += (FrameBytes - offset % FrameBytes) % FrameBytes;
            }
        }
    }
    if (offset >= 0 && !stream->Failed.load()) {
        void* data = nullptr;
        std::size_t size = stream->Target;
        if (pa_stream_begin_write(stream->Stream, &data, &size) == 0 && data) {
            size = std::min<std::size_t>(size, stream->Target);
            size -= size % FrameBytes;
            if (size > 0) {
                stream->Fill(data, size);
                pa_stream_write(stream->Stream, data, size, nullptr, offset,
                                PA_SEEK_RELATIVE_ON_READ);
            } else {
                pa_stream_cancel_write(stream->Stream);
            }
        }
    }
    if (!stream->Failed.load() && pa_stream_is_corked(stream->Stream) == 1)
        if (pa_operation* op = pa_stream_cork(stream->Stream, 0, nullptr, nullptr))
            pa_operation_unref(op);
    pa_threaded_mainloop_unlock(mLoop);
}

} // namespace BassLayer
