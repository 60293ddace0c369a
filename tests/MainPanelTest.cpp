// The main panel and the editor shell, driven as a user would drive them, with the
// host's view recorded through an AudioProcessorListener on a real processor.
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "editor/KorvantaAudioProcessorEditor.h"
#include "editor/MainPanel.h"
#include "editor/MicroSwitch.h"
#include "editor/DisplayScreen.h"
#include "editor/ImageKnob.h"
#include "formats/PluginEntry.h"
#include "tests/support/EditorEnvironment.h"

#include <KorvantaPictures.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace
{
// Categories of panel child; the tests switch on it to pick the class check, the downcast and
// which state a control mirrors.
enum class Kind
{
    knob,
    screen,
    imageButton,
    microSwitch,
    label
};

/** One child of the panel, in creation order: what it is, where, what it is bound to. */
struct ChildSpec
{
    // Used only for SCOPED_TRACE and error messages, so a failure names the child it was checking.
    const char* member;
    Kind kind;
    // Expected position relative to the panel, compared exactly with getBounds().
    juce::Rectangle<int> bounds;
    int parameter; // bound parameter index, -1 for none
    // Compared with the knob's double-click return value and also the value written to the
    // parameter when the knob is double-clicked.
    double doubleClick; // knobs only
};

// Order matters: tests reach children by their position through getChildComponent, so the panel
// must create them in exactly this sequence. A child's position and its parameter index are
// separate numberings; for example, treblePreKnob sits at position 0 but is bound to parameter 14.
// The glow shares parameter 20 with the drive knob because its alpha follows Drive. The three solo
// buttons carry -1 because the solo flags are not parameters.
const ChildSpec children[] = {
    { "treblePreKnob", Kind::knob, { 159, 55, 66, 66 }, 14, 0.5 },
    { "trebleAttackKnob", Kind::knob, { 223, 55, 66, 66 }, 15, 0.3 },
    { "trebleReleaseKnob", Kind::knob, { 287, 55, 66, 66 }, 16, 0.4 },
    { "trebleThresholdKnob", Kind::knob, { 349, 55, 66, 66 }, 17, 0.5 },
    { "trebleRatioKnob", Kind::knob, { 413, 55, 66, 66 }, 18, 0.5 },
    { "treblePostKnob", Kind::knob, { 476, 55, 66, 66 }, 19, 0.5 },
    { "highFrequencyKnob", Kind::knob, { 81, 93, 66, 66 }, 0, 0.25 },
    { "lowFrequencyKnob", Kind::knob, { 81, 174, 66, 66 }, 1, 0.75 },
    { "midPreKnob", Kind::knob, { 159, 134, 66, 66 }, 8, 0.5 },
    { "midAttackKnob", Kind::knob, { 223, 134, 66, 66 }, 9, 0.3 },
    { "midReleaseKnob", Kind::knob, { 287, 134, 66, 66 }, 10, 0.4 },
    { "midThresholdKnob", Kind::knob, { 350, 134, 66, 66 }, 11, 0.5 },
    { "midRatioKnob", Kind::knob, { 413, 134, 66, 66 }, 12, 0.5 },
    { "midPostKnob", Kind::knob, { 476, 134, 66, 66 }, 13, 0.5 },
    { "bassPreKnob", Kind::knob, { 159, 215, 66, 66 }, 2, 0.5 },
    { "bassAttackKnob", Kind::knob, { 223, 215, 66, 66 }, 3, 0.3 },
    { "bassReleaseKnob", Kind::knob, { 287, 215, 66, 66 }, 4, 0.4 },
    { "bassThresholdKnob", Kind::knob, { 350, 215, 66, 66 }, 5, 0.5 },
    { "bassRatioKnob", Kind::knob, { 413, 215, 66, 66 }, 6, 0.5 },
    { "bassPostKnob", Kind::knob, { 476, 215, 66, 66 }, 7, 0.5 },
    { "driveKnob", Kind::knob, { 1060, 125, 84, 84 }, 20, 0.25 },
    { "shapeKnob", Kind::knob, { 1069, 32, 66, 66 }, 21, 0.5 },
    { "screen", Kind::screen, { 626, 19, 409, 296 }, -1, 0 },
    { "driveGlowButton", Kind::imageButton, { 554, 120, 50, 95 }, 20, 0 },
    { "bypassButton", Kind::imageButton, { 99, 292, 69, 41 }, 24, 0 },
    { "softKneeSwitch", Kind::microSwitch, { 360, 296, 32, 32 }, 22, 0 },
    { "tapeSwitch", Kind::microSwitch, { 488, 296, 32, 32 }, 23, 0 },
    { "versionLabel", Kind::label, { 168, 296, 192, 35 }, -1, 0 },
    { "levelKnob", Kind::knob, { 1069, 239, 66, 66 }, 25, 0.5 },
    { "trebleSoloButton", Kind::imageButton, { 67, 76, 24, 24 }, -1, 0 },
    { "midSoloButton", Kind::imageButton, { 67, 156, 24, 24 }, -1, 0 },
    { "bassSoloButton", Kind::imageButton, { 67, 236, 24, 24 }, -1, 0 },
};
// 32 entries: 22 knobs at positions 0 to 21, then the screen, four buttons and switches, the
// label, the level knob at 28, and three solo buttons.
constexpr int numChildren = (int) std::size (children);

// Positions in the creation order above.
constexpr int driveKnobChild = 20, screenChild = 22, driveGlowChild = 23, bypassChild = 24;
// driveKnobChild and driveIndex are both 20, but one counts children and the other counts
// parameters. They must not be swapped for the other pairs, where the two numbers differ.
constexpr int softKneeChild = 25, tapeChild = 26, labelChild = 27;
constexpr int trebleSoloChild = 29, midSoloChild = 30, bassSoloChild = 31;

// Parameter indices, 0 to 25. The two switches and Bypass are the consecutive run 22 to 24, which
// later tests use to pick out on/off parameters.
constexpr int driveIndex = 20, softKneeIndex = 22, tapeIndex = 23, bypassIndex = 24;

/** What the host receives: gesture begins and ends and parameter changes. */
struct HostEvent
{
    // Each host callback maps to one Type, so a whole gesture can be compared as an ordered
    // vector.
    enum Type
    {
        begin,
        change,
        end
    } type;
    int index;
    // Begin and end events record 0, so that expected sequences can write 0 and the equality check
    // still covers this field.
    float value;

    // Float equality is exact. An expected change such as 0.2f must match the value the processor
    // reports bit for bit.
    bool operator== (const HostEvent& other) const
    {
        return type == other.type && index == other.index && value == other.value;
    }
};

// GoogleTest finds this through argument-dependent lookup and uses it to print mismatched events,
// for example "change(16, 0.400000)". names is indexed by e.type, so it relies on begin, change
// and end being 0, 1 and 2.
void PrintTo (const HostEvent& e, std::ostream* os)
{
    const char* names[] = { "begin", "change", "end" };
    *os << names[e.type] << "(" << e.index << (e.type == HostEvent::change ? ", " + std::to_string (e.value) : "") << ")";
}

// Registered on the processor as a listener. It appends every begin, change and end in arrival
// order, so a test sees exactly what a host would see.
struct HostRecorder : juce::AudioProcessorListener
{
    std::vector<HostEvent> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ HostEvent::change, index, value });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ HostEvent::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ HostEvent::end, index, 0.0f });
    }
    // Non-parameter notifications are dropped so they cannot appear in the recorded sequences.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

