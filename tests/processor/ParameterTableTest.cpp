/*
 * Checks the parameter table, the mappings between position and value, the display texts and the
 * host parameters built from them, against numbers written out in the tests. Rows of cases feed
 * parameterised tests, so a failure names the row. The free functions are tested first by table
 * index; ParameterHost then shows the same rules through JUCE's parameter objects, where values
 * travel as positions from 0 to 1. Precision is the one to watch: the table counts it in bits, 32
 * or 64, while its host parameter is on or off.
 */
#include "processor/ParameterTable.h"
#include "support/ParameterHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace
{
// Compares unequal to everything, itself included, so the tests pass it in but check the results
// against a default or an end.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The parameter table as it is published, typed in by hand: a wrong number in the code's
// table or in the layout built from it shows here, whatever the code says.
struct PublishedRow
{
    // Also the row's position in publishedRows, which HasEveryRowOnce enforces and the layout test
    // relies on.
    int index;
    const char* id;
    const char* name;
    double minimum;
    double maximum;
    // The default of the table row. The host parameter starts there too, except for the dry level,
    // and a processor then puts its signature preset on top.
    double defaultValue;
    const char* unit;
    // Decides the mapping and also which JUCE parameter class the row becomes: Choice, Toggle, or
    // a float parameter for the remaining kinds.
    MappingKind kind;
};

const PublishedRow publishedRows[] = {
    { 0, "type", "Room Type", 0, 12, 0, "", Choice },
    { 1, "decay", "Decay", 0.2, 40, 1.8, "s", Squared },
    { 2, "size", "Room Size", 2, 60, 40, "m", Squared },
    { 3, "diffusion", "Diffusion", 0, 100, 70, "%", Linear },
    { 4, "density", "Density", 0, 100, 80, "%", Linear },
    { 5, "attack", "Attack", 0, 100, 0, "%", Linear },
    { 6, "spread", "Spread", 0, 100, 10, "%", Linear },
    { 7, "predelay", "Predelay", 0, 1000, 0, "ms", Squared },
    { 8, "ratio_lo", "Low Ratio", 0.1, 5, 1, "x", RatioLog },
    { 9, "ratio_mid", "Mid Ratio", 0.1, 5, 1, "x", RatioLog },
    { 10, "ratio_hi", "High Ratio", 0.1, 5, 1, "x", RatioLog },
    { 11, "xover_lo", "Crossover Low-Mid", 20, 5000, 800, "Hz", Squared },
    { 12, "xover_hi", "Crossover Mid-High", 200, 16000, 4000, "Hz", Squared },
    { 13, "width", "Room Width", 0, 180, 160, "deg", Linear },
    { 14, "modulation", "Modulation", 0, 100, 10, "%", Linear },
    { 15, "echo_int", "Echo Intensity", 0, 100, 0, "%", Linear },
    { 16, "echo_size", "Echo Size", 50, 750, 400, "ms", Linear },
    { 17, "locut", "Lo Cut", 20, 10000, 20, "Hz", Squared },
    { 18, "hicut", "Hi Cut", 200, 20000, 12000, "Hz", Squared },
    { 19, "quality", "Quality", 0, 2, 1, "", Choice },
    { 20, "precision", "Precision", 32, 64, 32, "bit", Toggle },
    { 21, "dry_db", "Dry", -100, 6, -100, "dB", Decibel },
    { 22, "wet_db", "Wet", -100, 6, 0, "dB", Decibel },
    { 23, "dry_on", "Dry On", 0, 1, 1, "", Toggle },
    { 24, "wet_on", "Wet On", 0, 1, 1, "", Toggle },
};

// GoogleTest finds this by argument lookup and prints "1 decay" for a failing row, where it would
// otherwise dump the bytes of the struct.
void PrintTo (const PublishedRow& row, std::ostream* os)
{
    *os << row.index << " " << row.id;
}

class PublishedTable : public ::testing::TestWithParam<PublishedRow>
{
};

// A plain test beside the parameterised ones of the same name. Those are registered with the
// prefix EveryRow/, so the two do not collide.
TEST (PublishedTable, HasEveryRowOnce)
{
    // Asserted, not expected, because the loop below would read past the end of a table that is
    // too short.
    ASSERT_EQ ((int) std::size (publishedRows), numParameters);

    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (publishedRows[i].index, i);
}

// Compares numbers exactly, since both sides are literals. The mapping kind is checked twice, in
// the array and through the function that guards its index.
TEST_P (PublishedTable, TheCodesRowIsThePublishedOne)
{
    const auto& expected = GetParam();
    const auto& row = parameterTable[expected.index];

    EXPECT_STREQ (row.id, expected.id);
    EXPECT_STREQ (row.name, expected.name);
    EXPECT_EQ (row.minimum, expected.minimum) << "minimum in " << expected.unit;
    EXPECT_EQ (row.maximum, expected.maximum) << "maximum in " << expected.unit;
    EXPECT_EQ (row.defaultValue, expected.defaultValue) << "default in " << expected.unit;
    EXPECT_STREQ (row.unit, expected.unit);
    EXPECT_EQ (parameterKinds[expected.index], expected.kind);
    EXPECT_EQ (parameterMappingKind (expected.index), expected.kind);
    EXPECT_EQ (parameterIdAt (expected.index), expected.id);
}

// The framework parameter a host sees: its identifier, name, range and default.
TEST_P (PublishedTable, TheHostSeesThePublishedParameter)
{
    // Each row gets a host of its own, so the parameters are still at their defaults when they are
    // read.
    const auto& expected = GetParam();
    ParameterHost host;
    auto& parameter = host.parameter (expected.index);

    EXPECT_EQ (parameter.getParameterID(), expected.id);
    // The argument is a maximum length; 100 is long enough that no name in the table gets cut.
    EXPECT_EQ (parameter.getName (100), expected.name);

    const auto& range = parameter.getNormalisableRange();
    // JUCE reports the default as a position from 0 to 1, so it is taken back through the range
    // before it is compared in units.
    const auto defaultValue = range.convertFrom0to1 (parameter.getDefaultValue());

    switch (expected.kind)
    {
        case Choice:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter);
            ASSERT_NE (choice, nullptr);
            // Choices count from 0, so a maximum of 12 means 13 room types and a maximum of 2
            // means 3 qualities.
            EXPECT_EQ (choice->choices.size(), (int) expected.maximum + 1) << "one choice per value from 0";
            EXPECT_EQ (defaultValue, (float) expected.defaultValue) << "default choice";
            break;
        }

        case Toggle:
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter), nullptr);
            // The middle of the row's two values: 48 lies between 32 and 64. The precision default
            // of 32 is below it and gives off; the dry and wet switches default to 1, above 0.5,
            // and give on.
            const auto threshold = expected.index == ParamIndex::precision ? 48.0 : 0.5;
            EXPECT_EQ (defaultValue, expected.defaultValue >= threshold ? 1.0f : 0.0f) << "default state";
            break;
        }

        default:
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (&parameter), nullptr);
            EXPECT_EQ (range.start, (float) expected.minimum) << "range start in " << expected.unit;
            EXPECT_EQ (range.end, (float) expected.maximum) << "range end in " << expected.unit;

            // The dry level's parameter starts at 0 dB although its row holds -100.
            const auto published = expected.index == ParamIndex::dryDb ? 0.0 : expected.defaultValue;
            // The fixed part of the tolerance covers defaults of 0, where a relative one would
            // demand exact equality. For the 12000 Hz high cut the relative part allows about
            // 0.012 Hz.
            EXPECT_NEAR (defaultValue, published, 1e-5 + 1e-6 * std::abs (published)) << "default in " << expected.unit;

            // The decibel mapping is checked at its ends in mappingCases instead, with a tolerance
            // of its own at 6 dB.
            if (expected.kind != Decibel)
            {
                EXPECT_EQ (range.convertFrom0to1 (0.0f), (float) expected.minimum) << "position 0 in " << expected.unit;
                EXPECT_NEAR (range.convertFrom0to1 (1.0f), expected.maximum, 1e-6 * expected.maximum) << "position 1 in " << expected.unit;
            }

            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryRow, PublishedTable, ::testing::ValuesIn (publishedRows));

