#pragma once

#include <juce_core/juce_core.h>

#include "model/ParameterTable.h"

#include <optional>

/** The parameter table (model/ParameterTable.h) where it meets the framework's strings. */
namespace ParameterTable
{
/** Index of a parameter name, or -1. */
inline int indexOf (const juce::String& name) noexcept
{
    return indexOf (std::string_view (name.toRawUTF8(), name.getNumBytesAsUTF8()));
}

/** Reads a display text (with or without its units) back as a normalised value, clamped
    to 0..1, with the framework's trimming, case rules and number reader, which the texts
    hosts hand over have always gone through. Every text the parameter shows reads back
    as a value that shows the same text: the time texts' added offsets come off again,
    and a text that truncates (release, percent) names the start of its step. */
std::optional<float> normalisedForText (int index, const juce::String& text);
} // namespace ParameterTable
