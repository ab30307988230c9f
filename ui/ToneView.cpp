/*
 * Draws the decay time of three frequency bands as bars on a logarithmic frequency axis, with two
 * crossover lines and the response curve of the two cut filters on top, and lets the user drag the
 * bars and lines. The parameter state holds the values: dragging writes to it, and a timer polls
 * it and repaints on a change, whoever made it. mouseDown, mouseDrag and mouseUp form one host
 * change gesture, tied together by dragTarget and dragScale. paint and mouseDrag must use the same
 * geometry and scale, or a bar would not follow the pointer.
 */
#include "ui/ToneView.h"

#include "processor/ParameterTable.h"
#include "ui/Drawing.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kui
{
namespace
{
constexpr int pollPeriodMs = 33;

constexpr float plotLeft = 10.0f;
constexpr float plotTop = 12.0f;
constexpr double lowestFrequency = 20.0;
constexpr double decadesShown = 1000.0; // 20 Hz to 20 kHz

// A pointer this close to a crossover line takes the line rather than the bar under it.
constexpr float crossoverReach = 7.0f;

// The filter curve spans +6 dB at the plot's top to -36 dB at its bottom.
constexpr double curveTopDb = 6.0;
constexpr double curveRangeDb = 42.0;

constexpr double gridFrequencies[] = { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 };

int clampIndex (int index) noexcept { return std::clamp (index, 0, numParameters - 1); }

juce::String secondsText (double seconds) { return juce::String (seconds, seconds < 10.0 ? 2 : 1) + " s"; }
} // namespace

ToneView::ToneView (juce::AudioProcessorValueTreeState& parameterState) :
    state (parameterState)
{
    startTimer (pollPeriodMs);
}

ToneView::~ToneView()
{
    // Closed in the middle of a drag: the host must still hear the gesture end.
    if (dragTarget != noTarget)
        if (auto* parameter = state.getParameter (parameterIdAt (dragTarget)))
            parameter->endChangeGesture();
}

// Returns the value in the parameter's own units, not normalised to 0 to 1. If the state has no
// such parameter, the table's default stands in, so drawing still has a number to work with.
double ToneView::parameterValue (int index) const
{
    if (auto* raw = state.getRawParameterValue (parameterIdAt (clampIndex (index))))
        return (double) raw->load();

    return parameterTable[clampIndex (index)].defaultValue;
}

// Limits the value to its table row's range before normalising it, so callers may pass raw pointer
// results. Meant to run between the begin and end of a change gesture, as mouseDown and mouseUp
// arrange.
void ToneView::setParameterValue (int index, double value)
{
    index = clampIndex (index);
    auto* parameter = state.getParameter (parameterIdAt (index));

    if (parameter == nullptr)
        return;

    const auto& row = parameterTable[index];
    const auto limited = (float) std::clamp (value, row.minimum, row.maximum);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (limited));
}

float ToneView::plotWidth() const noexcept { return std::max (0.0f, (float) getWidth() - 20.0f); }

// Takes off 24 pixels of margin and 14 for the frequency captions. A view 200 high has a plot of
// 162, from y = 12 to y = 174.
float ToneView::plotHeight() const noexcept { return std::max (0.0f, std::max (0.0f, (float) getHeight() - 24.0f) - 14.0f); }

// Equal frequency ratios take equal widths; the whole axis is a ratio of 1000. With a plot 280
// wide, 200 Hz is a third of the way along, at x = 103.3. The frequency must be above zero, and
// the result is not limited to the plot.
float ToneView::frequencyToX (double frequency) const noexcept
{
    return (float) (std::log (frequency / lowestFrequency) / std::log (decadesShown)) * plotWidth() + plotLeft;
}

// The inverse of frequencyToX, but limited to the axis: positions outside the plot give 20 Hz or
// 20 kHz. A plot without width gives 20 Hz instead of dividing by zero.
double ToneView::xToFrequency (float x) const noexcept
{
    const auto w = plotWidth();
    const auto c = w > 0.0f ? std::clamp ((double) (x - plotLeft) / (double) w, 0.0, 1.0) : 0.0;
    return lowestFrequency * std::pow (decadesShown, c);
}

// The seconds at the plot's top when nothing is being dragged: the longest band time, or the decay
// itself if that is longer, plus 30 % headroom, and at least 0.5. A decay of 2 with a largest
// ratio of 1.5 gives 3.9, so the tallest bar fills 77 % of the height.
double ToneView::idleScale() const
{
    const auto decay = parameterValue (ParamIndex::decay);
    const auto largestRatio = std::max ({ 1.0,
                                          parameterValue (ParamIndex::ratioHi),
                                          parameterValue (ParamIndex::ratioMid),
                                          parameterValue (ParamIndex::ratioLo) });
    return std::max (0.5, largestRatio * decay * 1.3);
}

