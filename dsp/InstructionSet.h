#pragma once

/** The vector instruction sets the lane kernels are built for. Every set gives the
    same output bit for bit; a wider one only takes fewer instructions. */
enum class InstructionSet
{
    sse2, // the x86-64 baseline
    avx2,
    avx512 // AVX-512 Foundation
};

/** Every set, narrowest first. */
inline constexpr InstructionSet kInstructionSets[] = { InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512 };

/** The widest set this CPU (and its operating system) runs, or the one
    KORVANTA_INSTRUCTION_SET names ("sse2", "avx2", "avx512") if this CPU runs it. */
InstructionSet bestInstructionSet() noexcept;

bool isSupported (InstructionSet set) noexcept;
const char* nameOf (InstructionSet set) noexcept;
