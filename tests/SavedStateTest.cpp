/*
 * Tests the processor's saved-state block, which wraps the XML text in an envelope of a four-byte
 * magic, a little-endian text length and a trailing zero byte. The helpers build the exact text a
 * fresh processor writes (constructedText), wrap it (envelope), and snapshot a processor's block
 * or its normalised parameter values (saved, allValues), so tests can compare whole blocks or
 * whole parameter sets. The tests check that the written bytes match, that restoring applies,
 * clamps or keeps values, and that malformed blocks change nothing. They also cover the optional
 * Quality attribute and compare the strict reader with JUCE's own XML parser and a directory of
 * hostile regression blocks.
 */
#include <gtest/gtest.h>

#include "core/KorvantaAudioProcessor.h"
#include "core/SavedState.h"
#include "model/SavedStateReader.h"

namespace
{
// The constructed state's numbers: the normalised value of each stored field, as
// "%.20g" prints the float widened to double.
constexpr const char* kAttack = "0.29999998211860656738";
constexpr const char* kRelease = "0.39148676395416259766";
constexpr const char* kThreshold = "0.84948503971099853516";

// The defaults are the text of a freshly constructed processor; callers override HighFrequency and
// Bypass to describe a changed processor, and since blocks are compared byte for byte, attribute
// order and spelling here must match the writer exactly.
std::string constructedText (const char* highFrequency = "0.25", const char* bypass = "0")
{
    std::string text = "<VKTKORVSETTINGS HighFrequency=\"";
    text += highFrequency;
    text += "\" LowFrequency=\"0.75\"";

    // Each band repeats the same six attributes in the order Pre, Attack, Release, Threshold,
    // Ratio, Post.
    for (const auto* band : { "Bass", "Mid", "Treble" })
    {
        text += std::string (" ") + band + "Pre=\"0.5\"";
        text += std::string (" ") + band + "Attack=\"" + kAttack + "\"";
        text += std::string (" ") + band + "Release=\"" + kRelease + "\"";
        text += std::string (" ") + band + "Threshold=\"" + kThreshold + "\"";
        text += std::string (" ") + band + "Ratio=\"0.5\"";
        text += std::string (" ") + band + "Post=\"0.5\"";
    }

    text += " Drive=\"0.5\" Shape=\"0.25\" SoftKnee=\"1\" Tape=\"1\" Bypass=\"";
    text += bypass;
    text += "\" Level=\"0.5\"/>";
    return text;
}

/** The envelope: magic 56 43 32 21, N little-endian, N bytes of text, a zero byte. */
juce::MemoryBlock envelope (const std::string& text, juce::uint32 magic = 0x21324356)
{
    juce::MemoryBlock block;
    const auto n = (juce::uint32) text.size();
    // Both words are split least significant byte first: the default magic 0x21324356 gives 0x56,
    // 0x43, 0x32, 0x21, as the first test checks, and a text of 300 bytes (0x12C) gives length
    // bytes 0x2C, 0x01, 0, 0. The length counts only the text, not the zero byte appended below.
    const juce::uint8 header[8] = { (juce::uint8) magic, (juce::uint8) (magic >> 8), (juce::uint8) (magic >> 16), (juce::uint8) (magic >> 24),
                                    (juce::uint8) n, (juce::uint8) (n >> 8), (juce::uint8) (n >> 16), (juce::uint8) (n >> 24) };
    block.append (header, 8);
    block.append (text.data(), text.size());
    const char zero = 0;
    block.append (&zero, 1);
    return block;
}

juce::MemoryBlock saved (KorvantaAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Values come in parameter index order, so two snapshots compare equal only when every single
// parameter matches.
std::vector<float> allValues (KorvantaAudioProcessor& processor)
{
    std::vector<float> values;
    for (int i = 0; i < processor.getParameters().size(); ++i)
        values.push_back (processor.parameter (i).getValue());
    return values;
}
} // namespace

TEST (SavedState, ConstructedBlockIsByteForByteAsDocumented)
{
    KorvantaAudioProcessor processor;
    const auto block = saved (processor);
    const auto expected = envelope (constructedText());

    // The size is asserted first so a length mismatch stops the test before the byte comparison
    // reports a less readable difference.
    ASSERT_EQ (block.getSize(), expected.getSize());
    EXPECT_EQ (block, expected);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}

TEST (SavedState, BlockFollowsParameterChangesButNotSoloFlags)
{
    KorvantaAudioProcessor processor;
    // The expected text shows index 24 written as Bypass and index 0 as HighFrequency.
    processor.parameter (24).setValue (1.0f);
    processor.parameter (0).setValue (0.0f);
    // Solo is set but must not reach the block, which otherwise differs from the default only in
    // the two changed attributes.
    processor.setBandSolo (1, true);
    EXPECT_EQ (saved (processor), envelope (constructedText ("0", "1")));
}

TEST (SavedState, RoundTripRestoresEveryValueAndTellsTheHost)
{
    KorvantaAudioProcessor source, restored;
    // A fixed seed makes the random values, and so any failure, repeatable.
    juce::Random random (7);
    for (int i = 0; i < source.getParameters().size(); ++i)
        source.parameter (i).setValue (random.nextFloat());

    struct Recorder : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;
    restored.addListener (&recorder);

    const auto block = saved (source);
    restored.setStateInformation (block.getData(), (int) block.getSize());

    const auto expected = allValues (source);
    const auto actual = allValues (restored);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6f) << ParameterTable::nameOf ((int) i);

