#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PictureButton.h"

#include <memory>

class KorvantaAudioProcessor;

/** The display screen in the middle of the panel. A click anywhere steps through
    its pages OFF, GRAPH, COMPRESSION and DRIVE; over every page it writes the
    parameter changed last and, in the high quality mode, a lit "HIGH QUALITY" in
    the bottom left corner; a glass picture lies over it all.

    Message thread only. It reads the processor's meter ring, solo flags and curve
    queries, which the audio thread writes through lock-free hand-overs; the only
    processor state it changes is the ring's read position. */
class DisplayScreen : public juce::Component,
                      public juce::Timer,
                      public juce::Button::Listener
{
public:
    enum Page
    {
        offPage = 0,
        graphPage,
        compressionPage,
        drivePage,
        numPages
    };

    /** The processor must outlive the screen. */
    explicit DisplayScreen (KorvantaAudioProcessor* processorToDraw);
    ~DisplayScreen() override;

    void mouseUp (const juce::MouseEvent&) override {}
    void visibilityChanged() override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    /** The index of the page shown: 0 OFF, 1 GRAPH, 2 COMPRESSION, 3 DRIVE. */
    int getCurrentPage() const noexcept { return currentPage; }

    /** The readout's text as the next paint draws it: the last changed parameter's
        name and display text, or nothing when no parameter is shown. */
    juce::String getReadoutText() const;

private:
    static constexpr int kRepaintIntervalMs = 100;

    void drawOffPage (juce::Graphics&);
    void drawGraphPage (juce::Graphics&);
    void drawCompressionPage (juce::Graphics&);
    void drawDrivePage (juce::Graphics&);
    void drawPageTitle (juce::Graphics&, const juce::String& title);
    void drawCrossHairs (juce::Graphics&);
    bool isBandDrawn (int band) const;

    static void plotCurve (juce::Graphics&, const float* values, float width, float height);

    KorvantaAudioProcessor* processor;
    juce::Image historyImage; // the GRAPH picture kept between repaints
    int currentPage = offPage;
    std::unique_ptr<PictureButton> glassButton;
    juce::Image workImage; // reused by every GRAPH repaint, then swapped with historyImage

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayScreen)
};
