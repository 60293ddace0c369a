/*
 * Builds and runs the editor panel: 23 rotary knobs, a screen, five picture buttons, two micro
 * switches and a version label laid over a fixed background picture. User gestures go from the
 * slider and button listeners into the processor's parameters, with each write bracketed by change
 * gestures. The refresh timer reads parameter values and solo flags back into the controls without
 * notification, so the two paths never feed each other. knobFor and parameterIndexOf translate
 * between parameter indices and knob pointers in both directions. A second timer keeps the
 * screen's readout of the last changed parameter for a fixed time, and endReadout then clears it
 * on the processor.
 */
#include "editor/KorvantaUI.h"

#include "core/KorvantaAudioProcessor.h"
#include "core/ParameterTable.h"
#include "editor/PictureButton.h"
#include "editor/VKTMicroSwitch.h"
#include "editor/VKTScreen.h"
#include "editor/VKTSlider.h"

#include <KorvantaIdentity.h>

namespace
{
// Fixed panel size in points. resized places every control at absolute coordinates inside it.
constexpr int panelWidth = korvanta::identity::editorWidth;
constexpr int panelHeight = korvanta::identity::editorHeight;

// Band numbers as passed to bandParameterIndex and to isBandSolo and setBandSolo.
enum Band
{
    bass = 0,
    mid = 1,
    treble = 2
};

// Declared constexpr so its results can serve as case labels in knobFor. If two band and field
// pairs gave the same index, knobFor would fail to compile with duplicate cases.
constexpr int bandIndex (int band, ParameterTable::BandField field) noexcept
{
    return ParameterTable::bandParameterIndex (band, field);
}

// A default juce::Colour is fully transparent, so passing noColour makes configureKnob skip that
// colour id.
const juce::Colour noColour;

/** Range, style, text box, colours and listener, the same way for every knob.
    A transparent colour argument leaves that colour id unset. */
void configureKnob (VKTSlider& knob, juce::Slider::Listener& listener,
                    juce::Colour fill, juce::Colour outline, juce::Colour text = noColour)
{
    // A 0 to 1 range with no step matches the normalised parameter values, so values pass between
    // knob and parameter unconverted.
    knob.setRange (0.0, 1.0, 0.0);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    knob.setColour (juce::Slider::rotarySliderFillColourId, fill);
    if (! outline.isTransparent())
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, outline);
    if (! text.isTransparent())
        knob.setColour (juce::Slider::textBoxTextColourId, text);
    // Every knob reports to the same listener, which finds the knob's parameter by scanning
    // knobFor.
    knob.addListener (&listener);
}
} // namespace

