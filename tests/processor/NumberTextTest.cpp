// Numbers in preset files and host states are text from outside. An exponent of many
// digits must read as what it means (infinity or zero) without overflowing on the way, so
// that a preset or a state holding one is handled like any other value out of range.

#include "processor/NumberText.h"
#include "processor/KelmReverbProcessor.h"
#include "processor/PresetManager.h"
#include "support/ParameterHost.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Equal to itself, so the table can compare infinite results with EXPECT_EQ like any other.
constexpr double inf = std::numeric_limits<double>::infinity();

struct NumberCase
{
    const char* text;
    double value;
};

// The long exponents do not fit a 32-bit integer. Counting digits would not do either:
// 2.5e0000000000000000002 has a long exponent too, yet means 250. Text that has no number in
// front, such as "Hall" or a bare exponent, reads as 0.
const NumberCase numberCases[] = {
    { "12.5", 12.5 },
    { "  -3e2 ms", -300.0 },
    { "1.5E+3", 1500.0 },
    { "2.5e0000000000000000002", 250.0 },
    { "5e5555555555555555555", inf },
    { "-5e+5555555555555555555", -inf },
    { "5.5e-5555555555555555555", 0.0 },
    { "1e308", 1e308 },
    { "e5555555555555555555", 0.0 },
    { "Hall", 0.0 },
    { "", 0.0 },
};

class NumberText : public ::testing::TestWithParam<NumberCase>
{
};
} // namespace

// Compares exactly, without a tolerance, which the infinite cases need as well: inf - inf would be
// NaN.
TEST_P (NumberText, ReadsLikeJuceWithoutOverflow)
{
    const auto& c = GetParam();
    EXPECT_EQ (safeDoubleValue (c.text), c.value) << "\"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P (Texts, NumberText, ::testing::ValuesIn (numberCases));

TEST (NumberText, PresetValuesWithLongExponents)
{
    TemporaryFolder temporary;
    ParameterHost host;
    PresetManager presets (host.parameters, temporary.folder);

    const auto file = temporary.folder.getChildFile ("Exponents.kelmpreset");
    // Read from the file, size 3e01 is 30 and the predelay shrinks to 0, while the infinite decay
    // is replaced by the default of its table row.
    ASSERT_TRUE (file.replaceWithText (R"(<Preset name="Exponents" decay="5e5555555555555555555" size="3e0000000000000000001" predelay="7e-5555555555555555555"/>)"));
    ASSERT_TRUE (presets.loadFromFile (file));

    EXPECT_FLOAT_EQ (host.rawValue (ParamIndex::decay), (float) parameterTable[ParamIndex::decay].defaultValue) << "an infinite decay is no value: s";
    EXPECT_FLOAT_EQ (host.rawValue (ParamIndex::size), 30.0f) << "m";
    EXPECT_FLOAT_EQ (host.rawValue (ParamIndex::predelay), 0.0f) << "ms";
}

// Differs from the preset case above in one point: the infinite decay keeps the value the
// processor had, not the table default.
TEST (NumberText, StateValuesWithLongExponents)
{
    KelmReverbProcessor processor;
    // A new processor holds the signature preset's 5 s, not the table's 1.8 s, so keeping the
    // value and resetting it can be told apart.
    const auto decayBefore = processor.rawValues[ParamIndex::decay]->load();

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (R"(<KelmReverb presetName="Exponents">)"
                                                            R"(<PARAM id="decay" value="5e5555555555555555555"/>)"
                                                            R"(<PARAM id="size" value="3e0000000000000000001"/>)"
                                                            R"(<PARAM id="predelay" value="7e-5555555555555555555"/></KelmReverb>)"),
                                           block);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.rawValues[ParamIndex::decay]->load(), decayBefore) << "an infinite decay keeps the present one: s";
    EXPECT_FLOAT_EQ (processor.rawValues[ParamIndex::size]->load(), 30.0f) << "m";
    EXPECT_FLOAT_EQ (processor.rawValues[ParamIndex::predelay]->load(), 0.0f) << "ms";
}
