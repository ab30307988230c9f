/*
 * Shows two peak levels as bars that rise at once and fall gradually. Each timer tick moves the
 * peaks out of the shared atomics into levels and asks for a repaint; paint only turns levels into
 * pixels. Both run on the message thread, so levels needs no lock.
 */
#include "ui/Meter.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace kui
{
namespace
{
constexpr int pollPeriodMs = 33;
constexpr float fallPerTick = 0.85f;
constexpr float floorDb = -60.0f;
constexpr float rangeDb = 66.0f; // -60 dB to +6 dB
constexpr float barGap = 4.0f;
constexpr float cornerSize = 3.0f;
} // namespace

Meter::Meter (std::atomic<float>* peakPair, juce::String labelText) :
    peaks (peakPair),
    label (std::move (labelText))
{
    jassert (peaks != nullptr);
    startTimer (pollPeriodMs);
}

Meter::~Meter() = default;

void Meter::timerCallback()
{
    for (int channel = 0; channel < 2; ++channel)
    {
        // Reading and clearing are one atomic step; a separate load and store could wipe out a
        // peak written in between.
        const auto peak = peaks[channel].exchange (0.0f);
        levels[channel] = std::max (levels[channel] * fallPerTick, peak);
    }

    repaint();
}

void Meter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto labelHeight = std::min (h, 16.0f);
    const auto meterHeight = h - labelHeight;

    g.setColour (juce::Colour (Palette::mutedText));
    g.setFont (font (11.0f, 500));
    g.drawText (label, juce::Rectangle<float> (0.0f, meterHeight, w, labelHeight), juce::Justification::centred, true);

    // The caption has first claim on the height, so a meter of 16 pixels or less shows no bars.
    if (meterHeight <= 0.0f)
        return;

    const auto barWidth = (w - barGap) * 0.5f;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto x = (float) channel * (barWidth + barGap);

        g.setColour (juce::Colour (Palette::panel));
        g.fillRoundedRectangle (x, 0.0f, barWidth, meterHeight, cornerSize);

        const auto level = levels[channel];
        // Silence is handled apart because log10 of 0 is minus infinity. Level 0.5 is about -6 dB,
        // giving (-6 + 60) / 66, or 0.82 of the height.
        const auto db = level <= 0.0f ? floorDb : std::max (20.0f * std::log10 (level), floorDb);
        const auto fraction = std::clamp ((db - floorDb) / rangeDb, 0.0f, 1.0f);
        const auto top = meterHeight - meterHeight * fraction;
        const auto barHeight = std::max (0.0f, meterHeight - top);

        const auto topColour = level >= 1.0f ? Palette::clip : Palette::gradientHigh;
        // The gradient spans the full meter, not the bar, so a short bar shows only the low
        // colours.
        g.setGradientFill (juce::ColourGradient (juce::Colour (Palette::gradientLow), 0.0f, meterHeight, juce::Colour (topColour), 0.0f, 0.0f, false));
        g.fillRoundedRectangle (x, top, barWidth, barHeight, cornerSize);
    }
}
} // namespace kui
