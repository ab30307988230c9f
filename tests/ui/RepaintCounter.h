#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

// Counts the repaints a component asks for, with no window: it makes the component visible
// and installs itself as the component's cached image, which JUCE tells about every
// repaint. While it is installed the component paints nothing of its own, so render the
// component only after the counter has gone. Declare it after the component it watches.
class RepaintCounter final
{
public:
    explicit RepaintCounter (juce::Component& watched) :
        component (watched)
    {
        component.setVisible (true);
        component.setCachedComponentImage (new Probe (count));
        count = 0; // installing the probe itself asks for one
    }

    ~RepaintCounter() { component.setCachedComponentImage (nullptr); }

    // The repaints asked for since the last call.
    int take() { return std::exchange (count, 0); }

private:
    struct Probe final : public juce::CachedComponentImage
    {
        explicit Probe (int& counter) :
            count (counter) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return ++count, false; }
        bool invalidate (const juce::Rectangle<int>&) override { return ++count, false; }
        void releaseResources() override {}

        int& count;
    };

    juce::Component& component;
    int count = 0;

    JUCE_DECLARE_NON_COPYABLE (RepaintCounter)
};
