#pragma once

#include <KorvantaIdentity.h>

#include <cstdint>

namespace korvanta
{
/** The channel layout a registration layer declares for one side of a channel
    configuration. Only mono and stereo are offered; anything else is "none". */
enum class StemFormat
{
    none,
    mono,
    stereo
};

constexpr StemFormat stemFormatFor (int numChannels) noexcept
{
    return numChannels == 1 ? StemFormat::mono : numChannels == 2 ? StemFormat::stereo
                                                                  : StemFormat::none;
}

/** Hosts of the registration formats take at most this many channels per side. */
inline constexpr int kMaxRegisteredChannels = 8;

constexpr bool fitsRegistrationLimit (identity::ChannelConfiguration configuration) noexcept
{
    return configuration.inputs <= kMaxRegisteredChannels && configuration.outputs <= kMaxRegisteredChannels;
}

/** The per-configuration IDs: the base code plus the configuration's index. */
constexpr std::int32_t codePlusIndex (const char* baseCode, int configurationIndex) noexcept
{
    return identity::fourCharCode (baseCode) + configurationIndex;
}
} // namespace korvanta
