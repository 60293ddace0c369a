// The editor shell at its sizes: 100 % exactly as it has always been drawn, the
// larger steps as one transform of the same panel with the 2x pictures, the user's
// choice kept in a settings file of its own.
#include <gtest/gtest.h>

#include "model/FactoryPresets.h"
#include "core/KorvantaAudioProcessor.h"
#include "core/UserPresetStore.h"
#include "editor/EditorSettings.h"
#include "editor/KorvantaAudioProcessorEditor.h"
#include "editor/MainPanel.h"
#include "formats/PluginEntry.h"
#include "tests/support/EditorEnvironment.h"

#include <cstdlib>
#include <map>
#include <string>

namespace
{
using Editor = KorvantaAudioProcessorEditor;

constexpr int panelWidth = 1214, panelHeight = 334;

// The 100 % editor's pixels, after one refresh from a new processor, as the editor
// drew them before it could scale. A change of the artwork changes this on purpose:
// the test prints the new value and writes the picture it hashed into the build folder.
// The version label is part of it (last changed for 1.3.0: 98 pixels of its last digits).
constexpr juce::uint64 hundredPercentHash = 0xb074ac89a4be54a8ull;

juce::uint64 pixelHash (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    juce::uint64 hash = 14695981039346656037ull; // 64-bit FNV-1a over the ARGB bytes
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto argb = data.getPixelColour (x, y).getARGB();
            for (int shift = 0; shift < 32; shift += 8)
                hash = (hash ^ ((argb >> shift) & 0xffu)) * 1099511628211ull;
        }
    return hash;
}

/** Sum of squared luminance steps between neighbouring pixels: how much fine detail an area holds. */
double gradientEnergy (const juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    auto energy = 0.0;
    for (int y = area.getY(); y < area.getBottom() - 1; ++y)
        for (int x = area.getX(); x < area.getRight() - 1; ++x)
        {
            const auto here = data.getPixelColour (x, y).getPerceivedBrightness();
            const auto right = data.getPixelColour (x + 1, y).getPerceivedBrightness();
            const auto below = data.getPixelColour (x, y + 1).getPerceivedBrightness();
            energy += (double) ((right - here) * (right - here) + (below - here) * (below - here));
        }
    return energy;
}

/** Mean difference per channel (0 to 255) between two images of one size. */
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    auto sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    return sum / (3.0 * a.getWidth() * a.getHeight());
}

/** An image resampled by the software renderer's smooth (bilinear) scaling. */
juce::Image resampled (const juce::Image& source, int width, int height)
{
    juce::Image out (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (out);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (source, 0, 0, width, height, 0, 0, source.getWidth(), source.getHeight());
    return out;
}

void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                               juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now,
                             1, position != downPosition);
}

class EditorScaleTest : public testing::Test
{
protected:
    std::unique_ptr<Editor> openEditor()
    {
        auto editor = std::unique_ptr<Editor> (dynamic_cast<Editor*> (processor.createEditor()));
        panelOf (*editor).refreshControls();
        return editor;
    }

    static MainPanel& panelOf (Editor& editor) { return *dynamic_cast<MainPanel*> (editor.getChildComponent (0)); }

    EditorEnvironment environment;
    KorvantaPlugin processor;
};

//==============================================================================
TEST_F (EditorScaleTest, AtHundredPercentTheEditorIsDrawnAsBefore)
{
    auto editor = openEditor();
    ASSERT_EQ (editor->getEditorScale(), 1.0f) << "100 % is the default";
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, panelWidth, panelHeight));

    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
    const auto hash = pixelHash (shot);
    if (hash != hundredPercentHash)
        savePng (shot, "editor-100-percent.png");
    EXPECT_EQ (hash, hundredPercentHash) << std::hex << "the 100 % editor now hashes to 0x" << hash;
}

