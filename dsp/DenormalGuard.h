#pragma once

#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

/** While it lives, the calling thread's floating-point unit treats denormal numbers as
    zero: flush-to-zero and denormals-are-zero on x86 (the SSE control register), flush
    to zero on ARM64 (FPCR.FZ), as the processor has always run the signal path. The
    previous mode comes back when it goes. WebAssembly has no such mode: nothing to do. */
class DenormalGuard
{
public:
    DenormalGuard() noexcept
        : saved (read())
    {
        write (saved | kMask);
    }

    ~DenormalGuard() noexcept
    {
        write (saved);
    }

    DenormalGuard (const DenormalGuard&) = delete;
    DenormalGuard& operator= (const DenormalGuard&) = delete;

private:
#if defined(__SSE__)
    static constexpr std::uintptr_t kMask = 0x8040; // FTZ | DAZ

    static std::uintptr_t read() noexcept
    {
        return _mm_getcsr();
    }
    static void write (std::uintptr_t value) noexcept
    {
        _mm_setcsr ((unsigned int) value);
    }
#elif defined(__aarch64__)
    static constexpr std::uintptr_t kMask = std::uintptr_t { 1 } << 24; // FZ

    static std::uintptr_t read() noexcept
    {
        std::uintptr_t value;
        asm volatile("mrs %0, fpcr"
                     : "=r"(value));
        return value;
    }

    static void write (std::uintptr_t value) noexcept
    {
        asm volatile("msr fpcr, %0"
                     :
                     : "r"(value));
    }
#else
    static constexpr std::uintptr_t kMask = 0;

    static std::uintptr_t read() noexcept
    {
        return 0;
    }
    static void write (std::uintptr_t) noexcept {}
#endif

    const std::uintptr_t saved;
};
