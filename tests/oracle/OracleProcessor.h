#pragma once

#include "model/ParameterTable.h"
#include "tests/oracle/ChannelState.h"
#include "tests/oracle/CrossoverFilterBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace oracle
{
/** The processor's audio path as it was before the lane kernels, sample by sample,
    with the platform's maths library: parameters arrive between blocks, as the
    processor takes them (normalised host values through the parameter table). */
class OracleProcessor
{
public:
    static constexpr int kNumBands = ParameterTable::kNumBands;

    OracleProcessor();

    void prepare (double sampleRate, int numChannels);
    void setParameter (int index, float normalised);
    void setBandSolo (int band, bool on) { bandSolo[(size_t) band] = on; }
    void process (juce::AudioBuffer<float>& buffer);

private:
    float stored (int index) const { return values[(size_t) index]; }
    BandSettings bandSettings (int band) const;
    void adoptCrossovers();
    void processChannel (int channel, float* samples, int numSamples);

    std::array<float, ParameterTable::kNumParameters> values {};
    std::array<bool, kNumBands> bandSolo {};
    bool crossoverPending = false, tapePending = false;
    std::array<bool, kNumBands> bandPending {};

    std::vector<std::unique_ptr<ChannelState>> channels;
    CrossoverFilterBank lowCrossover, highCrossover, bassAllpass;
    std::vector<float> bass, mid, treble;
};
} // namespace oracle