TEST_F (EditorScaleTest, EachStepScalesTheSamePanelByOneTransform)
{
    auto editor = openEditor();
    auto& panel = panelOf (*editor);
    std::vector<juce::Rectangle<int>> layout;
    for (auto* child : panel.getChildren())
        layout.push_back (child->getBounds());

    const std::pair<float, juce::Rectangle<int>> steps[] = {
        { 1.25f, { 0, 0, 1518, 418 } },
        { 1.5f, { 0, 0, 1821, 501 } },
        { 1.75f, { 0, 0, 2124, 584 } },
        { 2.0f, { 0, 0, 2428, 668 } },
        { 1.0f, { 0, 0, 1214, 334 } },
    };
    for (const auto& [scale, bounds] : steps)
    {
        SCOPED_TRACE (scale);
        editor->setEditorScale (scale);
        EXPECT_EQ (editor->getEditorScale(), scale);
        EXPECT_EQ (editor->getBounds(), bounds);

        // The panel keeps its size and layout; only its transform changes, and it covers the editor.
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, panelWidth, panelHeight));
        EXPECT_EQ (editor->getLocalArea (&panel, panel.getLocalBounds()), editor->getLocalBounds());
        for (size_t i = 0; i < layout.size(); ++i)
            EXPECT_EQ (panel.getChildComponent ((int) i)->getBounds(), layout[i]);
    }
    EXPECT_TRUE (panel.getTransform().isIdentity()) << "back at 100 % there is no transform at all";
}

TEST_F (EditorScaleTest, TwoHundredPercentCarriesDetailThatTheUpscaledEditorLacks)
{
    auto editor = openEditor();
    const auto normal = editor->createComponentSnapshot (editor->getLocalBounds());

    // Two ways to 200 %: the user's choice, and a 200 % desktop drawing the 100 % editor.
    const auto onDesktop = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    editor->setEditorScale (2.0f);
    const auto chosen = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_EQ (chosen.getBounds(), juce::Rectangle<int> (0, 0, 2 * panelWidth, 2 * panelHeight));
    ASSERT_EQ (onDesktop.getBounds(), chosen.getBounds());

    const auto upscaled = resampled (normal, 2 * panelWidth, 2 * panelHeight);

    // Same layout: brought back to 100 %, the 200 % editor is close to the 100 % one.
    EXPECT_LT (meanDifference (resampled (chosen, panelWidth, panelHeight), normal), 6.0);

    // Sharp: around the Drive knob (its edge, ticks and legends) and over a row of column
    // legends, the 2x drawing holds much more fine detail than the 1x editor made larger.
    const juce::Rectangle<int> areas[] = { juce::Rectangle<int> (1040, 110, 124, 114) * 2,
                                           juce::Rectangle<int> (160, 8, 380, 34) * 2 };
    for (const auto& area : areas)
    {
        SCOPED_TRACE (area.toString());
        const auto blurred = gradientEnergy (upscaled, area);
        EXPECT_GT (gradientEnergy (chosen, area), 1.8 * blurred);
        EXPECT_GT (gradientEnergy (onDesktop, area), 1.8 * blurred);
    }

    if (juce::SystemStats::getEnvironmentVariable ("KORVANTA_KEEP_PICTURES", {}).isNotEmpty())
    {
        savePng (chosen, "editor-200-percent.png");
        savePng (upscaled, "editor-100-percent-upscaled.png");
    }
}