// One point on a mapping curve: the position a host sends and the value in units that belongs to
// it.
struct MappingCase
{
    const char* what;
    int index;
    float position;
    float value;
    // Allowed error of the value, in the parameter's units. 0 asks for an exact result, as for the
    // range ends and the ratio of 1 at the centre.
    float tolerance;
};

// Positions and values of every mapping kind: ends, midpoints and the points the host
// display depends on. Both directions are checked where the mapping is invertible there.
const MappingCase mappingCases[] = {
    { "linear start", ParamIndex::diffusion, 0.0f, 0.0f, 0.0f },
    { "linear middle", ParamIndex::diffusion, 0.5f, 50.0f, 1e-4f },
    { "linear end", ParamIndex::diffusion, 1.0f, 100.0f, 0.0f },
    { "linear echo size", ParamIndex::echoSize, 0.5f, 400.0f, 1e-3f },
    { "choice maps linearly", ParamIndex::type, 0.5f, 6.0f, 1e-5f },
    { "toggle maps linearly", ParamIndex::precision, 0.5f, 48.0f, 1e-5f },
    { "squared decay middle", ParamIndex::decay, 0.5f, 10.15f, 1e-4f },
    { "squared decay default", ParamIndex::decay, 0.2005f, 1.8f, 2e-3f },
    { "squared predelay", ParamIndex::predelay, 0.5f, 250.0f, 1e-3f },
    { "squared hicut end", ParamIndex::hiCut, 1.0f, 20000.0f, 0.0f },
    { "ratio start", ParamIndex::ratioMid, 0.0f, 0.1f, 1e-7f },
    { "ratio quarter", ParamIndex::ratioMid, 0.25f, 0.31623f, 1e-5f },
    { "ratio centre is exactly 1", ParamIndex::ratioMid, 0.5f, 1.0f, 0.0f },
    { "ratio three quarters", ParamIndex::ratioMid, 0.75f, 2.23607f, 1e-5f },
    { "ratio end", ParamIndex::ratioLo, 1.0f, 5.0f, 1e-6f },
    { "decibel full scale", ParamIndex::wetDb, 1.0f, 6.0f, 1e-5f },
    { "decibel unity", ParamIndex::wetDb, 0.7079458f, 0.0f, 1e-5f },
    { "decibel silence at zero", ParamIndex::wetDb, 0.0f, -100.0f, 0.0f },
};

