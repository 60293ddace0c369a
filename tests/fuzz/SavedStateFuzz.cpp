// libFuzzer target: arbitrary bytes as a saved-state block. The reader must return
// (no hang, no crash, no sanitizer report), every value it hands over must be a
// normalised value, and the block's reading must take exactly the blocks the reader
// takes, with a quality mode that is one of the two.
#include "model/SavedStateBlock.h"
#include "model/SavedStateReader.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto attributes = SavedStateReader::readAttributes (data, size);
    const auto state = SavedStateBlock::read (data, size);

    if (attributes.has_value() != state.has_value())
        std::abort();

    if (! attributes)
        return 0;

    // Nothing the reader keeps can be longer than the text it came from.
    if (attributes->size() > size)
        std::abort();

    for (const auto& attribute : *attributes)
        if (const auto value = SavedStateReader::normalisedValueOf (attribute.value))
            if (! (*value >= 0.0f && *value <= 1.0f))
                std::abort();

    if (state->quality != Quality::vintage && state->quality != Quality::high)
        std::abort();

    for (const auto& value : state->values)
        if (value && ! (*value >= 0.0f && *value <= 1.0f))
            std::abort();

    return 0;
}
