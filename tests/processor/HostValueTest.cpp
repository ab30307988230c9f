// Values reach the parameters from hosts, automation lanes and typed text. A value that is
// no number, or text that names nothing, must leave the setting where it is: it must not
// jump to a default or a first choice, and nothing saved afterwards may hold "nan".

#include "processor/KelmReverbProcessor.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Dereferences the lookup unchecked, so the index has to name a parameter the processor owns.
juce::RangedAudioParameter& parameterOf (KelmReverbProcessor& p, int index)
{
    return *p.parameters.getParameter (parameterIdAt (index));
}

// The live value in the parameter's own units, where getValue() gives a position from 0 to 1:
// decay at position 1 reads 40 here.
float valueOf (KelmReverbProcessor& p, int index) { return p.rawValues[(size_t) index]->load(); }

juce::String describe (int index, float value)
{
    return juce::String (parameterTable[index].id) + " = " + juce::String (value) + " " + parameterTable[index].unit;
}

// A position away from the default, so that falling back to it would show.
float positionAwayFromDefault (const juce::RangedAudioParameter& parameter, int index)
{
    // A toggle holds only 0 or 1, so it goes to the end opposite its default; 0.75 could land on
    // the default itself.
    if (parameterKinds[index] == Toggle)
        return parameter.getDefaultValue() >= 0.5f ? 0.0f : 1.0f;
    return 0.75f;
}

struct BadNumber
{
    // Becomes part of the test name, where gtest accepts only letters, digits and underscores;
    // hence words instead of signs.
    const char* what;
    float value;
};

const BadNumber badNumbers[] = {
    { "nan", std::numeric_limits<float>::quiet_NaN() },
    { "plus_infinity", std::numeric_limits<float>::infinity() },
    { "minus_infinity", -std::numeric_limits<float>::infinity() },
};

class NonFiniteHostValue : public ::testing::TestWithParam<BadNumber>
{
};
} // namespace

