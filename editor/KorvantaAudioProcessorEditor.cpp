#include "editor/KorvantaAudioProcessorEditor.h"

#include "core/KorvantaAudioProcessor.h"
#include "editor/DesktopScale.h"
#include "editor/KorvantaUI.h"

#include <KorvantaIdentity.h>

#include <cmath>

namespace
{
constexpr int panelWidth = korvanta::identity::editorWidth;
constexpr int panelHeight = korvanta::identity::editorHeight;
constexpr int roundingTolerance = 1; // pixels

float limitScale (float scale)
{
    using Editor = KorvantaAudioProcessorEditor;
    return std::isfinite (scale) ? juce::jlimit (Editor::minimumScale, Editor::maximumScale, scale) : Editor::minimumScale;
}
} // namespace

KorvantaAudioProcessorEditor::KorvantaAudioProcessorEditor (KorvantaAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      editorScale (limitScale (settings.getEditorScale()))
{
    // Hosts that resize plug-in windows may do so, keeping the panel's proportions.
    // No corner handle: it would cover the panel.
    setResizable (true, false);
    getConstrainer()->setFixedAspectRatio ((double) panelWidth / (double) panelHeight);
    applyDesktopScale();

    panel = std::make_unique<KorvantaUI> (p);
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
        createScaleMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (panel.get()).withMousePosition());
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