KorvantaUI::KorvantaUI (KorvantaAudioProcessor& p)
{
    const juce::Colour white = juce::Colours::white;
    const juce::Colour black = juce::Colours::black;
    const juce::Colour whiteOutline (0x66ffffff);

    // Creates the knob, appends it as the topmost child so far and returns it for configureKnob.
    // The order of creation therefore sets the z-order.
    auto addKnob = [this] (std::unique_ptr<VKTSlider>& knob, const char* name)
    {
        knob = std::make_unique<VKTSlider> (juce::String (name));
        addAndMakeVisible (knob.get(), -1);
        return knob.get();
    };

    // Each lit picture has exactly its button's size, so it is drawn unscaled.
    auto addImageButton = [this] (std::unique_ptr<PictureButton>& button, Picture::Id picture)
    {
        button = std::make_unique<PictureButton> ("new button", picture, PictureButton::Fit::keepProportions);
        addAndMakeVisible (button.get(), -1);
        // The panel hears every click and tells the buttons apart by pointer in buttonClicked.
        button->addListener (this);
    };

    // Only T Pre uses a translucent black fill and outline. Knobs given noColour keep the slider's
    // default outline.
    configureKnob (*addKnob (treblePreKnob, "T Pre"), *this, juce::Colour (0x7f000000), juce::Colour (0x66000000));
    configureKnob (*addKnob (trebleAttackKnob, "T Attack"), *this, white, whiteOutline);
    configureKnob (*addKnob (trebleReleaseKnob, "T Release"), *this, white, whiteOutline);
    configureKnob (*addKnob (trebleThresholdKnob, "T Treshold"), *this, white, whiteOutline);
    configureKnob (*addKnob (trebleRatioKnob, "T Ratio"), *this, white, whiteOutline);
    configureKnob (*addKnob (treblePostKnob, "T Post"), *this, white, whiteOutline);
    configureKnob (*addKnob (highFrequencyKnob, "High freqency"), *this, white, whiteOutline);
    configureKnob (*addKnob (lowFrequencyKnob, "Low frequency"), *this, white, whiteOutline);
    configureKnob (*addKnob (midPreKnob, "M Pre"), *this, white, whiteOutline);
    configureKnob (*addKnob (midAttackKnob, "M Attack"), *this, black, noColour);
    configureKnob (*addKnob (midReleaseKnob, "M Release"), *this, black, noColour);
    configureKnob (*addKnob (midThresholdKnob, "M Treshold"), *this, black, noColour);
    configureKnob (*addKnob (midRatioKnob, "M Ratio"), *this, black, noColour);
    configureKnob (*addKnob (midPostKnob, "M Post"), *this, black, noColour);
    configureKnob (*addKnob (bassPreKnob, "B Pre"), *this, white, whiteOutline);
    configureKnob (*addKnob (bassAttackKnob, "B Attack"), *this, black, noColour);
    configureKnob (*addKnob (bassReleaseKnob, "B Release"), *this, black, noColour);
    configureKnob (*addKnob (bassThresholdKnob, "B Treshold"), *this, black, noColour);
    configureKnob (*addKnob (bassRatioKnob, "B Ratio"), *this, black, noColour);
    configureKnob (*addKnob (bassPostKnob, "B Post"), *this, black, noColour);
    configureKnob (*addKnob (driveKnob, "Drive"), *this, white, whiteOutline);
    configureKnob (*addKnob (shapeKnob, "Shape"), *this, white, whiteOutline);

    // The screen gets the processor itself. This panel only asks the screen for its page and its
    // readout text.
    screen = std::make_unique<VKTScreen> (&p);
    addAndMakeVisible (screen.get(), -1);

    addImageButton (driveGlowButton, Picture::driveGlow);
    addImageButton (bypassButton, Picture::engagedSwitch);

    softKneeSwitch = std::make_unique<VKTMicroSwitch>();
    addAndMakeVisible (softKneeSwitch.get(), -1);
    tapeSwitch = std::make_unique<VKTMicroSwitch>();
    addAndMakeVisible (tapeSwitch.get(), -1);

    versionLabel = std::make_unique<juce::Label> ("Version");
    addAndMakeVisible (versionLabel.get(), -1);
    versionLabel->setFont (juce::Font (12.9f, juce::Font::bold));
    versionLabel->setJustificationType (juce::Justification::centredBottom);
    versionLabel->setEditable (false, false, false);
    versionLabel->setColour (juce::Label::textColourId, juce::Colour (0xffc4c4c4));
    versionLabel->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    versionLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    // Master is created after the label, so it lies above the label and above every other knob. It
    // is also the only knob that sets a text colour.
    configureKnob (*addKnob (levelKnob, "Master"), *this, white, whiteOutline, black);

    addImageButton (trebleSoloButton, Picture::soloOnTreble);
    addImageButton (midSoloButton, Picture::soloOnMiddle);
    addImageButton (bassSoloButton, Picture::soloOnBass);

    // Set only after every child exists. The refreshControls call at the end of the constructor
    // dereferences it.
    processor = &p;

    softKneeSwitch->addListener (this);
    // The tape switch starts on without notification. The refreshControls call below then sets it
    // from the tape parameter.
    tapeSwitch->setToggleState (true, juce::dontSendNotification);
    tapeSwitch->addListener (this);

    struct DoubleClickValue
    {
        VKTSlider* knob;
        double value;
    };
    // Values lie in the knobs' 0 to 1 range. A double click moves the knob there, and
    // sliderValueChanged writes the value to the parameter; for example, double-clicking Drive
    // writes 0.25.
    const DoubleClickValue doubleClickValues[] = {
        { highFrequencyKnob.get(), 0.25 },
        { lowFrequencyKnob.get(), 0.75 },
        { treblePreKnob.get(), 0.5 },
        { trebleAttackKnob.get(), 0.3 },
        { trebleReleaseKnob.get(), 0.4 },
        { trebleThresholdKnob.get(), 0.5 },
        { trebleRatioKnob.get(), 0.5 },
        { treblePostKnob.get(), 0.5 },
        { midPreKnob.get(), 0.5 },
        { midAttackKnob.get(), 0.3 },
        { midReleaseKnob.get(), 0.4 },
        { midThresholdKnob.get(), 0.5 },
        { midRatioKnob.get(), 0.5 },
        { midPostKnob.get(), 0.5 },
        { bassPreKnob.get(), 0.5 },
        { bassAttackKnob.get(), 0.3 },
        { bassReleaseKnob.get(), 0.4 },
        { bassThresholdKnob.get(), 0.5 },
        { bassRatioKnob.get(), 0.5 },
        { bassPostKnob.get(), 0.5 },
        { driveKnob.get(), 0.25 },
        { shapeKnob.get(), 0.5 },
        { levelKnob.get(), 0.5 },
    };
    for (const auto& entry : doubleClickValues)
        entry.knob->setDoubleClickReturnValue (true, entry.value);

    versionLabel->setText (juce::String (korvanta::identity::name) + " " + korvanta::identity::versionString,
                           juce::dontSendNotification);

    // setSize runs resized, which dereferences every child, so it must come after all of them are
    // created.
    setSize (panelWidth, panelHeight);

    // A host may paint the editor before its message loop runs the first refresh tick.
    refreshControls();
}

