#include "dsp/InstructionSet.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

bool isSupported (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::sse2: return true;
        case InstructionSet::avx2: return __builtin_cpu_supports ("avx2");
    }

    return false;
}

const char* nameOf (InstructionSet set) noexcept
{
    return set == InstructionSet::avx2 ? "avx2" : "sse2";
}

InstructionSet bestInstructionSet() noexcept
{
    // Read once when a processor is constructed, on the host's thread, never per block.
    if (const auto* forced = std::getenv ("KORVANTA_INSTRUCTION_SET"))
        for (const auto set : { InstructionSet::sse2, InstructionSet::avx2 })
            if (std::strcmp (forced, nameOf (set)) == 0 && isSupported (set))
                return set;

    return isSupported (InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::sse2;
}
