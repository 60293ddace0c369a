#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/Quality.h"
#include "editor/Picture.h"
#include "model/ParameterTable.h"

#include <array>
#include <memory>

class KorvantaAudioProcessor;
class PictureButton;
class ImageKnob;
class DisplayScreen;
class MicroSwitch;

/** The main panel: the whole visible editor, 1214 x 334 points. It draws the panel
    picture and lays 32 controls over it at fixed positions. The editor scales it as
    a whole with one transform; the panel itself never changes its layout.

    User gestures on the controls write parameters through the processor's parameter
    objects, bracketed by change gestures so the host records automation. A 50 ms
    refresh pulls every parameter and the band-solo flags back into the controls
    without notification, so a refresh never writes back. The screen shows the last
    changed parameter until this panel clears it 3000 ms after the refresh that saw it.
    The controls show the processor's state from the first paint: the constructor
    runs one refresh.

    Message thread only. The panel takes no lock; the values it reads and writes on the
    processor are atomics. */
class MainPanel : public juce::Component,
                  public juce::MultiTimer,
                  public juce::Slider::Listener,
                  public juce::Button::Listener
{
public:
    static constexpr int refreshTimerId = 0;
    static constexpr int readoutTimerId = 2;
    static constexpr int refreshIntervalMs = 50;
    static constexpr int readoutDurationMs = 3000;

    explicit MainPanel (KorvantaAudioProcessor& processor);
    ~MainPanel() override;

    //==============================================================================
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback (int timerID) override;

    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;

    void buttonClicked (juce::Button* button) override;

    /** Moves every control to the processor's current state and schedules the readout. */
    void refreshControls();

private:
    ImageKnob* knobFor (int parameterIndex) const noexcept;
    int parameterIndexOf (const juce::Slider* slider) const noexcept;
    void writeParameterInGesture (int index, float value);
    void endReadout();

    KorvantaAudioProcessor* processor = nullptr;

    // Created in the order of the knob table (MainPanel.cpp) and below, which is also
    // their z-order: the knobs but Level, the screen, the buttons, switches and label,
    // Level, the solo buttons.
    std::array<std::unique_ptr<ImageKnob>, ParameterTable::kNumParameters> knobs; // by parameter; none for a switch
    std::unique_ptr<DisplayScreen> screen;
    std::unique_ptr<PictureButton> driveGlowButton;
    std::unique_ptr<PictureButton> bypassButton;
    std::unique_ptr<MicroSwitch> softKneeSwitch;
    std::unique_ptr<MicroSwitch> tapeSwitch;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<PictureButton> trebleSoloButton;
    std::unique_ptr<PictureButton> midSoloButton;
    std::unique_ptr<PictureButton> bassSoloButton;

    Picture background { Picture::panelBackground };

    // The lastChangedParameter value this panel last reacted to. Kept per panel: a
    // value shared by all panels in the process would let one instance's changes
    // keep restarting another instance's readout.
    int lastShownParameter = -1;

    // The readout text the screen showed at the last refresh. Dragging one knob keeps
    // the same parameter but changes its text, which must repaint the readout too.
    juce::String shownReadout;
    Quality shownQuality = Quality::vintage; // the mode the screen showed at the last refresh

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPanel)
};
