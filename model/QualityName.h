#pragma once

#include "dsp/Quality.h"

#include <optional>
#include <string_view>

/** The quality modes' words, as saved states and the renderer's command line spell them. */
namespace QualityName
{
inline constexpr std::string_view kVintage = "vintage", kHigh = "high";

constexpr std::string_view of (Quality quality) noexcept
{
    return quality == Quality::high ? kHigh : kVintage;
}

/** The mode a word names, spelt exactly as of() spells it; std::nullopt for any other text. */
constexpr std::optional<Quality> read (std::string_view text) noexcept
{
    if (text == kHigh)
        return Quality::high;
    if (text == kVintage)
        return Quality::vintage;
    return std::nullopt;
}
} // namespace QualityName
