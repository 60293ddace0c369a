// The audio thread never allocates or frees: this program replaces the C heap's
// entry points (which operator new and delete use too) with counting ones, and
// counts only while the test's own thread is inside processBlock or setParameter,
// as a host's audio thread would call them.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "tests/support/TestSignals.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANTA_HEAP_COUNTING 0 // the sanitizers own the heap
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVANTA_HEAP_COUNTING 0
#endif
#endif
#ifndef KORVANTA_HEAP_COUNTING
#define KORVANTA_HEAP_COUNTING 1
#endif

namespace
{
std::atomic<long> heapCalls { 0 };
thread_local bool countingThisThread = false;

void countHeapCall() noexcept
{
    if (countingThisThread)
        heapCalls.fetch_add (1, std::memory_order_relaxed);
}

/** Counts heap calls on this thread while alive. */
struct AudioThreadScope
{
    AudioThreadScope() noexcept { countingThisThread = true; }
    ~AudioThreadScope() { countingThisThread = false; }
};
} // namespace

#if KORVANTA_HEAP_COUNTING
// glibc's own implementations, which the replacements below forward to.
extern "C" void* __libc_malloc (size_t) noexcept;
extern "C" void* __libc_calloc (size_t, size_t) noexcept;
extern "C" void* __libc_realloc (void*, size_t) noexcept;
extern "C" void* __libc_memalign (size_t, size_t) noexcept;
extern "C" void __libc_free (void*) noexcept;

extern "C" void* malloc (size_t size) noexcept
{
    countHeapCall();
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size) noexcept
{
    countHeapCall();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* pointer, size_t size) noexcept
{
    countHeapCall();
    return __libc_realloc (pointer, size);
}

extern "C" void free (void* pointer) noexcept
{
    if (pointer != nullptr)
        countHeapCall();
    __libc_free (pointer);
}

extern "C" void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    countHeapCall();
    return __libc_memalign (alignment, size);
}

extern "C" void* memalign (size_t alignment, size_t size) noexcept
{
    countHeapCall();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    countHeapCall();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}
#endif

TEST (KorvantaAudioProcessorRealtime, CountingSeesAnAllocationOnTheAudioThread)
{
#if ! KORVANTA_HEAP_COUNTING
    GTEST_SKIP() << "the sanitizers replace the heap";
#endif
    heapCalls = 0;
    {
        const AudioThreadScope audioThread;
        int* volatile allocated = new int (3); // volatile: the pair may not be optimised away
        delete allocated;
    }
    EXPECT_EQ (heapCalls.load(), 2) << "one new and one delete";
}

TEST (KorvantaAudioProcessorRealtime, ProcessBlockAndSettingsChangesNeverTouchTheHeap)
{
#if ! KORVANTA_HEAP_COUNTING
    GTEST_SKIP() << "the sanitizers replace the heap";
#endif
    struct Setup
    {
        double rate;
        int channels, announcedBlock;
    };

    const Setup setups[] = { { 44100.0, 2, 512 }, { 8000.0, 1, 64 }, { 96000.0, 2, 1 }, { 768000.0, 2, 2048 }, { 2.0e6, 2, 256 } };
    juce::Random random (17);

    for (const auto& setup : setups)
    {
        SCOPED_TRACE (setup.rate);
        KorvantaAudioProcessor processor;
        processor.setPlayConfigDetails (setup.channels, setup.channels, setup.rate, setup.announcedBlock);
        processor.prepareToPlay (setup.rate, setup.announcedBlock);

        // Blocks up to four times the announced size: the processor runs them in pieces.
        const auto longest = 4 * setup.announcedBlock;
        const auto music = TestSignals::music (setup.channels, longest, setup.rate);
        juce::AudioBuffer<float> buffer (setup.channels, longest);
        juce::MidiBuffer midi;
        heapCalls = 0;

        for (int block = 0; block < 150; ++block)
        {
            const auto length = 1 + random.nextInt (longest);
            for (int c = 0; c < setup.channels; ++c)
                buffer.copyFrom (c, 0, music, c, 0, length);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), setup.channels, 0, length);

            const AudioThreadScope audioThread;

            // Every kind of settings change, Tape toggles and solos included, as a host
            // automating from its audio thread sends them.
            for (int k = 0; k < 3; ++k)
                processor.parameter (random.nextInt (ParameterTable::kNumParameters)).setValue (random.nextFloat());
            processor.parameter (ParameterTable::tapeIndex).setValue ((float) (block % 2));
            processor.parameter (ParameterTable::bypassIndex).setValue (block % 50 == 49 ? 1.0f : 0.0f);
            processor.setBandSolo (block % 3, block % 7 < 2);

            processor.processBlock (view, midi);
        }

        EXPECT_EQ (heapCalls.load(), 0);
    }
}