TEST_F (EditorScaleTest, AClickAtTheScaledPositionReachesTheControl)
{
    auto editor = openEditor();
    auto& panel = panelOf (*editor);
    editor->setEditorScale (1.5f);
    editor->setVisible (true); // hit testing finds only visible components

    // Every control, hit at its centre as the window sees it at 150 %.
    for (auto* control : panel.getChildren())
    {
        const auto centre = control->getBounds().getCentre().toFloat() * 1.5f;
        auto* hit = editor->getComponentAt (centre.roundToInt());
        SCOPED_TRACE (control->getName() + " at " + centre.toString());
        ASSERT_NE (hit, nullptr);
        EXPECT_TRUE (hit == control || control->isParentOf (hit));
    }

    // The bypass lever at (99, 292, 69, 41) takes a click at its 150 % place.
    const auto bypassAt = juce::Point<float> (133.5f, 312.5f) * 1.5f;
    auto* bypass = dynamic_cast<juce::Button*> (editor->getComponentAt (bypassAt.roundToInt()));
    ASSERT_NE (bypass, nullptr);
    const auto local = bypass->getLocalPoint (editor.get(), bypassAt);
    const auto before = processor.parameter (24).getValue();
    juce::Component& component = *bypass;
    component.mouseDown (mouseEventAt (*bypass, local, local));
    component.mouseUp (mouseEventAt (*bypass, local, local));
    EXPECT_EQ (processor.parameter (24).getValue(), 1.0f - before);

    // A knob's 250-point drag extent scales with it: 187.5 window pixels up is half the travel.
    auto& knob = *dynamic_cast<juce::Slider*> (panel.getChildComponent (19)); // bass Out
    knob.setValue (0.0, juce::dontSendNotification);
    const auto start = knob.getBounds().getCentre().toFloat() * 1.5f;
    const auto end = start - juce::Point<float> (0.0f, 187.5f);
    const auto localStart = knob.getLocalPoint (editor.get(), start);
    knob.mouseDown (mouseEventAt (knob, localStart, localStart));
    knob.mouseDrag (mouseEventAt (knob, knob.getLocalPoint (editor.get(), end), localStart));
    knob.mouseUp (mouseEventAt (knob, knob.getLocalPoint (editor.get(), end), localStart));
    EXPECT_NEAR (knob.getValue(), 0.5, 1.0e-6);
}

TEST_F (EditorScaleTest, TheMenuOffersTheStepsAndTheChoiceOutlivesTheEditor)
{
    juce::MemoryBlock stateBefore, stateAfter;
    processor.getStateInformation (stateBefore);

    {
        auto editor = openEditor();
        auto menu = editor->createScaleMenu();
        juce::StringArray entries;
        juce::PopupMenu::Item* chosen = nullptr;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            if (item.isSectionHeader)
                continue;
            entries.add (item.text + (item.isTicked ? " (ticked)" : ""));
            if (item.text == "150 %")
                chosen = &item;
        }
        EXPECT_EQ (entries.joinIntoString (", "), "100 % (ticked), 125 %, 150 %, 175 %, 200 %");

        ASSERT_NE (chosen, nullptr);
        chosen->action();
        EXPECT_EQ (editor->getEditorScale(), 1.5f);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1821, 501));
    }

    // The next editor, in this or any later session, opens at the user's choice.
    EXPECT_EQ (EditorSettings().getEditorScale(), 1.5f);
    EXPECT_TRUE (EditorSettings::getFile().isAChildOf (environment.configHome));
    auto editor = openEditor();
    EXPECT_EQ (editor->getEditorScale(), 1.5f);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1821, 501));

    // The plug-in's saved state knows nothing of it.
    processor.getStateInformation (stateAfter);
    EXPECT_EQ (stateAfter, stateBefore);
}

