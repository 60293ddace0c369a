/*
 * Builds and runs the main editor panel from a table of knob specs, each of which ties a parameter
 * index to a name, colours, position and double-click value. The constructor, destructor and
 * resized all walk this table. The knobs live in an array indexed by parameter, so knobFor is a
 * bounds-checked lookup and parameterIndexOf a scan over it. Slider and button listeners write
 * parameters through the processor inside change gestures. The refresh timer reads values, solo
 * flags and quality back without notification, and the readout timer clears the processor's last
 * changed parameter a fixed time after a refresh notices it.
 */
#include "editor/MainPanel.h"

#include "core/KorvantaAudioProcessor.h"
#include "model/ParameterTable.h"
#include "editor/PictureButton.h"
#include "editor/MicroSwitch.h"
#include "editor/DisplayScreen.h"
#include "editor/ImageKnob.h"

#include <KorvantaIdentity.h>

namespace
{
constexpr int panelWidth = korvanta::identity::editorWidth;
constexpr int panelHeight = korvanta::identity::editorHeight;

enum Band
{
    bass = 0,
    mid = 1,
    treble = 2
};

// A default juce::Colour is transparent, so configureKnob leaves that colour id unset.
const juce::Colour noColour;

/** Range, style, text box, colours and listener, the same way for every knob.
    A transparent colour argument leaves that colour id unset. */
void configureKnob (ImageKnob& knob, juce::Slider::Listener& listener,
                    juce::Colour fill, juce::Colour outline, juce::Colour text = noColour)
{
    // A continuous 0 to 1 range, so knob values match normalised parameter values directly.
    knob.setRange (0.0, 1.0, 0.0);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    knob.setColour (juce::Slider::rotarySliderFillColourId, fill);
    if (! outline.isTransparent())
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, outline);
    if (! text.isTransparent())
        knob.setColour (juce::Slider::textBoxTextColourId, text);
    knob.addListener (&listener);
}

/** One knob on the panel: the parameter it sets, its component name, its colours (0
    leaves a colour unset), where it sits and the value a double click returns to. */
struct Knob
{
    // Both the slot in knobs and the processor's parameter index. Entries must be distinct and
    // below kNumParameters.
    int parameter;
    const char* name;
    // Packed ARGB. 0 converts to a transparent colour, which configureKnob skips.
    juce::uint32 fill, outline, text;
    juce::Rectangle<int> bounds;
    double doubleClickValue;
};

constexpr juce::uint32 white = 0xffffffff, black = 0xff000000, whiteOutline = 0x66ffffff;

// constexpr so the table's parameter fields can be computed from band and field.
constexpr int bandIndex (int band, ParameterTable::BandField field) noexcept
{
    return ParameterTable::bandParameterIndex (band, field);
}

using Field = ParameterTable::BandField;

// In the order they are created, Level last (it is created after the label).
const Knob knobTable[] = {
    { bandIndex (treble, Field::pre), "T Pre", 0x7f000000, 0x66000000, 0, { 159, 55, 66, 66 }, 0.5 },
    { bandIndex (treble, Field::attack), "T Attack", white, whiteOutline, 0, { 223, 55, 66, 66 }, 0.3 },
    { bandIndex (treble, Field::release), "T Release", white, whiteOutline, 0, { 287, 55, 66, 66 }, 0.4 },
    { bandIndex (treble, Field::threshold), "T Treshold", white, whiteOutline, 0, { 349, 55, 66, 66 }, 0.5 },
    { bandIndex (treble, Field::ratio), "T Ratio", white, whiteOutline, 0, { 413, 55, 66, 66 }, 0.5 },
    { bandIndex (treble, Field::post), "T Post", white, whiteOutline, 0, { 476, 55, 66, 66 }, 0.5 },
    { ParameterTable::highFrequencyIndex, "High freqency", white, whiteOutline, 0, { 81, 93, 66, 66 }, 0.25 },
    { ParameterTable::lowFrequencyIndex, "Low frequency", white, whiteOutline, 0, { 81, 174, 66, 66 }, 0.75 },
    { bandIndex (mid, Field::pre), "M Pre", white, whiteOutline, 0, { 159, 134, 66, 66 }, 0.5 },
    { bandIndex (mid, Field::attack), "M Attack", black, 0, 0, { 223, 134, 66, 66 }, 0.3 },
    { bandIndex (mid, Field::release), "M Release", black, 0, 0, { 287, 134, 66, 66 }, 0.4 },
    { bandIndex (mid, Field::threshold), "M Treshold", black, 0, 0, { 350, 134, 66, 66 }, 0.5 },
    { bandIndex (mid, Field::ratio), "M Ratio", black, 0, 0, { 413, 134, 66, 66 }, 0.5 },
    { bandIndex (mid, Field::post), "M Post", black, 0, 0, { 476, 134, 66, 66 }, 0.5 },
    { bandIndex (bass, Field::pre), "B Pre", white, whiteOutline, 0, { 159, 215, 66, 66 }, 0.5 },
    { bandIndex (bass, Field::attack), "B Attack", black, 0, 0, { 223, 215, 66, 66 }, 0.3 },
    { bandIndex (bass, Field::release), "B Release", black, 0, 0, { 287, 215, 66, 66 }, 0.4 },
    { bandIndex (bass, Field::threshold), "B Treshold", black, 0, 0, { 350, 215, 66, 66 }, 0.5 },
    { bandIndex (bass, Field::ratio), "B Ratio", black, 0, 0, { 413, 215, 66, 66 }, 0.5 },
    { bandIndex (bass, Field::post), "B Post", black, 0, 0, { 476, 215, 66, 66 }, 0.5 },
    { ParameterTable::driveIndex, "Drive", white, whiteOutline, 0, { 1060, 125, 84, 84 }, 0.25 },
    { ParameterTable::shapeIndex, "Shape", white, whiteOutline, 0, { 1069, 32, 66, 66 }, 0.5 },
    { ParameterTable::levelIndex, "Master", white, whiteOutline, black, { 1069, 239, 66, 66 }, 0.5 },
};
} // namespace

MainPanel::MainPanel (KorvantaAudioProcessor& p)
{
    // Stores the knob in its parameter's slot, appends it as the top child, configures it with
    // this panel as listener and sets its double-click value.
    const auto addKnob = [this] (const Knob& spec)
    {
        auto& knob = knobs[(size_t) spec.parameter];
        knob = std::make_unique<ImageKnob> (juce::String (spec.name));
        addAndMakeVisible (knob.get(), -1);
        configureKnob (*knob, *this, juce::Colour (spec.fill), juce::Colour (spec.outline), juce::Colour (spec.text));
        knob->setDoubleClickReturnValue (true, spec.doubleClickValue);
    };

    // Each lit picture has exactly its button's size, so it is drawn unscaled.
    auto addImageButton = [this] (std::unique_ptr<PictureButton>& button, Picture::Id picture)
    {
        button = std::make_unique<PictureButton> ("new button", picture, PictureButton::Fit::keepProportions);
        addAndMakeVisible (button.get(), -1);
        // Clicks from every button reach buttonClicked, which matches them by pointer.
        button->addListener (this);
    };

    // Level is the last table entry. It is skipped here by address and created after the label, so
    // it draws above the label.
    const auto& levelKnob = knobTable[std::size (knobTable) - 1];
    for (const auto& spec : knobTable)
        if (&spec != &levelKnob)
            addKnob (spec);

    screen = std::make_unique<DisplayScreen> (&p);
    addAndMakeVisible (screen.get(), -1);

    addImageButton (driveGlowButton, Picture::driveGlow);
    addImageButton (bypassButton, Picture::engagedSwitch);

    softKneeSwitch = std::make_unique<MicroSwitch>();
    addAndMakeVisible (softKneeSwitch.get(), -1);
    tapeSwitch = std::make_unique<MicroSwitch>();
    addAndMakeVisible (tapeSwitch.get(), -1);

    versionLabel = std::make_unique<juce::Label> ("Version");
    addAndMakeVisible (versionLabel.get(), -1);
    versionLabel->setFont (juce::Font (12.9f, juce::Font::bold));
    versionLabel->setJustificationType (juce::Justification::centredBottom);
    versionLabel->setEditable (false, false, false);
    versionLabel->setColour (juce::Label::textColourId, juce::Colour (0xffc4c4c4));
    versionLabel->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    versionLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    addKnob (levelKnob);

    addImageButton (trebleSoloButton, Picture::soloOnTreble);
    addImageButton (midSoloButton, Picture::soloOnMiddle);
    addImageButton (bassSoloButton, Picture::soloOnBass);

    // Set after the children exist, because the refreshControls call below dereferences it.
    processor = &p;

    softKneeSwitch->addListener (this);
    // The refreshControls call below replaces this initial state with the tape parameter's value.
    tapeSwitch->setToggleState (true, juce::dontSendNotification);
    tapeSwitch->addListener (this);

    versionLabel->setText (juce::String (korvanta::identity::name) + " " + korvanta::identity::versionString,
                           juce::dontSendNotification);

    // setSize runs resized, which dereferences every knob and child, so it must follow their
    // creation.
    setSize (panelWidth, panelHeight);

    // A host may paint the editor before its message loop runs the first refresh tick.
    refreshControls();
}

