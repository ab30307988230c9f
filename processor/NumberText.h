#pragma once

#include <juce_core/juce_core.h>

// Numbers read from text that comes from outside: preset files, host state blocks.
//
// The same as juce::String::getDoubleValue (leading white space skipped, the number at the
// start read in the C locale, 0 for text that holds none), but safe from that reader's int
// overflow, which is undefined behaviour, on an exponent of many digits: an exponent of more
// than four significant digits reads as 9999 of the same sign, which gives infinity or zero
// as the number means.
double safeDoubleValue (const juce::String& text);
