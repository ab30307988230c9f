/*
 * Tests a card by its rendered pixels and by how it answers to clicks. Each test puts the card on
 * a Stage of the same size, so stage, card and image share one coordinate system.
 */
#include "ui/Card.h"
#include "support/ImageCompare.h"
#include "tests/ui/Probes.h"
#include "tests/ui/Stage.h"

#include <gtest/gtest.h>

TEST (Card, RaisedPanelWithOutlineAndRoundedCorners)
{
    Stage stage (320, 160);
    stage.place<kui::Card> ({ 0, 0, 320, 160 }, "Space");
    const auto image = kelmtest::renderComponent (stage);

    struct Probe
    {
        const char* what;
        int x, y;
        std::uint32_t argb;
    };

    // The card is 320 x 160, so 319 and 159 are its last column and row. At the corners the
    // stage's background has to show through, which a square panel would cover.
    const Probe probesOnCard[] = {
        { "fill", 160, 100, kui::Palette::raised },
        { "fill below the title", 200, 60, kui::Palette::raised },
        { "outline, left", 0, 80, kui::Palette::line },
        { "outline, right", 319, 80, kui::Palette::line },
        { "outline, top", 160, 0, kui::Palette::line },
        { "outline, bottom", 160, 159, kui::Palette::line },
        { "outside the rounded corner", 1, 1, kui::Palette::background },
        { "outside the rounded corner", 318, 158, kui::Palette::background },
    };

    for (const auto& p : probesOnCard)
        EXPECT_LE (probes::channelDistance (image.getPixelAt (p.x, p.y), juce::Colour (p.argb)), 2)
            << p.what << " at (" << p.x << ", " << p.y << "): found " << probes::argb (image.getPixelAt (p.x, p.y))
            << ", expected " << probes::argb (juce::Colour (p.argb));

    // The title is drawn in white, left aligned from x 16 in the band 10 to 32 px.
    int titlePixels = 0;
    // Counts bright pixels instead of comparing glyphs, so the check does not depend on how a
    // platform shapes or smooths the font.
    for (int y = 10; y < 32; ++y)
        for (int x = 16; x < 80; ++x)
            titlePixels += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT (titlePixels, 20) << "no title text";
}

// Controls lie over the cards as the editor's own children: a click on a card goes
// through to whatever is below it, here the parent.
TEST (Card, LetsClicksThrough)
{
    Stage stage (320, 160);
    // getComponentAt finds nothing in an invisible component, so the stage has to be visible even
    // without a window.
    stage.setVisible (true);
    auto& card = stage.place<kui::Card> ({ 0, 0, 320, 160 }, "Space");
    auto& control = stage.place<juce::TextButton> ({ 200, 100, 60, 30 }, "Save");
    juce::Component inner;
    card.addAndMakeVisible (inner);
    // Covers 10 to 110 in both directions: the point (50, 50) hits this child, while (150, 120)
    // hits the bare card.
    inner.setBounds (10, 10, 100, 100);

    EXPECT_EQ (stage.getComponentAt (50, 50), &stage) << "nor does a child of the card take it";
    EXPECT_EQ (stage.getComponentAt (150, 120), &stage);
    EXPECT_EQ (stage.getComponentAt (220, 110), &control) << "a control laid over the card takes its clicks";

    // inner is a local that ends before the stage, so it is detached while both it and the card
    // still exist.
    card.removeChildComponent (&inner);
}