class MappingTable : public ::testing::TestWithParam<MappingCase>
{
};

TEST_P (MappingTable, BothDirections)
{
    const auto& c = GetParam();
    EXPECT_NEAR (normalisedToValue (c.index, c.position), c.value, c.tolerance) << c.what;

    // Starts from the tabulated value, not from the result above, so an error in one direction
    // cannot cancel one in the other. Positions get at least 1e-3 of room, as the table holds
    // rounded numbers.
    const auto back = valueToNormalised (c.index, c.value);
    EXPECT_NEAR (back, c.position, std::max (1e-3f, c.tolerance)) << c.what;
}

INSTANTIATE_TEST_SUITE_P (AllKinds, MappingTable, ::testing::ValuesIn (mappingCases));

// The gain at 0.0022387 is 0.0022387 squared times 1.99526, just under 0.00001, which is -100 dB.
// Up to there the value is exactly -100; at 0.00224 the gain is just above the floor and the curve
// begins.
TEST (ParameterMapping, DecibelSilenceBelowTheGainFloor)
{
    for (float p : { 0.0f, 0.001f, 0.002f, 0.0022387f })
        EXPECT_EQ (normalisedToValue (ParamIndex::wetDb, p), -100.0f) << "position " << p;

    EXPECT_GT (normalisedToValue (ParamIndex::wetDb, 0.00224f), -100.0f);
    EXPECT_EQ (valueToNormalised (ParamIndex::wetDb, -100.0f), 0.0f);
    // Values below silence or above the top of 6 dB land on the ends, not outside 0 to 1.
    EXPECT_EQ (valueToNormalised (ParamIndex::wetDb, -250.0f), 0.0f);
    EXPECT_EQ (valueToNormalised (ParamIndex::wetDb, 6.0f), 1.0f);
    EXPECT_EQ (valueToNormalised (ParamIndex::wetDb, 12.0f), 1.0f);
}

