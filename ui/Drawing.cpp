#include "ui/Drawing.h"

#include "ui/Palette.h"

#include <algorithm>

namespace kui
{
namespace
{
// The mark, on a 64 × 64 grid: an upright bar for the direct sound, and three echoes
// spreading to the right from its centre, each thinner and fainter than the one before,
// the way a reverb's reflections lose energy.
struct Echo
{
    float radius;
    float thickness;
    float alpha;
};

constexpr float impulseX = 17.0f;
constexpr float impulseY = 32.0f;
constexpr float impulseWidth = 6.0f;
constexpr float impulseHeight = 32.0f;
constexpr float echoHalfAngle = 0.75f; // radians either side of three o'clock
constexpr Echo echoes[] = { { 13.0f, 5.0f, 1.0f }, { 22.0f, 4.4f, 0.66f }, { 31.0f, 3.8f, 0.36f } };
} // namespace

void drawLogo (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto s = std::min (area.getWidth(), area.getHeight()) / 64.0f;
    const auto tile = area.withSizeKeepingCentre (64.0f * s, 64.0f * s);

    g.setColour (juce::Colour (Palette::background));
    g.fillRoundedRectangle (tile, 14.0f * s);

    if (s <= 0.0f)
        return;

    const auto cx = tile.getX() + impulseX * s;
    const auto cy = tile.getY() + impulseY * s;
    constexpr auto threeOClock = juce::MathConstants<float>::halfPi;

    for (const auto& echo : echoes)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, echo.radius * s, echo.radius * s, 0.0f, threeOClock - echoHalfAngle, threeOClock + echoHalfAngle, true);
        g.setColour (juce::Colour (Palette::accent).withMultipliedAlpha (echo.alpha));
        g.strokePath (arc, juce::PathStrokeType (echo.thickness * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    juce::Path impulse;
    impulse.addRoundedRectangle (cx - impulseWidth * 0.5f * s,
                                 cy - impulseHeight * 0.5f * s,
                                 impulseWidth * s,
                                 impulseHeight * s,
                                 impulseWidth * 0.5f * s);
    g.setColour (juce::Colour (Palette::gradientHigh));
    g.fillPath (impulse);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    constexpr auto cornerSize = 12.0f;

    g.setColour (juce::Colour (Palette::panel));
    g.fillRoundedRectangle (area, cornerSize);

    g.setColour (juce::Colour (Palette::line));
    g.drawRoundedRectangle ({ area.getX() + 0.5f, area.getY() + 0.5f, std::max (area.getWidth() - 1.0f, 0.0f), std::max (area.getHeight() - 1.0f, 0.0f) },
                            cornerSize,
                            1.0f);
}
} // namespace kui
