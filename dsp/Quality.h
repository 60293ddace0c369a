#pragma once

#include <cstdint>

/** How the signal path computes. vintage is the plug-in's own arithmetic, with the
    digital character of its era (aliasing saturation, settings that step once per
    block, switches that cut); it is the default, and its output never changes. high
    oversamples the saturation, glides every setting on the sample clock, crossfades
    the switches and runs the tape stage in double precision. */
enum class Quality : std::uint8_t
{
    vintage,
    high
};