// Runs over each row, so all mapping kinds have to limit both the position and the value, whatever
// their curve would give beyond the ends.
TEST (ParameterMapping, OutsideTheRangeBehavesAsTheEnds)
{
    for (int index = 0; index < numParameters; ++index)
    {
        SCOPED_TRACE (parameterTable[index].id);
        EXPECT_EQ (normalisedToValue (index, -0.5f), normalisedToValue (index, 0.0f));
        EXPECT_EQ (normalisedToValue (index, 1.5f), normalisedToValue (index, 1.0f));
        EXPECT_EQ (valueToNormalised (index, (float) parameterTable[index].minimum - 1000.0f), 0.0f);
        EXPECT_EQ (valueToNormalised (index, (float) parameterTable[index].maximum + 1000.0f), 1.0f);
        EXPECT_EQ (clampToRange (index, (float) parameterTable[index].minimum - 1.0f), (float) parameterTable[index].minimum);
        EXPECT_EQ (clampToRange (index, (float) parameterTable[index].maximum + 1.0f), (float) parameterTable[index].maximum);
    }

    // Below the minimum of 0.1 but still positive, so the logarithm is defined and the curve alone
    // would give about -0.15. The zero tolerance asks for exactly 0.
    EXPECT_NEAR (valueToNormalised (ParamIndex::ratioMid, 0.05f), 0.0f, 0.0f);
}

// NaN has no side of the range to fall on, so it becomes the default, while the infinities become
// the nearest end. The default is that of the table row: for the dry level that is -100 dB, not
// the 0 dB its host parameter starts at.
TEST (ParameterMapping, NonFiniteInputGivesDefaultsOrEnds)
{
    for (int index = 0; index < numParameters; ++index)
    {
        SCOPED_TRACE (parameterTable[index].id);
        const auto& row = parameterTable[index];

        EXPECT_EQ (normalisedToValue (index, nan), (float) row.defaultValue);
        EXPECT_EQ (normalisedToValue (index, inf), normalisedToValue (index, 1.0f));
        EXPECT_EQ (normalisedToValue (index, -inf), normalisedToValue (index, 0.0f));

        EXPECT_EQ (valueToNormalised (index, nan), valueToNormalised (index, (float) row.defaultValue));
        EXPECT_EQ (valueToNormalised (index, inf), 1.0f);
        EXPECT_EQ (valueToNormalised (index, -inf), 0.0f);

        EXPECT_EQ (clampToRange (index, nan), (float) row.defaultValue);
        EXPECT_EQ (clampToRange (index, inf), (float) row.maximum);
        EXPECT_EQ (clampToRange (index, -inf), (float) row.minimum);
    }
}

// An index outside the table is treated in two ways: identifiers and values come from the nearest
// row, but the mapping kind falls back to Linear. So index -5 at position 1 gives 12, the top of
// the room types, and index 40 gives 1, the top of wet_on.
TEST (ParameterMapping, IndicesAreClamped)
{
    EXPECT_EQ (parameterIdAt (-3), "type");
    EXPECT_EQ (parameterIdAt (99), "wet_on");
    EXPECT_EQ (parameterMappingKind (99), Linear);
    EXPECT_EQ (parameterMappingKind (-1), Linear);
    EXPECT_EQ (parameterMappingKind (ParamIndex::ratioHi), RatioLog);
    EXPECT_EQ (normalisedToValue (-5, 1.0f), 12.0f);
    EXPECT_EQ (normalisedToValue (40, 1.0f), 1.0f);
}

// A value in units and the exact text a user sees for it, written in UTF-8.
struct TextCase
{
    int index;
    double value;
    const char* text;
};