TEST_F (EditorScaleTest, AHostResizeKeepsTheAspectRatioAndScalesFreelyBetweenTheLimits)
{
    auto editor = openEditor();
    auto& panel = panelOf (*editor);

    const juce::Rectangle<int> asked[] = { { 0, 0, 1700, 400 }, { 0, 0, 5000, 2000 }, { 0, 0, 600, 200 }, { 0, 0, 1821, 501 } };
    const float expected[] = { -1.0f, 2.0f, 1.0f, 1.5f }; // -1: anywhere the aspect ratio allows

    for (size_t i = 0; i < std::size (asked); ++i)
    {
        SCOPED_TRACE (asked[i].toString());
        editor->setBoundsConstrained (asked[i]);
        const auto scale = editor->getEditorScale();

        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), (double) panelWidth / panelHeight, 0.01);
        EXPECT_NEAR (editor->getWidth(), scale * panelWidth, 1.0);
        EXPECT_GE (scale, 1.0f);
        EXPECT_LE (scale, 2.0f);
        if (expected[i] > 0.0f)
        {
            EXPECT_NEAR (scale, expected[i], 1.0e-6);
        }

        // The panel is scaled to cover the editor exactly.
        EXPECT_EQ (editor->getLocalArea (&panel, panel.getLocalBounds()), editor->getLocalBounds());
    }

    editor.reset();
    EXPECT_NEAR (EditorSettings().getEditorScale(), 1.5f, 1.0e-6) << "the last size is remembered";
}
// The scale an editor is shown at on a screen with a given room for it: the user's
// choice where it fits, else the largest step that does, never larger than the room.
TEST (EditorFitTest, TheEditorIsShownAtTheLargestStepThatFitsTheRoom)
{
    struct Case
    {
        const char* screen;
        float wanted, desktopScale;
        juce::Rectangle<int> room; // the editor's own pixels, the frame taken off
        float shown;
    };
    const Case cases[] = {
        // A 1366 x 768 laptop at 100 % (a host's frame off), with 150 % chosen: 100 %.
        { "laptop, 150 % chosen", 1.5f, 1.0f, { 1350, 680 }, 1.0f },
        { "laptop, 100 % chosen", 1.0f, 1.0f, { 1350, 680 }, 1.0f },
        // 1920 x 1080 at 200 %, where even 100 % (2428 pixels) is too wide: 75 % of it.
        { "full HD at 200 %, 100 % chosen", 2.0f, 2.0f, { 1904, 984 }, 1.5f },
        { "full HD at 200 %, 200 % chosen", 4.0f, 2.0f, { 1904, 984 }, 1.5f },
        // The reported case: 150 % chosen, then a 200 % desktop on a 2560-pixel-wide screen.
        { "2560 wide at 200 %, 150 % chosen", 3.0f, 2.0f, { 2544, 1344 }, 2.0f },
        { "4K at 200 %, 200 % chosen", 4.0f, 2.0f, { 3824, 2064 }, 3.0f },
        { "4K at 200 %, 125 % chosen", 2.5f, 2.0f, { 3824, 2064 }, 2.5f },
        // A 150 % desktop: the offered steps are 1.5 times theirs, the small steps quarters.
        { "1600 wide at 150 %, 125 % chosen", 1.875f, 1.5f, { 1584, 804 }, 1.25f },
        { "2560 wide at 150 %, 200 % chosen", 3.0f, 1.5f, { 2544, 1344 }, 1.875f },
        // The height decides on a wide, low room.
        { "wide with a panel, 200 % chosen", 2.0f, 1.0f, { 2544, 600 }, 1.75f },
        { "1024 x 600 netbook", 1.0f, 1.0f, { 1008, 500 }, 0.75f },
        { "smaller than half the panel", 1.0f, 1.0f, { 500, 400 }, 500.0f / 1214.0f },
        { "unknown room", 2.0f, 1.0f, {}, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.screen);
        const auto shown = Editor::fittingScale (c.wanted, c.desktopScale, c.room);
        EXPECT_FLOAT_EQ (shown, c.shown);
        EXPECT_LE (shown, c.wanted) << "never larger than the choice";
        if (! c.room.isEmpty())
        {
            EXPECT_LE (juce::roundToInt (shown * panelWidth), c.room.getWidth());
            EXPECT_LE (juce::roundToInt (shown * panelHeight), c.room.getHeight());
        }
    }
}

TEST_F (EditorScaleTest, WithoutADisplayTheEditorKeepsTheChoice)
{
    // No X display in this test: no room is known, and nothing is shrunk.
    auto editor = openEditor();
    editor->setEditorScale (2.0f);
    EXPECT_EQ (editor->getShownScale(), 2.0f);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 2428, 668));
}
} // namespace

