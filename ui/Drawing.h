#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kui
{
// The header mark: a rounded tile, the largest square centred in the area, carrying an
// impulse and the echoes that spread from it and fade.
void drawLogo (juce::Graphics& g, juce::Rectangle<float> area);

// The rounded panel behind the displays: a filled body and a one-pixel outline.
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area);
} // namespace kui
