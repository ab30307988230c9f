#include "processor/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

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

        instance = createInstance();
        ASSERT_NE (instance, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto created = format.createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_NE (created, nullptr) << error;
        return created;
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

// JUCE's VST3 hosting reads program names only through a program-change parameter, which the
// wrapper publishes for more than one program. With our single program a host finds the name
// in the component's unit information, so that is where this test reads it.
TEST_F (Vst3Host, ProgramNameInTheUnitsProgramList)
{
    struct ComponentOf final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    instance->getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo_iid, reinterpret_cast<void**> (&unitInfo)), Steinberg::kResultOk);
    ASSERT_NE (unitInfo, nullptr);
    const juce::ScopeGuard releaseUnitInfo { [unitInfo]
                                             { unitInfo->release(); } };

    ASSERT_EQ (unitInfo->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (unitInfo->getProgramListInfo (0, list), Steinberg::kResultTrue);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (unitInfo->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))), "Kelm Signature");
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

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());

    for (int index = 0; index < numParameters; ++index)
        EXPECT_NEAR (second->getParameters()[index]->getValue(), parameters[index]->getValue(), 1e-6f) << parameterTable[index].id;
}
} // namespace
