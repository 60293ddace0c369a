// The screen repaints its live pages on the message thread while the audio thread
// processes and fills the meter ring. The check is ThreadSanitizer's: any race
// between the two threads fails the run.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "editor/DisplayScreen.h"

#include <atomic>
#include <thread>

namespace
{
constexpr int kWidth = 409, kHeight = 296;
constexpr int kBlockSize = 128;
constexpr int kPaintsPerPage = 40;

TEST (DisplayScreenThreadTest, LivePagesRepaintWhileTheAudioThreadProcesses)
{
    KorvantaAudioProcessor processor;
    processor.prepareToPlay (44100.0, kBlockSize);

    DisplayScreen screen (&processor);
    screen.setSize (kWidth, kHeight);
    auto* glass = dynamic_cast<juce::Button*> (screen.getChildComponent (0));
    ASSERT_NE (glass, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), kBlockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop.load())
        {
            const auto gain = random.nextFloat();

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int s = 0; s < kBlockSize; ++s)
                    buffer.setSample (c, s, gain * (2.0f * random.nextFloat() - 1.0f));

            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        } });

    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true, juce::SoftwareImageType());

    for (auto page : { DisplayScreen::graphPage, DisplayScreen::compressionPage })
    {
        while (screen.getCurrentPage() != page)
            screen.buttonClicked (glass);

        for (int i = 0; i < kPaintsPerPage; ++i)
        {
            // Some records arrive between paints, and settings and solo flags change
            // while the audio thread reads them.
            const auto target = blocks.load() + 3;
            while (blocks.load() < target)
                std::this_thread::yield();

            processor.parameter (5 + 6 * (i % 3)).setValue ((float) (i % 10) / 10.0f); // a band's threshold
            processor.setBandSolo (i % 3, i % 4 == 0);

            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            screen.paint (g);
        }
    }

    stop.store (true);
    audio.join();
}
} // namespace
