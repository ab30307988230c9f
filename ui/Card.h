#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kui
{
// The titled panel that frames a group of controls. It takes no mouse clicks: the
// controls are laid over it as siblings, not children.
class Card final : public juce::Component
{
public:
    explicit Card (const juce::String& title);

    void paint (juce::Graphics& g) override;

private:
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Card)
};
} // namespace kui