/** Stands in for the screen's cached image so a test sees every whole-screen repaint request. */
struct RepaintProbe : juce::CachedComponentImage
{
    // Counts only invalidateAll calls, which the tests treat as one whole-screen repaint each.
    int wholeRepaints = 0;

    void paint (juce::Graphics&) override {}
    // Returning true reports the invalidation as handled, so the probe absorbs the repaint instead
    // of drawing anything.
    bool invalidateAll() override
    {
        ++wholeRepaints;
        return true;
    }
    // Partial invalidations are accepted but not counted, so only whole-screen repaints move the
    // counter.
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}
};

// Builds a left-button event whose event and originator components are both the target, stamped
// with the same time for now and for the press. The dragged flag is set when position differs from
// downPosition, so a press and release at the same point read as a plain click. clicks is 2 for a
// double-click.
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                               juce::Point<float> downPosition, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now,
                             clicks, position != downPosition);
}

/** Presses and releases the mouse over a button. */
void click (juce::Button& button)
{
    // Both press and release land on the centre, so the event is never marked as dragged.
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    const auto event = mouseEventAt (button, centre, centre);
    juce::Component& component = button; // the handlers are public on Component
    // A button acts on the release that follows its own press, so both calls are needed and must
    // come in this order.
    component.mouseDown (event);
    component.mouseUp (event);
}

/** Presses on a knob's centre, drags up by each distance in turn, releases. */
void dragUp (juce::Slider& knob, std::initializer_list<float> distances)
{
    // Every distance is measured from this start point, not from the previous step. For example,
    // {50, 125} moves to 50 above the centre and then to 125 above it.
    const auto start = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown (mouseEventAt (knob, start, start));
    auto position = start;
    for (auto distance : distances)
    {
        position = start - juce::Point<float> (0.0f, distance);
        knob.mouseDrag (mouseEventAt (knob, position, start));
    }
    // Releases where the last drag ended, so the release produces no further value change. With an
    // empty list it releases at the start point.
    knob.mouseUp (mouseEventAt (knob, position, start));
}

void doubleClick (juce::Slider& knob)
{
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // A click count of 2 is what makes this a double-click event.
    knob.mouseDoubleClick (mouseEventAt (knob, centre, centre, 2));
}

// Comes from ImageCache, so the same data returns the same shared Image. That lets the tests
// compare a button's images to it with ==.
juce::Image picture (const void* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

/** Largest difference of any channel between two same-sized regions. */
int maxDifference (const juce::Image& a, juce::Point<int> aOrigin, const juce::Image& b, juce::Rectangle<int> bArea)
{
    // Compares red, green and blue only, ignoring alpha. The region's size comes from bArea, and
    // region a starts at aOrigin. An empty area returns 0. For example, pixels (10,20,30) and
    // (12,20,25) give 5.
    int worst = 0;
    for (int y = 0; y < bArea.getHeight(); ++y)
        for (int x = 0; x < bArea.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (aOrigin.x + x, aOrigin.y + y);
            const auto q = b.getPixelAt (bArea.getX() + x, bArea.getY() + y);
            worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()));
        }
    return worst;
}

class MainPanelTest : public testing::Test
{
protected:
    // The destructor body runs before any member is destroyed, so the listener is removed while
    // both host and processor still exist.
    MainPanelTest() { processor.addListener (&host); }
    ~MainPanelTest() override { processor.removeListener (&host); }

    // Throws rather than returning null, so a child of the wrong class fails the test with that
    // child's name instead of dereferencing null. GoogleTest reports an exception escaping a test
    // body as a failure.
    template <typename Type>
    Type& child (int position)
    {
        auto* component = dynamic_cast<Type*> (panel->getChildComponent (position));
        if (component == nullptr)
            throw std::runtime_error (std::string ("unexpected class for ") + children[position].member);
        return *component;
    }

