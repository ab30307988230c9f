#pragma once

#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// A parent for controls under test: it fills itself with one palette colour and gives its
// children the kui look, the way the editor does.
class Stage final : public juce::Component
{
public:
    Stage (int width, int height, std::uint32_t fill = kui::Palette::background) :
        fillColour (fill)
    {
        setLookAndFeel (&look);
        setSize (width, height);
    }

    ~Stage() override
    {
        children.clear();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (fillColour)); }

    // Constructs a child, adds it and gives it its bounds; the stage owns it.
    template <typename ComponentType, typename... Args>
    ComponentType& place (juce::Rectangle<int> bounds, Args&&... args)
    {
        auto child = std::make_unique<ComponentType> (std::forward<Args> (args)...);
        auto& reference = *child;
        addAndMakeVisible (reference);
        reference.setBounds (bounds);
        children.push_back (std::move (child));
        return reference;
    }

    kui::LookAndFeel look;

private:
    std::uint32_t fillColour;
    std::vector<std::unique_ptr<juce::Component>> children;
};
