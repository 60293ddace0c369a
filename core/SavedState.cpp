#include "core/SavedState.h"

#include <charconv>
#include <cmath>

namespace SavedState
{
namespace
{
    // Far above any block we write (under 1 kB); anything bigger is not ours.
    constexpr size_t kMaxTextBytes = 1 << 16;

    juce::String numberText (double value)
    {
        // As "%.20g" prints in the C locale, whatever locale the host has set.
        char text[64];
        const auto result = std::to_chars (text, text + sizeof (text) - 1, value, std::chars_format::general, 20);
        *result.ptr = 0;
        return text;
    }

    std::optional<float> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return std::nullopt;

        const auto utf8 = trimmed.toStdString();
        double value = 0.0;
        const auto* end = utf8.data() + utf8.size();
        const auto result = std::from_chars (utf8.data(), end, value);

        if (result.ec != std::errc() || result.ptr != end || ! std::isfinite (value))
            return std::nullopt;

        return (float) std::min (1.0, std::max (0.0, value));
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
    if (data == nullptr || sizeInBytes < 9)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);

    if ((juce::uint32) juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return std::nullopt;

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length == 0 || length > kMaxTextBytes || length > sizeInBytes - 8)
        return std::nullopt;

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length);
    // The parser forgives an element cut off before its end; a cut-off block is not ours.
    if (! text.trimEnd().endsWithChar ('>'))
        return std::nullopt;

    juce::XmlDocument document (text);
    const auto element = document.getDocumentElement();

    if (element == nullptr || document.getLastParseError().isNotEmpty() || ! element->hasTagName (kTag))
        return std::nullopt;

    Values values;

    for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        if (const auto* name = ParameterTable::nameOf (i); element->hasAttribute (name))
            values[(size_t) i] = parseNumber (element->getStringAttribute (name));

    return values;
}
} // namespace SavedState
