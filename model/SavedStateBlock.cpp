/*
 * Builds and parses the saved-state block. write prints each normalised value as a name="number"
 * attribute of one empty element and wraps that text in the magic word, its byte length and a zero
 * byte. read leaves the envelope and the XML to SavedStateReader, and only maps attribute names to
 * parameter indices and the quality word to a mode.
 */
#include "model/SavedStateBlock.h"

#include "model/QualityName.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

namespace SavedStateBlock
{
namespace
{
    // Twenty significant digits are more than a float needs, so reading the text back gives the
    // same float; neither path uses the host locale, so the point never becomes a comma.
    std::string numberText (double value)
    {
        // As "%.20g" prints in the C locale, whatever locale the host has set.
        char text[64];
#ifdef __EMSCRIPTEN__
        // Its C++ library (3.1.6) has no floating-point to_chars; its locale is always C.
        std::snprintf (text, sizeof (text), "%.20g", value);
        return text;
#else
        const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 20);
        return std::string (text, result.ptr);
#endif
    }

    void appendLittleEndian (std::vector<std::uint8_t>& bytes, std::uint32_t value)
    {
        // Low byte first, the order the reader's littleEndianWord assembles.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back ((std::uint8_t) (value >> shift));
    }
} // namespace

std::vector<std::uint8_t> write (const std::array<float, ParameterTable::kNumParameters>& normalisedValues, Quality quality)
{
    std::string text = "<" + std::string (kTag);

    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        text += " " + std::string (ParameterTable::nameOf (i)) + "=\"" + numberText ((double) normalisedValues[(size_t) i]) + "\"";

    if (quality == Quality::high)
        text += " " + std::string (kQualityAttribute) + "=\"" + std::string (QualityName::of (quality)) + "\"";

    text += "/>";

    std::vector<std::uint8_t> bytes;
    appendLittleEndian (bytes, kMagic);
    // The length counts the text alone, not the zero byte pushed after it.
    appendLittleEndian (bytes, (std::uint32_t) text.size());
    bytes.insert (bytes.end(), text.begin(), text.end());
    bytes.push_back (0);
    return bytes;
}

std::optional<State> read (const void* data, std::size_t sizeInBytes)
{
    const auto attributes = SavedStateReader::readAttributes (data, sizeInBytes);

    if (! attributes)
        return std::nullopt;

    State state;
    std::array<bool, ParameterTable::kNumParameters> seen {};
    bool qualitySeen = false;

    for (const auto& attribute : *attributes)
    {
        const auto index = ParameterTable::indexOf (attribute.name.c_str());

        // std::exchange marks the index seen and returns its previous flag, so only the first
        // attribute for a parameter is read and later repeats are ignored.
        if (index >= 0 && ! std::exchange (seen[(size_t) index], true))
            state.values[(size_t) index] = SavedStateReader::normalisedValueOf (attribute.value);
        else if (attribute.name == kQualityAttribute && ! std::exchange (qualitySeen, true))
            state.quality = QualityName::read (attribute.value).value_or (Quality::vintage);
    }

    return state;
}
} // namespace SavedStateBlock
