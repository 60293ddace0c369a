#include "editor/KorvantaAudioProcessorEditor.h"

#include "core/KorvantaAudioProcessor.h"
#include "editor/DesktopScale.h"
#include "editor/KorvantaUI.h"

#include <KorvantaIdentity.h>

namespace
{
constexpr int panelWidth = korvanta::identity::editorWidth;
constexpr int panelHeight = korvanta::identity::editorHeight;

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

    // A size that the current scale does not give came from the user's resize of the window.
    if (! sizingItself && getLocalBounds() != boundsForScale (editorScale))
    {
        editorScale = limitScale (juce::jmin ((float) getWidth() / (float) panelWidth,
                                              (float) getHeight() / (float) panelHeight) /
                                  desktopScale);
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

void KorvantaAudioProcessorEditor::applyDesktopScale()
{
    // On Linux the framework scales only a standalone window by the desktop, and a
    // host may pass the same scale as its content scale: apply only what is left.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto frameworkScale = (display != nullptr ? (float) display->scale : 1.0f) * hostScale;
    desktopScale = juce::jmax (1.0f, readDesktopScale() / frameworkScale);

    const juce::ScopedValueSetter<bool> ownSize (sizingItself, true);
    setResizeLimits (boundsForScale (minimumScale).getWidth(), boundsForScale (minimumScale).getHeight(),
                     boundsForScale (maximumScale).getWidth(), boundsForScale (maximumScale).getHeight());
    setSize (boundsForScale (editorScale).getWidth(), boundsForScale (editorScale).getHeight());
}

void KorvantaAudioProcessorEditor::setEditorScale (float newScale)
{
    editorScale = limitScale (newScale);
    settings.setEditorScale (editorScale);
    const juce::ScopedValueSetter<bool> ownSize (sizingItself, true);
    setSize (boundsForScale (editorScale).getWidth(), boundsForScale (editorScale).getHeight());
}

juce::PopupMenu KorvantaAudioProcessorEditor::createScaleMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Editor size");

    for (const auto step : scaleSteps)
    {
        menu.addItem (juce::String (juce::roundToInt (step * 100.0f)) + " %", true, step == editorScale,
                      [editor = juce::Component::SafePointer<KorvantaAudioProcessorEditor> (this), step]
                      {
                          if (editor != nullptr)
                              editor->setEditorScale (step);
                      });
    }

    return menu;
}

juce::Rectangle<int> KorvantaAudioProcessorEditor::boundsForScale (float scale) const
{
    return { juce::roundToInt ((float) panelWidth * scale * desktopScale),
             juce::roundToInt ((float) panelHeight * scale * desktopScale) };
}
