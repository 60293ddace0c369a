#include "renderer/InterruptCleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace InterruptCleanup
{
namespace
{
    // Fixed storage, as the signal handler may only touch memory that is already there.
    constexpr size_t kMaxPathBytes = 4096;

    // A slot is claimed by one thread (free -> claimed), filled, then published (-> used).
    enum SlotState : int
    {
        freeSlot,
        claimedSlot,
        usedSlot
    };

    struct Slot
    {
        std::atomic<int> state { freeSlot };
        char path[kMaxPathBytes] {};
    };

    std::array<Slot, kMaxFiles> slots;

    extern "C" void removeFilesAndDie (int signalNumber)
    {
        for (auto& slot : slots)
            if (slot.state.load (std::memory_order_acquire) == usedSlot)
                ::unlink (slot.path);

        // Die of the same signal, so the caller sees what happened.
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }
} // namespace

void install()
{
    static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads the states");

    const int signalNumbers[] = {
        SIGINT,
        SIGTERM,
#ifdef SIGHUP // Windows has no hang-up signal
        SIGHUP,
#endif
    };

    for (const auto signalNumber : signalNumbers)
        std::signal (signalNumber, removeFilesAndDie);
}

Guard::Guard (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();

    if (path.size() >= kMaxPathBytes)
        return; // such a path cannot be opened anyway

    // Renders on several threads take slots at once: each claims its own before writing into it.
    for (int i = 0; i < kMaxFiles; ++i)
    {
        auto& candidate = slots[(size_t) i];
        auto expected = (int) freeSlot;

        if (candidate.state.compare_exchange_strong (expected, claimedSlot, std::memory_order_acquire))
        {
            std::memcpy (candidate.path, path.c_str(), path.size() + 1);
            candidate.state.store (usedSlot, std::memory_order_release);
            slot = i;
            return;
        }
    }
}

Guard::~Guard()
{
    if (slot >= 0)
        slots[(size_t) slot].state.store (freeSlot, std::memory_order_release);
}
} // namespace InterruptCleanup
