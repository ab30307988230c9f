#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kui
{
// The compiled-in typeface, created on first use and kept for the life of the program.
juce::Typeface::Ptr embeddedTypeface();

// Every font the program's own drawing makes comes from here. The weight states the
// intent of the design (400 regular up to 700 bold) but selects nothing: there is one
// embedded face, already extra bold, and this JUCE has no synthetic weights. Setting the
// bold flag would also send the font through a lookup by family name and style, which
// finds no installed file of that name and falls back to a system face.
juce::Font font (float height, int weight);

// A font drawn with the given typeface at the given height (ascent plus descent, not a
// point size), every other setting at JUCE's defaults.
juce::Font fontWithHeight (juce::Typeface::Ptr typeface, float height);
} // namespace kui
