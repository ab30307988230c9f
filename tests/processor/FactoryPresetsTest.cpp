/*
 * Checks the built-in presets on two levels. The FactoryDocument tests take the compiled-in XML by
 * itself, first as raw bytes and then as parsed elements. The FactoryPresets fixture, with
 * FactoryRecall derived from it, puts a PresetManager on a ParameterHost and compares what
 * selecting a preset leaves in the parameters. Both levels lean on factoryOrder, which fixes the
 * number, order and names expected of the list, so a preset added, moved or renamed has to change
 * there as well as in the XML.
 */
#include "processor/ParameterTable.h"
#include "processor/PresetManager.h"
#include "support/ParameterHost.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>

namespace
{
struct NamedEntry
{
    const char* category;
    const char* name;
};

// The factory list in the order users see it.
const NamedEntry factoryOrder[] = {
    { "", "Default" },
    { "Vocals", "Silk Plate" },
    { "Vocals", "Warm Vocal Hall" },
    { "Vocals", "Pop Vocal Room" },
    { "Vocals", "Ballad Cathedral" },
    { "Vocals", "Airy Double" },
    { "Vocals", "Rap Booth" },
    { "Vocals", "Echo Hall Vocal" },
    { "Drums", "Tight Snare Room" },
    { "Drums", "Big Snare Hall" },
    { "Drums", "Gated Punch" },
    { "Drums", "Kick Space" },
    { "Drums", "Overhead Ambience" },
    { "Drums", "Slap Wall" },
    { "Drums", "Percussion Garage" },
    { "Instruments", "Piano Studio" },
    { "Instruments", "Concert Grand Hall" },
    { "Instruments", "Acoustic Guitar" },
    { "Instruments", "Clean Guitar Spring" },
    { "Instruments", "Strings Long Hall" },
    { "Instruments", "Brass Stage" },
    { "Instruments", "Synth Pad Cloud" },
    { "Spaces", "Small Living Room" },
    { "Spaces", "Wooden Studio" },
    { "Spaces", "Club Stage" },
    { "Spaces", "Concert Hall" },
    { "Spaces", "Stone Church" },
    { "Spaces", "Parking Garage" },
    { "Spaces", "Forest Clearing" },
    { "Creative", "Endless Shimmer" },
    { "Creative", "Reverse Swell" },
    { "Creative", "Metal Resonator" },
    { "Creative", "Lo-Fi Tape Room" },
    { "Creative", "Arena Delay Wash" },
    { "Creative", "Flutter Box" },
    { "Creative", "Mono Spring" },
    { "Signature", PresetManager::signaturePresetName },
};

// Counted from the list: 1 + 5 * 7 + 1 = 37. The byte test spells out its own line numbers
// instead, so a longer list also needs its 41 and 40 changed by hand.
constexpr int numFactoryPresets = (int) std::size (factoryOrder);

// Splits at LF only; with no quote characters given, quotation marks around attribute values
// cannot shield a break. Text that ends in LF yields one more, empty string.
juce::StringArray linesOf (const juce::String& text)
{
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    return lines;
}

// Looks at bytes before any parsing, because an XML parser accepts other line ends and a leading
// mark without complaint.
TEST (FactoryDocument, BytesAreUtf8WithCrLfLinesAndNoMark)
{
    const auto document = PresetManager::getFactoryDocument();
    // Unsigned, because where plain char is signed a byte of 0xef reads as negative and never
    // equals the constant.
    const auto* bytes = static_cast<const unsigned char*> (document.getData());
    const auto size = document.getSize();
    // Guards the fixed indices used below, 0 to 2 at the start and size - 2 at the end, which
    // would wrap round for an empty block.
    ASSERT_GT (size, 3u);

    EXPECT_FALSE (bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf) << "starts with a byte-order mark";
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (static_cast<const char*> (document.getData()), (int) size));

    int lineEnds = 0;

