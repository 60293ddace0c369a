/*
 * Checks the saved-state envelope and parses its text as a narrow XML subset: an optional
 * declaration, blanks and comments, then exactly one element with the expected tag, either
 * self-closing or closed by an end tag with only blanks and comments between. readAttributes
 * checks magic, length and UTF-8, then runs a forward-only Cursor through readElement, which uses
 * readValue and readReference to decode quoted values and their entities. normalisedValueOf turns
 * one attribute value into a number clamped to 0..1, refusing anything that is not wholly a finite
 * number.
 */
#include "model/SavedStateReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <cmath>

namespace SavedStateReader
{
namespace
{
    std::uint32_t littleEndianWord (const unsigned char* bytes) noexcept
    {
        // Assembles the low byte first, so the result does not depend on the host's byte order.
        return (std::uint32_t) bytes[0] | (std::uint32_t) bytes[1] << 8 | (std::uint32_t) bytes[2] << 16 | (std::uint32_t) bytes[3] << 24;
    }

    bool isUnicodeScalar (std::uint32_t code) noexcept
    {
        // The surrogate halves 0xD800 to 0xDFFF are not scalar values; this refuses them both in
        // raw UTF-8 and in character references.
        return code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    /** Shortest forms only, no surrogates, nothing above U+10FFFF. */
    bool isValidUtf8 (std::string_view text) noexcept
    {
        for (std::size_t i = 0; i < text.size();)
        {
            const auto lead = (unsigned char) text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            std::size_t length = 0;
            std::uint32_t code = 0, smallest = 0;

            // The lead byte's top bits give the sequence length and keep its payload bits; a stray
            // continuation byte (10xxxxxx) or a byte of 0xF8 and above matches no branch and
            // fails.
            if ((lead & 0xe0) == 0xc0)
                length = 2, code = lead & 0x1fu, smallest = 0x80;
            else if ((lead & 0xf0) == 0xe0)
                length = 3, code = lead & 0x0fu, smallest = 0x800;
            else if ((lead & 0xf8) == 0xf0)
                length = 4, code = lead & 0x07u, smallest = 0x10000;
            else
                return false;

            // Checked before reading continuations, so a sequence cut off by the end of the text
            // is refused instead of read past.
            if (text.size() - i < length)
                return false;

            for (std::size_t k = 1; k < length; ++k)
            {
                const auto next = (unsigned char) text[i + k];

                if ((next & 0xc0) != 0x80)
                    return false;

                code = code << 6 | (next & 0x3fu);
            }

            // smallest rejects overlong forms: C0 80 decodes to 0, below 0x80, so it fails.
            if (code < smallest || ! isUnicodeScalar (code))
                return false;

            i += length;
        }

        return true;
    }

    void appendUtf8 (std::string& out, std::uint32_t code)
    {
        if (code < 0x80)
        {
            out += (char) code;
            return;
        }

        // Example: U+00E9 is below 0x800, so one continuation: lead 0xC0 | (0xE9 >> 6) = 0xC3,
        // then 0x80 | (0xE9 & 0x3F) = 0xA9, giving C3 A9.
        const int continuations = code < 0x800 ? 1 : (code < 0x10000 ? 2 : 3);
        const unsigned char leads[] = { 0, 0xc0, 0xe0, 0xf0 };
        out += (char) (leads[continuations] | code >> (6 * continuations));

        for (int k = continuations - 1; k >= 0; --k)
            out += (char) (0x80 | ((code >> (6 * k)) & 0x3f));
    }

    bool isBlank (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // Attribute names as JUCE's writer and reader allow them; non-ASCII letters are
    // taken as they come (the text is valid UTF-8 by then).
    bool isNameByte (char c) noexcept
    {
        const auto u = (unsigned char) c;
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' || u == ':' || u == '.' || u >= 0x80;
    }

    // Returns -1 for any other character, which ends the digit loop in readReference; letters
    // count only when hex is set.
    int digitValue (char c, bool hex) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';

        if (hex && c >= 'a' && c <= 'f')
            return c - 'a' + 10;

        if (hex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;

        return -1;
    }

    /** A read position that only moves forward. */
    struct Cursor
    {
        std::string_view text;
        std::size_t position = 0;

        bool atEnd() const noexcept { return position >= text.size(); }
        // At the end peek gives '\0', which is no quote, digit, blank or name byte, so callers can
        // test a character without checking atEnd first.
        char peek() const noexcept { return atEnd() ? '\0' : text[position]; }

        bool skip (std::string_view expected) noexcept
        {
            // A remainder shorter than expected compares unequal and leaves the position
            // unchanged.
            if (text.substr (position, expected.size()) != expected)
                return false;

            position += expected.size();
            return true;
        }

        bool skipIgnoringCase (std::string_view expected) noexcept
        {
            // Only ASCII letters are folded, so the tag matches in any ASCII case while other
            // bytes must match exactly.
            const auto here = text.substr (position, expected.size());
            const auto lower = [] (char c)
            { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };

            // here is shorter than expected near the end of the text; the size test keeps
            // std::equal from reading past it.
            if (here.size() != expected.size() || ! std::equal (here.begin(), here.end(), expected.begin(), [&] (char a, char b)
                                                                { return lower (a) == lower (b); }))
                return false;

            position += expected.size();
            return true;
        }

        bool skipPast (std::string_view terminator) noexcept
        {
            // On failure the position stays where it was.
            const auto found = text.find (terminator, position);

            if (found == std::string_view::npos)
                return false;

            position = found + terminator.size();
            return true;
        }

        /** Returns whether there was any blank. */
        bool skipBlanks() noexcept
        {
            const auto start = position;

            while (! atEnd() && isBlank (text[position]))
                ++position;

            return position != start;
        }

        /** Blanks and comments, as allowed around the element; false on an unterminated comment. */
        bool skipBlanksAndComments() noexcept
        {
            // Alternates blanks and comments, so any number of either in any order is consumed; a
            // comment without "-->" fails the whole read.
            for (skipBlanks(); skip ("<!--"); skipBlanks())
                if (! skipPast ("-->"))
                    return false;

            return true;
        }
    };

    /** At '&': one of the five predefined entities or a numeric character reference. */
    bool readReference (Cursor& cursor, std::string& out)
    {
        static constexpr std::pair<std::string_view, char> kPredefined[] = {
            { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
        };

        for (const auto& [name, character] : kPredefined)
        {
            // Each name includes its ';', so "&amp" without one matches none of these and then
            // fails the numeric test as well.
            if (cursor.skip (name))
            {
                out += character;
                return true;
            }
        }

        if (! cursor.skip ("&#"))
            return false;

        // Only a lowercase x marks hex; in "&#X41;" the X is no decimal digit, no digits are read
        // and the reference fails.
        const bool hex = cursor.skip ("x");
        std::uint32_t code = 0;
        int digits = 0;

        // Eight digits at most keep the code inside 32 bits.
        for (int value; (value = digitValue (cursor.peek(), hex)) >= 0; ++cursor.position)
        {
            if (++digits > 8)
                return false;

            code = code * (hex ? 16u : 10u) + (std::uint32_t) value;
        }

        // Refuses an empty number, a missing ';', the NUL character and anything outside the
        // scalar values, such as &#xD800;.
        if (digits == 0 || ! cursor.skip (";") || code == 0 || ! isUnicodeScalar (code))
            return false;

        appendUtf8 (out, code);
        return true;
    }

    /** At the opening quote of a value. */
    bool readValue (Cursor& cursor, std::string& out)
    {
        const auto quote = cursor.peek();

        // Either quote may open a value; only the same quote closes it, so the other can appear
        // inside as it stands.
        if (quote != '"' && quote != '\'')
            return false;

        for (++cursor.position; ! cursor.atEnd();)
        {
            const auto c = cursor.peek();

            if (c == quote)
            {
                ++cursor.position;
                return true;
            }

            // A raw '<' is not allowed inside an attribute value and ends the read.
            if (c == '<')
                return false;

            if (c == '&')
            {
                if (! readReference (cursor, out))
                    return false;
            }
            else
            {
                // Other bytes, raw tabs and newlines included, are copied as they stand, with no
                // white-space normalisation.
                out += c;
                ++cursor.position;
            }
        }

        // Running out of text before the closing quote fails.
        return false;
    }

    /** The element, from its '<' to its end, empty or with only blanks and comments inside. */
    std::optional<std::vector<Attribute>> readElement (Cursor& cursor)
    {
        // Older readers matched the tag in any case, so blocks edited that way keep loading.
        if (! cursor.skip ("<") || ! cursor.skipIgnoringCase (kTag))
            return std::nullopt;

        std::vector<Attribute> attributes;

        for (;;)
        {
            // Taken before the end tests because every attribute must follow at least one blank:
            // after a value, a name with no blank before it fails here.
            const bool separated = cursor.skipBlanks();

            if (cursor.skip ("/>"))
                return attributes;

            // Only blanks and comments may come before the end tag, whose name also matches in any
            // case and may have blanks before its '>'.
            if (cursor.skip (">"))
            {
                if (! cursor.skipBlanksAndComments() || ! cursor.skip ("</") || ! cursor.skipIgnoringCase (kTag))
                    return std::nullopt;

                cursor.skipBlanks();
                return cursor.skip (">") ? std::optional (std::move (attributes)) : std::nullopt;
            }

            if (! separated)
                return std::nullopt;

            Attribute attribute;

            // Name bytes are taken greedily; a byte outside the set right after the name then
            // fails the '=' test.
            while (! cursor.atEnd() && isNameByte (cursor.peek()))
                attribute.name += cursor.text[cursor.position++];

            if (attribute.name.empty())
                return std::nullopt;

            cursor.skipBlanks();

            if (! cursor.skip ("="))
                return std::nullopt;

            cursor.skipBlanks();

            if (! readValue (cursor, attribute.value))
                return std::nullopt;

            // Attributes keep their order and any repeats, leaving the choice among repeats to the
            // caller.
            attributes.push_back (std::move (attribute));
        }
    }
} // namespace

std::optional<std::vector<Attribute>> readAttributes (const void* data, std::size_t sizeInBytes)
{
    // Nine bytes is the smallest block: two 32-bit words and at least one byte of text.
    if (data == nullptr || sizeInBytes < 9)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (littleEndianWord (bytes) != kMagic)
        return std::nullopt;

    const auto length = (std::size_t) littleEndianWord (bytes + 4);

    // The length must be non-zero, within kMaxTextBytes and inside the bytes after the eight-byte
    // header; subtracting from sizeInBytes, at least nine here, cannot wrap as adding to length
    // could.
    if (length == 0 || length > kMaxTextBytes || length > sizeInBytes - 8)
        return std::nullopt;

    std::string_view text (reinterpret_cast<const char*> (bytes + 8), length);
    // The text ends at a zero byte, as a string read from the block always has.
    text = text.substr (0, text.find ('\0'));

    // Checked once for the whole text, so the parser can take any byte at or above 0x80 as part of
    // a name.
    if (! isValidUtf8 (text))
        return std::nullopt;

    Cursor cursor { text };
    cursor.skipBlanks();

    // A declaration may come first, after blanks only, and is skipped whole up to its "?>"; an
    // unterminated one fails.
    if (cursor.skip ("<?xml") && ! cursor.skipPast ("?>"))
        return std::nullopt;

    if (! cursor.skipBlanksAndComments())
        return std::nullopt;

    auto attributes = readElement (cursor);

    // After the element only blanks and comments may remain; any other text, a second element
    // included, refuses the block.
    if (! attributes || ! cursor.skipBlanksAndComments() || ! cursor.atEnd())
        return std::nullopt;

    return attributes;
}

namespace
{
    /** The whole text as a number, as std::from_chars reads it in its general format. */
    bool readWholeNumber (std::string_view text, double& value)
    {
#ifdef __EMSCRIPTEN__
        // Its C++ library (3.1.6) has no floating-point from_chars: the same form checked
        // here (an optional minus, digits with one point, an exponent), then read by strtod,
        // whose locale is always C there.
        std::size_t i = text.empty() || text[0] != '-' ? 0 : 1, digits = 0;
        // Skips a run of decimal digits from i and returns how many there were.
        const auto digitsFrom = [&text, &i]
        {
            const auto start = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9')
                ++i;
            return i - start;
        };
        digits += digitsFrom();
        // Digits before and after the point are counted together, so "5." and ".5" pass but "."
        // alone does not.
        if (i < text.size() && text[i] == '.')
            ++i, digits += digitsFrom();
        if (digits > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E'))
        {
            // The exponent's sign is optional, but it needs at least one digit.
            i += i + 1 < text.size() && (text[i + 1] == '-' || text[i + 1] == '+') ? 2 : 1;
            if (digitsFrom() == 0)
                return false;
        }
        // A leading '+', inner or trailing spaces, and any other unread text fail here, though
        // strtod alone would accept some of them.
        if (digits == 0 || i != text.size())
            return false;

        const std::string copy (text);
        errno = 0;
        value = std::strtod (copy.c_str(), nullptr);
        // ERANGE from strtod refuses the value.
        return errno != ERANGE;
#else
        const auto* end = text.data() + text.size();
        const auto result = std::from_chars (text.data(), end, value);
        // A parse error, an out-of-range value or any unread trailing byte refuses the text.
        return result.ec == std::errc() && result.ptr == end;
#endif
    }
} // namespace

std::optional<float> normalisedValueOf (std::string_view text)
{
    // Surrounding white space, vertical tab and form feed included, is trimmed here, because
    // readWholeNumber accepts none.
    const auto isSpace = [] (char c)
    { return isBlank (c) || c == '\v' || c == '\f'; };

    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);

    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);

    if (text.empty())
        return std::nullopt;

    double value = 0.0;

    // from_chars reads "nan" and "inf", so non-finite results are refused here instead of being
    // clamped.
    if (! readWholeNumber (text, value) || ! std::isfinite (value))
        return std::nullopt;

    // Clamped in double before narrowing: "1.5" gives 1, "-0.25" gives 0.
    return (float) std::clamp (value, 0.0, 1.0);
}
} // namespace SavedStateReader