    // Restoring must notify the host exactly once per parameter.
    EXPECT_EQ (recorder.changes, source.getParameters().size());
    restored.removeListener (&recorder);
}

TEST (SavedState, AcceptsADeclarationAndPartialOrOddValues)
{
    KorvantaAudioProcessor processor;
    // Parameter 20 is moved off its default first, so that a value missing from the text is seen
    // to be kept rather than reset.
    processor.parameter (20).setValue (0.9f);

    const auto text = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + "<VKTKORVSETTINGS Shape=\"0.75\" Level=\"7\" MidRatio=\"-2\" BassPre=\"loud\" Unknown=\"0.1\"/>";
    const auto block = envelope (text);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (processor.parameter (21).getValue(), 0.75f); // applied
    EXPECT_FLOAT_EQ (processor.parameter (25).getValue(), 1.0f); // clamped from 7
    EXPECT_FLOAT_EQ (processor.parameter (12).getValue(), 0.0f); // clamped from -2
    EXPECT_FLOAT_EQ (processor.parameter (2).getValue(), 0.5f); // not a number: kept
    EXPECT_FLOAT_EQ (processor.parameter (20).getValue(), 0.9f); // missing: kept
}

TEST (SavedState, BlocksThatAreNotOursChangeNothing)
{
    const auto good = envelope (constructedText ("1", "1"));
    auto truncated = good;
    // Halving the block cuts the text short, so the declared length runs past the end of the data.
    truncated.setSize (good.getSize() / 2);
    auto lengthTooLong = good;
    // Byte 5 is the second length byte; 0x7f there raises the declared length by at least 0x7f00 =
    // 32512 bytes, far beyond the block.
    static_cast<juce::uint8*> (lengthTooLong.getData())[5] = 0x7f;
    juce::MemoryBlock huge (1 << 20, true);
    huge.copyFrom (good.getData(), 0, 8);
    // Byte 6 is the third length byte, so the declared length grows by 0x0f0000 = 983040 bytes and
    // still fits in the 1 MiB zero-filled block, whose text is then nothing but zero bytes.
    static_cast<juce::uint8*> (huge.getData())[6] = 0x0f;

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases = {
        { "empty", juce::MemoryBlock() },
        { "wrong magic", envelope (constructedText ("1", "1"), 0x12345678) },
        { "wrong tag", envelope ("<OTHERSETTINGS HighFrequency=\"1\" Bypass=\"1\"/>") },
        { "not XML", envelope ("HighFrequency=1 Bypass=1") },
        { "broken XML", envelope ("<VKTKORVSETTINGS HighFrequency=\"1\" Bypass=\"1\"") },
        { "truncated", truncated },
        { "length beyond the block", lengthTooLong },
        { "huge", huge },
        { "only a header", juce::MemoryBlock (good.getData(), 8) },
    };

    for (const auto& [name, block] : cases)
    {
        // Each case gets a fresh processor, so a change made by one case cannot hide another.
        KorvantaAudioProcessor processor;
        const auto before = allValues (processor);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (allValues (processor), before) << name;
    }

    KorvantaAudioProcessor processor;
    const auto before = allValues (processor);
    // A null pointer and a negative size must both be ignored rather than read.
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (good.getData(), -3);
    EXPECT_EQ (allValues (processor), before) << "null or negative size";
}