KorvantaUI::~KorvantaUI()
{
    // Children go in member order; unique_ptr members alone would go in reverse.
    treblePreKnob.reset();
    trebleAttackKnob.reset();
    trebleReleaseKnob.reset();
    trebleThresholdKnob.reset();
    trebleRatioKnob.reset();
    treblePostKnob.reset();
    highFrequencyKnob.reset();
    lowFrequencyKnob.reset();
    midPreKnob.reset();
    midAttackKnob.reset();
    midReleaseKnob.reset();
    midThresholdKnob.reset();
    midRatioKnob.reset();
    midPostKnob.reset();
    bassPreKnob.reset();
    bassAttackKnob.reset();
    bassReleaseKnob.reset();
    bassThresholdKnob.reset();
    bassRatioKnob.reset();
    bassPostKnob.reset();
    driveKnob.reset();
    shapeKnob.reset();
    screen.reset();
    driveGlowButton.reset();
    bypassButton.reset();
    softKneeSwitch.reset();
    tapeSwitch.reset();
    versionLabel.reset();
    levelKnob.reset();
    trebleSoloButton.reset();
    midSoloButton.reset();
    bassSoloButton.reset();
}

//==============================================================================
void KorvantaUI::visibilityChanged()
{
    // The refresh timer runs only while the panel is visible. A readout timer that is already
    // running is left alone and still fires endReadout.
    if (isVisible())
        startTimer (refreshTimerId, refreshIntervalMs);
    else
        stopTimer (refreshTimerId);
}

void KorvantaUI::paint (juce::Graphics& g)
{
    // White shows wherever the background picture does not cover the panel.
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    // The 1x picture is exactly the panel's size, so it is drawn unscaled; the 2x one halves into it.
    g.drawImageWithin (background.forGraphics (g), 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred, false);
}

void KorvantaUI::resized()
{
    // Absolute positions in panel points that match the background picture. The band knobs are 66
    // x 66; Drive is 84 x 84.
    treblePreKnob->setBounds (159, 55, 66, 66);
    trebleAttackKnob->setBounds (223, 55, 66, 66);
    trebleReleaseKnob->setBounds (287, 55, 66, 66);
    trebleThresholdKnob->setBounds (349, 55, 66, 66);
    trebleRatioKnob->setBounds (413, 55, 66, 66);
    treblePostKnob->setBounds (476, 55, 66, 66);
    highFrequencyKnob->setBounds (81, 93, 66, 66);
    lowFrequencyKnob->setBounds (81, 174, 66, 66);
    midPreKnob->setBounds (159, 134, 66, 66);
    midAttackKnob->setBounds (223, 134, 66, 66);
    midReleaseKnob->setBounds (287, 134, 66, 66);
    midThresholdKnob->setBounds (350, 134, 66, 66);
    midRatioKnob->setBounds (413, 134, 66, 66);
    midPostKnob->setBounds (476, 134, 66, 66);
    bassPreKnob->setBounds (159, 215, 66, 66);
    bassAttackKnob->setBounds (223, 215, 66, 66);
    bassReleaseKnob->setBounds (287, 215, 66, 66);
    bassThresholdKnob->setBounds (350, 215, 66, 66);
    bassRatioKnob->setBounds (413, 215, 66, 66);
    bassPostKnob->setBounds (476, 215, 66, 66);
    driveKnob->setBounds (1060, 125, 84, 84);
    shapeKnob->setBounds (1069, 32, 66, 66);
    screen->setBounds (626, 19, 409, 296);
    driveGlowButton->setBounds (554, 120, 50, 95);
    bypassButton->setBounds (99, 292, 69, 41);
    softKneeSwitch->setBounds (360, 296, 32, 32);
    tapeSwitch->setBounds (488, 296, 32, 32);
    versionLabel->setBounds (168, 296, 192, 35);
    levelKnob->setBounds (1069, 239, 66, 66);
    trebleSoloButton->setBounds (67, 76, 24, 24);
    midSoloButton->setBounds (67, 156, 24, 24);
    bassSoloButton->setBounds (67, 236, 24, 24);
}