MainPanel::~MainPanel()
{
    // Children go in the order they were created; unique_ptr members alone would go in reverse.
    const auto& levelKnob = knobTable[std::size (knobTable) - 1];
    for (const auto& spec : knobTable)
        if (&spec != &levelKnob)
            knobs[(size_t) spec.parameter].reset();

    screen.reset();
    driveGlowButton.reset();
    bypassButton.reset();
    softKneeSwitch.reset();
    tapeSwitch.reset();
    versionLabel.reset();
    // Level is destroyed after the label, which matches the order in which they were created.
    knobs[(size_t) levelKnob.parameter].reset();
    trebleSoloButton.reset();
    midSoloButton.reset();
    bassSoloButton.reset();
}

//==============================================================================
void MainPanel::visibilityChanged()
{
    // Refreshing stops while the panel is hidden. The readout timer is left running.
    if (isVisible())
        startTimer (refreshTimerId, refreshIntervalMs);
    else
        stopTimer (refreshTimerId);
}

void MainPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    // The 1x picture is exactly the panel's size, so it is drawn unscaled; the 2x one halves into it.
    g.drawImageWithin (background.forGraphics (g), 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred, false);
}

void MainPanel::resized()
{
    // Every table entry got its knob in the constructor, so none of these slots is null.
    for (const auto& spec : knobTable)
        knobs[(size_t) spec.parameter]->setBounds (spec.bounds);

    screen->setBounds (626, 19, 409, 296);
    driveGlowButton->setBounds (554, 120, 50, 95);
    bypassButton->setBounds (99, 292, 69, 41);
    softKneeSwitch->setBounds (360, 296, 32, 32);
    tapeSwitch->setBounds (488, 296, 32, 32);
    versionLabel->setBounds (168, 296, 192, 35);
    trebleSoloButton->setBounds (67, 76, 24, 24);
    midSoloButton->setBounds (67, 156, 24, 24);
    bassSoloButton->setBounds (67, 236, 24, 24);
}

//==============================================================================
void MainPanel::timerCallback (int timerID)
{
    if (timerID == refreshTimerId)
        refreshControls();
    else if (timerID == readoutTimerId)
        endReadout();
}

