#pragma once

#include <cstddef>
#include <string_view>

/** The trimming and letter-case rules the plug-in framework has always applied to the
    texts users and hosts hand over, as they work in the C locale: white space is ASCII's
    (space, tab to carriage return), and only ASCII letters have a case. UTF-8 in and out. */
namespace TextRules
{
constexpr bool isSpace (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr char upperCase (char c) noexcept
{
    return c >= 'a' && c <= 'z' ? (char) (c - 'a' + 'A') : c;
}

constexpr std::string_view trimmed (std::string_view text) noexcept
{
    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);

    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);

    return text;
}

constexpr bool startsWithIgnoringCase (std::string_view text, std::string_view start) noexcept
{
    if (text.size() < start.size())
        return false;

    for (std::size_t i = 0; i < start.size(); ++i)
        if (upperCase (text[i]) != upperCase (start[i]))
            return false;

    return true;
}

constexpr bool equalsIgnoringCase (std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && startsWithIgnoringCase (a, b);
}
} // namespace TextRules
