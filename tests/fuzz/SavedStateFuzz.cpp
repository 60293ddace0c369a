// libFuzzer target: arbitrary bytes as a saved-state block. The reader must return
// (no hang, no crash, no sanitizer report) and every value it hands over must be a
// normalised value.
#include "model/SavedStateReader.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto attributes = SavedStateReader::readAttributes (data, size);

    if (! attributes)
        return 0;

    // Nothing the reader keeps can be longer than the text it came from.
    if (attributes->size() > size)
        std::abort();

    for (const auto& attribute : *attributes)
        if (const auto value = SavedStateReader::normalisedValueOf (attribute.value))
            if (! (*value >= 0.0f && *value <= 1.0f))
                std::abort();

    return 0;
}