void MainPanel::refreshControls()
{
    using namespace ParameterTable;

    // Each index below driveIndex must have a knob slot filled from the table, because knobFor's
    // result is dereferenced unchecked.
    for (int index = 0; index < driveIndex; ++index)
        knobFor (index)->setValue (processor->parameter (index).getValue(), juce::dontSendNotification);

    const auto driveValue = processor->parameter (driveIndex).getValue();
    knobFor (driveIndex)->setValue (driveValue, juce::dontSendNotification);
    // A Drive value of 0.25 draws the glow at quarter opacity.
    driveGlowButton->setAlpha (driveValue);

    knobFor (shapeIndex)->setValue (processor->parameter (shapeIndex).getValue(), juce::dontSendNotification);
    knobFor (levelIndex)->setValue (processor->parameter (levelIndex).getValue(), juce::dontSendNotification);

    bassSoloButton->setAlpha (processor->isBandSolo (bass) ? 1.0f : 0.0f);
    midSoloButton->setAlpha (processor->isBandSolo (mid) ? 1.0f : 0.0f);
    trebleSoloButton->setAlpha (processor->isBandSolo (treble) ? 1.0f : 0.0f);

    softKneeSwitch->setToggleState (processor->parameter (softKneeIndex).getValue() != 0.0f, juce::dontSendNotification);
    tapeSwitch->setToggleState (processor->parameter (tapeIndex).getValue() != 0.0f, juce::dontSendNotification);

    // A bypass value of 0 shows the engaged picture fully; a value of 1 hides it.
    bypassButton->setAlpha (1.0f - processor->parameter (bypassIndex).getValue());

    // The readout repaints whenever its text changes; the live pages repaint on their own timer.
    const auto lastChanged = processor->getLastChangedParameter();
    const auto readout = screen->getReadoutText();
    const auto parameterChanged = lastChanged != lastShownParameter;
    // A change of quality also repaints the off page, even when the parameter and the readout text
    // stay the same.
    const auto quality = processor->getQuality();

    if ((parameterChanged || readout != shownReadout || quality != shownQuality) && screen->getCurrentPage() == DisplayScreen::offPage)
        screen->repaint();

    shownReadout = readout;
    shownQuality = quality;

    if (parameterChanged)
    {
        lastShownParameter = lastChanged;
        // Restarting the timer gives a full 3000 ms counted from this refresh.
        startTimer (readoutTimerId, readoutDurationMs);
    }
}

void MainPanel::endReadout()
{
    if (screen->getCurrentPage() == DisplayScreen::offPage)
        screen->repaint();
    // -1 means no pending parameter. The next refresh sees it as a change and starts one more
    // timer.
    processor->setLastChangedParameter (-1);
    stopTimer (readoutTimerId);
}

//==============================================================================
void MainPanel::sliderValueChanged (juce::Slider* slider)
{
    // Sliders that are not knobs give -1 and are ignored.
    const auto index = parameterIndexOf (slider);
    if (index >= 0)
        processor->parameter (index).setValueNotifyingHost ((float) slider->getValue());
}

void MainPanel::sliderDragStarted (juce::Slider* slider)
{
    const auto index = parameterIndexOf (slider);
    if (index >= 0)
        processor->parameter (index).beginChangeGesture();
}

void MainPanel::sliderDragEnded (juce::Slider* slider)
{
    const auto index = parameterIndexOf (slider);
    if (index >= 0)
        processor->parameter (index).endChangeGesture();
}

void MainPanel::buttonClicked (juce::Button* button)
{
    using namespace ParameterTable;

    if (button == driveGlowButton.get())
    {
        // Display only: its opacity shows Drive.
    }
    else if (button == bypassButton.get())
    {
        // Writes 1 minus the current value in a single gesture, so 0 and 1 swap.
        writeParameterInGesture (bypassIndex, 1.0f - processor->parameter (bypassIndex).getValue());
    }
    else if (button == trebleSoloButton.get())
    {
        // Solo is a processor flag, not a parameter, so no gesture is recorded.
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

    if (button == softKneeSwitch.get())
        writeParameterInGesture (softKneeIndex, softKneeSwitch->getToggleState() ? 1.0f : 0.0f);

    if (button == tapeSwitch.get())
        writeParameterInGesture (tapeIndex, tapeSwitch->getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
ImageKnob* MainPanel::knobFor (int parameterIndex) const noexcept
{
    // Slots for the switch and bypass parameters stay empty, so those indices also give nullptr.
    return ParameterTable::isValidIndex (parameterIndex) ? knobs[(size_t) parameterIndex].get() : nullptr;
}

int MainPanel::parameterIndexOf (const juce::Slider* slider) const noexcept
{
    // A linear scan over every slot. A null slider, or one with no matching knob, gives -1.
    if (slider != nullptr)
        for (int index = 0; index < ParameterTable::kNumParameters; ++index)
            if (knobFor (index) == slider)
                return index;

    return -1;
}

void MainPanel::writeParameterInGesture (int index, float value)
{
    // One begin, set and end sequence, so a click records a single-step automation gesture.
    auto& target = processor->parameter (index);
    target.beginChangeGesture();
    target.setValueNotifyingHost (value);
    target.endChangeGesture();
}