//==============================================================================
// The presets in the panel's menu: a choice is a knob move of every parameter for the
// host, the tick follows the values, and saving goes through the user's preset store.
namespace
{
struct GestureRecorder : juce::AudioProcessorListener
{
    // Per parameter, in order: 'b' begin, 'c' change, 'e' end.
    std::map<int, std::string> events;
    int stateChanges = 0; // what the host hears of a change that is no parameter's

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events[index] += 'c'; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events[index] += 'b'; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events[index] += 'e'; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { stateChanges += details.nonParameterStateChanged ? 1 : 0; }
};

/** The entries of the panel menu's "Presets" submenu, by text. */
std::map<juce::String, juce::PopupMenu::Item> presetEntries (Editor& editor)
{
    std::map<juce::String, juce::PopupMenu::Item> entries;
    auto menu = editor.createPanelMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Presets" && it.getItem().subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                if (! sub.getItem().isSectionHeader && ! sub.getItem().isSeparator)
                    entries[sub.getItem().text] = sub.getItem();
    return entries;
}

/** The panel menu's entries after its "Quality" header, each with " (ticked)" where it is. */
juce::StringArray qualityEntries (Editor& editor, std::map<juce::String, juce::PopupMenu::Item>* items = nullptr)
{
    juce::StringArray entries;
    auto menu = editor.createPanelMenu();
    bool inSection = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            inSection = item.text == "Quality";
        else if (inSection && ! item.isSeparator)
        {
            entries.add (item.text + (item.isTicked ? " (ticked)" : ""));
            if (items != nullptr)
                (*items)[item.text] = item;
        }
    }
    return entries;
}

juce::StringArray tickedPresets (Editor& editor)
{
    juce::StringArray ticked;
    for (const auto& [text, item] : presetEntries (editor))
        if (item.isTicked)
            ticked.add (text);
    return ticked;
}

/** Answers the dialog the editor shows, as its window's callback would, and returns it. */
Editor::PresetDialog answer (Editor& editor, int button, const juce::String& name = {})
{
    const auto* shown = editor.getPresetDialog();
    EXPECT_NE (shown, nullptr);
    auto dialog = *shown; // the answer may replace the editor's dialog
    dialog.answer (button, name);
    return dialog;
}

class EditorPresetTest : public EditorScaleTest
{
protected:
    EditorPresetTest() { processor.addListener (&host); }
    ~EditorPresetTest() override { processor.removeListener (&host); }

    void expectValues (const FactoryPresets::Values& values, const juce::String& what)
    {
        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
            EXPECT_NEAR (processor.parameter (i).getValue(), values[(size_t) i], 1.0e-6f) << what << ": " << ParameterTable::nameOf (i);
    }

    GestureRecorder host;
};
} // namespace

TEST_F (EditorPresetTest, ChoosingAPresetSetsItsValuesInOneGesturePerParameterAndMovesTheTick)
{
    auto editor = openEditor();
    EXPECT_EQ (tickedPresets (*editor), juce::StringArray ("Default")) << "a new instance has the default's values";

    // Every factory preset, last first, so each choice changes values the one before set.
    const auto& presets = FactoryPresets::all();
    for (auto preset = presets.rbegin(); preset != presets.rend(); ++preset)
    {
        auto entries = presetEntries (*editor);
        ASSERT_EQ (entries.count (preset->name), 1u) << preset->name;
        host.events.clear();
        entries[preset->name].action();

        expectValues (preset->values, preset->name);
        ASSERT_EQ (host.events.size(), (size_t) ParameterTable::kNumParameters) << preset->name;
        for (const auto& [index, events] : host.events)
            EXPECT_EQ (events, "bce") << preset->name << ": " << ParameterTable::nameOf (index);
        EXPECT_EQ (tickedPresets (*editor), juce::StringArray (preset->name));
    }

    // A knob moved away from the preset takes the tick away.
    processor.getParameters()[0]->setValueNotifyingHost (processor.parameter (0).getValue() > 0.5f ? 0.25f : 0.75f);
    EXPECT_TRUE (tickedPresets (*editor).isEmpty());
}

