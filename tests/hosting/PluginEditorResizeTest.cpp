// The built VST3 plug-in's editor in a real window (run under Xvfb), opened and resized
// by JUCE's plug-in hosting as a host does: the editor opens at 100 %, and a host's
// resize scales it keeping the panel's aspect ratio, within 100 % to 200 %.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
constexpr int panelWidth = 1214, panelHeight = 334;

std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::String& path)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);
    if (types.size() != 1)
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
}

/** On a desktop the window manager has interned these; a bare Xvfb has not, and the
    embedding code of the framework writes them only where they exist. Keeps its
    display open, so the server keeps them, for the whole run. */
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (display == nullptr)
            return;
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                            "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
                            "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = XOpenDisplay (nullptr);
};

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

class PluginEditorResizeTest : public testing::Test
{
protected:
    PluginEditorResizeTest()
    {
        // The plug-in's editor settings go to a fresh folder: a new user, 100 %.
        configHome.createDirectory();
        setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
    }

    ~PluginEditorResizeTest() override { configHome.deleteRecursively(); }

    juce::File configHome = juce::File::createTempFile ("config");
    WindowManagerAtoms atoms;
    juce::VST3PluginFormat vst3;
};

TEST_F (PluginEditorResizeTest, AHostResizeScalesTheEditorKeepingItsProportions)
{
    auto instance = instantiate (vst3, KORVANTA_PLUGIN_ARTEFACTS "/VST3/Korvanta.vst3");
    ASSERT_NE (instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // The host's window around the editor, as JUCE's own plug-in host makes one.
    juce::DocumentWindow window ("Host", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    runMessageLoop (300);
    EXPECT_EQ (editor->getWidth(), panelWidth);
    EXPECT_EQ (editor->getHeight(), panelHeight);

    // The host's window grows; the plug-in's constraint sets the final size.
    editor->setSize (2000, 700);
    runMessageLoop (300);
    EXPECT_GT (editor->getWidth(), panelWidth);
    EXPECT_LE (editor->getWidth(), 2 * panelWidth);
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), (double) panelWidth / panelHeight, 0.02);

    window.clearContentComponent();
    editor.reset();
    instance.reset();
}


} // namespace