// Only the horizontal position counts, so a band can be grabbed anywhere in its column, above its
// bar too. The lines are tested before the bands, and the low line wins when both are in reach.
int ToneView::targetAt (juce::Point<float> p) const
{
    const auto xLo = frequencyToX (parameterValue (ParamIndex::xoverLo));
    const auto xHi = frequencyToX (parameterValue (ParamIndex::xoverHi));

    if (std::abs (p.x - xLo) < crossoverReach)
        return ParamIndex::xoverLo;

    if (std::abs (p.x - xHi) < crossoverReach)
        return ParamIndex::xoverHi;

    if (p.x < xLo)
        return ParamIndex::ratioLo;

    if (p.x < xHi)
        return ParamIndex::ratioMid;

    return ParamIndex::ratioHi;
}

void ToneView::timerCallback()
{
    // The loop runs through every entry even after finding a change; stopping early would leave
    // later values unrecorded and cause another repaint on the next tick. A parameter that paint
    // reads must be in drawnParameters for its changes to show.
    bool changed = false;

    for (size_t i = 0; i < drawnParameters.size(); ++i)
    {
        const auto value = (float) parameterValue (drawnParameters[i]);

        // A NaN on either side never compares equal, so it counts as a change.
        if (! (value == lastDrawn[i]))
        {
            lastDrawn[i] = value;
            changed = true;
        }
    }

    if (changed)
        repaint();
}

void ToneView::mouseMove (const juce::MouseEvent& e)
{
    const auto target = targetAt (e.position);
    const bool crossover = target == ParamIndex::xoverLo || target == ParamIndex::xoverHi;
    setMouseCursor (crossover ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
}

void ToneView::mouseDown (const juce::MouseEvent& e)
{
    dragTarget = targetAt (e.position);
    // Frozen for the whole drag, so the bar under the pointer does not rescale the plot as
    // it grows.
    dragScale = idleScale();

    if (auto* parameter = state.getParameter (parameterIdAt (dragTarget)))
        parameter->beginChangeGesture();

    // Applies the pressed position at once, so a click without movement also sets the value. It
    // has to come after the target, the scale and the start of the gesture are in place.
    mouseDrag (e);
}

void ToneView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragTarget == noTarget)
        return;

    // A host may impose a size smaller than the margins; a plot without extent has no
    // position to map, so the drag leaves the parameter alone.
    const auto w = plotWidth();
    const auto h = plotHeight();
    double value = 0.0;

    if (dragTarget == ParamIndex::xoverLo || dragTarget == ParamIndex::xoverHi)
    {
        if (w <= 0.0f)
            return;

        const auto frequency = xToFrequency (e.position.x);
        // Each line stops at the other, so they cannot cross: with the high crossover at 2000 Hz,
        // dragging the low one to 3000 Hz leaves it at 2000 Hz.
        value = dragTarget == ParamIndex::xoverLo ? std::min (parameterValue (ParamIndex::xoverHi), frequency)
                                                  : std::max (parameterValue (ParamIndex::xoverLo), frequency);
    }
    else
    {
        if (h <= 0.0f)
            return;

        // Reverses the bar drawing in paint: height to seconds, then seconds to a ratio of the
        // decay. With a plot 162 high, y = 93 is half way up; at a scale of 3.9 and a decay of 2
        // that gives 1.95 s and a ratio of 0.975. The floor of 0.2 keeps a tiny decay from blowing
        // up the quotient.
        const auto t = std::clamp ((double) (h + plotTop - e.position.y) / (double) h, 0.0, 1.0);
        value = t * dragScale / std::max (parameterValue (ParamIndex::decay), 0.2);
    }

    setParameterValue (dragTarget, value);
}

void ToneView::mouseUp (const juce::MouseEvent&)
{
    if (dragTarget != noTarget)
        if (auto* parameter = state.getParameter (parameterIdAt (dragTarget)))
            parameter->endChangeGesture();

    dragTarget = noTarget;
    // The end of a drag changes the highlight and the scale but perhaps no parameter, so the timer
    // might not notice it.
    repaint();
}

