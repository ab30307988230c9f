#pragma once

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

// The gesture begins and ends of every parameter, as the host hears them: "begin decay",
// "end decay", in order.
struct HostGestureLog final : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + parameterIdAt (index).toStdString()); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + parameterIdAt (index).toStdString()); }

    std::vector<std::string> events;
};
