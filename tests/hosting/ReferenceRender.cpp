// Runs the processor in-process, as the plug-in binaries run it, over the shared
// test signal and writes the output as raw floats, channel after channel. The
// hosting tests compare the hosted binaries against this file.
//
// Usage: KorvantaReferenceRender <output file> <channels> [index=value ...]

#include "core/KorvantaAudioProcessor.h"
#include "tests/hosting/TestSignal.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    using namespace korvanta::hosting;

    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <output file> <channels> [index=value ...]\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const int numChannels = std::atoi (argv[2]);
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    KorvantaAudioProcessor processor;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);

    if (! processor.setBusesLayout (buses))
        return 1;

    processor.prepareToPlay (kSampleRate, kBlockSize);

    for (int i = 3; i < argc; ++i)
    {
        const auto argument = juce::String (argv[i]);
        processor.setParameter (argument.upToFirstOccurrenceOf ("=", false, false).getIntValue(),
                                argument.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
    }

    auto samples = makeTestSignal (numChannels, kNumSamples);
    juce::AudioBuffer<float> block (numChannels, kBlockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < kNumSamples; start += kBlockSize)
    {
        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, samples.data() + c * kNumSamples + start, kBlockSize);

        processor.processBlock (block, midi);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::copy (samples.data() + c * kNumSamples + start, block.getReadPointer (c), kBlockSize);
    }

    processor.releaseResources();

    const juce::File output { juce::String (argv[1]) };
    return output.replaceWithData (samples.data(), samples.size() * sizeof (float)) ? 0 : 1;
}