    /** Sets a parameter the way a host's automation does: no notification back to the host. */
    void automate (int index, float value) { processor.getParameters()[index]->setValue (value); }

    // Replaces the screen's cached image with a counting probe on the given panel, which may be a
    // second panel and not the fixture's own.
    RepaintProbe& probeScreen (MainPanel& target)
    {
        // Allocated with new because a component takes ownership of its cached image and deletes
        // it.
        auto* probe = new RepaintProbe();
        dynamic_cast<DisplayScreen*> (target.getChildComponent (screenChild))->setCachedComponentImage (probe);
        probe->wholeRepaints = 0; // installing it repaints once
        return *probe;
    }

    // Declaration order matters. The processor and host exist before the panel is built from the
    // processor, and the panel is destroyed first.
    KorvantaAudioProcessor processor;
    HostRecorder host;
    std::unique_ptr<MainPanel> panel = std::make_unique<MainPanel> (processor);
};

//==============================================================================
TEST_F (MainPanelTest, ChildrenAreCreatedInOrderAtTheirBounds)
{
    // The panel has a fixed size, the same as the editor and the background picture.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 1214, 334));
    // ASSERT, so the loop below never asks for a child that does not exist.
    ASSERT_EQ (panel->getNumChildComponents(), numChildren);

    for (int i = 0; i < numChildren; ++i)
    {
        SCOPED_TRACE (children[i].member);
        auto* component = panel->getChildComponent (i);
        EXPECT_EQ (component->getBounds(), children[i].bounds);
        EXPECT_TRUE (component->isVisible());

        switch (children[i].kind)
        {
            case Kind::knob:
                EXPECT_NE (dynamic_cast<ImageKnob*> (component), nullptr);
                break;
            case Kind::screen:
                EXPECT_NE (dynamic_cast<DisplayScreen*> (component), nullptr);
                break;
            case Kind::microSwitch:
                EXPECT_NE (dynamic_cast<MicroSwitch*> (component), nullptr);
                break;
            case Kind::label:
                // The label is identified here by name only. Its class is checked when the label
                // test fetches it as a juce::Label.
                EXPECT_EQ (component->getName(), "Version");
                break;
            case Kind::imageButton:
                ASSERT_NE (dynamic_cast<juce::ImageButton*> (component), nullptr);
                // ASSERT first, so the name is only checked on a real ImageButton.
                EXPECT_EQ (component->getName(), "new button");
                break;
        }
    }

    // The treble threshold knob stands one pixel left of the two below it.
    EXPECT_EQ (child<ImageKnob> (3).getX(), 349);
    EXPECT_EQ (child<ImageKnob> (11).getX(), 350);
    EXPECT_EQ (child<ImageKnob> (17).getX(), 350);
}

TEST_F (MainPanelTest, KnobsAreContinuousRotaryDragsWithTheirColours)
{
    // 0 marks a colour the panel should leave unspecified. No expected colour here uses that
    // value.
    constexpr juce::uint32 unset = 0;
    struct Colours
    {
        juce::uint32 fill, outline, text;
    };
    const Colours white { 0xffffffff, 0x66ffffff, unset }, black { 0xff000000, unset, unset };
    // Keyed by child position. Position 0, treble pre, has its own semi-transparent black pair,
    // and the level knob at 28 is the only one with a text colour.
    const std::map<int, Colours> colours = {
        { 0, { 0x7f000000, 0x66000000, unset } },
        { 1, white },
        { 2, white },
        { 3, white },
        { 4, white },
        { 5, white },
        { 6, white },
        { 7, white },
        { 8, white },
        { 9, black },
        { 10, black },
        { 11, black },
        { 12, black },
        { 13, black },
        { 14, white },
        { 15, black },
        { 16, black },
        { 17, black },
        { 18, black },
        { 19, black },
        { 20, white },
        { 21, white },
        { 28, { 0xffffffff, 0x66ffffff, 0xff000000 } },
    };

    for (const auto& [position, expected] : colours)
    {
        SCOPED_TRACE (children[position].member);
        auto& knob = child<ImageKnob> (position);
        EXPECT_EQ (knob.getMinimum(), 0.0);
        EXPECT_EQ (knob.getMaximum(), 1.0);
        EXPECT_EQ (knob.getInterval(), 0.0);
        EXPECT_EQ (knob.getSkewFactor(), 1.0);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        // The knob must already hold the processor's value straight after construction, before any
        // refresh.
        EXPECT_EQ (knob.getValue(), (double) processor.parameter (children[position].parameter).getValue()) << "shown from the start";
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
        EXPECT_EQ (knob.getDoubleClickReturnValue(), children[position].doubleClick);

        const std::pair<int, juce::uint32> ids[] = { { juce::Slider::rotarySliderFillColourId, expected.fill },
                                                     { juce::Slider::rotarySliderOutlineColourId, expected.outline },
                                                     { juce::Slider::textBoxTextColourId, expected.text } };
        for (const auto& [id, argb] : ids)
        {
            // Checks both ways: an expected colour must be set, and a colour marked unset must not
            // have been specified on the knob.
            EXPECT_EQ (knob.isColourSpecified (id), argb != unset) << "colour id " << std::hex << id;
            if (argb != unset)
            {
                EXPECT_EQ (knob.findColour (id).getARGB(), argb) << "colour id " << std::hex << id;
            }
        }
    }
    // 22 knobs at positions 0 to 21 plus the level knob make 23, so every knob in the table is
    // covered.
    EXPECT_EQ (colours.size(), 23u);
}

