#pragma once

#include "dsp/InstructionSet.h"

#include <vector>

namespace korvanta::test
{
/** Every instruction set of this build that this CPU runs, narrowest first: the sets a
    test must find giving the same output. */
inline std::vector<InstructionSet> instructionSetsThisCpuRuns()
{
    std::vector<InstructionSet> sets;
    for (const auto set : kInstructionSets)
        if (isSupported (set))
            sets.push_back (set);
    return sets;
}
} // namespace korvanta::test
