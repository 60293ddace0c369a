// libFuzzer target: the processor driven by decoded bytes, as a careless or hostile
// host would drive it: any float as a parameter value, solo flips, any sample rate,
// block sizes 1 to 8192, mono or stereo, samples that are NaN, infinite or huge,
// state round trips and fresh prepares. Checked after every step:
//  - parameters read back inside 0..1 and their texts are computable;
//  - at a supported rate every output sample is finite and inside the signal path's bound;
//  - bypassed or at an unsupported rate the audio passes through bit for bit;
//  - a saved state restores every value (to the conversions' last bit).
#include "core/KorvantaAudioProcessor.h"
#include "tests/support/OutputBound.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace
{
constexpr int kMaxBlock = 8192;
// The cubic time conversions do not give back the last bit of every normalised value.
constexpr float kRoundTripTolerance = 1.0e-6f;
// Keeps one input fast enough for the fuzzer to try many.
constexpr int kMaxSamplesPerInput = 1 << 15;

const double kRates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0,
                          0.0, 3.5, 7999.0, 768001.0, 1.5e6, -44100.0,
                          std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };

const float kHostile[] = { FLT_MAX, -FLT_MAX, 1.0e30f, -1.0e30f, 1.0e20f, FLT_MIN, -FLT_MIN, 1.0e-45f, 0.0f, 1.0f, -1.0f,
                           std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };

[[noreturn]] void fail (const char* what, double detail = 0.0)
{
    std::fprintf (stderr, "invariant broken: %s (%g)\n", what, detail);
    std::abort();
}

struct Bytes
{
    const std::uint8_t* data;
    std::size_t size, position = 0;

    bool empty() const { return position >= size; }
    std::uint8_t byte() { return empty() ? 0 : data[position++]; }
    std::uint16_t word()
    {
        const auto low = byte();
        return (std::uint16_t) (low | byte() << 8);
    }

    float anyFloat()
    {
        const std::uint32_t low = word();
        const std::uint32_t bits = low | (std::uint32_t) word() << 16;
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }
};

struct Session
{
    KorvantaAudioProcessor processor;
    double rate = 48000.0;
    int channels = 2;

    void prepare (Bytes& bytes)
    {
        rate = kRates[bytes.byte() % std::size (kRates)];
        channels = 1 + (bytes.byte() & 1);
        const auto announced = 1 + bytes.word() % kMaxBlock;
        processor.setPlayConfigDetails (channels, channels, rate, announced);
        processor.prepareToPlay (rate, announced);
    }

    void setParameter (Bytes& bytes)
    {
        const auto index = bytes.byte() % ParameterTable::kNumParameters;
        processor.parameter (index).setValue (bytes.anyFloat());

        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
        {
            const auto value = processor.parameter (i).getValue();
            if (! (value >= 0.0f && value <= 1.0f))
                fail ("parameter outside 0..1", value);
        }

        if (processor.parameter (index).getCurrentValueAsText().isEmpty())
            fail ("empty parameter text", index);
    }

    int process (Bytes& bytes)
    {
        const auto length = 1 + bytes.word() % kMaxBlock;
        const auto kind = bytes.byte() % 4;
        juce::AudioBuffer<float> buffer (channels, length);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                float x = 0.0f;
                if (kind == 0)
                    x = 0.9f * (float) std::sin (0.05 * (i + 1000 * c));
                else if (kind == 1)
                    x = bytes.empty() ? 0.5f : bytes.anyFloat();
                else if (kind == 2)
                    x = kHostile[(size_t) (i + c) % std::size (kHostile)];
                buffer.setSample (c, i, x);
            }

        const auto input = buffer;
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // Bypassed, or at an unsupported rate, the audio passes through bit for bit.
        if (! KorvantaAudioProcessor::isSupportedSampleRate (rate) || processor.parameter (ParameterTable::bypassIndex).getValue() != 0.0f)
        {
            for (int c = 0; c < channels; ++c)
                if (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), sizeof (float) * (size_t) length) != 0)
                    fail ("audio changed while bypassed or at an unsupported rate", rate);
            return length;
        }

        const auto bound = outputBound (rate);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                if (const auto y = buffer.getSample (c, i); ! std::isfinite (y) || std::abs (y) > bound)
                    fail ("output not finite or beyond the bound", y);

        return length;
    }

    void roundTripState()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);

        KorvantaAudioProcessor restored;
        restored.setStateInformation (block.getData(), (int) block.getSize());

        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
            if (std::abs (restored.parameter (i).getValue() - processor.parameter (i).getValue()) > kRoundTripTolerance)
                fail ("state did not restore a value", i);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Bytes bytes { data, size };
    Session session;
    session.prepare (bytes);

    for (int samples = 0; ! bytes.empty() && samples < kMaxSamplesPerInput;)
    {
        switch (bytes.byte() % 6)
        {
            case 0: session.setParameter (bytes); break;
            case 1:
            {
                const auto band = bytes.byte() % 3;
                session.processor.setBandSolo (band, (bytes.byte() & 1) != 0);
                break;
            }
            case 2: session.roundTripState(); break;
            case 3: session.prepare (bytes); break;
            default: samples += session.process (bytes); break;
        }
    }

    return 0;
}
