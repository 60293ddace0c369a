#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/Quality.h"
#include "model/FactoryPresets.h"
#include "editor/EditorSettings.h"

#include <functional>
#include <memory>

class KorvantaAudioProcessor;
class MainPanel;

/** The editor shell: window content that holds the main panel, 1214 x 334 points at
    100 %, the default. The user can show it at 125 % to 200 %: by a right-click on
    the panel's background, which offers the steps, or by resizing the window, which
    keeps the aspect ratio and scales freely between 100 % and 200 %. The panel keeps
    its layout and is scaled by one transform, so hit testing, knob drags and the
    screen follow. The choice is the user's, remembered in the editor's settings file.

    The percentages are of the desktop's own size: on a 200 % desktop 100 % is twice
    1214 x 334 pixels. Where the framework scales the window itself (a host's content
    scale, a desktop scale it knows, the standalone program's global scale) it does so
    on top; the Xft.dpi that it does not read the editor applies itself. The pictures
    switch to their 2x drawings wherever a paint maps a point to more than one pixel.

    The same menu holds the presets: the factory ones, then the user's own; choosing one
    sets every parameter as a knob move does, so the host records it, and the quality mode
    the preset was saved in (vintage for the factory ones). "Save preset..." keeps the
    current values and mode under a name the user types, in the user's preset folder.
    Last, the menu offers the two quality modes, the one in use ticked.

    The editor never opens larger than the usable area of the display it is on (the
    desktop's work area less the window's frame): where the user's choice times the
    desktop's scale does not fit, it is shown at the largest step that does, with the
    same proportions, and the choice is kept for screens where it fits. */
class KorvantaAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::AsyncUpdater
{
public:
    static constexpr float minimumScale = 1.0f;
    static constexpr float maximumScale = 2.0f;
    /** The sizes the right-click menu offers. */
    static constexpr float scaleSteps[] = { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };
    /** Below the smallest offered size, a screen too small for it gets the largest
        multiple of this (from two of them up) that fits. */
    static constexpr float smallScreenStep = 0.25f;
    /** Room left for a host's window around the editor, in points of the desktop: its
        title bar and tool bar above, thin borders elsewhere. A plug-in cannot see the
        host's frame, so it assumes this much; the standalone measures its own. */
    static constexpr int hostFrameTop = 80;
    static constexpr int hostFrameEdge = 8;

    explicit KorvantaAudioProcessorEditor (KorvantaAudioProcessor& processor);
    ~KorvantaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void setScaleFactor (float newScale) override;
    void parentHierarchyChanged() override;

    /** The user's scale, 1 for 1214 x 334 points on a 100 % desktop. */
    float getEditorScale() const noexcept { return editorScale; }

    /** The scale the panel is shown at in the editor's own coordinates: the user's
        scale times what the desktop adds beyond the framework's scaling, or less where
        that does not fit the screen. */
    float getShownScale() const noexcept { return shownScale; }

    /** Resizes the editor to a scale (limited to 100 % to 200 %) and remembers it for the
        user; shown smaller where the screen is too small for it. */
    void setEditorScale (float newScale);

    /** The right-click menu: one ticked entry per step; choosing one sets that scale.
        Steps larger than the screen has room for are shown but cannot be chosen. */
    juce::PopupMenu createScaleMenu();

    /** The panel's right-click menu: the sizes, the presets, then the quality modes. */
    juce::PopupMenu createPanelMenu();

    /** The factory presets, then the user's own, each ticked where its values and quality
        mode are the current ones; then "Save preset...". */
    juce::PopupMenu createPresetMenu();

    /** The menu's entries for the quality modes, as a musician knows them. */
    static constexpr const char* vintageQualityEntry = "Vintage (as built)";
    static constexpr const char* highQualityEntry = "High (clean)";

    /** Sets every parameter to a preset's value as a knob move does: begin, set notifying
        the host, end, one parameter after another; then the preset's quality mode. */
    void applyPreset (const FactoryPresets::Values& values, Quality quality);

    /** Every parameter's current normalised value. */
    FactoryPresets::Values currentValues() const;

    /** A dialog the editor puts to the user about saving a preset: a message, perhaps a
        name to type, and buttons. The answer is called with the button's number (1 for
        the first, 0 for the last, which cancels or goes back) and the name typed. */
    struct PresetDialog
    {
        juce::String title, message;
        bool asksForName = false;
        juce::String name; // the name the text box starts with
        juce::StringArray buttons;
        std::function<void (int button, const juce::String& name)> answer;
    };

    /** Asks for a name and saves these values and quality mode under it with the user's
        preset store; a name that cannot be used, a name already taken (asked before it
        is replaced) and a failed write each answer with a dialog that leads back to the
        name, so the values are never lost before the user cancels. */
    void askToSavePreset (const FactoryPresets::Values& values, Quality quality, const juce::String& name = {},
                          const juce::String& message = {});

    /** The dialog shown last (or being shown); nullptr before the first. */
    const PresetDialog* getPresetDialog() const noexcept { return presetDialog.get(); }

    /** Measures the room for the editor on the display its window is on (the main
        display before it has a window) and resizes it to the user's scale, or to the
        largest step that fits there. The editor does this when it is created and when
        it gets a window; a window that adds a frame of its own calls it once the frame
        is in place. Message thread. */
    void fitToScreen();

    /** The largest scale up to `wanted` at which the panel fits into `space`, in the
        editor's own pixels: `wanted` itself if it fits, otherwise the largest offered
        step (times `desktopScale`, the part of the scale the desktop adds) that fits,
        then the largest multiple of smallScreenStep from 0.5 up, and on a space too
        small for all of those the scale that fills it exactly. An empty space is an
        unknown one: `wanted`. */
    static float fittingScale (float wanted, float desktopScale, juce::Rectangle<int> space);

private:
    static juce::Rectangle<int> boundsAt (float shown);
    void applyDesktopScale();
    void showAtFittingScale();
    juce::BorderSize<int> windowFrame() const;
    void handleAsyncUpdate() override;
    void savePreset (const FactoryPresets::Values& values, Quality quality, const juce::String& name);
    void addQualityEntries (juce::PopupMenu& menu);
    void showPresetDialog (PresetDialog dialog);

    KorvantaAudioProcessor& korvanta; // the processor, for what is not a host parameter
    EditorSettings settings;
    float editorScale = minimumScale;
    float shownScale = minimumScale;
    float desktopScale = 1.0f; // what Xft.dpi asks beyond the framework's and the host's scales
    float hostScale = 1.0f; // the content scale a host passed through setScaleFactor
    juce::Rectangle<int> space; // the room for the editor in its own pixels; empty while unknown
    bool sizingItself = false; // while the editor sets its own size, a resize is not the user's
    std::unique_ptr<MainPanel> panel;
    std::unique_ptr<PresetDialog> presetDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvantaAudioProcessorEditor)
};
