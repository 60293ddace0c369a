#include "dsp/InstructionSet.h"

#include <cstdlib>
#include <cstring>

bool isSupported (InstructionSet set) noexcept
{
    // GCC's checks include the operating system's support for the wider registers.
    switch (set)
    {
        case InstructionSet::sse2: return true;
        case InstructionSet::avx2: return __builtin_cpu_supports ("avx2");
        case InstructionSet::avx512: return __builtin_cpu_supports ("avx512f");
    }

    return false;
}

const char* nameOf (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::sse2: return "sse2";
        case InstructionSet::avx2: return "avx2";
        case InstructionSet::avx512: return "avx512";
    }

    return "sse2";
}

InstructionSet bestInstructionSet() noexcept
{
    // Read once when a processor is constructed, on the host's thread, never per block.
    if (const auto* forced = std::getenv ("KORVANTA_INSTRUCTION_SET"))
        for (const auto set : kInstructionSets)
            if (std::strcmp (forced, nameOf (set)) == 0 && isSupported (set))
                return set;

    auto best = InstructionSet::sse2;

    for (const auto set : kInstructionSets)
        if (isSupported (set))
            best = set;

    return best;
}