void ToneView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto plotW = plotWidth();
    const auto plotH = plotHeight();
    const auto plotBottom = plotTop + plotH;

    drawPanel (g, { 0.0f, 0.0f, w, h });

    const auto decay = parameterValue (ParamIndex::decay);
    // During a drag this is the scale mouseDrag converts with, which keeps the dragged bar's top
    // at the pointer.
    const auto yMax = dragTarget != noTarget ? dragScale : idleScale();

    g.setFont (font (11.0f, 400));

    for (auto f : gridFrequencies)
    {
        const auto gx = (int) frequencyToX (f);

        g.setColour (juce::Colour (Palette::line).withAlpha ((juce::uint8) 153));
        if (plotBottom > plotTop)
            g.drawVerticalLine (gx, plotTop, plotBottom);

        g.setColour (juce::Colour (Palette::mutedText));
        const auto label = f >= 1000.0 ? juce::String ((int) (f / 1000.0)) + "k" : juce::String ((int) f);
        g.drawText (label, juce::Rectangle<int> (gx - 16, (int) plotBottom + 1, 32, 14), juce::Justification::centred, true);
    }

    const auto xLo = frequencyToX (parameterValue (ParamIndex::xoverLo));
    const auto xHi = frequencyToX (parameterValue (ParamIndex::xoverHi));

    struct Band
    {
        float left, right;
        int parameter;
    };

    const Band bands[] = { { plotLeft, xLo, ParamIndex::ratioLo },
                           { xLo, xHi, ParamIndex::ratioMid },
                           { xHi, plotLeft + plotW, ParamIndex::ratioHi } };

    const auto barColour = juce::Colour (Palette::gradientHigh);

    struct Label
    {
        juce::String text;
        juce::Rectangle<float> area;
    };

    std::vector<Label> labels;

    for (const auto& band : bands)
    {
        const auto seconds = parameterValue (band.parameter) * decay;
        // With the scale frozen during a drag, a rising decay can push a band's time past the top;
        // the bar then stops at full height.
        const auto t = (float) std::clamp (seconds / yMax, 0.0, 1.0);
        const auto top = plotBottom - t * plotH;
        const auto barH = std::max (0.0f, plotBottom - top);
        const auto x = band.left + 1.5f;
        // Each bar is inset 1.5 pixels per side, which leaves a gap of 3 between neighbours.
        const auto barW = std::max (0.0f, band.right - band.left - 3.0f);

        if (barH > 0.0f)
        {
            // The dragged band is filled more strongly. While a crossover line is dragged no band
            // matches, so all three keep the weaker fill.
            const auto topAlpha = (juce::uint8) (band.parameter == dragTarget ? 140 : 89);
            g.setGradientFill (juce::ColourGradient (barColour.withAlpha (topAlpha), 0.0f, top, barColour.withAlpha ((juce::uint8) 10), 0.0f, top + barH, false));
            g.fillRoundedRectangle (x, top, barW, barH, 4.0f);
        }

        // The cap is drawn even for a bar without height, so a band at zero still shows.
        g.setColour (barColour);
        g.fillRoundedRectangle (x, top, barW, 2.5f, 1.2f);

        if (barW > 50.0f)
            labels.push_back ({ secondsText (seconds), { x, top - 18.0f, barW, 16.0f } });
    }

    for (auto x : { xLo, xHi })
    {
        g.setColour (juce::Colour (Palette::mutedText));
        g.drawLine (x, plotTop, x, plotBottom, 1.0f);
        g.setColour (juce::Colour (Palette::text));
        g.fillEllipse (x - 4.5f, plotBottom - 4.5f, 9.0f, 9.0f);
    }

    const auto loCut = parameterValue (ParamIndex::loCut);
    const auto hiCut = parameterValue (ParamIndex::hiCut);
    // Cuts this close to the ends of the axis add no slope. With neither counting, the curve is a
    // flat 0 dB line one seventh of the way down, as 6 / 42.
    const bool loCutCounts = loCut >= 21.0;
    const bool hiCutCounts = hiCut <= 19999.0;

    juce::Path curve;
    const auto lastColumn = (int) plotW;

    for (int j = 0; j <= lastColumn; j += 2)
    {
        const auto px = (float) j + plotLeft;
        const auto f = xToFrequency (px);
        double db = 0.0;

        // A second-order Butterworth response: 3 dB down at the cut frequency and about 12.3 dB
        // down an octave below it. The high cut mirrors this, and the two losses add in decibels.
        if (loCutCounts)
            db -= 10.0 * std::log10 (std::pow (loCut / f, 4.0) + 1.0);

        if (hiCutCounts)
            db -= 10.0 * std::log10 (std::pow (f / hiCut, 4.0) + 1.0);

        // Maps decibels to a height measured downwards; anything below -36 dB runs along the
        // plot's bottom edge.
        const auto py = (float) std::clamp ((curveTopDb - db) / curveRangeDb, 0.0, 1.0) * plotH + plotTop;

        if (j == 0)
            curve.startNewSubPath (px, py);
        else
            curve.lineTo (px, py);
    }

    g.setColour (juce::Colour (Palette::accent));
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The tallest bar's label sits where the curve's 0 dB line runs; drawn last, it stays
    // readable over the curve.
    g.setColour (juce::Colour (Palette::text));
    g.setFont (font (12.0f, 600));

    for (const auto& label : labels)
        g.drawText (label.text, label.area, juce::Justification::centred, true);
}
} // namespace kui
