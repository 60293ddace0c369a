// Loads the Windows Korvanta.dll under Wine as a VST2 host does: LoadLibrary,
// VSTPluginMain with our own host callback, then the effect structure, the
// dispatcher and processReplacing; the audio must match the Linux build's.

#include "tests/wine/WineTest.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <windows.h>

#include <array>
#include <fstream>
#include <memory>

namespace
{
using namespace korvanta::wine;

// Colour channels may differ by this much where the platforms round a turned picture differently.
constexpr int kKnobTolerance = 2;

// Packs four characters big-endian into one integer: "VstP" becomes ('V' << 24) | ('s' << 16) |
// ('t' << 8) | 'P'. The unsigned char casts keep bytes above 0x7f from sign-extending into the
// higher bits.
constexpr std::int32_t fourCharCode (const char* text)
{
    return (std::int32_t) (((std::uint32_t) (unsigned char) text[0] << 24) | ((std::uint32_t) (unsigned char) text[1] << 16) | ((std::uint32_t) (unsigned char) text[2] << 8) | (std::uint32_t) (unsigned char) text[3]);
}

// The host answers only audioMasterVersion, with kVstVersion; every other request the plug-in
// makes gets 0, so the plug-in runs against a host with no further services.
t_fstPtrInt hostCallback (AEffect*, int opcode, int, t_fstPtrInt, void* const, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

using PluginMain = AEffect* (*) (audioMasterCallback);

// A failed LoadLibraryA leaves the static handle null for the whole run; exported() then returns
// nullptr on every call, and Effect gets no entry point.
PluginMain pluginMain()
{
    // Loaded once and kept: hosts rarely unload a plug-in binary while running.
    static const HMODULE library = LoadLibraryA (binaryPath ("KORVANTA_INSTALLED_VST2", KORVANTA_WINDOWS_VST2).c_str());
    // Looked up again on each call; the Effect constructor calls this twice, once to test the
    // pointer and once to call it.
    return exported<PluginMain> (library, "VSTPluginMain");
}

/** One opened effect, ready to process stereo blocks at the test signal's rate. */
class Effect
{
public:
    // The sample rate and block size are set before effMainsChanged 1 switches processing on, the
    // order hosts use; after a failed load the effect stays null and nothing is dispatched.
    Effect()
        : effect (pluginMain() != nullptr ? pluginMain() (hostCallback) : nullptr)
    {
        if (effect == nullptr)
            return;

        dispatch (effOpen);
        dispatch (effSetSampleRate, 0, 0, nullptr, (float) kSampleRate);
        dispatch (effSetBlockSize, 0, kBlockSize);
        dispatch (effMainsChanged, 0, 1);
    }

    // Switches processing off and then closes, the reverse of construction; a null effect skips
    // both.
    ~Effect()
    {
        if (effect != nullptr)
        {
            dispatch (effMainsChanged, 0, 0);
            dispatch (effClose);
        }
    }

    // Copying is deleted because two copies would each switch off and close the same effect.
    Effect (const Effect&) = delete;
    Effect& operator= (const Effect&) = delete;

    // Needs a non-null effect; the fixture's SetUp asserts that before any test body dispatches.
    t_fstPtrInt dispatch (int opcode, int index = 0, t_fstPtrInt value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // The buffer is zeroed first, so a plug-in that writes nothing gives an empty string, and 256
    // bytes leave room for any of the names and texts read here.
    std::string text (int opcode, int index = 0)
    {
        char buffer[256] = {};
        dispatch (opcode, index, 0, buffer);
        return buffer;
    }

    // Settings are pairs of parameter index and normalized value, applied in order, so a later
    // pair for the same index wins.
    void apply (const Settings& settings)
    {
        for (const auto& [index, value] : settings)
            effect->setParameter (effect, index, value);
    }

    /** The test signal processed block by block; `later` applies before block `atBlock`. */
    std::vector<float> process (int atBlock = -1, const Settings& later = {})
    {
        // The signal is planar: channel c fills [c * kNumSamples, (c + 1) * kNumSamples). Each
        // block is copied out, processed, and written back over the same range, so the vector ends
        // up holding the output.
        auto samples = makeTestSignal (2, kNumSamples);
        // Input and output are separate buffers, so processReplacing never writes into what it is
        // still reading.
        std::vector<float> input ((size_t) (2 * kBlockSize)), output ((size_t) (2 * kBlockSize));
        float* inputs[] = { input.data(), input.data() + kBlockSize };
        float* outputs[] = { output.data(), output.data() + kBlockSize };

        for (int start = 0; start < kNumSamples; start += kBlockSize)
        {
            // The default of -1 matches no block, so nothing is applied; with atBlock 3, `later`
            // takes effect from sample 3 * kBlockSize on.
            if (start / kBlockSize == atBlock)
                apply (later);

            for (int c = 0; c < 2; ++c)
                std::copy_n (samples.data() + c * kNumSamples + start, kBlockSize, inputs[c]);

            effect->processReplacing (effect, inputs, outputs, kBlockSize);

            for (int c = 0; c < 2; ++c)
                std::copy_n (outputs[c], kBlockSize, samples.data() + c * kNumSamples + start);
        }

        return samples;
    }

    // The normalized value of each parameter, in index order.
    std::vector<float> parameters()
    {
        std::vector<float> values;

        for (int i = 0; i < kNumParameters; ++i)
            values.push_back (effect->getParameter (effect, i));

        return values;
    }

    // Null when the binary failed to load or export its entry point; const, so it never changes
    // after construction.
    AEffect* const effect;
};

class VstTwoWineTest : public ::testing::Test
{
protected:
    // Ends each test before its body when the effect did not open.
    void SetUp() override { ASSERT_NE (instance.effect, nullptr) << "Korvanta.dll did not load or export VSTPluginMain"; }

    Effect instance;
};
} // namespace

TEST_F (VstTwoWineTest, EffectCarriesTheIdentityAndStereoInOut)
{
    const auto* effect = instance.effect;
    EXPECT_EQ (effect->magic, fourCharCode ("VstP"));
    EXPECT_EQ (effect->uniqueID, fourCharCode ("KORV"));
    // The effect version must be 130, the same value effGetVendorVersion returns below.
    EXPECT_EQ (effect->version, 130);
    EXPECT_EQ (effect->numInputs, 2);
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_EQ (effect->numParams, kNumParameters);
    EXPECT_EQ (effect->numPrograms, 0);
    EXPECT_EQ (effect->initialDelay, 0);
    // Compared with ==, so any flag beyond these four also fails the test.
    EXPECT_EQ (effect->flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsNoSoundInStop);

    EXPECT_EQ (instance.text (effGetEffectName), "Korvanta");
    EXPECT_EQ (instance.text (effGetProductString), "Korvanta");
    EXPECT_EQ (instance.text (effGetVendorString), "VKTaudio");
    EXPECT_EQ (instance.dispatch (effGetVendorVersion), 130);
    EXPECT_EQ (instance.dispatch (effGetPlugCategory), kPlugCategEffect);
}

TEST_F (VstTwoWineTest, ParametersShowTheirNamesAndTexts)
{
    for (int i = 0; i < kNumParameters; ++i)
    {
        SCOPED_TRACE (kParameterNames[(size_t) i]);
        EXPECT_EQ (instance.text (effGetParamName, i), kParameterNames[(size_t) i]);
        EXPECT_NEAR (instance.effect->getParameter (instance.effect, i), kDefaults[(size_t) i], 1.0e-5f);
        EXPECT_EQ (instance.text (effGetParamDisplay, i), defaultTexts()[(size_t) i]);
    }

    // These run one after another on the same instance, each setting its value and then reading
    // that parameter's display.
    const struct
    {
        int index;
        float value;
        const char* text;
    } cases[] = { { 0, 1.0f, "19953 Hz" }, { 1, 0.0f, "20 Hz" }, { 2, 0.0f, "-INF dB" }, { 6, 1.0f, "+Inf:1" }, { 24, 1.0f, "ON" }, { 25, 0.0f, "-15.00 dB" } };

    for (const auto& c : cases)
    {
        instance.effect->setParameter (instance.effect, c.index, c.value);
        EXPECT_EQ (instance.text (effGetParamDisplay, c.index), c.text) << kParameterNames[(size_t) c.index];
    }
}

TEST_F (VstTwoWineTest, ProcessedAudioMatchesLinuxBitForBit)
{
    // A fresh effect per case, so no case inherits parameters or processing state from the one
    // before.
    for (const auto& settingsCase : settingsCases())
    {
        Effect effect;
        effect.apply (settingsCase.settings);
        expectSameSamples (effect.process(), linuxReference (settingsCase.name), settingsCase.name);
    }
}

TEST_F (VstTwoWineTest, ParameterChangesDuringProcessingMatchLinux)
{
    const auto& automation = automationCase();
    expectSameSamples (instance.process (automation.atBlock, automation.later), linuxReference ("Automated"), "Automated");
}

TEST_F (VstTwoWineTest, StateMovesToASecondInstance)
{
    // The data is copied at once, because the pointer belongs to the plug-in; a null pointer or a
    // size of zero or less gives an empty chunk.
    auto chunk = [] (Effect& effect)
    {
        void* data = nullptr;
        const auto size = effect.dispatch (effGetChunk, 0, 0, &data);
        return data == nullptr || size <= 0 ? std::vector<char> {} : std::vector<char> (static_cast<const char*> (data), static_cast<const char*> (data) + size);
    };

    // The settings are only applied, not processed, before the chunk is taken.
    instance.apply (settingsCases()[1].settings);
    auto saved = chunk (instance);
    ASSERT_FALSE (saved.empty());

    Effect second;
    // The chunk's size travels in `value` and its bytes in `ptr`.
    second.dispatch (effSetChunk, 0, (t_fstPtrInt) saved.size(), saved.data());

    const auto expected = completeSettings (settingsCases()[1].settings);
    for (int i = 0; i < kNumParameters; ++i)
        EXPECT_NEAR (second.effect->getParameter (second.effect, i), expected[(size_t) i].second, 1.0e-6f) << kParameterNames[(size_t) i];
}

TEST_F (VstTwoWineTest, BypassPassesTheInputThrough)
{
    // Index 24 is the parameter flagged bypass; 20 and 25 are set too, and the output must still
    // equal the test signal bit for bit.
    instance.apply ({ { 24, 1.0f }, { 20, 1.0f }, { 25, 1.0f } });
    expectSameSamples (instance.process(), makeTestSignal (2, kNumSamples), "bypassed");
}

namespace
{
/** A picture in 0xAARRGGBB pixels, row by row. */
struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    // Row-major: pixel (x, y) sits at y * width + x.
    std::uint32_t at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
};

struct Area
{
    // A rectangle in pixels, its top-left corner at x, y.
    int x, y, width, height;
};

/** The Linux editor's picture at the editor settings and its knob areas (linux_references.sh). */
bool readLinuxEditor (Picture& picture, std::vector<Area>& knobs)
{
    // The file holds int32 width, height and knob count, then four int32 per knob (x, y, width,
    // height), then width * height 32-bit pixels.
    std::ifstream stream (folderFromEnvironment ("KORVANTA_LINUX_REFERENCES") + "\\editor.raw", std::ios::binary);
    auto next = [&stream]
    {
        std::int32_t value = 0;
        stream.read (reinterpret_cast<char*> (&value), sizeof (value));
        return value;
    };

    picture.width = next();
    picture.height = next();
    // A negative count is clamped to zero, which then makes the function return false.
    knobs.resize ((size_t) std::max (0, next()));

    for (auto& knob : knobs)
        knob = { next(), next(), next(), next() };

    picture.pixels.resize ((size_t) (picture.width * picture.height));
    stream.read (reinterpret_cast<char*> (picture.pixels.data()), (std::streamsize) (picture.pixels.size() * sizeof (std::uint32_t)));
    // good() turns false if any read came up short, so a truncated file fails; at least one knob
    // area is required as well.
    return stream.good() && ! knobs.empty();
}

/** What the screen shows of a window, grabbed from the desktop as a screenshot tool would. */
Picture screenshot (HWND window)
{
    RECT rect;
    GetClientRect (window, &rect);
    POINT origin { 0, 0 };
    // The client origin is turned into screen coordinates because the copy is taken from the
    // whole-screen DC, not from the window.
    ClientToScreen (window, &origin);

    Picture picture;
    picture.width = rect.right;
    picture.height = rect.bottom;
    picture.pixels.resize ((size_t) (picture.width * picture.height));

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    HDC screen = GetDC (nullptr);
    HDC memory = CreateCompatibleDC (screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* previous = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, picture.width, picture.height, screen, origin.x, origin.y, SRCCOPY);
    // Rows of 32-bit pixels need no padding, so the DIB's bits are exactly width * height words
    // and a single copy takes them all.
    std::memcpy (picture.pixels.data(), bits, picture.pixels.size() * sizeof (std::uint32_t));
    SelectObject (memory, previous);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return picture;
}

/** Writes a picture as a BMP file, for people to look at. */
void writeBmp (const Picture& picture, const std::string& file)
{
    BITMAPINFOHEADER header {};
    header.biSize = sizeof (header);
    header.biWidth = picture.width;
    // A negative height stores the rows top-down, the order `pixels` already has.
    header.biHeight = -picture.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;

    const auto pixelBytes = (DWORD) (picture.pixels.size() * sizeof (std::uint32_t));
    BITMAPFILEHEADER fileHeader {};
    fileHeader.bfType = 0x4d42; // "BM"
    // The pixels follow straight after the two headers; neither a palette nor colour masks are
    // written.
    fileHeader.bfOffBits = sizeof (fileHeader) + sizeof (header);
    fileHeader.bfSize = fileHeader.bfOffBits + pixelBytes;

    std::ofstream stream (file, std::ios::binary);
    stream.write (reinterpret_cast<const char*> (&fileHeader), sizeof (fileHeader));
    stream.write (reinterpret_cast<const char*> (&header), sizeof (header));
    stream.write (reinterpret_cast<const char*> (picture.pixels.data()), pixelBytes);
}

/** The largest difference of a colour channel between the pictures inside an area. */
int largestDifference (const Picture& a, const Picture& b, const Area& area)
{
    int largest = 0;

    // Only shifts 0, 8 and 16 are compared, the blue, green and red bytes of 0xAARRGGBB; alpha is
    // left out.
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            for (int shift : { 0, 8, 16 })
                largest = std::max (largest, std::abs ((int) ((a.at (x, y) >> shift) & 0xff) - (int) ((b.at (x, y) >> shift) & 0xff)));

    return largest;
}

/** Lets the window and the plug-in handle their messages for a while, as a host's loop does. */
void pumpMessages (Effect& effect, DWORD milliseconds)
{
    // `end` may wrap around in DWORD arithmetic; taking the difference as int keeps the loop
    // ending at the right moment even when GetTickCount wraps.
    const auto end = GetTickCount() + milliseconds;

    while ((int) (end - GetTickCount()) > 0)
    {
        MSG message;
        while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageA (&message);
        }

        // The editor gets an idle call about every 10 ms, as hosts give it between messages.
        effect.dispatch (effEditIdle);
        Sleep (10);
    }
}
} // namespace

