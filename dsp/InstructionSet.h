#pragma once

/** The vector instruction sets the lane kernels are built for. Every set gives the
    same output bit for bit; a wider one only takes fewer instructions. */
enum class InstructionSet
{
    vector128, // 16-byte vectors, two doubles or four floats: SSE2 on x86-64, NEON on ARM64 (every CPU)
#if defined(__x86_64__)
    avx2,
    avx512 // AVX-512 Foundation
#endif
};

/** Every set this build has, narrowest first. */
inline constexpr InstructionSet kInstructionSets[] = {
    InstructionSet::vector128,
#if defined(__x86_64__)
    InstructionSet::avx2,
    InstructionSet::avx512,
#endif
};

/** The widest set this CPU (and its operating system) runs, or the one
    KORVANTA_INSTRUCTION_SET names ("vector128", "avx2", "avx512") if this CPU runs it. */
InstructionSet bestInstructionSet() noexcept;

bool isSupported (InstructionSet set) noexcept;
const char* nameOf (InstructionSet set) noexcept;
