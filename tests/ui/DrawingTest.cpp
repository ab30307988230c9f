/*
 * Draws the logo and the panel into images filled with a known surround colour and checks the
 * result pixel by pixel. The logo test derives the tile's position from the painted area and then
 * samples its corner and the colours of its mark; the panel test probes fixed points. Channel
 * distances of up to 2 count as equal, which leaves room for rounding.
 */
#include "ui/Drawing.h"
#include "tests/ui/Probes.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
// The bounding box of the pixels that differ from the surround.
juce::Rectangle<int> paintedBounds (const juce::Image& image, juce::Colour surround)
{
    // Stays empty when no pixel differs. Otherwise the first such pixel starts the box and each
    // later one widens it: (3, 5) and (7, 6) give a box at (3, 5) of 5 x 2.
    juce::Rectangle<int> bounds;
    bool any = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (probes::channelDistance (image.getPixelAt (x, y), surround) > 2)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                bounds = any ? bounds.getUnion (pixel) : pixel;
                any = true;
            }

    return bounds;
}
} // namespace

// The tile is the largest square centred in the area, with corners of 14/64 of its side,
// and the mark stays on the tile in the two colours of the palette.
TEST (Logo, TileIsTheCentredSquareWithTheMarkOnIt)
{
    struct Case
    {
        juce::Rectangle<float> area;
        juce::Rectangle<int> tile;
        float corner;
    };

    // The side is the shorter edge of the area and the rest is split evenly: 128 x 64 gives a side
    // of 64 at x = (128 - 64) / 2 = 32. The corner is 14/64 of the side, so 40 gives 8.75 and 64
    // gives 14.
    const Case cases[] = {
        { { 20.0f, 14.0f, 40.0f, 40.0f }, { 20, 14, 40, 40 }, 8.75f },
        { { 0.0f, 0.0f, 128.0f, 64.0f }, { 32, 0, 64, 64 }, 14.0f },
        { { 10.0f, 0.0f, 64.0f, 128.0f }, { 10, 32, 64, 64 }, 14.0f },
    };

    // Has to differ from the tile's own colour, or paintedBounds could not tell the tile from its
    // surround.
    const auto surround = juce::Colour (kui::Palette::raised);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString());
        const auto image = probes::drawn (
            140,
            140,
            [&] (juce::Graphics& g)
            { kui::drawLogo (g, c.area); },
            surround);

        // Exact equality catches both a tile that is too small and a mark that spills over its
        // edge.
        EXPECT_EQ (paintedBounds (image, surround), c.tile);

        // Just inside the rounded corner's cut the surround still shows; on the diagonal
        // beyond the corner's circle the tile starts.
        const auto cut = c.corner * 0.2f;
        // On the diagonal a corner of radius r begins at about 0.29 r from the square's corner, in
        // x and in y. The two probes lie on either side of that: for r = 14 the edge is near 4.1,
        // with the probes at 2.8 and 6.3.
        EXPECT_LE (probes::channelDistance (probes::pixelAt (image, (float) c.tile.getX() + cut, (float) c.tile.getY() + cut), surround), 2);
        const auto inside = c.corner * 0.45f;
        EXPECT_LE (probes::channelDistance (probes::pixelAt (image, (float) c.tile.getX() + inside, (float) c.tile.getY() + inside),
                                            juce::Colour (kui::Palette::background)),
                   2);

        int accentPixels = 0, highPixels = 0, otherPixels = 0;
        for (int y = c.tile.getY(); y < c.tile.getBottom(); ++y)
            for (int x = c.tile.getX(); x < c.tile.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // The exact palette colours are tested first. What remains, such as smoothed
                // edges, counts as foreign only with a clear saturation and a hue above 0.2, which
                // is 72 degrees and thus past orange and yellow.
                if (probes::channelDistance (pixel, juce::Colour (kui::Palette::accent)) <= 2)
                    ++accentPixels;
                else if (probes::channelDistance (pixel, juce::Colour (kui::Palette::gradientHigh)) <= 2)
                    ++highPixels;
                else if (pixel.getHue() > 0.2f && pixel.getSaturation() > 0.3f)
                    ++otherPixels; // neither orange nor the dark tile
            }

        EXPECT_GT (accentPixels, 0) << "the mark shows the accent colour";
        EXPECT_GT (highPixels, 0) << "the mark shows the light gradient colour";
        EXPECT_EQ (otherPixels, 0) << "the mark uses no colour outside the palette's oranges";
    }
}

TEST (Panel, FillsWithPanelAndOutlinesInLine)
{
    const auto surround = juce::Colour (kui::Palette::raised);
    const auto image = probes::drawn (
        200,
        100,
        [] (juce::Graphics& g)
        { kui::drawPanel (g, { 0.0f, 0.0f, 200.0f, 100.0f }); },
        surround);

    struct Probe
    {
        const char* what;
        int x, y;
        std::uint32_t argb;
    };

    // The points (1, 1) and (6, 6) enclose the corner's arc: the rounding has to be large enough
    // to leave the first uncovered and small enough for the second to lie in the fill, clear of
    // the outline. Columns and rows end at 199 and 99.
    const Probe panelProbes[] = {
        { "fill", 100, 50, kui::Palette::panel },
        { "outline, left", 0, 50, kui::Palette::line },
        { "outline, right", 199, 50, kui::Palette::line },
        { "outline, top", 100, 0, kui::Palette::line },
        { "outline, bottom", 100, 99, kui::Palette::line },
        { "outside the rounded corner", 1, 1, kui::Palette::raised },
        { "inside the rounded corner", 6, 6, kui::Palette::panel },
    };

    for (const auto& p : panelProbes)
        EXPECT_LE (probes::channelDistance (image.getPixelAt (p.x, p.y), juce::Colour (p.argb)), 2)
            << p.what << " at (" << p.x << ", " << p.y << "): found " << probes::argb (image.getPixelAt (p.x, p.y));
}
