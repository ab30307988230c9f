#include "ui/Fonts.h"
#include "ui/LookAndFeel.h"

#include <gtest/gtest.h>

TEST (EmbeddedTypeface, IsTheCompiledInFaceAndMadeOnce)
{
    const auto typeface = kui::embeddedTypeface();

    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), juce::String ("Bricolage Grotesque"));
    EXPECT_EQ (typeface->getStyle(), juce::String ("ExtraBold"));
    EXPECT_EQ (kui::embeddedTypeface(), typeface) << "every call must hand out the same typeface";

    // A face with real outlines measures text; a missing one measures 0 and draws nothing.
    EXPECT_GT (kui::font (14.0f, 500).getStringWidthFloat ("Decay"), 20.0f);
}

// The one embedded face is extra bold already, so the weights the painting code states
// all give the same font, never flagged bold (the flag would send the font through a
// lookup by name that ends in a system face).
TEST (KuiFont, EveryWeightDrawsWithTheEmbeddedFaceAtItsHeight)
{
    for (const auto weight : { 400, 500, 599, 600, 700 })
    {
        for (const auto height : { 11.0f, 12.5f, 24.0f })
        {
            const auto font = kui::font (height, weight);
            SCOPED_TRACE (juce::String ("weight ") + juce::String (weight) + ", height " + juce::String (height) + " px");

            EXPECT_EQ (font.getTypefacePtr(), kui::embeddedTypeface());
            EXPECT_FALSE (font.isBold());
            EXPECT_FLOAT_EQ (font.getHeight(), height);
            EXPECT_TRUE (font == kui::font (height, 400));
        }
    }
}

TEST (KuiLookAndFeel, ResolvesTheDefaultFaceAndItsOwnFamilyToTheEmbeddedFace)
{
    kui::LookAndFeel look;
    const auto embedded = kui::embeddedTypeface();

    struct Case
    {
        const char* what;
        juce::Font font;
        bool embedded;
    };

    const Case cases[] = {
        { "default face", juce::Font (15.0f), true },
        { "default face in bold (alert titles, menu headers)", juce::Font (17.0f, juce::Font::bold), true },
        { "embedded family in another style", juce::Font ("Bricolage Grotesque", "Bold", 14.0f), true },
        { "another family", juce::Font ("DejaVu Sans", 15.0f, juce::Font::plain), false },
        { "the default monospaced face", juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto resolved = look.getTypefaceForFont (c.font);
        ASSERT_NE (resolved, nullptr);

        if (c.embedded)
            EXPECT_EQ (resolved, embedded);
        else
            EXPECT_EQ (resolved->getName(), juce::Font::getDefaultTypefaceForFont (c.font)->getName())
                << "a font naming another family must get JUCE's ordinary lookup";
    }
}