TEST_F (VstTwoWineTest, EditorShowsTheKnobsAtTheProcessorsValues)
{
    Picture expected;
    std::vector<Area> knobs;
    ASSERT_TRUE (readLinuxEditor (expected, knobs)) << "no picture of the Linux editor";

    // The settings are applied before the editor opens, so its knobs must come up at these values.
    instance.apply (editorSettings());
    ERect* size = nullptr;
    // effEditGetRect writes a pointer to the plug-in's own rectangle into `size`.
    instance.dispatch (effEditGetRect, 0, 0, &size);
    ASSERT_NE (size, nullptr);
    EXPECT_EQ (size->right - size->left, expected.width);
    EXPECT_EQ (size->bottom - size->top, expected.height);

    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA (nullptr);
    windowClass.lpszClassName = "KorvantaWineHost";
    RegisterClassA (&windowClass);
    // A popup at the screen origin with no frame makes the client area exactly the editor's size,
    // and it is what the screenshot copies.
    HWND window = CreateWindowExA (0, windowClass.lpszClassName, "Korvanta", WS_POPUP | WS_VISIBLE, 0, 0, expected.width,
                                   expected.height, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE (window, nullptr);

    instance.dispatch (effEditOpen, 0, 0, window);
    // The first pump lets the editor open and paint; the forced redraw and the second pump then
    // check that a repaint on demand shows the same picture.
    pumpMessages (instance, 1500);
    // Hosts repaint their windows on demand too (exposure, resizing): the editor must
    // then paint what it shows now.
    RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpMessages (instance, 500);
    const auto shot = screenshot (window);
    // The screenshot is written before any assertion, so a failing run still leaves a picture to
    // look at.
    writeBmp (shot, "editor-wine.bmp");
    instance.dispatch (effEditClose);
    DestroyWindow (window);

    // Sizes are asserted before the knob loop, because largestDifference reads both pictures at
    // each knob's coordinates.
    ASSERT_EQ (shot.width, expected.width);
    ASSERT_EQ (shot.height, expected.height);

    // The knobs are pictures turned to their values; text is drawn by each platform's
    // own font engine, so the comparison covers the knobs.
    for (const auto& knob : knobs)
        EXPECT_LE (largestDifference (shot, expected, knob), kKnobTolerance) << "knob at " << knob.x << ", " << knob.y;
}
