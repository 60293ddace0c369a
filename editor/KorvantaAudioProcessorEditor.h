#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/EditorSettings.h"

#include <memory>

class KorvantaAudioProcessor;
class KorvantaUI;

/** The editor shell: window content that holds the main panel, 1214 x 334 points at
    100 %, the default. The user can show it at 125 % to 200 %: by a right-click on
    the panel's background, which offers the steps, or by resizing the window, which
    keeps the aspect ratio and scales freely between 100 % and 200 %. The panel keeps
    its layout and is scaled by one transform, so hit testing, knob drags and the
    screen follow. The choice is the user's, remembered in the editor's settings file.

    The percentages are of the desktop's own size: on a 200 % desktop 100 % is twice
    1214 x 334 pixels. Where the framework scales the window itself (a host's content
    scale, a desktop scale it knows) it does so on top; the Xft.dpi that it does not
    read the editor applies itself. The pictures switch to their 2x drawings wherever
    a paint maps a point to more than one pixel. */
class KorvantaAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr float minimumScale = 1.0f;
    static constexpr float maximumScale = 2.0f;
    /** The sizes the right-click menu offers. */
    static constexpr float scaleSteps[] = { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };

    explicit KorvantaAudioProcessorEditor (KorvantaAudioProcessor& processor);
    ~KorvantaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void setScaleFactor (float newScale) override;

    /** The user's scale, 1 for 1214 x 334 points on a 100 % desktop. */
    float getEditorScale() const noexcept { return editorScale; }

    /** Resizes the editor to a scale (limited to 100 % to 200 %) and remembers it for the user. */
    void setEditorScale (float newScale);

    /** The right-click menu: one ticked entry per step; choosing one sets that scale. */
    juce::PopupMenu createScaleMenu();

private:
    juce::Rectangle<int> boundsForScale (float scale) const;
    void applyDesktopScale();

    EditorSettings settings;
    float editorScale = minimumScale;
    float desktopScale = 1.0f; // what Xft.dpi asks beyond the framework's and the host's scales
    float hostScale = 1.0f; // the content scale a host passed through setScaleFactor
    bool sizingItself = false; // while the editor sets its own size, a resize is not the user's
    std::unique_ptr<KorvantaUI> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvantaAudioProcessorEditor)
};
