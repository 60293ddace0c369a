#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** Reads the saved-state block hosts hand back, strictly and without JUCE, as it
    comes from a project file that may be damaged or hostile.

    The block: magic 0x21324356 (little-endian), text length N, N bytes of UTF-8
    (ending early at a zero byte). The text: optional blanks and an XML declaration,
    comments, then one "VKTKORVSETTINGS" element with attributes and no content, then
    blanks or comments. Attribute values may use the five predefined entities and
    numeric character references. Anything else (document types, processing
    instructions after the declaration, other entities, child elements, invalid
    UTF-8, a block cut short) is refused as a whole. One pass over the bytes, no
    recursion, nothing that grows faster than the text. */
namespace SavedStateReader
{
inline constexpr std::uint32_t kMagic = 0x21324356;
inline constexpr const char* kTag = "VKTKORVSETTINGS";
// Far above any block we write (under 1 kB); anything bigger is not ours.
inline constexpr std::size_t kMaxTextBytes = 1 << 16;
// The largest block, and so the largest state or preset file, worth reading: 8 bytes
// of magic and length, the text, a zero byte.
inline constexpr std::size_t kMaxBlockBytes = kMaxTextBytes + 9;

struct Attribute
{
    std::string name, value; // value with its references replaced
};

/** The element's attributes in the order written, or std::nullopt when the block is not one of ours. */
std::optional<std::vector<Attribute>> readAttributes (const void* data, std::size_t sizeInBytes);

/** A value as a normalised parameter value: a decimal number (blanks around it
    allowed) clamped to 0..1; std::nullopt for anything else. */
std::optional<float> normalisedValueOf (std::string_view text);
} // namespace SavedStateReader
