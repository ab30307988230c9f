#include "ui/Meter.h"
#include "support/ImageCompare.h"
#include "tests/ui/Probes.h"
#include "tests/ui/Stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
// A tall meter, so that one pixel is a tenth of a decibel: 660 px of track for 66 dB.
constexpr int meterWidth = 26;
constexpr int trackHeight = 660;
constexpr int meterHeight = trackHeight + 16;
constexpr int barWidth = 11; // (26 - 4) / 2

struct MeterRig
{
    MeterRig() :
        stage (meterWidth, meterHeight),
        meter (stage.place<kui::Meter> ({ 0, 0, meterWidth, meterHeight }, peaks, "In")) {}

    void tick (float left, float right)
    {
        peaks[0].store (left);
        peaks[1].store (right);
        meter.timerCallback();
    }

    juce::Image render() { return kelmtest::renderComponent (stage); }

    std::atomic<float> peaks[2] { 0.0f, 0.0f };
    Stage stage;
    kui::Meter& meter;
};

int barCentreX (int channel) { return channel * (barWidth + 4) + barWidth / 2; }

// The bar's height in pixels, read from its centre column: the rows that are not track.
float barHeight (const juce::Image& image, int channel)
{
    const auto x = barCentreX (channel);
    const auto track = juce::Colour (kui::Palette::panel);
    float height = 0.0f;

    for (int y = 0; y < trackHeight; ++y)
    {
        const auto pixel = image.getPixelAt (x, y);
        // Partly covered rows count by how far they moved away from the track colour.
        height += juce::jlimit (0.0f, 1.0f, (float) (pixel.getRed() - track.getRed()) / (float) (0xd9 - track.getRed()));
    }

    return height;
}

float expectedHeight (float level)
{
    const auto db = level <= 0.0f ? -60.0f : std::max (20.0f * std::log10 (level), -60.0f);
    return (float) trackHeight * juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 66.0f);
}

float levelDb (float level) { return level <= 0.0f ? -INFINITY : 20.0f * std::log10 (level); }
} // namespace

// Full scale fills 60/66 of the track with a red top; half scale (-6 dB) fills 0.818 of
// it with the light orange top; anything above +6 dB fills it all; -60 dB and below,
// nothing. The gradient runs over the whole track, so the top of a bar shows the colour
// at its own height.
TEST (Meter, BarHeightAndTopColourFollowThePeak)
{
    struct Case
    {
        float left, right;
    };

    const Case cases[] = { { 1.0f, 0.5f }, { 2.5f, 0.0f }, { 0.1f, 0.001f }, { 0.0005f, 1.9952f } };

    for (const auto& c : cases)
    {
        MeterRig rig;
        rig.tick (c.left, c.right);
        const auto image = rig.render();

        EXPECT_EQ (rig.peaks[0].load(), 0.0f) << "the meter takes the peak and leaves 0";
        EXPECT_EQ (rig.peaks[1].load(), 0.0f);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto level = channel == 0 ? c.left : c.right;
            SCOPED_TRACE (juce::String (channel == 0 ? "left" : "right") + " at " + juce::String (levelDb (level), 2) + " dB");

            const auto expected = expectedHeight (level);
            EXPECT_NEAR (barHeight (image, channel), expected, 1.5f) << "expected " << juce::String (expected / (float) trackHeight, 3) << " of the track";

            const auto x = barCentreX (channel);

            if (expected < (float) trackHeight - 4.0f)
            {
                EXPECT_EQ (probes::argb (image.getPixelAt (x, 1)), probes::argb (juce::Colour (kui::Palette::panel))) << "track above the bar";
            }

            if (expected > 8.0f)
            {
                const auto y = (int) std::ceil ((float) trackHeight - expected) + 3;
                const auto proportion = ((float) trackHeight - ((float) y + 0.5f)) / (float) trackHeight;
                const auto top = level >= 1.0f ? kui::Palette::clip : kui::Palette::gradientHigh;
                const auto expectedColour = juce::Colour (kui::Palette::gradientLow).interpolatedWith (juce::Colour (top), proportion);
                EXPECT_LE (probes::channelDistance (image.getPixelAt (x, y), expectedColour), 4)
                    << "top of the bar is " << probes::argb (image.getPixelAt (x, y)) << ", expected " << probes::argb (expectedColour)
                    << (level >= 1.0f ? " (towards clip red)" : " (towards light orange)");
            }
        }

        EXPECT_EQ (probes::argb (image.getPixelAt (barWidth + 2, trackHeight / 2)), probes::argb (juce::Colour (kui::Palette::background)))
            << "the bars stand 4 px apart";
    }
}

// In silence the level falls by 0.85 per tick, 1.41 dB: from full scale the bar is gone
// after 43 ticks (-60.7 dB), while after 42 (-59.3 dB) a sliver remains. A new peak shows
// at once.
TEST (Meter, FallsByAFixedFactorPerTickAndRisesAtOnce)
{
    MeterRig rig;
    rig.tick (1.0f, 1.0f);

    auto level = 1.0f;

    for (int tick = 1; tick <= 45; ++tick)
    {
        rig.tick (0.0f, 0.0f);
        level *= 0.85f;

        const auto image = rig.render();
        const auto expected = expectedHeight (level);
        const auto measured = barHeight (image, 0);

        ASSERT_NEAR (measured, expected, 1.5f) << "after " << tick << " silent ticks the level should be " << levelDb (level)
                                               << " dB, a bar of " << expected << " px; measured " << measured << " px";
        ASSERT_NEAR (barHeight (image, 1), measured, 0.5f) << "both channels fall alike";

        if (tick == 42)
        {
            EXPECT_GT (measured, 5.0f) << "-59.3 dB still shows";
        }
        else if (tick == 43)
        {
            EXPECT_LT (measured, 0.5f) << "-60.7 dB is below the scale";
        }
    }

    rig.tick (0.5f, 0.0f);
    const auto image = rig.render();
    EXPECT_NEAR (barHeight (image, 0), expectedHeight (0.5f), 1.5f) << "a rise shows on the next tick";
    EXPECT_LT (barHeight (image, 1), 0.5f);
}

TEST (Meter, TooShortForATrackDrawsOnlyTheCaption)
{
    std::atomic<float> peaks[2] { 1.0f, 1.0f };
    Stage stage (26, 10);
    auto& meter = stage.place<kui::Meter> ({ 0, 0, 26, 10 }, peaks, "In");
    meter.timerCallback();
    const auto image = kelmtest::renderComponent (stage);

    int barPixels = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 26; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            barPixels += (probes::channelDistance (pixel, juce::Colour (kui::Palette::panel)) <= 1 || pixel.getRed() > pixel.getGreen() + 40) ? 1 : 0;
        }

    EXPECT_EQ (barPixels, 0) << "a 10 px meter has no room for track or bars";
}
