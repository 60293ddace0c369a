#pragma once

#include "dsp/Quality.h"
#include "model/ParameterTable.h"
#include "model/SavedStateReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/** The block hosts store in their projects: one "VKTKORVSETTINGS" element with
    every parameter's normalised value under its name, in the byte envelope
    magic 0x21324356 (little-endian), text length N, N bytes of UTF-8, a zero byte.

    The quality mode is an attribute after the parameters, Quality="high", written only
    in the high mode: a block in the vintage mode is byte for byte what it was before the
    mode existed, and a block without the attribute is in the vintage mode. Every earlier
    reader skips attributes it does not know (JUCE's XML reader, then ours), and the
    attribute adds a few bytes to a block far below their 64 kB cap, so an earlier
    version loads a high-mode state in its only mode. */
namespace SavedStateBlock
{
inline constexpr std::uint32_t kMagic = SavedStateReader::kMagic;
inline constexpr const char* kTag = SavedStateReader::kTag;

inline constexpr const char* kQualityAttribute = "Quality";

/** Normalised values by parameter index; std::nullopt where a block leaves one unset. */
using Values = std::array<std::optional<float>, ParameterTable::kNumParameters>;

/** What a block holds. */
struct State
{
    Values values;
    Quality quality = Quality::vintage;
};

/** The block for these values, numbers printed like "%.20g" ("0.25", "1", "0.30000001192092895508"). */
std::vector<std::uint8_t> write (const std::array<float, ParameterTable::kNumParameters>& normalisedValues,
                                 Quality quality = Quality::vintage);

/** Reads a block back. Nothing (std::nullopt) unless SavedStateReader takes it as
    one of ours. Values that are not numbers are left unset, numbers outside 0..1
    are clamped, unknown attributes ignored, the first of repeated ones counts. A
    quality other than "high" (missing, "vintage", anything else) is the vintage mode. */
std::optional<State> read (const void* data, std::size_t sizeInBytes);
} // namespace SavedStateBlock