//==============================================================================
// The quality mode: in the block only when high, after the parameters.
namespace
{
const std::string kHighQuality = " Quality=\"high\"";

std::string withQuality (std::string text, const std::string& attributes)
{
    // The attribute goes before the last two characters, the closing "/>", so "...Level=\"0.5\"/>"
    // becomes "...Level=\"0.5\" Quality=\"high\"/>"; this works only on self-closing text like
    // constructedText's.
    return text.insert (text.size() - 2, attributes);
}
} // namespace

TEST (SavedState, TheHighModeAddsOneAttributeAndTheVintageModeKeepsTheBytes)
{
    KorvantaAudioProcessor processor;
    processor.setQuality (Quality::high);
    EXPECT_EQ (saved (processor), envelope (withQuality (constructedText(), kHighQuality)));

    KorvantaAudioProcessor restored;
    const auto block = saved (processor);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (restored.getQuality(), Quality::high);

    // Back in the vintage mode the block is the one from before the mode existed.
    processor.setQuality (Quality::vintage);
    EXPECT_EQ (saved (processor), envelope (constructedText()));
}

TEST (SavedState, AnyQualityButHighLoadsTheVintageModeAndTheValuesStillApply)
{
    struct Case
    {
        const char* what;
        std::string attributes;
        Quality loads;
    };
    // Only the exact lowercase value, or a character reference the XML resolves to it, loads the
    // high mode; case, blanks or numbers fall back to vintage, and of two Quality attributes the
    // first decides.
    const Case cases[] = {
        { "a state from before the mode", "", Quality::vintage },
        { "high", kHighQuality, Quality::high },
        { "high as a character reference", " Quality=\"&#104;igh\"", Quality::high },
        { "vintage spelt out", " Quality=\"vintage\"", Quality::vintage },
        { "another case", " Quality=\"High\"", Quality::vintage },
        { "blanks around it", " Quality=\" high \"", Quality::vintage },
        { "a number", " Quality=\"1\"", Quality::vintage },
        { "empty", " Quality=\"\"", Quality::vintage },
        { "long garbage", " Quality=\"" + std::string (60000, 'h') + "\"", Quality::vintage },
        { "the first of two counts", " Quality=\"garbage\" Quality=\"high\"", Quality::vintage },
        { "the first of two counts, high", " Quality=\"high\" Quality=\"vintage\"", Quality::high },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each starts from the other mode, so a state that leaves it alone shows.
        KorvantaAudioProcessor processor;
        processor.setQuality (c.loads == Quality::high ? Quality::vintage : Quality::high);
        // HighFrequency is 0.75, not the default 0.25, so each case also shows that the parameter
        // values were applied.
        const auto block = envelope (withQuality (constructedText ("0.75"), c.attributes));
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.getQuality(), c.loads);
        EXPECT_FLOAT_EQ (processor.parameter (ParameterTable::highFrequencyIndex).getValue(), 0.75f);
    }

    // A block that is not ours changes the mode no more than the values.
    KorvantaAudioProcessor processor;
    processor.setQuality (Quality::high);
    // Without the closing "/>" the XML is broken, so the block is refused as a whole.
    const auto broken = envelope ("<VKTKORVSETTINGS Quality=\"vintage\"");
    processor.setStateInformation (broken.getData(), (int) broken.getSize());
    EXPECT_EQ (processor.getQuality(), Quality::high);
}

TEST (SavedState, ChangingTheModeTellsTheHostOnceButRestoringAStateDoesNot)
{
    struct Recorder : juce::AudioProcessorListener
    {
        int stateChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { stateChanges += details.nonParameterStateChanged ? 1 : 0; }
    } recorder;

    KorvantaAudioProcessor processor;
    processor.addListener (&recorder);
    processor.setQuality (Quality::high);
    // Setting the same mode a second time must not notify again.
    processor.setQuality (Quality::high);
    EXPECT_EQ (recorder.stateChanges, 1) << "a project with the new mode is worth saving";

    const auto block = envelope (constructedText());
    // Restoring a block with no Quality attribute returns the processor to vintage, and that
    // switch must not be reported as a change.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.getQuality(), Quality::vintage);
    EXPECT_EQ (recorder.stateChanges, 1) << "the host set that state itself";
    processor.removeListener (&recorder);
}

