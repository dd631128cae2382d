// The output taps: one per device, each a callback that sees the device's rendered mix.
#include "OutputTap.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace BassLayer {

namespace {

struct TTap {
    OUTPUTTAPPROC Proc;
    void* User;
};

// Device numbers -1 (the default output), 0 (the stepped mixer) and the named devices
// 1 .. MaxTapDevices-2, each a slot of its own.
constexpr int MaxTapDevices = 18;

// A tap is read by the device thread without a lock: the setter swaps the pointer, then
// waits until no call that may still hold the old one is running before freeing it.
struct TTapSlot {
    std::atomic<TTap*> Current{nullptr};
    std::atomic<int> Calls{0};
};

struct TTaps {
    std::mutex SetLock; // serialises the setters
    std::array<TTapSlot, MaxTapDevices> Slots;
    ~TTaps() {
        for (TTapSlot& slot : Slots)
            delete slot.Current.exchange(nullptr);
    }
};

TTaps& Taps() {
    static TTaps taps;
    return taps;
}

int SlotOf(int device) {
    const int slot = device + 1;
    return slot >= 0 && slot < MaxTapDevices ? slot : -1;
}

} // namespace

void CallOutputTap(int device, const float* buffer, DWORD frames) {
    const int index = SlotOf(device);
    if (index < 0)
        return;
    TTapSlot& slot = Taps().Slots[static_cast<std::size_t>(index)];
    slot.Calls.fetch_add(1, std::memory_order_seq_cst);
    if (const TTap* tap = slot.Current.load(std::memory_order_seq_cst))
        tap->Proc(buffer, frames, tap->User);
    slot.Calls.fetch_sub(1, std::memory_order_seq_cst);
}

bool HasOutputTap(int device) {
    const int index = SlotOf(device);
    return index >= 0 &&
           Taps().Slots[static_cast<std::size_t>(index)].Current.load(std::memory_order_seq_cst);
}

} // namespace BassLayer

using namespace BassLayer;

BOOL BASS_SetOutputTap(int device, OUTPUTTAPPROC proc, void* user) {
    const int index = SlotOf(device);
    if (index < 0)
        return 0;
    TTaps& taps = Taps();
    std::lock_guard guard(taps.SetLock);
    TTapSlot& slot = taps.Slots[static_cast<std::size_t>(index)];
    std::unique_ptr<TTap> old(
        slot.Current.exchange(proc ? new TTap{proc, user} : nullptr, std::memory_order_seq_cst));
    while (slot.Calls.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    if (proc)
        WakeDevice(device);
    return 1;
}
