#include "processor/KelmReverbProcessor.h"

KelmReverbProcessor::KelmReverbProcessor() :
    AudioProcessor (BusesProperties()
                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    parameters (*this, nullptr, "KelmReverb", createParameterLayout())
{
}

KelmReverbProcessor::~KelmReverbProcessor() = default;

void KelmReverbProcessor::prepareToPlay (double, int) {}

void KelmReverbProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

bool KelmReverbProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();
    return output == juce::AudioChannelSet::stereo()
           && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

juce::AudioProcessorEditor* KelmReverbProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void KelmReverbProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void KelmReverbProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelmReverbProcessor();
}
