// The output taps: per device a few callbacks that each see the device's rendered mix.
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
// Entry 0 is the tap BASS_SetOutputTap sets; the others are added listeners.
constexpr std::size_t MaxTapsPerDevice = 4;

// The taps are read by the device thread without a lock: a setter swaps a pointer, then
// waits until no call that may still hold the old one is running before freeing it.
struct TTapSlot {
    std::array<std::atomic<TTap*>, MaxTapsPerDevice> Current{};
    std::atomic<int> Calls{0};
};

struct TTaps {
    std::mutex SetLock; // serialises the setters
    std::array<TTapSlot, MaxTapDevices> Slots;
    ~TTaps() {
        for (TTapSlot& slot : Slots)
            for (std::atomic<TTap*>& tap : slot.Current)
                delete tap.exchange(nullptr);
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

// Under SetLock: puts tap (may be null) in entry of slot and frees the old one once no
// call holds it.
void Replace(TTapSlot& slot, std::size_t entry, TTap* tap) {
    std::unique_ptr<TTap> old(slot.Current[entry].exchange(tap, std::memory_order_seq_cst));
    while (slot.Calls.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

} // namespace

void CallOutputTap(int device, const float* buffer, DWORD frames) {
    const int index = SlotOf(device);
    if (index < 0)
        return;
    TTapSlot& slot = Taps().Slots[static_cast<std::size_t>(index)];
    slot.Calls.fetch_add(1, std::memory_order_seq_cst);
    for (const std::atomic<TTap*>& entry : slot.Current)
        if (const TTap* tap = entry.load(std::memory_order_seq_cst))
            tap->Proc(buffer, frames, tap->User);
    slot.Calls.fetch_sub(1, std::memory_order_seq_cst);
}

bool HasOutputTap(int device) {
    const int index = SlotOf(device);
    if (index < 0)
        return false;
    for (const std::atomic<TTap*>& entry : Taps().Slots[static_cast<std::size_t>(index)].Current)
        if (entry.load(std::memory_order_seq_cst))
            return true;
    return false;
}

} // namespace BassLayer

using namespace BassLayer;

BOOL BASS_SetOutputTap(int device, OUTPUTTAPPROC proc, void* user) {
    const int index = SlotOf(device);
    if (index < 0)
        return 0;
    TTaps& taps = Taps();
    std::lock_guard guard(taps.SetLock);
    Replace(taps.Slots[static_cast<std::size_t>(index)], 0, proc ? new TTap{proc, user} : nullptr);
    if (proc)
        WakeDevice(device);
    return 1;
}

BOOL BASS_AddOutputTap(int device, OUTPUTTAPPROC proc, void* user) {
    const int index = SlotOf(device);
    if (index < 0 || !proc)
        return 0;
    TTaps& taps = Taps();
    std::lock_guard guard(taps.SetLock);
    TTapSlot& slot = taps.Slots[static_cast<std::size_t>(index)];
    for (std::size_t entry = 1; entry < MaxTapsPerDevice; ++entry) {
        if (!slot.Current[entry].load(std::memory_order_seq_cst)) {
            Replace(slot, entry, new TTap{proc, user});
            WakeDevice(device);
            return 1;
        }
    }
    return 0;
}

BOOL BASS_RemoveOutputTap(int device, OUTPUTTAPPROC proc, void* user) {
    const int index = SlotOf(device);
    if (index < 0)
        return 0;
    TTaps& taps = Taps();
    std::lock_guard guard(taps.SetLock);
    TTapSlot& slot = taps.Slots[static_cast<std::size_t>(index)];
    for (std::size_t entry = 1; entry < MaxTapsPerDevice; ++entry) {
        const TTap* tap = slot.Current[entry].load(std::memory_order_seq_cst);
        if (tap && tap->Proc == proc && tap->User == user) {
            Replace(slot, entry, nullptr);
            return 1;
        }
    }
    return 0;
}