//==============================================================================
void KorvantaUI::timerCallback (int timerID)
{
    // Both timers share this callback and are told apart by id.
    if (timerID == refreshTimerId)
        refreshControls();
    else if (timerID == readoutTimerId)
        endReadout();
}

void KorvantaUI::refreshControls()
{
    using namespace ParameterTable;

    // Every index below driveIndex must map to a knob in knobFor, because the result is
    // dereferenced unchecked. dontSendNotification keeps these updates out of sliderValueChanged,
    // so a refresh never writes back.
    for (int index = 0; index < driveIndex; ++index)
        knobFor (index)->setValue (processor->getParameter (index), juce::dontSendNotification);

    const auto driveValue = processor->getParameter (driveIndex);
    driveKnob->setValue (driveValue, juce::dontSendNotification);
    // Glow opacity follows Drive: a Drive value of 0.25 draws the glow at quarter opacity.
    driveGlowButton->setAlpha (driveValue);

    shapeKnob->setValue (processor->getParameter (shapeIndex), juce::dontSendNotification);
    levelKnob->setValue (processor->getParameter (levelIndex), juce::dontSendNotification);

    // Solo lamps are either fully lit or hidden. The flags are not parameters and are read
    // straight from the processor.
    bassSoloButton->setAlpha (processor->isBandSolo (bass) ? 1.0f : 0.0f);
    midSoloButton->setAlpha (processor->isBandSolo (mid) ? 1.0f : 0.0f);
    trebleSoloButton->setAlpha (processor->isBandSolo (treble) ? 1.0f : 0.0f);

    // Any nonzero value counts as on.
    softKneeSwitch->setToggleState (processor->getParameter (softKneeIndex) != 0.0f, juce::dontSendNotification);
    tapeSwitch->setToggleState (processor->getParameter (tapeIndex) != 0.0f, juce::dontSendNotification);

    // A bypass value of 0 shows the engaged picture fully; a value of 1 hides it.
    bypassButton->setAlpha (1.0f - processor->getParameter (bypassIndex));

    // The readout repaints whenever its text changes; the live pages repaint on their own timer.
    const auto lastChanged = processor->getLastChangedParameter();
    // Compared with shownReadout so that a drag, which changes the text but not the parameter,
    // still repaints.
    const auto readout = screen->getReadoutText();
    const auto parameterChanged = lastChanged != lastShownParameter;

    // Only the off page shows the readout, so the other pages are not repainted here.
    if ((parameterChanged || readout != shownReadout) && screen->getCurrentPage() == VKTScreen::offPage)
        screen->repaint();

    shownReadout = readout;

    // Restarting the readout timer gives a full 3000 ms from this refresh. When endReadout later
    // sets -1, the next refresh also counts that as a change. It repaints and starts one more
    // timer, whose endReadout repaints and sets -1 again.
    if (parameterChanged)
    {
        lastShownParameter = lastChanged;
        startTimer (readoutTimerId, readoutDurationMs);
    }
}

void KorvantaUI::endReadout()
{
    // The repaint lets the off page drop the readout, and -1 tells the processor that no parameter
    // is pending. Stopping the timer makes each readout end only once.
    if (screen->getCurrentPage() == VKTScreen::offPage)
        screen->repaint();
    processor->setLastChangedParameter (-1);
    stopTimer (readoutTimerId);
}

//==============================================================================
void KorvantaUI::sliderValueChanged (juce::Slider* slider)
{
    // A slider that parameterIndexOf does not find gives -1 and is ignored.
    const auto index = parameterIndexOf (slider);
    if (index >= 0)
        parameter (index)->setValueNotifyingHost ((float) slider->getValue());
}

void KorvantaUI::sliderDragStarted (juce::Slider* slider)
{
    // Drag start and end bracket the value writes, so the host records one automation gesture per
    // drag.
    const auto index = parameterIndexOf (slider);
    if (index >= 0)
        parameter (index)->beginChangeGesture();
}