TEST_F (EditorPresetTest, SavingKeepsTheValuesUnderTheNameAndAsksBeforeReplacing)
{
    auto editor = openEditor();
    const UserPresetStore store;
    ASSERT_TRUE (store.getFolder().isAChildOf (environment.configHome));

    // Save the values of one factory preset under a name of the user's.
    const auto* glue = &FactoryPresets::all().back();
    editor->applyPreset (glue->values, Quality::vintage);
    presetEntries (*editor)[juce::String::fromUTF8 ("Save preset\xe2\x80\xa6")].action();
    ASSERT_NE (editor->getPresetDialog(), nullptr);
    EXPECT_TRUE (editor->getPresetDialog()->asksForName);
    answer (*editor, 1, "My Bus");

    juce::String error;
    auto saved = store.load ("My Bus", error);
    ASSERT_TRUE (saved.has_value()) << error;
    EXPECT_EQ (saved->values, editor->currentValues());
    ASSERT_EQ (store.list().presets.size(), 1u);
    const auto ticked = tickedPresets (*editor);
    EXPECT_TRUE (ticked.size() == 2 && ticked.contains ("My Bus") && ticked.contains (glue->name))
        << "both hold the current values: " << ticked.joinIntoString (", ");

    // Names the store refuses, and a folder that cannot be written, answer with the name
    // dialog again and its reason; nothing is written.
    const auto blocked = environment.configHome.getChildFile ("blocked");
    struct Refused
    {
        juce::String name, reason;
        bool unwritableFolder;
    };
    const Refused refusals[] = {
        { "a/b", "cannot contain", false },
        { "", "needs a name", false },
        { "Default", "factory preset", false },
        { "Elsewhere", "Cannot create the preset folder", true },
    };
    for (const auto& refused : refusals)
    {
        if (refused.unwritableFolder)
        {
            // A file where the preset folder should be: the folder cannot be made.
            blocked.replaceWithText ("not a folder");
            setenv ("XDG_CONFIG_HOME", blocked.getFullPathName().toRawUTF8(), 1);
        }
        editor->askToSavePreset (editor->currentValues(), Quality::vintage);
        answer (*editor, 1, refused.name);
        setenv ("XDG_CONFIG_HOME", environment.configHome.getFullPathName().toRawUTF8(), 1);

        const auto* dialog = editor->getPresetDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (dialog->asksForName) << refused.name;
        EXPECT_EQ (dialog->name, refused.name) << "the typed name is kept";
        EXPECT_TRUE (dialog->message.contains (refused.reason)) << dialog->message;
        EXPECT_NE (dialog->message, "A name for the current settings:") << refused.name;
        EXPECT_EQ (store.list().presets.size(), 1u) << refused.name;
    }

    // The same name in another case asks before it replaces; "Back" keeps the old preset
    // and returns to the name.
    const auto& other = FactoryPresets::all()[1];
    editor->applyPreset (other.values, Quality::vintage);
    editor->askToSavePreset (editor->currentValues(), Quality::vintage);
    answer (*editor, 1, "my bus");
    const auto question = *editor->getPresetDialog();
    EXPECT_FALSE (question.asksForName);
    EXPECT_TRUE (question.message.contains ("my bus")) << question.message;
    EXPECT_EQ (question.buttons, juce::StringArray ({ "Replace", "Back" }));

    answer (*editor, 0);
    EXPECT_TRUE (editor->getPresetDialog()->asksForName);
    EXPECT_EQ (editor->getPresetDialog()->name, "my bus");
    EXPECT_EQ (store.load ("My Bus", error)->values, glue->values) << "not replaced";

    answer (*editor, 1, "my bus");
    answer (*editor, 1);
    ASSERT_EQ (store.list().presets.size(), 1u);
    EXPECT_EQ (store.load ("my bus", error)->values, other.values) << "replaced";

    // Choosing the user's preset from the menu brings its values back.
    editor->applyPreset (glue->values, Quality::vintage);
    host.events.clear();
    auto entries = presetEntries (*editor);
    ASSERT_EQ (entries.count (store.list().presets[0].name), 1u);
    entries[store.list().presets[0].name].action();
    expectValues (other.values, "the user's preset");
    EXPECT_EQ (host.events.size(), (size_t) ParameterTable::kNumParameters);
}