TEST_F (MainPanelTest, ImageButtonsShowTheirLitPicturesUnscaled)
{
    // Each button is paired with its lit picture, loaded through the same cache the panel would
    // use.
    const std::pair<int, juce::Image> pictures[] = {
        { driveGlowChild, picture (KorvantaPictures::driveGlow_png, KorvantaPictures::driveGlow_pngSize) },
        { bypassChild, picture (KorvantaPictures::engagedSwitch_png, KorvantaPictures::engagedSwitch_pngSize) },
        { trebleSoloChild, picture (KorvantaPictures::soloOnTreble_png, KorvantaPictures::soloOnTreble_pngSize) },
        { midSoloChild, picture (KorvantaPictures::soloOnMiddle_png, KorvantaPictures::soloOnMiddle_pngSize) },
        { bassSoloChild, picture (KorvantaPictures::soloOnBass_png, KorvantaPictures::soloOnBass_pngSize) },
    };

    for (const auto& [position, expected] : pictures)
    {
        SCOPED_TRACE (children[position].member);
        auto& button = child<juce::ImageButton> (position);
        ASSERT_TRUE (expected.isValid());
        // juce::Image equality compares the shared pixel data, so this passes only if the button
        // holds that very cached image.
        EXPECT_EQ (button.getNormalImage(), expected); // the one cached picture
        EXPECT_EQ (button.getOverImage(), expected);
        EXPECT_EQ (button.getDownImage(), expected);
        // The picture's size must equal the button's, so nothing is scaled when it is drawn.
        EXPECT_EQ (expected.getBounds(), button.getLocalBounds()) << "drawn unscaled";
    }
}

TEST_F (MainPanelTest, VersionLabelNamesThePlugInAndItsVersion)
{
    // child throws if position 27 is not a juce::Label, which completes the check skipped in the
    // layout test.
    auto& label = child<juce::Label> (labelChild);
    EXPECT_EQ (label.getText(), "Korvanta 1.3.0");
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.9f);
    EXPECT_TRUE (label.getFont().isBold());
    EXPECT_EQ (label.getFont().getHorizontalScale(), 1.0f);
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centredBottom);
    // Neither single nor double click can open the text for editing.
    EXPECT_FALSE (label.isEditableOnSingleClick());
    EXPECT_FALSE (label.isEditableOnDoubleClick());
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), 0xffc4c4c4u);
    EXPECT_EQ (label.findColour (juce::TextEditor::textColourId).getARGB(), 0xff000000u);
    EXPECT_EQ (label.findColour (juce::TextEditor::backgroundColourId).getARGB(), 0u);
}

//==============================================================================
TEST_F (MainPanelTest, TurningAKnobIsOneGestureForItsParameter)
{
    // Walks every knob in the table, including level at 28 and drive at 20.
    for (int position = 0; position < numChildren; ++position)
    {
        if (children[position].kind != Kind::knob)
            continue;

        SCOPED_TRACE (children[position].member);
        const int index = children[position].parameter;
        auto& knob = child<ImageKnob> (position);
        // Starting from 0 keeps the drag arithmetic predictable: the value equals distance divided
        // by 250.
        automate (index, 0.0f); // the panel shows the processor's value: start from the bottom
        // A refresh is what copies the processor's value into the knob. Without it the knob keeps
        // its previous value.
        panel->refreshControls();
        // Clears anything recorded for earlier knobs, so only this drag's events are compared.
        host.events.clear();

        // 250 pixels span the whole range: 50 up from 0 is 0.2, 125 up is 0.5.
        dragUp (knob, { 50.0f, 125.0f });

        // Begin on press, one change per drag step, end on release. No change is expected on
        // release because the pointer does not move.
        const std::vector<HostEvent> expected = { { HostEvent::begin, index, 0.0f },
                                                  { HostEvent::change, index, 0.2f },
                                                  { HostEvent::change, index, 0.5f },
                                                  { HostEvent::end, index, 0.0f } };
        EXPECT_EQ (host.events, expected);
        // The last drag step leaves the parameter at 0.5.
        EXPECT_FLOAT_EQ (processor.parameter (index).getValue(), 0.5f);
    }
}

TEST_F (MainPanelTest, DoubleClickingAKnobWritesItsResetValueInOneGesture)
{
    for (int position = 0; position < numChildren; ++position)
    {
        if (children[position].kind != Kind::knob)
            continue;

        SCOPED_TRACE (children[position].member);
        const int index = children[position].parameter;
        // Each knob's own reset value from the table, for example 0.3 for every Attack knob.
        const auto value = (float) children[position].doubleClick;
        automate (index, 0.0f); // away from the reset value, so the reset is a change
        panel->refreshControls();
        host.events.clear();

        doubleClick (child<ImageKnob> (position));

        const std::vector<HostEvent> expected = { { HostEvent::begin, index, 0.0f },
                                                  { HostEvent::change, index, value },
                                                  { HostEvent::end, index, 0.0f } };
        // A double-click is bracketed as a one-step gesture, just like a drag.
        EXPECT_EQ (host.events, expected);
    }

    // The two named cases: Drive resets to 0.25, every Release knob to 0.4.
    EXPECT_FLOAT_EQ (processor.parameter (driveIndex).getValue(), 0.25f);
    // Parameters 4, 10 and 16 are the bass, mid and treble Release knobs.
    for (int releaseIndex : { 4, 10, 16 })
        EXPECT_FLOAT_EQ (processor.parameter (releaseIndex).getValue(), 0.4f);
}