// Sets every parameter before the first bad value is sent. Each one is then checked straight after
// its own bad value, and the saved state at the end is compared with the whole of present, which
// also shows a bad value that disturbed some other parameter.
TEST_P (NonFiniteHostValue, EveryParameterKeepsItsPresentValue)
{
    KelmReverbProcessor p;

    float present[numParameters];
    for (int i = 0; i < numParameters; ++i)
    {
        auto& parameter = parameterOf (p, i);
        parameter.setValueNotifyingHost (positionAwayFromDefault (parameter, i));
        // Read back rather than computed, so a parameter that snaps to steps is compared with the
        // value it really took.
        present[i] = valueOf (p, i);
    }

    for (int i = 0; i < numParameters; ++i)
    {
        auto& parameter = parameterOf (p, i);
        const auto position = parameter.getValue();
        // Clamping to 0..1 would not be enough to pass: plus infinity would become position 1 and
        // move the setting to its maximum.
        parameter.setValueNotifyingHost (GetParam().value);

        // Exact equality, as nothing should have been written. A stored NaN fails too, because it
        // equals no number.
        EXPECT_EQ (valueOf (p, i), present[i]) << describe (i, present[i]) << " became " << valueOf (p, i);
        EXPECT_EQ (parameter.getValue(), position) << parameterTable[i].id << ": normalised position";
    }

    // What is saved afterwards holds the live values, every one a finite number.
    juce::MemoryBlock state;
    p.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    for (int i = 0; i < numParameters; ++i)
    {
        const auto* param = xml->getChildByAttribute ("id", parameterIdAt (i));
        ASSERT_NE (param, nullptr) << parameterIdAt (i);
        const auto text = param->getStringAttribute ("value");
        // Compared as floats with a small tolerance, since the value has been through text.
        EXPECT_FLOAT_EQ (text.getFloatValue(), present[i]) << parameterTable[i].id << " saved as \"" << text << "\"";
    }

    TemporaryFolder music;
    PresetManager presets (p.parameters, music.folder);
    // The preset goes through a different writer from the state above, so it is checked
    // separately, from the file on disk.
    ASSERT_TRUE (presets.saveUserPreset ("After a bad value"));
    const auto file = presets.getUserPresetFolder().getChildFile ("After a bad value.kelmpreset");
    const auto preset = juce::parseXML (file);
    ASSERT_NE (preset, nullptr) << file.getFullPathName();
    for (int i = 0; i < numParameters; ++i)
    {
        const auto text = preset->getStringAttribute (parameterTable[i].id);
        // The digit test is needed because a missing attribute or a text without a number reads as
        // 0, which is finite.
        EXPECT_TRUE (std::isfinite (text.getDoubleValue()) && text.containsAnyOf ("0123456789"))
            << parameterTable[i].id << " saved in the preset as \"" << text << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P (HostValues,
                          NonFiniteHostValue,
                          ::testing::ValuesIn (badNumbers),
                          [] (const auto& info)
                          { return std::string (info.param.what); });

// Makes sure that turning a bad value away does not leave the parameter stuck. As a plain TEST it
// is registered under the bare suite name, apart from the parameterised cases, whose names begin
// with HostValues/.
TEST (NonFiniteHostValue, AFiniteValueAfterwardsIsTakenAsUsual)
{
    KelmReverbProcessor p;
    auto& quality = parameterOf (p, ParamIndex::quality);
    quality.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    quality.setValueNotifyingHost (0.0f);
    EXPECT_EQ (valueOf (p, ParamIndex::quality), 0.0f) << "quality index";

    auto& decay = parameterOf (p, ParamIndex::decay);
    decay.setValueNotifyingHost (std::numeric_limits<float>::infinity());
    decay.setValueNotifyingHost (1.0f);
    // Position 1 is the top of the range, 40 s.
    EXPECT_FLOAT_EQ (valueOf (p, ParamIndex::decay), 40.0f) << "decay, s";
}

//==============================================================================
namespace
{
// One typed entry: the setting beforehand, the text, and the setting it must lead to. Where
// present equals expected the text has to be ignored; "maybe" is tried from both 1 and 0, so
// falling back to either fixed state fails one of the two.
struct TypedText
{
    int index;
    float present; // in parameter units
    const char* text;
    float expected; // in parameter units
};

// Toggles hold 0 or 1 whatever their row's numbers; precision 1 is 64-bit.
const TypedText typedTexts[] = {
    // Text that names nothing keeps the setting, whatever kind of parameter it is.
    { ParamIndex::type, 4.0f, "Cathedral", 4.0f },
    { ParamIndex::type, 4.0f, "", 4.0f },
    { ParamIndex::quality, 2.0f, "best", 2.0f },
    { ParamIndex::wetOn, 1.0f, "maybe", 1.0f },
    { ParamIndex::wetOn, 0.0f, "maybe", 0.0f },
    { ParamIndex::dryOn, 1.0f, "?", 1.0f },
    { ParamIndex::precision, 1.0f, "double", 1.0f },
    { ParamIndex::precision, 0.0f, "16", 0.0f },
    { ParamIndex::decay, 3.0f, "long", 3.0f },

    // Text that names a setting still sets it.
    { ParamIndex::type, 4.0f, "Hall", 2.0f },
    { ParamIndex::type, 4.0f, "7", 7.0f },
    { ParamIndex::quality, 2.0f, "eco", 0.0f },
    { ParamIndex::wetOn, 1.0f, "off", 0.0f },
    { ParamIndex::wetOn, 0.0f, "On", 1.0f },
    { ParamIndex::dryOn, 0.0f, "1", 1.0f },

    // The words of precision.
    { ParamIndex::precision, 0.0f, "1", 1.0f },
    { ParamIndex::precision, 0.0f, "on", 1.0f },
    { ParamIndex::precision, 0.0f, "yes", 1.0f },
    { ParamIndex::precision, 0.0f, "true", 1.0f },
    { ParamIndex::precision, 0.0f, "64", 1.0f },
    { ParamIndex::precision, 0.0f, "64-bit", 1.0f },
    { ParamIndex::precision, 1.0f, "0", 0.0f },
    { ParamIndex::precision, 1.0f, "off", 0.0f },
    { ParamIndex::precision, 1.0f, "no", 0.0f },
    { ParamIndex::precision, 1.0f, "false", 0.0f },
    { ParamIndex::precision, 1.0f, "32", 0.0f },
    { ParamIndex::precision, 1.0f, "32-bit", 0.0f },
};

class TypedParameterText : public ::testing::TestWithParam<TypedText>
{
};
} // namespace

// Takes the text through getValueForText, which returns a position from 0 to 1, and writes that
// position back. Unknown text therefore has to come back as the present position: type at 4 given
// "Cathedral" stays 4, while "Hall" moves it to 2.
TEST_P (TypedParameterText, NamesASettingOrKeepsThePresentOne)
{
    const auto& c = GetParam();
    KelmReverbProcessor p;
    auto& parameter = parameterOf (p, c.index);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (c.present));
    // Makes sure the starting point was reached; otherwise a text that is wrongly ignored could
    // not be told from one that is rightly ignored.
    ASSERT_EQ (valueOf (p, c.index), c.present) << parameterTable[c.index].id;

    // What a host does with the text the user typed into its parameter field.
    parameter.setValueNotifyingHost (parameter.getValueForText (c.text));
    EXPECT_FLOAT_EQ (valueOf (p, c.index), c.expected) << parameterTable[c.index].id << " at " << c.present << " given \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P (Texts,
                          TypedParameterText,
                          ::testing::ValuesIn (typedTexts),
                          [] (const auto& info)
                          {
                              const auto& c = info.param;
                              // gtest allows only letters, digits and underscores in a test name,
                              // so "64-bit" becomes "64bit", and a text with nothing left, such as
                              // "?", becomes "other". The index at the end keeps names unique when
                              // two texts reduce to the same one.
                              auto text = juce::String (c.text).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
                              return (juce::String (parameterTable[c.index].id) + "_" + juce::String ((int) c.present) + "_"
                                      + (text.isEmpty() ? juce::String ("other") : text) + "_" + juce::String ((int) info.index))
                                  .toStdString();
                          });
