#include "dsp/InstructionSet.h"

#include <cstdlib>
#include <cstring>

bool isSupported (InstructionSet set) noexcept
{
    // GCC's checks include the operating system's support for the wider registers.
    switch (set)
    {
        case InstructionSet::vector128: return true;
#if defined(__x86_64__)
        case InstructionSet::avx2: return __builtin_cpu_supports ("avx2");
        case InstructionSet::avx512: return __builtin_cpu_supports ("avx512f");
#endif
    }

    return false;
}

const char* nameOf (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::vector128: return "vector128";
#if defined(__x86_64__)
        case InstructionSet::avx2: return "avx2";
        case InstructionSet::avx512: return "avx512";
#endif
    }

    return "vector128";
}

InstructionSet bestInstructionSet() noexcept
{
    // Read once when a processor is constructed, on the host's thread, never per block.
    if (const auto* forced = std::getenv ("KORVANTA_INSTRUCTION_SET"))
        for (const auto set : kInstructionSets)
            if (std::strcmp (forced, nameOf (set)) == 0 && isSupported (set))
                return set;

    auto best = InstructionSet::vector128;

    for (const auto set : kInstructionSets)
        if (isSupported (set))
            best = set;

    return best;
}
