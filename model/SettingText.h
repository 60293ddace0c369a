#pragma once

#include <optional>
#include <string>
#include <string_view>

/** The values a setting takes as typed text (korvanta-render's --set NAME=VALUE, the web
    page's render options), and the ranges shown for them, in the units of the knobs:
    built on the parameter's own display texts and their reading back. */
namespace SettingText
{
/** The normalised value a text asks for, or why not (then no value). */
struct Reading
{
    std::optional<float> value;
    std::string problem;
};

/** A plain number is the normalised value itself, from 0 to 1. Anything else is read as
    the parameter's display text ("-12 dB", "70 %", "4:1", "10 ms", "OFF"), with or
    without a space before the unit, the unit in any case. A value outside the range
    gives the range in the parameter's units; any other text the forms accepted. */
Reading parse (int index, std::string_view text);

/** What the parameter's display reaches, from its texts at 0 and at 1:
    "631 Hz to 19953 Hz", "-INF dB to +6.02 dB", "OFF or ON". */
std::string rangeOf (int index);
} // namespace SettingText