TEST_F (MainPanelTest, MicroSwitchClickWritesItsNewStateInOneGesture)
{
    // Child position and parameter index for the two micro switches.
    for (const auto& [position, index] : { std::pair { softKneeChild, softKneeIndex }, std::pair { tapeChild, tapeIndex } })
    {
        SCOPED_TRACE (children[position].member);
        auto& microSwitch = child<MicroSwitch> (position);

        // Both directions are tried, so a click from on writes 0 and a click from off writes 1.
        for (const bool startsOn : { false, true })
        {
            automate (index, startsOn ? 1.0f : 0.0f);
            panel->refreshControls();
            // ASSERT, because a wrong starting state would make the expected written value
            // meaningless.
            ASSERT_EQ (microSwitch.getToggleState(), startsOn);
            host.events.clear();

            click (microSwitch);

            const float written = startsOn ? 0.0f : 1.0f;
            const std::vector<HostEvent> expected = { { HostEvent::begin, index, 0.0f },
                                                      { HostEvent::change, index, written },
                                                      { HostEvent::end, index, 0.0f } };
            EXPECT_EQ (host.events, expected);
            // Exact comparison: a switch writes exactly 0 or exactly 1.
            EXPECT_EQ (processor.parameter (index).getValue(), written);
        }
    }
}

TEST_F (MainPanelTest, BypassClickWritesTheOppositeOfTheCurrentValue)
{
    auto& bypass = child<juce::ImageButton> (bypassChild);
    // No refresh follows, so the button's look may be stale. The written values below show the
    // click flips the processor's value: 0 becomes 1, then 0, then 1.
    automate (bypassIndex, 0.0f);

    for (const float written : { 1.0f, 0.0f, 1.0f })
    {
        host.events.clear();
        click (bypass);

        const std::vector<HostEvent> expected = { { HostEvent::begin, bypassIndex, 0.0f },
                                                  { HostEvent::change, bypassIndex, written },
                                                  { HostEvent::end, bypassIndex, 0.0f } };
        EXPECT_EQ (host.events, expected);
        EXPECT_EQ (processor.parameter (bypassIndex).getValue(), written);

        panel->refreshControls();
        // For example, written 1 means Bypass is on, so the engaged picture is fully transparent.
        EXPECT_EQ (bypass.getAlpha(), 1.0f - written) << "the lever shows engaged while Bypass is off";
    }
}

TEST_F (MainPanelTest, SoloClickFlipsOnlyItsBandWithoutTellingTheHost)
{
    // Band numbers differ from screen order: treble is band 2, mid is 1 and bass is 0.
    const std::pair<int, int> soloButtons[] = { { trebleSoloChild, 2 }, { midSoloChild, 1 }, { bassSoloChild, 0 } };
    // Cleared first, so the final check can show that solo clicks never mark a parameter as
    // changed.
    processor.setLastChangedParameter (-1);

    for (const auto& [position, band] : soloButtons)
    {
        SCOPED_TRACE (children[position].member);
        // The first click solos the band and the second clears it. After each pair of clicks no
        // band is left soloed, which is why the next button starts from all off.
        for (const bool soloed : { true, false })
        {
            click (child<juce::ImageButton> (position));

            for (const auto& [otherPosition, otherBand] : soloButtons)
            {
                // Only the clicked band is soloed, and only after the first of its two clicks.
                const bool expected = otherBand == band && soloed;
                EXPECT_EQ (processor.isBandSolo (otherBand), expected) << "band " << otherBand;
                // The button's alpha follows the flag only after a refresh.
                panel->refreshControls();
                EXPECT_EQ (child<juce::ImageButton> (otherPosition).getAlpha(), expected ? 1.0f : 0.0f);
            }
        }
    }

    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (processor.getLastChangedParameter(), -1) << "the flags are not parameters";
}

TEST_F (MainPanelTest, DriveGlowFollowsDriveAndIgnoresClicks)
{
    auto& glow = child<juce::ImageButton> (driveGlowChild);

    // Component alpha is stored in eight bits, so it can differ from the parameter by up to half a
    // step of 1/255.
    for (const float drive : { 0.0f, 0.6f, 1.0f, 0.25f })
    {
        automate (driveIndex, drive);
        panel->refreshControls();
        EXPECT_NEAR (glow.getAlpha(), processor.parameter (driveIndex).getValue(), 0.5 / 255.0) << "Drive " << drive;
    }
    automate (driveIndex, 0.0f);
    panel->refreshControls();
    // At Drive 0 the quantised alpha is exactly 0, so no tolerance is needed.
    EXPECT_EQ (glow.getAlpha(), 0.0f) << "fully transparent at Drive 0";

    host.events.clear();
    // The glow is for display only: clicking it sends nothing to the host and leaves Drive
    // unchanged.
    click (glow);
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (processor.parameter (driveIndex).getValue(), 0.0f);
}

TEST_F (MainPanelTest, HostAutomationMovesEveryControlAtTheNextRefreshWithoutWritingBack)
{
    auto checkControls = [this]
    {
        for (int position = 0; position < numChildren; ++position)
        {
            SCOPED_TRACE (children[position].member);
            const int index = children[position].parameter;
            // The screen, the label and the solo buttons have no parameter and are skipped.
            if (index < 0)
                continue;
            const auto value = processor.parameter (index).getValue();

            switch (children[position].kind)
            {
                case Kind::knob:
                    EXPECT_EQ (child<ImageKnob> (position).getValue(), (double) value);
                    break;
                case Kind::microSwitch:
                    EXPECT_EQ (child<MicroSwitch> (position).getToggleState(), value != 0.0f);
                    break;
                case Kind::imageButton:
                    EXPECT_NEAR (child<juce::ImageButton> (position).getAlpha(),
                                 index == bypassIndex ? 1.0f - value : value, 0.5 / 255.0);
                    break;
                case Kind::screen:
                case Kind::label:
                    break;
            }
        }
    };

    for (const float offset : { 0.1f, 0.55f })
    {
        // Sets all 26 parameters before a single refresh, so one refresh has to update every
        // control at once.
        for (int index = 0; index < 26; ++index)
        {
            const bool isSwitch = index >= softKneeIndex && index <= bypassIndex;
            // Switches get 1 in the first round and 0 in the second, so each one changes. Other
            // parameters step by 0.017: with offset 0.1, index 10 gets 0.27. The largest value is
            // 0.55 + 0.425 = 0.975, so it stays below 1.
            const auto value = isSwitch ? (offset < 0.5f ? 1.0f : 0.0f) : std::fmod (offset + 0.017f * (float) index, 1.0f);
            automate (index, value);
        }
        // Clears before refreshing, so any event seen must have come from the refresh itself.
        host.events.clear();

        panel->refreshControls();

        checkControls();
        EXPECT_TRUE (host.events.empty()) << "a refresh never writes back";
    }
}

