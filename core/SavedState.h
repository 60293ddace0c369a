/*
 * Exposes the model's saved-state block through the framework's types. The names are taken
 * straight from SavedStateBlock, and write copies the model's bytes into a juce::MemoryBlock.
 */
#pragma once

#include <juce_core/juce_core.h>

#include "model/SavedStateBlock.h"

/** The saved-state block (model/SavedStateBlock.h) in the framework's memory block. */
namespace SavedState
{
using SavedStateBlock::kMagic;
using SavedStateBlock::kTag;
using SavedStateBlock::read;
using SavedStateBlock::State;
using SavedStateBlock::Values;

inline juce::MemoryBlock write (const std::array<float, ParameterTable::kNumParameters>& normalisedValues,
                                Quality quality = Quality::vintage)
{
    const auto bytes = SavedStateBlock::write (normalisedValues, quality);
    return { bytes.data(), bytes.size() };
}
} // namespace SavedState
