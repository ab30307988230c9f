#pragma once

#include <juce_core/juce_core.h>

namespace kui
{
// Why a file the preset manager refused to load cannot be loaded, in one line for the
// user: it cannot be read, it is too large, or it is not a preset file. The checks follow
// the order in which the manager reads a file. Empty when none of them finds a problem.
juce::String presetFileProblem (const juce::File& file);
} // namespace kui
