#pragma once

#include "model/ParameterTable.h"
#include "model/SavedStateReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/** The block hosts store in their projects: one "VKTKORVSETTINGS" element with
    every parameter's normalised value under its name, in the byte envelope
    magic 0x21324356 (little-endian), text length N, N bytes of UTF-8, a zero byte. */
namespace SavedStateBlock
{
inline constexpr std::uint32_t kMagic = SavedStateReader::kMagic;
inline constexpr const char* kTag = SavedStateReader::kTag;

/** Normalised values by parameter index; std::nullopt where a block leaves one unset. */
using Values = std::array<std::optional<float>, ParameterTable::kNumParameters>;

/** The block for these values, numbers printed like "%.20g" ("0.25", "1", "0.30000001192092895508"). */
std::vector<std::uint8_t> write (const std::array<float, ParameterTable::kNumParameters>& normalisedValues);

/** Reads a block back. Nothing (std::nullopt) unless SavedStateReader takes it as
    one of ours. Values that are not numbers are left unset, numbers outside 0..1
    are clamped, unknown attributes ignored, the first of repeated ones counts. */
std::optional<Values> read (const void* data, std::size_t sizeInBytes);
} // namespace SavedStateBlock
