#include "editor/KorvantaAudioProcessorEditor.h"

#include "core/KorvantaAudioProcessor.h"
#include "core/UserPresetStore.h"
#include "editor/DesktopScale.h"
#include "editor/MainPanel.h"

#include <KorvantaIdentity.h>

#include <cmath>

namespace
{
constexpr int panelWidth = korvanta::identity::editorWidth;
constexpr int panelHeight = korvanta::identity::editorHeight;
constexpr int roundingTolerance = 1; // pixels
// A preset's value read back through the parameter's conversion differs by rounding only.
constexpr float presetTolerance = 1.0e-5f;

bool sameValues (const FactoryPresets::Values& a, const FactoryPresets::Values& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > presetTolerance)
            return false;
    return true;
}

float limitScale (float scale)
{
    using Editor = KorvantaAudioProcessorEditor;
    return std::isfinite (scale) ? juce::jlimit (Editor::minimumScale, Editor::maximumScale, scale) : Editor::minimumScale;
}
} // namespace

KorvantaAudioProcessorEditor::KorvantaAudioProcessorEditor (KorvantaAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      korvanta (p),
      editorScale (limitScale (settings.getEditorScale()))
{
    // Hosts that resize plug-in windows may do so, keeping the panel's proportions.
    // No corner handle: it would cover the panel.
    setResizable (true, false);
    getConstrainer()->setFixedAspectRatio ((double) panelWidth / (double) panelHeight);
    applyDesktopScale();

    panel = std::make_unique<MainPanel> (p);
    // Becoming visible starts the panel's refresh.
    panel->setVisible (true);
    addChildComponent (panel.get(), 0);
    // Right-clicks on the panel's background (not on its controls) reach mouseDown.
    panel->addMouseListener (this, false);
    resized();
}

KorvantaAudioProcessorEditor::~KorvantaAudioProcessorEditor()
{
    cancelPendingUpdate();
    panel.reset();
}

void KorvantaAudioProcessorEditor::paint (juce::Graphics&)
{
    // Nothing: the panel covers the whole editor.
}

void KorvantaAudioProcessorEditor::resized()
{
    // While the constructor sets the size, the scale is the remembered one.
    if (panel == nullptr)
        return;

    // A size that the shown scale does not give came from the user's resize of the window.
    // A host or the aspect ratio's constraint may round the half pixels of a step the
    // other way: that is no resize (a step is a dozen pixels wide).
    const auto shown = boundsAt (shownScale);
    const auto rounded = std::abs (getWidth() - shown.getWidth()) <= roundingTolerance && std::abs (getHeight() - shown.getHeight()) <= roundingTolerance;
    if (! sizingItself && ! rounded)
    {
        shownScale = juce::jmin ((float) getWidth() / (float) panelWidth, (float) getHeight() / (float) panelHeight);
        editorScale = limitScale (shownScale / desktopScale);
        settings.setEditorScale (editorScale);
    }

    // Stretched to cover the editor exactly, whatever the rounding of its size in pixels.
    panel->setTransform (juce::AffineTransform::scale ((float) getWidth() / (float) panelWidth,
                                                       (float) getHeight() / (float) panelHeight));
}

void KorvantaAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent == panel.get() && event.mods.isPopupMenu())
        createPanelMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (panel.get()).withMousePosition());
}

void KorvantaAudioProcessorEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    hostScale = newScale > 0.0f ? newScale : 1.0f;
    applyDesktopScale();
}

void KorvantaAudioProcessorEditor::parentHierarchyChanged()
{
    // A new window, perhaps on another display: measured once the host or window has
    // finished placing it.
    if (getPeer() != nullptr)
        triggerAsyncUpdate();
}

void KorvantaAudioProcessorEditor::handleAsyncUpdate()
{
    fitToScreen();
}

void KorvantaAudioProcessorEditor::applyDesktopScale()
{
    // On Linux the framework scales only a standalone window by the desktop, and a
    // host may pass the same scale as its content scale: apply only what is left.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto frameworkScale = (display != nullptr ? (float) display->scale : 1.0f) * hostScale;
    desktopScale = juce::jmax (1.0f, readDesktopScale() / frameworkScale);
    fitToScreen();
}

void KorvantaAudioProcessorEditor::fitToScreen()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = getPeer() != nullptr ? displays.getDisplayForRect (getTopLevelComponent()->getScreenBounds())
                                               : displays.getPrimaryDisplay();
    space = {};
    if (display != nullptr)
    {
        // The display's units are the window's; a host's content scale enlarges the editor on top.
        const auto room = windowFrame().subtractedFrom (usableArea (*display)).toFloat() / hostScale;
        // A frame as large as the screen leaves a pixel: the smallest editor there is.
        space = { juce::jmax (1, (int) std::floor (room.getWidth())), juce::jmax (1, (int) std::floor (room.getHeight())) };
    }
    showAtFittingScale();
}

