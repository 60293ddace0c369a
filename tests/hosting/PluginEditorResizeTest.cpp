// The built VST3 plug-in's editor in a real window (run under Xvfb), opened and resized
// by JUCE's plug-in hosting as a host does: the editor opens at 100 %, and a host's
// resize scales it keeping the panel's aspect ratio, within 100 % to 200 %. On a screen
// whose usable area is too small for the user's chosen size it opens at the largest
// step that fits, and the choice stays the user's.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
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

/** While alive, the desktop's work area is the given one, as a window manager with a
    panel or dock would announce it (_NET_WORKAREA on the root window). */
struct WorkArea
{
    WorkArea (Display* displayToUse, juce::Rectangle<int> area)
        : display (displayToUse)
    {
        const long values[] = { area.getX(), area.getY(), area.getWidth(), area.getHeight() };
        XChangeProperty (display, DefaultRootWindow (display), atom, XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (values), 4);
        XSync (display, False);
    }

    ~WorkArea()
    {
        XDeleteProperty (display, DefaultRootWindow (display), atom);
        XSync (display, False);
    }

    Display* display;
    Atom atom = XInternAtom (display, "_NET_WORKAREA", False);
};

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Takes the editor out of the host's window and deletes it. The framework's embedding
    answers a configure event of the plug-in's window (as taking it out makes) with a call
    it posts to itself: that call must run while the host's editor still exists. */
void closeEditor (juce::DocumentWindow& window, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    window.clearContentComponent();
    runMessageLoop (200);
    editor.reset();
}

/** The VST3 plug-in's editor in a window as JUCE's own plug-in host makes one, shown;
    the editor closed and the instance released when it goes. */
struct HostedEditor
{
    explicit HostedEditor (juce::AudioPluginFormat& format)
        : instance (instantiate (format, KORVANTA_PLUGIN_ARTEFACTS "/VST3/Korvanta.vst3")),
          editor (instance != nullptr ? instance->createEditorIfNeeded() : nullptr)
    {
        if (editor == nullptr)
            return;

        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        runMessageLoop (300);
    }

    ~HostedEditor()
    {
        if (editor != nullptr)
            closeEditor (window, editor);
        instance.reset();
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window { "Host", juce::Colours::black, 0 };
};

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
    HostedEditor hosted (vst3);
    ASSERT_NE (hosted.instance, nullptr);
    ASSERT_NE (hosted.editor, nullptr);
    auto& editor = hosted.editor;
    EXPECT_EQ (editor->getWidth(), panelWidth);
    EXPECT_EQ (editor->getHeight(), panelHeight);

    // The host's window grows; the plug-in's constraint sets the final size.
    editor->setSize (2000, 700);
    runMessageLoop (300);
    EXPECT_GT (editor->getWidth(), panelWidth);
    EXPECT_LE (editor->getWidth(), 2 * panelWidth);
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), (double) panelWidth / panelHeight, 0.02);
}

TEST_F (PluginEditorResizeTest, TheEditorOpensNoLargerThanTheUsableArea)
{
    ASSERT_NE (atoms.display, nullptr);
    const auto settingsFile = configHome.getChildFile ("Korvanta").getChildFile ("Editor.settings");

    // The screen less a panel, the user's choice, and the editor's expected size: the
    // choice where it fits, else the largest step that fits with a host's frame around it.
    struct Case
    {
        const char* screen;
        juce::Rectangle<int> workArea;
        const char* chosen;
        int width, height;
    };
    const Case cases[] = {
        { "1366 x 768 laptop, 200 % chosen", { 0, 0, 1366, 768 }, "2", 1214, 334 },
        { "wide screen with a tall panel, 200 % chosen", { 0, 0, 3200, 700 }, "2", 2124, 585 },
        { "the whole screen, 150 % chosen", { 0, 0, 3200, 1400 }, "1.5", 1821, 501 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.screen);
        settingsFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile.replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + "<PROPERTIES>\n  <VALUE name=\"editorScale\" val=\"" + c.chosen + "\"/>\n</PROPERTIES>\n"));
        const WorkArea workArea (atoms.display, c.workArea);

        {
            HostedEditor hosted (vst3);
            ASSERT_NE (hosted.instance, nullptr);
            ASSERT_NE (hosted.editor, nullptr);
            EXPECT_NEAR (hosted.editor->getWidth(), c.width, 1);
            EXPECT_NEAR (hosted.editor->getHeight(), c.height, 1);
            EXPECT_LE (hosted.editor->getWidth(), c.workArea.getWidth());
            EXPECT_LE (hosted.editor->getHeight(), c.workArea.getHeight());
        }
        runMessageLoop (700); // the settings file is written half a second after a change

        EXPECT_TRUE (settingsFile.loadFileAsString().contains (juce::String ("val=\"") + c.chosen + "\""))
            << "the user's choice is kept: " << settingsFile.loadFileAsString();
    }
}
} // namespace
