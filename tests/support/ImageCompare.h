#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Golden-image comparison for rendered components. References are PNG files below tests/
// (for example "ui/reference/knob.png"). A pixel differs when any of its premultiplied
// channels differs by more than channelTolerance; an image matches when it has the
// reference's size and at most differingFraction of its pixels differ.
//
// On a mismatch, or when the reference is missing, the rendered image, the reference and
// a diff image (differing pixels in red over a dimmed copy of the reference) are written
// to the same relative path under the test output folder, and the failure names them.
// With KELM_UPDATE_REFERENCES=1 in the environment the rendered image is written over the
// reference instead and the comparison passes.
namespace kelmtest
{
struct ImageTolerance
{
    int channelTolerance = 4;
    double differingFraction = 0.001;
};

struct ImageDifference
{
    bool sizesMatch = false;
    int differingPixels = 0;
    int largestChannelDifference = 0;
    juce::Image diff;
};

ImageDifference compareImages (const juce::Image& expected, const juce::Image& actual, int channelTolerance);

::testing::AssertionResult matchesReference (const juce::Image& actual,
                                             const juce::String& referencePath,
                                             ImageTolerance tolerance = {});

// Renders a component and its children into an image of its own size, with no window.
juce::Image renderComponent (juce::Component& component, float scale = 1.0f);

juce::File testSourceFile (const juce::String& relativePath);
juce::File testOutputFile (const juce::String& relativePath);
} // namespace kelmtest