void KorvantaAudioProcessorEditor::showAtFittingScale()
{
    shownScale = fittingScale (editorScale * desktopScale, desktopScale, space);

    const juce::ScopedValueSetter<bool> ownSize (sizingItself, true);
    const auto smallest = boundsAt (juce::jmin (minimumScale * desktopScale, shownScale));
    const auto largest = boundsAt (maximumScale * desktopScale);
    setResizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
    setSize (boundsAt (shownScale).getWidth(), boundsAt (shownScale).getHeight());
}

juce::BorderSize<int> KorvantaAudioProcessorEditor::windowFrame() const
{
    auto* peer = getPeer();
    auto* window = getTopLevelComponent();

    // The standalone's window is the framework's own: what lies around the editor in it
    // (title bar, the muted input's banner, borders) and what the window manager adds.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone && peer != nullptr && window != this)
    {
        const auto outer = window->getScreenBounds();
        const auto inner = getScreenBounds();
        juce::BorderSize<int> frame (juce::jmax (0, inner.getY() - outer.getY()), juce::jmax (0, inner.getX() - outer.getX()),
                                     juce::jmax (0, outer.getBottom() - inner.getBottom()),
                                     juce::jmax (0, outer.getRight() - inner.getRight()));
        if (const auto native = peer->getFrameSizeIfPresent())
            frame = frame.addedTo (*native);
        return frame;
    }

    // A host's frame, drawn at the desktop's scale.
    const auto scale = desktopScale * hostScale;
    return { juce::roundToInt ((float) hostFrameTop * scale), juce::roundToInt ((float) hostFrameEdge * scale),
             juce::roundToInt ((float) hostFrameEdge * scale), juce::roundToInt ((float) hostFrameEdge * scale) };
}

void KorvantaAudioProcessorEditor::setEditorScale (float newScale)
{
    editorScale = limitScale (newScale);
    settings.setEditorScale (editorScale);
    showAtFittingScale();
}

juce::PopupMenu KorvantaAudioProcessorEditor::createScaleMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Editor size");

    for (const auto step : scaleSteps)
    {
        const auto fits = fittingScale (step * desktopScale, desktopScale, space) == step * desktopScale;
        menu.addItem (juce::String (juce::roundToInt (step * 100.0f)) + " %" + (fits ? "" : " (larger than this screen)"),
                      fits, step == editorScale,
                      [editor = juce::Component::SafePointer<KorvantaAudioProcessorEditor> (this), step]
                      {
                          if (editor != nullptr)
                              editor->setEditorScale (step);
                      });
    }

    return menu;
}

juce::PopupMenu KorvantaAudioProcessorEditor::createPanelMenu()
{
    // The sizes keep their places from before the presets came.
    auto menu = createScaleMenu();
    menu.addSeparator();
    menu.addSubMenu ("Presets", createPresetMenu());
    addQualityEntries (menu);
    return menu;
}

void KorvantaAudioProcessorEditor::addQualityEntries (juce::PopupMenu& menu)
{
    menu.addSectionHeader ("Quality");

    const juce::Component::SafePointer<KorvantaAudioProcessorEditor> editor (this);
    for (const auto& [entry, quality] : { std::pair { vintageQualityEntry, Quality::vintage }, { highQualityEntry, Quality::high } })
        menu.addItem (entry, true, korvanta.getQuality() == quality,
                      [editor, quality = quality]
                      {
                          if (editor != nullptr)
                              editor->korvanta.setQuality (quality);
                      });
}

juce::PopupMenu KorvantaAudioProcessorEditor::createPresetMenu()
{
    const auto current = currentValues();
    const auto currentQuality = korvanta.getQuality();
    const juce::Component::SafePointer<KorvantaAudioProcessorEditor> editor (this);
    const auto addPreset = [&] (juce::PopupMenu& menu, const juce::String& name, const FactoryPresets::Values& values, Quality quality)
    {
        menu.addItem (name, true, sameValues (values, current) && quality == currentQuality,
                      [editor, values, quality]
                      {
                          if (editor != nullptr)
                              editor->applyPreset (values, quality);
                      });
    };

    juce::PopupMenu menu;
    menu.addSectionHeader ("Factory");
    // The factory presets are the vintage sound.
    for (const auto& preset : FactoryPresets::all())
        addPreset (menu, preset.name, preset.values, Quality::vintage);

    const auto listing = UserPresetStore().list();
    if (! listing.presets.empty() || ! listing.problems.isEmpty())
        menu.addSectionHeader ("Yours");
    for (const auto& preset : listing.presets)
        addPreset (menu, preset.name, preset.values, preset.quality);
    // A file that does not read is named, not offered.
    for (const auto& problem : listing.problems)
        menu.addItem (problem, false, false, nullptr);

    menu.addSeparator();
    menu.addItem (juce::String::fromUTF8 ("Save preset\xe2\x80\xa6"),
                  [editor, current, currentQuality]
                  {
                      if (editor != nullptr)
                          editor->askToSavePreset (current, currentQuality);
                  });
    return menu;
}

