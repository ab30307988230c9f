// What a host saves must hold every parameter's live value, whatever state was restored
// before: a project reopened in a fresh instance must sound as it did when it was saved.

#include "processor/KelmReverbProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock stateBlock (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

float valueOf (KelmReverbProcessor& p, int index) { return p.rawValues[(size_t) index]->load(); }

struct PartialState
{
    const char* what;
    const char* xml;
};

// States that leave parameters out: from an older version, edited by hand, or with a value
// that is no number (which keeps the present value).
const PartialState partialStates[] = {
    { "one parameter", R"(<KelmReverb presetName="Old"><PARAM id="precision" value="1"/></KelmReverb>)" },
    { "no parameters", R"(<KelmReverb presetName="Empty"/>)" },
    { "a value that is no number", R"(<KelmReverb><PARAM id="decay" value="long"/><PARAM id="size" value="30"/></KelmReverb>)" },
};

class SavedState : public ::testing::TestWithParam<PartialState>
{
};
} // namespace

TEST_P (SavedState, AfterAPartialRestoreHoldsEveryLiveValue)
{
    KelmReverbProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // The user returns every control to its default (the processor starts elsewhere, on
    // its signature preset).
    for (int i = 0; i < numParameters; ++i)
    {
        auto& parameter = *processor.parameters.getParameter (parameterIdAt (i));
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
    }

    // The host saved the project once already (an autosave, say).
    juce::MemoryBlock autosave;
    processor.getStateInformation (autosave);

    const auto partial = stateBlock (GetParam().xml);
    processor.setStateInformation (partial.getData(), (int) partial.getSize());

    float live[numParameters];
    for (int i = 0; i < numParameters; ++i)
        live[i] = valueOf (processor, i);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    for (int i = 0; i < numParameters; ++i)
    {
        const auto* param = xml->getChildByAttribute ("id", parameterIdAt (i));
        ASSERT_NE (param, nullptr) << parameterIdAt (i);
        EXPECT_TRUE (param->hasAttribute ("value")) << parameterIdAt (i) << " was saved without its value";
    }

    // The proof that matters: a fresh instance restored from it has the same values.
    KelmReverbProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (valueOf (reopened, i), live[i]) << parameterIdAt (i) << " (" << parameterTable[i].unit << ")";
}

INSTANTIATE_TEST_SUITE_P (PartialStates,
                          SavedState,
                          ::testing::ValuesIn (partialStates),
                          [] (const auto& info)
                          {
                              auto name = juce::String (info.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });
