#include "processor/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
juce::File bundle()
{
    return juce::File (KELM_VST3_BUNDLE);
}

class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());
        ASSERT_EQ (types.size(), 1) << "classes found in " << bundle().getFullPathName();
        description = *types[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F (Vst3Host, IdentityAsTheHostSeesIt)
{
    EXPECT_EQ (description.name, "KelmReverb");
    EXPECT_EQ (description.manufacturerName, "Kelm");
    EXPECT_EQ (description.category, "Fx|Reverb");
    EXPECT_EQ (description.version, "1.0.3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_FALSE (instance->acceptsMidi());
}

TEST_F (Vst3Host, ParametersInTableOrderWithTheirTexts)
{
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), numParameters);

    for (int index = 0; index < numParameters; ++index)
    {
        SCOPED_TRACE (parameterTable[index].id);
        auto* p = parameters[index];
        EXPECT_EQ (p->getName (100), parameterTable[index].name);
        EXPECT_TRUE (p->isAutomatable());
    }

    // A few default texts exactly as a host shows them.
    EXPECT_EQ (parameters[ParamIndex::decay]->getCurrentValueAsText(), "5.00 s");
    EXPECT_EQ (parameters[ParamIndex::type]->getCurrentValueAsText(), "Open");
    EXPECT_EQ (parameters[ParamIndex::loCut]->getCurrentValueAsText(), "Off");
    EXPECT_EQ (parameters[ParamIndex::quality]->getCurrentValueAsText(), "Studio 44k");
}
} // namespace