//==============================================================================
TEST_F (MainPanelTest, ReadoutEndsAtTheTimeoutAfterTheRefreshThatSawTheChange)
{
    // -1 means no parameter is being shown.
    processor.setLastChangedParameter (-1);
    auto& probe = probeScreen (*panel);

    // Automation alone sets the last-changed index, as the assertion confirms.
    automate (5, 0.3f);
    ASSERT_EQ (processor.getLastChangedParameter(), 5);

    struct Step
    {
        const char* what;
        int timer;
        int lastChanged;
        bool readoutTimerRunning;
        int wholeRepaints;
    };
    // A refresh that sees a new index starts the readout countdown and repaints once. A repeat
    // refresh does neither. The timeout clears the index, stops its timer and repaints. The
    // following refresh treats the move to -1 as another change, starting the timer and repainting
    // again. That timeout repaints a fourth time, and after it an idle refresh changes nothing.
    const Step steps[] = {
        { "refresh sees the change", MainPanel::refreshTimerId, 5, true, 1 },
        { "refresh sees nothing new", MainPanel::refreshTimerId, 5, true, 1 },
        { "timeout clears the index", MainPanel::readoutTimerId, -1, false, 2 },
        { "refresh sees the cleared index", MainPanel::refreshTimerId, -1, true, 3 },
        { "second timeout", MainPanel::readoutTimerId, -1, false, 4 },
        { "idle refresh", MainPanel::refreshTimerId, -1, false, 4 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Calling timerCallback directly makes each step deterministic, with no message loop or
        // real waiting.
        panel->timerCallback (step.timer);
        EXPECT_EQ (processor.getLastChangedParameter(), step.lastChanged);
        EXPECT_EQ (panel->isTimerRunning (MainPanel::readoutTimerId), step.readoutTimerRunning);
        EXPECT_EQ (probe.wholeRepaints, step.wholeRepaints);
    }
}

TEST_F (MainPanelTest, ReadoutShowsOnTheScreenUntilItEnds)
{
    auto& screen = child<DisplayScreen> (screenChild);
    auto readoutStrip = [&]
    {
        // The top 10 pixels of the screen's area, taken from the panel.
        return panel->createComponentSnapshot (screen.getBounds().withHeight (10), false);
    };

    automate (driveIndex, 0.8f);
    panel->refreshControls();
    const auto shown = readoutStrip();
    panel->timerCallback (MainPanel::readoutTimerId);
    const auto gone = readoutStrip();

    EXPECT_EQ (processor.getLastChangedParameter(), -1);
    // The two strips must differ somewhere once the timeout has cleared the readout.
    EXPECT_GT (maxDifference (shown, {}, gone, gone.getBounds()), 0) << "the readout line disappears";
}

TEST_F (MainPanelTest, ReadoutFollowsOneKnobDraggedAcrossSeveralRefreshTicks)
{
    auto& screen = child<DisplayScreen> (screenChild);
    // Position 2 is the treble Release knob, which is bound to parameter 16.
    auto& releaseKnob = child<ImageKnob> (2); // treble Rel.
    constexpr int releaseIndex = 16;
    automate (releaseIndex, 0.1f);
    panel->refreshControls();
    auto& probe = probeScreen (*panel);
    // Showing the panel starts its 50 ms refresh timer, so the readout is driven by real timer
    // ticks here.
    panel->setVisible (true); // the real 50 ms refresh

    const auto start = releaseKnob.getLocalBounds().getCentre().toFloat();
    releaseKnob.mouseDown (mouseEventAt (releaseKnob, start, start));
    // Before any drag, so the first step must already change the text.
    juce::String previousText = screen.getReadoutText();
    int previousRepaints = 0;

    for (const float distance : { 10.0f, 25.0f, 40.0f, 70.0f })
    {
        SCOPED_TRACE (distance);
        releaseKnob.mouseDrag (mouseEventAt (releaseKnob, start - juce::Point<float> (0.0f, distance), start));

        // Refresh ticks until one repaints the readout: a bounded wait, for a loaded machine.
        for (int waited = 0; waited < 40 && probe.wholeRepaints == previousRepaints; ++waited)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        // Still the same parameter, but the text shown is its current value, repainted.
        const auto text = screen.getReadoutText();
        EXPECT_EQ (text, processor.parameter (releaseIndex).name + ": " + processor.parameter (releaseIndex).getCurrentValueAsText());
        EXPECT_NE (text, previousText);
        EXPECT_GT (probe.wholeRepaints, previousRepaints);
        previousText = text;
        previousRepaints = probe.wholeRepaints;
    }

    // Released at the last drag position, so the value does not change again.
    releaseKnob.mouseUp (mouseEventAt (releaseKnob, start - juce::Point<float> (0.0f, 70.0f), start));
    // Three refresh periods with no new value, so no repaint is expected.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    // A readout whose text has not changed must not trigger another repaint.
    EXPECT_EQ (probe.wholeRepaints, previousRepaints) << "an unchanged readout does not repaint";
    panel->setVisible (false);
}

TEST_F (MainPanelTest, ReadoutRepaintsOnlyWhileTheScreenShowsItsFirstPage)
{
    auto& probe = probeScreen (*panel);
    // The screen's first child is taken to be a button. Clicking it moves the screen off page 0.
    auto& glass = *dynamic_cast<juce::Button*> (child<DisplayScreen> (screenChild).getChildComponent (0));
    click (glass);
    ASSERT_NE (child<DisplayScreen> (screenChild).getCurrentPage(), 0);

    automate (7, 0.4f);
    panel->refreshControls();
    // The countdown still starts on another page. Only the repaint is held back.
    EXPECT_TRUE (panel->isTimerRunning (MainPanel::readoutTimerId));
    panel->timerCallback (MainPanel::readoutTimerId);

    EXPECT_EQ (processor.getLastChangedParameter(), -1);
    // The timeout still clears the index, but no whole-screen repaint reaches the probe.
    EXPECT_EQ (probe.wholeRepaints, 0) << "other pages repaint on their own timer";
}

TEST_F (MainPanelTest, EachPanelFollowsOnlyItsOwnProcessorsChanges)
{
    KorvantaAudioProcessor otherProcessor;
    MainPanel otherPanel (otherProcessor);
    auto& probe = probeScreen (*panel);
    auto& otherProbe = probeScreen (otherPanel);

    automate (3, 0.2f);
    // Set directly, because automate only targets the fixture's processor.
    otherProcessor.getParameters()[9]->setValue (0.7f);

    // Repeated refreshes with no new change must not repaint again.
    for (int round = 0; round < 3; ++round)
    {
        panel->refreshControls();
        otherPanel.refreshControls();
    }

    // One change each, so one repaint each: the other instance's readout does not restart this one's.
    EXPECT_EQ (probe.wholeRepaints, 1);
    EXPECT_EQ (otherProbe.wholeRepaints, 1);
    EXPECT_EQ (processor.getLastChangedParameter(), 3);
    EXPECT_EQ (otherProcessor.getLastChangedParameter(), 9);
}

TEST_F (MainPanelTest, HidingThePanelStopsTheRefreshButNotTheReadout)
{
    panel->setVisible (true);
    // Visibility controls the refresh timer, at 50 ms.
    EXPECT_TRUE (panel->isTimerRunning (MainPanel::refreshTimerId));
    EXPECT_EQ (panel->getTimerInterval (MainPanel::refreshTimerId), 50);

    automate (2, 0.9f);
    panel->refreshControls();
    panel->setVisible (false);
    EXPECT_FALSE (panel->isTimerRunning (MainPanel::refreshTimerId));
    // The readout countdown started by the refresh keeps running, at 3000 ms, even while the panel
    // is hidden.
    EXPECT_TRUE (panel->isTimerRunning (MainPanel::readoutTimerId));
    EXPECT_EQ (panel->getTimerInterval (MainPanel::readoutTimerId), 3000);
}

//==============================================================================
class KorvantaEditorTest : public testing::Test
{
protected:
    // Depends on the panel being the editor's only child, at index 0, which the next tests
    // confirm.
    static MainPanel& panelOf (juce::AudioProcessorEditor& editor)
    {
        return *dynamic_cast<MainPanel*> (editor.getChildComponent (0));
    }

    // Timers fire only while this loop runs, so waits in these tests are real time.
    static void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Declared before the processor, so it is constructed first and destroyed last.
    EditorEnvironment environment;
    KorvantaPlugin processor;
};

TEST_F (KorvantaEditorTest, ThePluginHostsMakeOpensThisEditor)
{
    // createPluginFilter is the factory a JUCE plug-in exposes to its host. The editor it opens
    // must be this editor class.
    const std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    ASSERT_TRUE (plugin->hasEditor());

    const std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
    EXPECT_NE (dynamic_cast<KorvantaAudioProcessorEditor*> (editor.get()), nullptr);
}

TEST_F (KorvantaEditorTest, EditorHoldsOneVisiblePanelCoveringIt)
{
    // Opened with createEditor, not createEditorIfNeeded.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1214, 334));
    ASSERT_EQ (editor->getNumChildComponents(), 1);
    auto* panel = dynamic_cast<MainPanel*> (editor->getChildComponent (0));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (panel->isTimerRunning (MainPanel::refreshTimerId));
}

TEST_F (KorvantaEditorTest, TheFirstPaintShowsTheProcessorsValues)
{
    // The switches and Bypass get 1. Every other parameter gets 0.03 × index, for example 0.63 for
    // Drive at index 21.
    for (int index = 0; index < 26; ++index)
        processor.getParameters()[index]->setValue (index >= softKneeIndex && index <= bypassIndex ? 1.0f : 0.03f * (float) index);
    // Band 1 is mid, so the mid solo button should show lit and treble unlit.
    processor.setBandSolo (1, true);

    // No message loop runs between opening and painting, as in a host that paints at once.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& panel = panelOf (*editor);
    // Taken straight after construction, so any value not applied by the constructor would show up
    // as a difference later.
    const auto firstPaint = editor->createComponentSnapshot (editor->getLocalBounds());

    for (int position = 0; position < numChildren; ++position)
    {
        if (children[position].kind == Kind::knob)
        {
            EXPECT_EQ (dynamic_cast<juce::Slider*> (panel.getChildComponent (position))->getValue(),
                       (double) processor.parameter (children[position].parameter).getValue())
                << children[position].member;
        }
    }
    EXPECT_EQ (panel.getChildComponent (trebleSoloChild)->getAlpha(), 0.0f);
    EXPECT_EQ (panel.getChildComponent (midSoloChild)->getAlpha(), 1.0f);
    // Bypass was set to 1, so its engaged picture has alpha 0.
    EXPECT_EQ (panel.getChildComponent (bypassChild)->getAlpha(), 0.0f) << "Bypass on: the lever is down";
    EXPECT_TRUE (dynamic_cast<juce::Button*> (panel.getChildComponent (softKneeChild))->getToggleState());

    panel.refreshControls();
    const auto refreshed = editor->createComponentSnapshot (editor->getLocalBounds());
    // A zero difference shows the constructor already applied everything that a refresh applies.
    EXPECT_EQ (maxDifference (firstPaint, {}, refreshed, refreshed.getBounds()), 0) << "a refresh changes nothing more";
}

TEST_F (KorvantaEditorTest, AutomationAndReadoutFollowTheRealTimers)
{
    HostRecorder host;
    processor.addListener (&host);
    // createEditorIfNeeded records the editor as the processor's active editor, as the round-trip
    // test checks.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& panel = panelOf (*editor);
    // Position 19 is the bass Post knob, bound to parameter 7.
    auto& bassPostKnob = *dynamic_cast<juce::Slider*> (panel.getChildComponent (19));

    processor.getParameters()[7]->setValue (0.65f);
    // 300 ms covers several 50 ms refreshes but stays well short of the 3000 ms readout timeout.
    runMessageLoop (300);

    EXPECT_EQ (bassPostKnob.getValue(), (double) processor.parameter (7).getValue());
    // Automation reaches the knob without any begin, change or end sent back to the host.
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (processor.getLastChangedParameter(), 7) << "the readout is still showing";
    EXPECT_TRUE (panel.isTimerRunning (MainPanel::readoutTimerId));

    // The readout ends on its own; allow a slow machine plenty of room.
    for (int waited = 0; waited < 20 && processor.getLastChangedParameter() != -1; ++waited)
        runMessageLoop (500);
    EXPECT_EQ (processor.getLastChangedParameter(), -1);

    // The editor is destroyed while the processor and listener are still alive.
    editor.reset();
    processor.removeListener (&host);
}

TEST_F (KorvantaEditorTest, OpensAndClosesRepeatedlyWhileAudioRunsAndLeavesNothingRunning)
{
    processor.setPlayConfigDetails (2, 2, 44100.0, 256);
    // Prepared before the audio thread starts calling processBlock.
    processor.prepareToPlay (44100.0, 256);

    std::atomic<bool> running { true };
    // Feeds noise in the range -0.25 to 0.25 from a fixed seed, so editors open and close while
    // blocks are being processed.
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);
        while (running.load())
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, random.nextFloat() * 0.5f - 0.25f);
            processor.processBlock (buffer, midi);
            std::this_thread::yield();
        } });

    for (int round = 0; round < 12; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_EQ (processor.getActiveEditor(), editor.get());
        // Touches parameters 0 to 19 with values 0.0 to 0.9, so each round gives a refresh a
        // change to see.
        processor.getParameters()[round % 20]->setValue (0.1f * (float) (round % 10));
        runMessageLoop (120); // a refresh sees the change and starts the readout countdown
        EXPECT_TRUE (panelOf (*editor).isTimerRunning (MainPanel::readoutTimerId));
        editor.reset();
        // Destroying the editor must leave the processor with no active editor.
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // A timer left behind by a closed editor would clear this within 3000 ms.
    processor.getParameters()[12]->setValue (0.3f);
    // 3500 ms is longer than the 3000 ms readout timeout, so any leftover timer would have fired
    // by now.
    runMessageLoop (3500);
    EXPECT_EQ (processor.getLastChangedParameter(), 12);

    // The thread is stopped and joined before releaseResources, so processBlock never runs after
    // it.
    running = false;
    audio.join();
    processor.releaseResources();
}