    for (size_t i = 0; i < size; ++i)
    {
        // Both directions are needed: in CR CR LF the LF is well formed, and only the look ahead
        // from the first CR finds the fault. The conditions on i keep the neighbour inside the
        // block at either end.
        if (bytes[i] == '\n')
        {
            ++lineEnds;
            EXPECT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
        }
        else if (bytes[i] == '\r')
        {
            EXPECT_TRUE (i + 1 < size && bytes[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }

    // Declaration, comment, opening tag, 37 presets and closing tag make 41.
    EXPECT_EQ (lineEnds, 41);
    EXPECT_TRUE (bytes[size - 2] == '\r' && bytes[size - 1] == '\n') << "the last line ends with CR LF";

    // Without the trim the final line end would give a 42nd, empty string.
    const auto lines = linesOf (document.toString().replace ("\r\n", "\n").trimCharactersAtEnd ("\n"));
    ASSERT_EQ (lines.size(), 41);
    EXPECT_EQ (lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_TRUE (lines[1].startsWith ("<!--") && lines[1].endsWith ("-->")) << lines[1];
    EXPECT_EQ (lines[2], "<Presets>");

    // Indices 3 to 39 are the 37 presets, one element to a line. The message adds 1 to give the
    // line number an editor shows.
    for (int i = 3; i < 40; ++i)
        EXPECT_TRUE (lines[i].startsWith ("  <Preset ") && lines[i].endsWith ("/>")) << "line " << i + 1 << ": " << lines[i];

    EXPECT_EQ (lines[40], "</Presets>");

    // The compiled-in bytes are those of the checked-out file: the line ends survived git.
    const auto source = juce::File (KELM_TEST_SOURCE_DIR).getParentDirectory().getChildFile ("processor/FactoryPresets.xml");
    juce::MemoryBlock checkedOut;
    ASSERT_TRUE (source.loadFileAsData (checkedOut)) << source.getFullPathName();
    EXPECT_TRUE (checkedOut == document) << "the checked-out file differs from the compiled-in document";
}

// Walks the elements and factoryOrder in step. The element count is asserted first, so index
// cannot run past the array.
TEST (FactoryDocument, PresetsCarryTheirAttributesInOrder)
{
    const auto document = juce::parseXML (PresetManager::getFactoryDocument().toString());
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "Presets");
    ASSERT_EQ (document->getNumChildElements(), numFactoryPresets);

    // The attribute order of the document, not the row order of the parameter table: ratio_mid
    // follows hicut here but sits between ratio_lo and ratio_hi in the rows. The first two are
    // texts, the other 21 parameter ids.
    const juce::StringArray order { "category", "name", "type", "decay", "size", "diffusion", "density", "attack", "spread", "predelay", "ratio_lo", "ratio_hi", "xover_lo", "xover_hi", "width", "modulation", "echo_int", "echo_size", "locut", "hicut", "ratio_mid", "quality", "precision" };
    // The whole text has to match: "2.0" and "18000" pass, while "-3", ".5" and "1e3" do not.
    const std::regex plainDecimal ("[0-9]+(\\.[0-9]+)?");

    int index = 0;

    for (auto* preset : document->getChildIterator())
    {
        // After this increment index counts from 1, so it is 1 at Default and numFactoryPresets at
        // the last preset.
        const auto& expected = factoryOrder[index++];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (preset->getTagName(), "Preset");
        EXPECT_EQ (preset->getStringAttribute ("category"), expected.category);
        EXPECT_EQ (preset->getStringAttribute ("name"), expected.name);

        if (index == 1)
        {
            ASSERT_EQ (preset->getNumAttributes(), 2) << "Default carries only category and name";
            EXPECT_EQ (preset->getAttributeName (0), "category");
            EXPECT_EQ (preset->getAttributeName (1), "name");
            continue;
        }

        ASSERT_EQ (preset->getNumAttributes(), order.size());

        for (int a = 0; a < order.size(); ++a)
            EXPECT_EQ (preset->getAttributeName (a), order[a]);

        for (int a = 2; a < order.size(); ++a)
        {
            const auto id = order[a];
            const auto text = preset->getStringAttribute (id);
            EXPECT_TRUE (std::regex_match (text.toStdString(), plainDecimal)) << id << "=\"" << text << "\"";

            int row = 0;

            // Stops on the last row at the latest, so an unknown id leaves row inside the table
            // and the assertion below reports it.
            while (row < numParameters - 1 && parameterIdAt (row) != id)
                ++row;

            ASSERT_EQ (parameterIdAt (row), id);

            // Compared in the units the document is written in: precision is tested as 32 here,
            // not as the 0 or 1 its parameter holds.
            const auto value = text.getDoubleValue();
            EXPECT_GE (value, parameterTable[row].minimum) << id;
            EXPECT_LE (value, parameterTable[row].maximum) << id;
        }

        EXPECT_EQ (preset->getStringAttribute ("quality"), "1");
        EXPECT_EQ (preset->getStringAttribute ("precision"), "32");
        EXPECT_EQ (preset->getStringAttribute ("ratio_mid"), index == numFactoryPresets ? "1.2" : "1");

        for (auto* id : { "dry_db", "wet_db", "dry_on", "wet_on" })
            EXPECT_FALSE (preset->hasAttribute (id)) << id;
    }
}

// Compares texts rather than numbers, since "2.0" and "2" read as the same value and a numeric
// check would miss the change.
TEST (FactoryDocument, ValueTextsAsWritten)
{
    // Texts where the document keeps a written form: ".0" on whole numbers, two decimals.
    const struct
    {
        const char* preset;
        const char* id;
        const char* text;
    } cases[] = {
        { "Silk Plate", "decay", "2.2" },
        { "Gated Punch", "decay", "0.35" },
        { "Clean Guitar Spring", "decay", "2.0" },
        { "Concert Hall", "ratio_hi", "0.65" },
        { "Echo Hall Vocal", "ratio_lo", "1.0" },
        { "Endless Shimmer", "decay", "30.0" },
        { "Metal Resonator", "hicut", "18000" },
        { "Mono Spring", "width", "0" },
        { PresetManager::signaturePresetName, "decay", "5.0" },
        { PresetManager::signaturePresetName, "ratio_hi", "0.1" },
    };

    const auto document = juce::parseXML (PresetManager::getFactoryDocument().toString());
    ASSERT_NE (document, nullptr);

    for (const auto& c : cases)
    {
        auto* preset = document->getChildByAttribute ("name", c.preset);
        ASSERT_NE (preset, nullptr) << c.preset;
        EXPECT_EQ (preset->getStringAttribute (c.id), c.text) << c.preset << " " << c.id;
    }
}

class FactoryPresets : public ::testing::Test
{
protected:
    // The manager is built from the other two members, so it has to be declared after them; it is
    // then also destroyed first. gtest makes a new fixture for each test, so a selection made in
    // one does not carry over.
    TemporaryFolder music;
    ParameterHost host;
    PresetManager manager { host.parameters, music.folder };
};

TEST_F (FactoryPresets, ListedFirstInDocumentOrder)
{
    const auto& entries = manager.getEntries();
    ASSERT_EQ ((int) entries.size(), numFactoryPresets) << "no user preset exists yet";
    EXPECT_EQ (manager.getFirstUserIndex(), numFactoryPresets);
    EXPECT_EQ (manager.getCurrentIndex(), 0);
    EXPECT_EQ (manager.getCurrentName(), "Default");

    for (int i = 0; i < numFactoryPresets; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (entries[(size_t) i]->category, factoryOrder[i].category);
        EXPECT_EQ (entries[(size_t) i]->name, factoryOrder[i].name);
        EXPECT_TRUE (entries[(size_t) i]->isFactory);
        EXPECT_EQ (entries[(size_t) i]->file, juce::File());
        ASSERT_NE (entries[(size_t) i]->xml, nullptr);
        EXPECT_EQ (entries[(size_t) i]->xml->getStringAttribute ("name"), factoryOrder[i].name);
    }

    EXPECT_EQ (entries.back()->category, "Signature");
}

using Values = std::array<float, 21>;

struct RecallCase
{
    const char* preset;
    Values values; // rows 0 to 20, precision as the parameter's 0 (32-bit) or 1 (64-bit)
};

// Follows the table, so a changed default changes the expectation too. Precision is set by hand
// because its parameter holds 0 or 1 rather than a number of bits.
Values tableDefaults()
{
    Values v {};

    for (int i = 0; i < 20; ++i)
        v[(size_t) i] = (float) parameterTable[i].defaultValue;

    v[ParamIndex::precision] = 0.0f;
    return v;
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of RecallCase.
void PrintTo (const RecallCase& c, std::ostream* os)
{
    *os << c.preset;
}

// Takes the parameter interface alone, because the fixture already derives from ::testing::Test
// and TestWithParam would bring in a second copy of that base.
class FactoryRecall : public FactoryPresets,
                      public ::testing::WithParamInterface<RecallCase>
{
};

TEST_P (FactoryRecall, SetsRowsZeroToTwentyAndLeavesTheOutputAlone)
{
    const auto& c = GetParam();

    // Output levels and switches away from their defaults, and every other row moved.
    const std::pair<int, float> output[] = { { ParamIndex::dryDb, -12.0f }, { ParamIndex::wetDb, -3.5f }, { ParamIndex::dryOn, 0.0f }, { ParamIndex::wetOn, 0.0f } };

    for (const auto& [index, value] : output)
        host.parameter (index).setValueNotifyingHost (host.parameter (index).convertTo0to1 (value));

    // Moves the settings away first, so the second selection has to bring its values in. This
    // matters most for Default, whose element names no parameter: applying only the attributes
    // present would leave decay at 30.
    ASSERT_TRUE (manager.selectByName ("Endless Shimmer"));
    ASSERT_TRUE (manager.selectByName (c.preset));

    for (int i = 0; i <= ParamIndex::precision; ++i)
    {
        const auto& row = parameterTable[i];
        // Scaled to the span of the row, so one factor suits narrow and wide ranges: a span of 100
        // would allow 0.001.
        const auto tolerance = 1e-5 * (row.maximum - row.minimum);
        EXPECT_NEAR (host.rawValue (i), c.values[(size_t) i], tolerance) << row.id << " in " << row.unit;
    }

    for (const auto& [index, value] : output)
        EXPECT_NEAR (host.rawValue (index), value, 1e-4) << parameterTable[index].id << " changed";

    EXPECT_EQ (manager.getCurrentName(), c.preset);
}

// Values stand in row order: in the last case 0.9, 1.2 and 0.1 are the low, mid and high ratios,
// and the 1.2 is the ratio_mid the document test expects of the last preset.
INSTANTIATE_TEST_SUITE_P (Presets,
                          FactoryRecall,
                          ::testing::Values (
                              RecallCase { "Silk Plate", { 11, 2.2f, 28, 85, 85, 0, 15, 25, 0.9f, 1, 0.7f, 500, 5000, 170, 18, 0, 400, 120, 11000, 1, 0 } },
                              RecallCase { "Default", tableDefaults() },
                              RecallCase { PresetManager::signaturePresetName, { 6, 5.0f, 55, 60, 65, 100, 65, 0, 0.9f, 1.2f, 0.1f, 500, 6500, 180, 25, 100, 420, 20, 11000, 1, 0 } }));

// Written as plain numbers, so unlike the Default case of FactoryRecall this test fails when a
// default in the table changes.
TEST_F (FactoryPresets, DefaultAfterEndlessShimmerRestoresTheTableDefaults)
{
    ASSERT_TRUE (manager.selectByName ("Endless Shimmer"));
    EXPECT_NEAR (host.rawValue (ParamIndex::decay), 30.0f, 1e-3) << "decay in s";
    EXPECT_NEAR (host.rawValue (ParamIndex::width), 180.0f, 1e-3) << "width in degrees";

    ASSERT_TRUE (manager.selectByName ("Default"));
    EXPECT_NEAR (host.rawValue (ParamIndex::decay), 1.8f, 1e-4) << "decay in s";
    EXPECT_NEAR (host.rawValue (ParamIndex::width), 160.0f, 1e-3) << "width in degrees";
    EXPECT_EQ (manager.getCurrentIndex(), 0);
}
} // namespace