namespace
{
/** What JUCE's own XML reader makes of a (harmless) block's text: the values the
    strict reader must keep restoring. */
SavedState::Values juceReading (const std::string& text)
{
    // Attributes the parsed element lacks stay empty, so the comparison also checks which values
    // the strict reader leaves unset.
    SavedState::Values values;
    const auto element = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));

    if (element != nullptr)
        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
            if (const auto* name = ParameterTable::nameOf (i); element->hasAttribute (name))
                values[(size_t) i] = SavedStateReader::normalisedValueOf (element->getStringAttribute (name).toStdString());

    return values;
}

juce::File stateRegressions()
{
    // The path comes from the environment; if it does not lead to the corpus, the file count check
    // below fails and prints the path that was searched.
    const auto source = juce::SystemStats::getEnvironmentVariable ("KORVANTA_SOURCE_DIR", {});
    return juce::File (source).getChildFile ("tests/fuzz/regressions/state");
}
} // namespace

TEST (SavedState, ReadsWhatXmlWritersProduceAsJuceDoes)
{
    juce::XmlElement written (SavedState::kTag);
    // The trailing line break and the characters in Unknown make the writer emit character
    // references and entity escapes.
    written.setAttribute ("Level", "0.25\n"); // JUCE writes the line break as &#10;
    written.setAttribute ("Shape", 0.75);
    written.setAttribute ("Unknown", "<&\"'>");

    // Beyond JUCE's own output, the texts cover single quotes, blanks around "=", padding inside a
    // value, comments, character references, an explicit closing tag, a duplicate attribute where
    // the first one must win, and a lowercase tag.
    const std::string texts[] = {
        written.toString().toStdString(), // declaration, blank lines, escapes
        written.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()).toStdString(),
        "<VKTKORVSETTINGS Level='0.25' Drive = \"0.125\" Shape=\" 1e-1 \"/>",
        "\n <!-- saved --> <VKTKORVSETTINGS Level=\"&#48;.25\" Drive=\"&#x30;.5\" Note=\"&lt;&amp;&gt;&quot;&apos;\"></VKTKORVSETTINGS> <!-- end -->\n",
        "<?xml version=\"1.0\"?><VKTKORVSETTINGS Level=\"0.25\" Level=\"0.75\" BassPre=\"loud\"/>",
        "<vktkorvsettings Level=\"0.25\"/>",
        // The high mode's block: earlier versions read it with JUCE's reader, skipping the mode.
        "<VKTKORVSETTINGS Level=\"0.25\" Quality=\"high\"/>",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        const auto block = envelope (text);
        const auto state = SavedState::read (block.getData(), block.getSize());
        ASSERT_TRUE (state.has_value());
        EXPECT_EQ (state->values, juceReading (text));
        // value_or with -1 makes a missing Level fail here instead of passing silently.
        EXPECT_FLOAT_EQ (state->values[ParameterTable::levelIndex].value_or (-1.0f), 0.25f);
    }

    // A length that counts the closing zero byte too, as some hosts store it.
    auto text = texts[2];
    // The zero is counted in the declared length, so the block then ends with two zero bytes.
    text.push_back ('\0');
    const auto withZero = envelope (text);
    EXPECT_TRUE (SavedState::read (withZero.getData(), withZero.getSize()).has_value());
}

TEST (SavedState, HostileBlocksAreRefusedWithoutAnyChange)
{
    // Only files ending in .state directly inside the directory are read, without descending into
    // subfolders.
    const auto files = stateRegressions().findChildFiles (juce::File::findFiles, false, "*.state");
    ASSERT_GE (files.size(), 3) << stateRegressions().getFullPathName();

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        // Each file must be refused by the reader and must also leave a processor unchanged when
        // restored through setStateInformation.
        EXPECT_FALSE (SavedState::read (block.getData(), block.getSize()).has_value());

        KorvantaAudioProcessor processor;
        // Level is moved off its default so that a restore which resets the value, and not only
        // one which sets it, would show up as a change.
        processor.parameter (ParameterTable::levelIndex).setValue (0.9f);
        const auto before = allValues (processor);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (allValues (processor), before);
    }
}
