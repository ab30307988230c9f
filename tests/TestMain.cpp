#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Parameters, value trees and components need a message manager; this one opens no
    // connection to a display.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