// Several rows sit on a border. The format is picked before rounding: 9.999 keeps two decimals and
// shows 10.00, and 999.6 stays in Hz as 1000 Hz. Room types round to the nearest index, so 12.4 is
// "Tone" while 12.6 would be 13 and gives no text; qualities are pulled to the nearest name
// instead. 2.5 % rounds up to 3. An index outside the table reads as a percentage.
const TextCase textCases[] = {
    { ParamIndex::type, 2.0, "Hall" },
    { ParamIndex::type, 12.4, "Tone" },
    { ParamIndex::type, 12.6, "" },
    { ParamIndex::type, -0.6, "" },
    { ParamIndex::decay, 1.8, "1.80 s" },
    { ParamIndex::decay, 9.999, "10.00 s" },
    { ParamIndex::decay, 10.0, "10.0 s" },
    { ParamIndex::decay, 12.5, "12.5 s" },
    { ParamIndex::size, 40.0, "40.0 m" },
    { ParamIndex::diffusion, 70.0, "70 %" },
    { ParamIndex::spread, 2.5, "3 %" },
    { ParamIndex::predelay, 0.0, "0 ms" },
    { ParamIndex::echoSize, 400.0, "400 ms" },
    { ParamIndex::ratioLo, 1.0, "1.00x" },
    { ParamIndex::xoverLo, 800.0, "800 Hz" },
    { ParamIndex::xoverLo, 999.6, "1000 Hz" },
    { ParamIndex::xoverHi, 4000.0, "4.00 kHz" },
    { ParamIndex::width, 160.0, "160\xc2\xb0" },
    { ParamIndex::loCut, 20.0, "Off" },
    { ParamIndex::loCut, 20.9, "Off" },
    { ParamIndex::loCut, 21.0, "21 Hz" },
    { ParamIndex::hiCut, 20000.0, "Off" },
    { ParamIndex::hiCut, 19999.0, "20.00 kHz" },
    { ParamIndex::hiCut, 12000.0, "12.00 kHz" },
    { ParamIndex::quality, -1.0, "Eco 22k" },
    { ParamIndex::quality, 1.0, "Studio 44k" },
    { ParamIndex::quality, 7.0, "Ultra 96k" },
    { ParamIndex::precision, 64.0, "64-bit" },
    { ParamIndex::precision, 47.9, "32-bit" },
    { ParamIndex::dryDb, -100.0, "-inf dB" },
    { ParamIndex::wetDb, -6.0, "-6.0 dB" },
    { ParamIndex::wetDb, -5e-07, "0.0 dB" },
    { ParamIndex::wetDb, -0.04, "0.0 dB" },
    { ParamIndex::wetDb, -0.06, "-0.1 dB" },
    { ParamIndex::dryOn, 1.0, "On" },
    { ParamIndex::wetOn, 0.4, "Off" },
    { 99, 42.4, "42 %" },
};

class DisplayTextTable : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (DisplayTextTable, ReadsAsShown)
{
    const auto& c = GetParam();
    // The texts hold the degree sign as two UTF-8 bytes, so they need an explicit conversion; the
    // plain String constructor expects ASCII.
    EXPECT_EQ (valueToText (c.index, c.value), juce::String::fromUTF8 (c.text)) << "index " << c.index << ", value " << c.value;
}

INSTANTIATE_TEST_SUITE_P (EveryRow, DisplayTextTable, ::testing::ValuesIn (textCases));

// 0 dB has no exact float position, so the way back may return a hair below zero. The text must
// still not become "-0.0 dB", which the rows for -5e-07 and -0.04 above check with fixed numbers.
TEST (ParameterText, ZeroDecibelsThroughTheFloatRoundTripIsNotNegative)
{
    const auto position = valueToNormalised (ParamIndex::wetDb, 0.0f);
    const auto value = normalisedToValue (ParamIndex::wetDb, position);
    EXPECT_EQ (valueToText (ParamIndex::wetDb, value), "0.0 dB") << "value " << value;
}

// Text as a user might type it, and the value expected in the parameter's own unit.
struct ParseCase
{
    int index;
    const char* text;
    double value;
};