void KorvantaAudioProcessorEditor::applyPreset (const FactoryPresets::Values& values, Quality quality)
{
    const auto& parameters = processor.getParameters();
    for (int index = 0; index < ParameterTable::kNumParameters; ++index)
    {
        auto* parameter = parameters[index];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (values[(size_t) index]);
        parameter->endChangeGesture();
    }

    korvanta.setQuality (quality);
}

FactoryPresets::Values KorvantaAudioProcessorEditor::currentValues() const
{
    FactoryPresets::Values values {};
    const auto& parameters = processor.getParameters();
    for (int index = 0; index < ParameterTable::kNumParameters; ++index)
        values[(size_t) index] = parameters[index]->getValue();
    return values;
}

void KorvantaAudioProcessorEditor::askToSavePreset (const FactoryPresets::Values& values, Quality quality, const juce::String& name,
                                                    const juce::String& message)
{
    PresetDialog dialog;
    dialog.title = "Save preset";
    dialog.message = message.isNotEmpty() ? message : "A name for the current settings:";
    dialog.asksForName = true;
    dialog.name = name;
    dialog.buttons = { "Save", "Cancel" };
    dialog.answer = [this, values, quality] (int button, const juce::String& typed)
    {
        if (button == 1)
            savePreset (values, quality, typed);
    };
    showPresetDialog (std::move (dialog));
}

void KorvantaAudioProcessorEditor::savePreset (const FactoryPresets::Values& values, Quality quality, const juce::String& name)
{
    const UserPresetStore store;
    const auto result = store.save (name, values, quality, UserPresetStore::Overwrite::no);
    if (result.status == UserPresetStore::SaveStatus::saved)
        return;

    if (result.status == UserPresetStore::SaveStatus::failed)
    {
        askToSavePreset (values, quality, name, result.message);
        return;
    }

    PresetDialog question;
    question.title = "Replace preset?";
    question.message = "A preset named \"" + name + "\" exists. Replace it with the current settings?";
    question.buttons = { "Replace", "Back" };
    question.answer = [this, values, quality, name] (int button, const juce::String&)
    {
        if (button != 1)
        {
            askToSavePreset (values, quality, name);
            return;
        }
        const auto replaced = UserPresetStore().save (name, values, quality, UserPresetStore::Overwrite::yes);
        if (replaced.status != UserPresetStore::SaveStatus::saved)
            askToSavePreset (values, quality, name, replaced.message);
    };
    showPresetDialog (std::move (question));
}

void KorvantaAudioProcessorEditor::showPresetDialog (PresetDialog dialog)
{
    presetDialog = std::make_unique<PresetDialog> (std::move (dialog));

    // An editor that is not on a screen (a host that has not opened it yet) keeps the
    // dialog for its caller; one on screen asks in a window of the framework's own.
    if (getPeer() == nullptr)
        return;

    auto* window = new juce::AlertWindow (presetDialog->title, presetDialog->message, juce::MessageBoxIconType::NoIcon, this);
    if (presetDialog->asksForName)
        window->addTextEditor ("name", presetDialog->name, "Name:");
    window->addButton (presetDialog->buttons[0], 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (presetDialog->buttons[presetDialog->buttons.size() - 1], 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const juce::Component::SafePointer<KorvantaAudioProcessorEditor> editor (this);
    auto answer = presetDialog->answer;
    const auto asksForName = presetDialog->asksForName;
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [editor, window, answer, asksForName] (int button)
                                 {
                                     // The window is deleted after its callbacks have run.
                                     if (editor != nullptr)
                                         answer (button, asksForName ? window->getTextEditorContents ("name") : juce::String());
                                 }),
                             true);
    // The name can be typed at once.
    if (auto* box = window->getTextEditor ("name"))
        box->grabKeyboardFocus();
}

float KorvantaAudioProcessorEditor::fittingScale (float wanted, float desktop, juce::Rectangle<int> room)
{
    const auto fits = [room] (float shown)
    {
        const auto bounds = boundsAt (shown);
        return bounds.getWidth() <= room.getWidth() && bounds.getHeight() <= room.getHeight();
    };
    if (room.isEmpty() || fits (wanted))
        return wanted;

    auto best = 0.0f;
    for (const auto step : scaleSteps)
        if (step * desktop < wanted && fits (step * desktop))
            best = juce::jmax (best, step * desktop);

    for (auto multiple = 2; (float) multiple * smallScreenStep < juce::jmin (wanted, minimumScale * desktop); ++multiple)
        if (fits ((float) multiple * smallScreenStep))
            best = juce::jmax (best, (float) multiple * smallScreenStep);

    if (best > 0.0f)
        return best;

    // Smaller than half the panel: fill the space exactly, rounded down to whole pixels.
    return juce::jmin ((float) room.getWidth() / (float) panelWidth, (float) room.getHeight() / (float) panelHeight);
}

juce::Rectangle<int> KorvantaAudioProcessorEditor::boundsAt (float shown)
{
    return { juce::roundToInt ((float) panelWidth * shown), juce::roundToInt ((float) panelHeight * shown) };
}
