#pragma once

#include "processor/ParameterSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The JUCE-facing half of the parameter table: identifiers as juce::String, the value
// mappings between parameter units and the host's 0..1 positions, display texts and their
// parsing, and the parameter layout. None of these keeps state; any thread may call them.

juce::String parameterIdAt (int index);
int parameterMappingKind (int index);

// Non-finite input never yields a non-finite result: NaN gives the row's default, an
// infinity the nearer end of the range.
float normalisedToValue (int index, float normalised);
float valueToNormalised (int index, float value);
float clampToRange (int index, float value);

juce::String valueToText (int index, double value);

// Parses text in the units valueToText shows ("4 kHz", "Off", "-inf dB", "Hall", "250 ms").
// Returns nothing for text that holds neither a number nor a keyword of the row.
std::optional<double> textToValue (int index, const juce::String& text);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