// A unit in the text is converted to the parameter's own: 500 ms is 0.5 for decay, which counts in
// seconds, and 0.25 s is 250 for predelay, which counts in milliseconds. A bare number is taken as
// already in that unit. "Off" means a different end for each filter, 20 for the low cut and 20000
// for the high cut. Names match without regard to case, and "eco" is enough for "Eco 22k".
const ParseCase parseCases[] = {
    { ParamIndex::xoverHi, "4 kHz", 4000.0 },
    { ParamIndex::xoverHi, "4.00 kHz", 4000.0 },
    { ParamIndex::xoverHi, "4.5k", 4500.0 },
    { ParamIndex::xoverLo, "800 Hz", 800.0 },
    { ParamIndex::xoverLo, "800", 800.0 },
    { ParamIndex::loCut, "Off", 20.0 },
    { ParamIndex::loCut, "off", 20.0 },
    { ParamIndex::hiCut, "Off", 20000.0 },
    { ParamIndex::hiCut, "12.00 kHz", 12000.0 },
    { ParamIndex::wetDb, "-inf dB", -100.0 },
    { ParamIndex::wetDb, "-6.0 dB", -6.0 },
    { ParamIndex::dryDb, "+3 dB", 3.0 },
    { ParamIndex::type, "Hall", 2.0 },
    { ParamIndex::type, "tone", 12.0 },
    { ParamIndex::type, "5", 5.0 },
    { ParamIndex::quality, "Ultra 96k", 2.0 },
    { ParamIndex::quality, "eco", 0.0 },
    { ParamIndex::precision, "64-bit", 64.0 },
    { ParamIndex::precision, "32", 32.0 },
    { ParamIndex::decay, "1.80 s", 1.8 },
    { ParamIndex::decay, "500 ms", 0.5 },
    { ParamIndex::predelay, "0.25 s", 250.0 },
    { ParamIndex::predelay, "120 ms", 120.0 },
    { ParamIndex::width, "160\xc2\xb0", 160.0 },
    { ParamIndex::ratioMid, "1.20x", 1.2 },
    { ParamIndex::diffusion, "70 %", 70.0 },
    { ParamIndex::dryOn, "On", 1.0 },
    { ParamIndex::wetOn, "off", 0.0 },
};

class ParseTable : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P (ParseTable, ReadsTheDisplayUnits)
{
    const auto& c = GetParam();
    const auto v = textToValue (c.index, juce::String::fromUTF8 (c.text));
    // Stops the test when there is no value, because reading an empty optional on the next line
    // would be undefined.
    ASSERT_TRUE (v.has_value()) << c.text;
    EXPECT_NEAR (*v, c.value, 1e-9) << c.text;
}

INSTANTIATE_TEST_SUITE_P (DisplayUnits, ParseTable, ::testing::ValuesIn (parseCases));

// No value is different from 0: it lets the caller keep what it had. The words "nan" and "inf"
// count as no number here, although "-inf dB" is accepted for a level, where it means -100.
TEST (ParameterText, TextWithoutNumberOrKeywordIsNotAValue)
{
    EXPECT_FALSE (textToValue (ParamIndex::decay, "long").has_value());
    EXPECT_FALSE (textToValue (ParamIndex::type, "Cathedral").has_value());
    EXPECT_FALSE (textToValue (ParamIndex::wetDb, "").has_value());
    EXPECT_FALSE (textToValue (ParamIndex::size, "nan").has_value());
    EXPECT_FALSE (textToValue (ParamIndex::size, "inf").has_value());
}