TEST_F (EditorPresetTest, TheMenuSwitchesTheQualityModeAndPresetsCarryIt)
{
    auto editor = openEditor();
    std::map<juce::String, juce::PopupMenu::Item> items;
    EXPECT_EQ (qualityEntries (*editor, &items), juce::StringArray ({ "Vintage (as built) (ticked)", "High (clean)" }));

    // The mode is no parameter: the host hears of a changed state, not of a parameter.
    items["High (clean)"].action();
    EXPECT_EQ (processor.getQuality(), Quality::high);
    EXPECT_EQ (qualityEntries (*editor), juce::StringArray ({ "Vintage (as built)", "High (clean) (ticked)" }));
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (host.stateChanges, 1);
    EXPECT_TRUE (tickedPresets (*editor).isEmpty()) << "Default's values, but the factory presets are vintage";

    // A preset saved in the high mode brings it back; a factory preset is vintage.
    presetEntries (*editor)[juce::String::fromUTF8 ("Save preset\xe2\x80\xa6")].action();
    answer (*editor, 1, "Clean");
    juce::String error;
    const auto saved = UserPresetStore().load ("Clean", error);
    ASSERT_TRUE (saved.has_value()) << error;
    EXPECT_EQ (saved->quality, Quality::high);
    EXPECT_EQ (tickedPresets (*editor), juce::StringArray ("Clean"));

    presetEntries (*editor)["Default"].action();
    EXPECT_EQ (processor.getQuality(), Quality::vintage);
    EXPECT_EQ (tickedPresets (*editor), juce::StringArray ("Default"));
    presetEntries (*editor)["Clean"].action();
    EXPECT_EQ (processor.getQuality(), Quality::high);
    EXPECT_EQ (tickedPresets (*editor), juce::StringArray ("Clean"));
}

TEST_F (EditorScaleTest, TheHighModeIsLitOnTheScreenAndTheVintageEditorStaysAsBefore)
{
    auto editor = openEditor();
    auto& panel = panelOf (*editor);
    const auto shoot = [&]
    {
        panel.refreshControls();
        return editor->createComponentSnapshot (editor->getLocalBounds());
    };
    const auto vintage = shoot();

    processor.setQuality (Quality::high);
    const auto high = shoot();
    processor.setQuality (Quality::vintage);
    EXPECT_EQ (pixelHash (shoot()), pixelHash (vintage));
    EXPECT_EQ (pixelHash (vintage), hundredPercentHash);

    // Only the screen's bottom left corner changes, where the mark is lit.
    const juce::Rectangle<int> screen (626, 19, 409, 296);
    const auto corner = screen.withTrimmedTop (screen.getHeight() - 20).withWidth (120);
    juce::Rectangle<int> changed;
    for (int y = 0; y < panelHeight; ++y)
        for (int x = 0; x < panelWidth; ++x)
            if (high.getPixelAt (x, y) != vintage.getPixelAt (x, y))
                changed = changed.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : changed.getUnion ({ x, y, 1, 1 });
    EXPECT_FALSE (changed.isEmpty());
    EXPECT_TRUE (corner.contains (changed)) << changed.toString();
}
