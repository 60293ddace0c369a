// The standalone program: JUCE's standalone window and plug-in holder, in an application
// of our own that scales the whole program by the desktop's scale (every window it opens,
// the audio settings among them, not only the editor), opens the editor no larger than
// the screen, and offers the editor's sizes in the window's options menu.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editor/DesktopScale.h"
#include "editor/KorvantaAudioProcessorEditor.h"

namespace
{
/** The framework's standalone window, with the editor fitted to the screen once the
    window's own frame is known, and the editor's sizes in its options menu. */
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    StandaloneWindow (const juce::String& title, juce::PropertySet* settings)
        : juce::StandaloneFilterWindow (title,
                                        juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                            juce::ResizableWindow::backgroundColourId),
                                        settings, false)
    {
        if (auto* editor = getEditor())
        {
            editor->fitToScreen();
            placeOnScreen();
        }
    }

private:
    KorvantaAudioProcessorEditor* getEditor() const
    {
        auto* processor = getAudioProcessor();
        return processor != nullptr ? dynamic_cast<KorvantaAudioProcessorEditor*> (processor->getActiveEditor()) : nullptr;
    }

    /** The framework placed the window (centred, or where it was last) at the editor's
        unfitted size; the same placement at the fitted size, kept on its display. */
    void placeOnScreen()
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForRect (getBounds());
        if (display == nullptr)
            return;

        const auto area = usableArea (*display);
        auto bounds = getBounds();
        const auto remembered = pluginHolder->settings.get() != nullptr && pluginHolder->settings->containsKey ("windowX");
        if (! remembered)
            bounds.setCentre (area.getCentre());
        setBounds (bounds.constrainedWithin (area));
    }

    // The framework's options button calls this; the same entries, then the editor's sizes.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (2, TRANS ("Save current state..."));
        menu.addItem (3, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (4, TRANS ("Reset to default state"));

        if (auto* editor = getEditor())
        {
            menu.addSeparator();
            const auto sizes = editor->createScaleMenu();
            for (juce::PopupMenu::MenuItemIterator entries (sizes); entries.next();)
                menu.addItem (entries.getItem());
        }

        menu.showMenuAsync (juce::PopupMenu::Options(),
                            [window = juce::Component::SafePointer<StandaloneWindow> (this)] (int result)
                            {
                                // The sizes carry their own actions and give 0 here.
                                if (window != nullptr && result != 0)
                                    window->handleMenuResult (result);
                            });
    }
};

class StandaloneApplication : public juce::JUCEApplication
{
public:
    StandaloneApplication()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override
    {
        return JucePlugin_Name;
    }
    const juce::String getApplicationVersion() override
    {
        return JucePlugin_VersionString;
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        applyDesktopScale();
        window = std::make_unique<StandaloneWindow> (getApplicationName(), properties.getUserSettings());
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // A modal dialog (a file chooser) closes first; then the quit is asked again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit(); });
        else
            quit();
    }

private:
    /** The desktop's scale for every window of the program, as the framework's global
        scale: what the desktop asks (Xft.dpi on Linux) beyond what the framework already
        applies to the display by itself. The editor then adds nothing of its own. */
    static void applyDesktopScale()
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto* display = desktop.getDisplays().getPrimaryDisplay();
        const auto frameworkScale = display != nullptr ? (float) display->scale : 1.0f;
        const auto wanted = readDesktopScale();
        if (frameworkScale > 0.0f && wanted > frameworkScale)
            desktop.setGlobalScaleFactor (wanted / frameworkScale);
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<StandaloneWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApplication();
}
