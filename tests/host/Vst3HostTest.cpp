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
    // JUCE's VST3 hosting reads program names only through a program-change parameter,
    // which its wrapper publishes for more than one program; with our single program the
    // name reaches hosts through the unit's program list, and the processor tests cover it.
    if (instance->getNumPrograms() > 0)
    {
        EXPECT_EQ (instance->getProgramName (0), "Kelm Signature");
    }
}

TEST_F (Vst3Host, ImpulseGivesAFiniteReverbTail)
{
    instance->setPlayConfigDetails (2, 2, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    juce::MidiBuffer midi;
    double tailEnergy = 0.0;
    for (int block = 0; block < 100; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        if (block == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const auto x = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (x)) << "block " << block << " channel " << c << " sample " << i;
                if (block > 0)
                    tailEnergy += (double) x * x;
            }
    }
    instance->releaseResources();

    EXPECT_GT (10.0 * std::log10 (tailEnergy + 1e-30), -40.0) << "the impulse left no audible tail after the first block";
}

TEST_F (Vst3Host, StateRoundTripThroughTheWrapper)
{
    auto& parameters = instance->getParameters();
    parameters[ParamIndex::decay]->setValueNotifyingHost (0.4f);
    parameters[ParamIndex::type]->setValueNotifyingHost (3.0f / 12.0f);
    parameters[ParamIndex::wetDb]->setValueNotifyingHost (0.5f);

    juce::MemoryBlock state;
    instance->getStateInformation (state);

    juce::String error;
    auto second = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int) state.getSize());

    for (int index = 0; index < numParameters; ++index)
        EXPECT_NEAR (second->getParameters()[index]->getValue(), parameters[index]->getValue(), 1e-6f) << parameterTable[index].id;
}
} // namespace