// Typed exponents far outside the double range: no overflow on the way, and the value is
// what the number means (too large to be a value, or zero).
TEST (ParameterText, ExponentsBeyondTheDoubleRange)
{
    // Too large either at once, as 1e400 is, or only after scaling: 1e308 kHz would be 1e311 Hz,
    // beyond the largest double of about 1.8e308.
    EXPECT_FALSE (textToValue (ParamIndex::decay, "5e5555555555555555555 s").has_value());
    EXPECT_FALSE (textToValue (ParamIndex::predelay, "1E+00000000000000000000400 ms").has_value());
    EXPECT_FALSE (textToValue (ParamIndex::xoverLo, "1e308 kHz").has_value()) << "finite until the unit scales it";
    EXPECT_FALSE (textToValue (ParamIndex::predelay, "1.7e308 s").has_value()) << "finite until the unit scales it";

    // A vanishing number is still a value, and it comes back as typed: decay starts at 0.2 s, yet
    // the result is 0, so limiting to the range is not done here.
    const auto tiny = textToValue (ParamIndex::decay, "5.5e-5555555555555555555 s");
    ASSERT_TRUE (tiny.has_value());
    EXPECT_EQ (*tiny, 0.0);

    const auto withLeadingZeros = textToValue (ParamIndex::predelay, "2.5e0000000000000000002 ms");
    ASSERT_TRUE (withLeadingZeros.has_value());
    EXPECT_NEAR (*withLeadingZeros, 250.0, 1e-9);
}

// Hosts may address parameters by position, so the order counts as well as the content. The first
// assertion protects the indexing in the loop.
TEST (ParameterLayout, TwentyFiveParametersInTableOrder)
{
    ParameterHost host;
    const auto& all = host.getParameters();
    ASSERT_EQ (all.size(), numParameters);

    for (int index = 0; index < numParameters; ++index)
    {
        const auto& row = publishedRows[index];
        SCOPED_TRACE (row.id);

        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[index]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), row.id);
        // JUCE uses the version hint when it orders parameters for Audio Unit hosts, so a changed
        // hint can shift what an existing session automates.
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (withId->getName (100), row.name);
        // The label is empty because the value text already carries its unit, as in "1.80 s"; a
        // host that appends the label would show it twice.
        EXPECT_EQ (withId->getLabel(), "");
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
        EXPECT_FALSE (withId->isOrientationInverted());
        EXPECT_EQ (withId->getCategory(), juce::AudioProcessorParameter::genericParameter);

        switch (row.kind)
        {
            case Choice:
                EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (withId), nullptr);
                break;
            case Toggle:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (withId), nullptr);
                break;
            default:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (withId), nullptr);
                break;
        }
    }
}

// Looks at a bare parameter host, without the preset that the processor applies, so the room type
// is 0 here and not 6.
TEST (ParameterLayout, DefaultsAndChoiceLabels)
{
    ParameterHost host;

    // The cast to a reference throws if the class is wrong, which fails the test at this line and
    // needs no null check.
    auto& type = dynamic_cast<juce::AudioParameterChoice&> (host.parameter (ParamIndex::type));
    ASSERT_EQ (type.choices.size(), numRoomTypes);
    for (int k = 0; k < numRoomTypes; ++k)
        EXPECT_EQ (type.choices[k], roomTypeNames[k]);
    EXPECT_EQ (type.getIndex(), 0);

    auto& quality = dynamic_cast<juce::AudioParameterChoice&> (host.parameter (ParamIndex::quality));
    EXPECT_EQ (quality.choices, juce::StringArray ({ "Eco 22k", "Studio 44k", "Ultra 96k" }));
    EXPECT_EQ (quality.getIndex(), 1);

    // Off stands for 32 bit, the default of the precision row.
    EXPECT_FALSE (dynamic_cast<juce::AudioParameterBool&> (host.parameter (ParamIndex::precision)).get());
    EXPECT_TRUE (dynamic_cast<juce::AudioParameterBool&> (host.parameter (ParamIndex::dryOn)).get());
    EXPECT_TRUE (dynamic_cast<juce::AudioParameterBool&> (host.parameter (ParamIndex::wetOn)).get());

    // The dry level starts at 0 dB on the host side even though its table row holds -100.
    EXPECT_NEAR (host.rawValue (ParamIndex::dryDb), 0.0f, 1e-5f);
    EXPECT_EQ (host.parameter (ParamIndex::dryDb).getCurrentValueAsText(), "0.0 dB");
    EXPECT_EQ (parameterTable[ParamIndex::dryDb].defaultValue, -100.0);

    // Float parameters whose start value should match their row. The dry level is left out because
    // it starts elsewhere, as checked above.
    for (int index : { ParamIndex::decay, ParamIndex::size, ParamIndex::width, ParamIndex::hiCut, ParamIndex::wetDb })
        EXPECT_NEAR (host.rawValue (index), parameterTable[index].defaultValue, 1e-6 * std::abs (parameterTable[index].defaultValue) + 1e-5)
            << parameterTable[index].id;

    EXPECT_EQ (host.parameter (ParamIndex::decay).getCurrentValueAsText(), "1.80 s");
    EXPECT_EQ (host.parameter (ParamIndex::loCut).getCurrentValueAsText(), "Off");
    EXPECT_EQ (host.parameter (ParamIndex::xoverHi).getCurrentValueAsText(), "4.00 kHz");
}

