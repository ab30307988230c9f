/*
 * Draws a rounded, outlined backdrop with a title at its top left, as a component that takes no
 * part in mouse handling.
 */
#include "ui/Card.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>

namespace kui
{
Card::Card (const juce::String& titleText) :
    title (titleText)
{
    // The second false shuts out children too, so a control parented to a card gets no clicks.
    setInterceptsMouseClicks (false, false);
}

void Card::paint (juce::Graphics& g)
{
    const auto full = getLocalBounds().toFloat();
    // Inset by half a pixel so the 1 px outline, centred on its path, fills whole pixels; the
    // width and height stop at 0.
    const juce::Rectangle<float> bounds (full.getX() + 0.5f,
                                         full.getY() + 0.5f,
                                         std::max (full.getWidth() - 1.0f, 0.0f),
                                         std::max (full.getHeight() - 1.0f, 0.0f));
    constexpr auto cornerSize = 14.0f;

    g.setColour (juce::Colour (Palette::raised));
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (juce::Colour (Palette::line));
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);

    g.setColour (juce::Colour (Palette::text));
    g.setFont (font (15.0f, 600));
    g.drawText (title, juce::Rectangle<float> (16.0f, 10.0f, (float) getWidth() - 32.0f, 22.0f), juce::Justification::centredLeft, true);
}
} // namespace kui