void KorvantaUI::sliderDragEnded (juce::Slider* slider)
{
    const auto index = parameterIndexOf (slider);
    if (index >= 0)
        parameter (index)->endChangeGesture();
}

void KorvantaUI::buttonClicked (juce::Button* button)
{
    using namespace ParameterTable;

    // Buttons are matched by pointer. The switches are checked separately after this chain.
    if (button == driveGlowButton.get())
    {
        // Display only: its opacity shows Drive.
    }
    else if (button == bypassButton.get())
    {
        // Writes 1 minus the current value in one gesture, so 0 becomes 1 and 1 becomes 0.
        writeParameterInGesture (bypassIndex, 1.0f - processor->getParameter (bypassIndex));
    }
    else if (button == trebleSoloButton.get())
    {
        // Solo flags change on the processor directly, with no host gesture. The next refresh
        // updates the lamp.
        processor->setBandSolo (treble, ! processor->isBandSolo (treble));
    }
    else if (button == midSoloButton.get())
    {
        processor->setBandSolo (mid, ! processor->isBandSolo (mid));
    }
    else if (button == bassSoloButton.get())
    {
        processor->setBandSolo (bass, ! processor->isBandSolo (bass));
    }

    // Writes the switch's toggle state, as read after the click, as 1 or 0.
    if (button == softKneeSwitch.get())
        writeParameterInGesture (softKneeIndex, softKneeSwitch->getToggleState() ? 1.0f : 0.0f);

    if (button == tapeSwitch.get())
        writeParameterInGesture (tapeIndex, tapeSwitch->getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
VKTSlider* KorvantaUI::knobFor (int parameterIndex) const noexcept
{
    using namespace ParameterTable;
    using Field = BandField;

    // Indices with no case, such as the switch and bypass parameters, fall to default and give
    // nullptr.
    switch (parameterIndex)
    {
        case highFrequencyIndex:
            return highFrequencyKnob.get();
        case lowFrequencyIndex:
            return lowFrequencyKnob.get();
        case bandIndex (bass, Field::pre):
            return bassPreKnob.get();
        case bandIndex (bass, Field::attack):
            return bassAttackKnob.get();
        case bandIndex (bass, Field::release):
            return bassReleaseKnob.get();
        case bandIndex (bass, Field::threshold):
            return bassThresholdKnob.get();
        case bandIndex (bass, Field::ratio):
            return bassRatioKnob.get();
        case bandIndex (bass, Field::post):
            return bassPostKnob.get();
        case bandIndex (mid, Field::pre):
            return midPreKnob.get();
        case bandIndex (mid, Field::attack):
            return midAttackKnob.get();
        case bandIndex (mid, Field::release):
            return midReleaseKnob.get();
        case bandIndex (mid, Field::threshold):
            return midThresholdKnob.get();
        case bandIndex (mid, Field::ratio):
            return midRatioKnob.get();
        case bandIndex (mid, Field::post):
            return midPostKnob.get();
        case bandIndex (treble, Field::pre):
            return treblePreKnob.get();
        case bandIndex (treble, Field::attack):
            return trebleAttackKnob.get();
        case bandIndex (treble, Field::release):
            return trebleReleaseKnob.get();
        case bandIndex (treble, Field::threshold):
            return trebleThresholdKnob.get();
        case bandIndex (treble, Field::ratio):
            return trebleRatioKnob.get();
        case bandIndex (treble, Field::post):
            return treblePostKnob.get();
        case driveIndex:
            return driveKnob.get();
        case shapeIndex:
            return shapeKnob.get();
        case levelIndex:
            return levelKnob.get();
        default:
            return nullptr;
    }
}

int KorvantaUI::parameterIndexOf (const juce::Slider* slider) const noexcept
{
    // A linear scan over every parameter index through knobFor. A null slider, or one with no
    // matching knob, gives -1.
    if (slider != nullptr)
        for (int index = 0; index < ParameterTable::kNumParameters; ++index)
            if (knobFor (index) == slider)
                return index;

    return -1;
}

juce::AudioProcessorParameter* KorvantaUI::parameter (int index) const noexcept
{
    // Relies on the processor's parameter array being in ParameterTable index order. index must
    // lie inside that array.
    return processor->getParameters()[index];
}

void KorvantaUI::writeParameterInGesture (int index, float value)
{
    // Begin, set and end in one call, so the host sees a single-step gesture for a click.
    auto* target = parameter (index);
    target->beginChangeGesture();
    target->setValueNotifyingHost (value);
    target->endChangeGesture();
}
