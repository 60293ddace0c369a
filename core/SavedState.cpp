/*
 * Turns parameter values into a saved-state memory block and reads them back. write builds one
 * XML-style element with an attribute per parameter name, holding that parameter's normalised
 * value. It frames the text as the magic number, the byte length, the UTF-8 text and a closing
 * zero byte. read takes the attributes parsed by the shared reader and maps each known name to its
 * parameter slot.
 */
#include "core/SavedState.h"

#include <charconv>
#include <utility>

namespace SavedState
{
namespace
{
    juce::String numberText (double value)
    {
        // As "%.20g" prints in the C locale, whatever locale the host has set.
        char text[64];
        // One byte is held back so the terminator always fits. Twenty significant digits are more
        // than a float needs to read back unchanged.
        const auto result = std::to_chars (text, text + sizeof (text) - 1, value, std::chars_format::general, 20);
        *result.ptr = 0;
        return text;
    }
} // namespace

juce::MemoryBlock write (const std::array<float, ParameterTable::kNumParameters>& normalisedValues)
{
    juce::String text;
    text << "<" << kTag;

    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        text << " " << ParameterTable::nameOf (i) << "=\"" << numberText ((double) normalisedValues[(size_t) i]) << "\"";

    text << "/>";

    const auto utf8 = text.toRawUTF8();
    const auto length = (juce::uint32) text.getNumBytesAsUTF8();

    juce::MemoryOutputStream out;
    out.writeInt ((int) kMagic);
    out.writeInt ((int) length);
    out.write (utf8, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::optional<Values> read (const void* data, size_t sizeInBytes)
{
    const auto attributes = SavedStateReader::readAttributes (data, sizeInBytes);

    if (! attributes)
        return std::nullopt;

    Values values;
    std::array<bool, ParameterTable::kNumParameters> seen {};

    for (const auto& attribute : *attributes)
    {
        const auto index = ParameterTable::indexOf (attribute.name.c_str());

        // Unknown names are skipped, and when a name appears twice only its first value counts.
        // Parameters the block never names keep whatever a fresh Values holds.
        if (index >= 0 && ! std::exchange (seen[(size_t) index], true))
            values[(size_t) index] = SavedStateReader::normalisedValueOf (attribute.value);
    }

    return values;
}
} // namespace SavedState
