#include "tools/InterruptCleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace InterruptCleanup
{
namespace
{
    // A few files at a time at most (an audio file and its plot); fixed storage, as
    // the signal handler may only touch memory that is already there.
    constexpr int kSlots = 4;
    constexpr size_t kMaxPathBytes = 4096;

    struct Slot
    {
        std::atomic<bool> used { false };
        char path[kMaxPathBytes] {};
    };

    std::array<Slot, kSlots> slots;

    extern "C" void removeFilesAndDie (int signalNumber)
    {
        for (auto& slot : slots)
            if (slot.used.load (std::memory_order_acquire))
                ::unlink (slot.path);

        // Die of the same signal, so the caller sees what happened.
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }
} // namespace

void install()
{
    static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler reads the flags");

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

    for (int i = 0; i < kSlots; ++i)
    {
        auto& candidate = slots[(size_t) i];

        if (! candidate.used.load (std::memory_order_relaxed))
        {
            std::memcpy (candidate.path, path.c_str(), path.size() + 1);
            candidate.used.store (true, std::memory_order_release);
            slot = i;
            return;
        }
    }
}

Guard::~Guard()
{
    if (slot >= 0)
        slots[(size_t) slot].used.store (false, std::memory_order_release);
}
} // namespace InterruptCleanup