TEST_F (KorvantaEditorTest, LitPicturesLieExactlyOverTheBackground)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& panel = panelOf (*editor);

    const auto background = picture (KorvantaPictures::panelBackground_png, KorvantaPictures::panelBackground_pngSize);
    // The background must match the editor's bounds, so its pixel coordinates match the
    // snapshot's.
    ASSERT_EQ (background.getBounds(), editor->getLocalBounds());

    // Drive 0 hides the glow. Bypass off and the treble solo make both of those lit pictures fully
    // opaque.
    processor.getParameters()[driveIndex]->setValue (0.0f);
    processor.getParameters()[bypassIndex]->setValue (0.0f);
    processor.setBandSolo (2, true);
    panel.refreshControls();
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());

    // Drive 0: the glow is invisible and the unlit grille of the background shows.
    const auto glowArea = children[driveGlowChild].bounds;
    // A tolerance of 1 allows for rounding when the snapshot is composited.
    EXPECT_LE (maxDifference (shot, glowArea.getPosition(), background, glowArea), 1);

    // Bypass off and the treble band soloed: the lit pictures cover their areas pixel for pixel.
    const std::pair<int, juce::Image> lit[] = {
        { bypassChild, picture (KorvantaPictures::engagedSwitch_png, KorvantaPictures::engagedSwitch_pngSize) },
        { trebleSoloChild, picture (KorvantaPictures::soloOnTreble_png, KorvantaPictures::soloOnTreble_pngSize) },
    };
    // Each lit picture is compared at its child's position in the snapshot.
    for (const auto& [position, image] : lit)
        EXPECT_LE (maxDifference (shot, children[position].bounds.getPosition(), image, image.getBounds()), 1)
            << children[position].member;
}
} // namespace