// Text goes in and a position from 0 to 1 comes out, so most checks convert back to units before
// they compare.
TEST (ParameterLayout, HostTextEntryUsesTheDisplayUnits)
{
    ParameterHost host;

    auto& xover = host.parameter (ParamIndex::xoverHi);
    // Half a hertz of room covers float rounding in the squared mapping on the way to a position
    // and back. "Off" and "-inf dB" below lie on range ends and have to come back exactly.
    EXPECT_NEAR (xover.convertFrom0to1 (xover.getValueForText ("4 kHz")), 4000.0f, 0.5f);
    EXPECT_NEAR (xover.convertFrom0to1 (xover.getValueForText ("2.50 kHz")), 2500.0f, 0.5f);

    auto& loCut = host.parameter (ParamIndex::loCut);
    EXPECT_EQ (loCut.convertFrom0to1 (loCut.getValueForText ("Off")), 20.0f);

    auto& wet = host.parameter (ParamIndex::wetDb);
    EXPECT_EQ (wet.convertFrom0to1 (wet.getValueForText ("-inf dB")), -100.0f);

    auto& type = host.parameter (ParamIndex::type);
    // Compared as positions: "Hall" is choice 2 of 0 to 12, so both sides are 2/12, computed by
    // the same conversion.
    EXPECT_EQ (type.getValueForText ("Hall"), type.convertTo0to1 (2.0f));

    auto& quality = host.parameter (ParamIndex::quality);
    EXPECT_EQ (quality.getValueForText ("Ultra 96k"), 1.0f);

    auto& precision = host.parameter (ParamIndex::precision);
    EXPECT_EQ (precision.getValueForText ("32-bit"), 0.0f);
    EXPECT_EQ (precision.getValueForText ("64-bit"), 1.0f);

    // Text with no number keeps the present value instead of jumping to the minimum.
    auto& decay = host.parameter (ParamIndex::decay);
    // Moves decay away from both its default of 1.8 s and its minimum of 0.2 s, so that the 5 s
    // returned below can only be the present value.
    decay.setValueNotifyingHost (decay.convertTo0to1 (5.0f));
    EXPECT_NEAR (decay.convertFrom0to1 (decay.getValueForText ("long")), 5.0f, 1e-4f);
}

// Sends positions as host automation does and reads the values in units. JUCE's plain linear range
// would give 2.55 for the ratio and 20.1 s for the decay at the middle, so the results show that
// the custom curves are in use.
TEST (ParameterLayout, NormalisedAutomationFollowsTheCustomMappings)
{
    ParameterHost host;
    auto& ratio = host.parameter (ParamIndex::ratioMid);
    ratio.setValueNotifyingHost (0.5f);
    EXPECT_EQ (host.rawValue (ParamIndex::ratioMid), 1.0f);

    auto& decay = host.parameter (ParamIndex::decay);
    decay.setValueNotifyingHost (0.5f);
    EXPECT_NEAR (host.rawValue (ParamIndex::decay), 10.15f, 1e-4f);

    // A NaN from a host lands on the default, never in the parameter.
    decay.setValueNotifyingHost (nan);
    EXPECT_TRUE (std::isfinite (host.rawValue (ParamIndex::decay)));
}
} // namespace
