/*
 * Three parties share the work. The timer, on the message thread, compares the processor's values
 * with pendingSettings and wakes the worker when they differ. The worker waits for the values to
 * settle, renders a snapshot without holding the lock, swaps the result in under stateLock and
 * raises resultReady. The next timer tick turns that flag into a repaint, and paint() draws from a
 * copy. Dragging only changes the decay parameter, so its effect reaches the picture by the same
 * polling route.
 */
#include "ui/ImpulseView.h"

#include "processor/KelmReverbProcessor.h"
#include "ui/Drawing.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kui
{
namespace
{
// The longest the worker sleeps before it looks at its flags again, even if nobody signals it.
constexpr int idleWaitMs = 500;
constexpr int stopTimeoutMs = 3000;

constexpr float margin = 14.0f;
constexpr double floorDb = 66.0; // the plot's bottom edge, below its 0 dB top
constexpr int framesPerBar = 48; // 1 ms at 48 kHz
constexpr double barFloorDb = -30.0;

// Dragging 100 px multiplies the decay by e^0.6, about 1.82.
constexpr float dragGrowthPerPixel = 0.006f;
} // namespace

ImpulseView::ImpulseView (KelmReverbProcessor& processorToShow, RenderObserver* renderObserver) :
    juce::Thread ("KelmReverb IR"),
    processor (processorToShow),
    observer (renderObserver)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    startThread (juce::Thread::Priority::low);
    startTimer (pollPeriodMs);
}

ImpulseView::~ImpulseView()
{
    // Closed in the middle of a drag: the host must still hear the gesture end.
    if (decayGestureOpen)
        if (auto* decay = decayParameter())
            decay->endChangeGesture();

    // The exit flag is set before the event is signalled, so a worker woken from its idle wait
    // sees it at once. A running render sees it at its next block, and stopThread() also ends the
    // settling wait.
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread (stopTimeoutMs);
}

ImpulseSettings ImpulseView::currentSettings() const
{
    ImpulseSettings settings {};

    for (int i = 0; i < ParamIndex::dryDb; ++i)
    {
        // Precision arrives as a switch value and leaves as a bit count: 0 becomes 32 and 1
        // becomes 64.
        const auto raw = processor.rawValues[(size_t) i]->load();
        settings[(size_t) i] = i == ParamIndex::precision ? (raw >= 0.5f ? 64.0 : 32.0) : (double) raw;
    }

    // The output stage stays at 0: the render sets it itself, so it never asks for one.
    return settings;
}

void ImpulseView::timerCallback()
{
    // Reading and clearing in one step means a result that arrives just afterwards raises the flag
    // again and gets its own repaint.
    if (resultReady.exchange (false))
        repaint();

    const auto candidate = currentSettings();

    {
        const juce::ScopedLock lock (stateLock);

        bool same = true;

        for (size_t i = 0; i < candidate.size(); ++i)
            same = same && candidate[i] == pendingSettings[i]; // NaN is never equal

        if (same)
            return;

        pendingSettings = candidate;
        snapshotStored = true;
    }

    // The settings are stored first, then the request is raised, then the worker is woken, so that
    // it finds both in place when it looks.
    renderRequested.exchange (true);
    wakeEvent.signal();
}

void ImpulseView::run()
{
    while (! threadShouldExit())
    {
        wakeEvent.wait (idleWaitMs);

        if (threadShouldExit())
            return;

        // Checked before the request is taken: renderRequested starts out true, and taking it now
        // would use it up without anything to render.
        if (! snapshotStored.load())
            continue;

        if (! renderRequested.exchange (false))
            continue;

        if (observer != nullptr)
            observer->settling();

        // Longer than the 50 ms poll period, so a timer running on schedule gets to look at the
        // values at least once during the wait.
        wait (settleMs);

        // A change arrived while settling: settle again from the start, so a knob turned
        // step by step costs one render at its end.
        if (renderRequested.load())
        {
            // Makes the next pass go straight on instead of sitting out the idle wait.
            wakeEvent.signal();
            continue;
        }

        if (! renderPending())
            return;
    }
}

bool ImpulseView::renderPending()
{
    ImpulseSettings snapshot;

    {
        // The lock covers only the copy. Holding it through the render would block the timer and
        // paint() on the message thread.
        const juce::ScopedLock lock (stateLock);
        snapshot = pendingSettings;
    }

    if (observer != nullptr)
        observer->renderStarting (snapshot);

    auto result = renderImpulse (snapshot,
                                 [this]
                                 {
                                     if (observer != nullptr)
                                         observer->checkingForExit();

                                     return threadShouldExit();
                                 });

    if (! result.complete)
    {
        if (observer != nullptr)
            observer->renderEnded (result.blocks, false);

        // A render is cut short only by the thread's exit, so run() ends too. The stored picture
        // stays as it was.
        return false;
    }

    {
        // The curves, length and settings change under one lock, so paint() cannot pair one
        // render's envelope with another's time axis.
        const juce::ScopedLock lock (stateLock);
        // Swapped rather than moved, so the previous render is freed after the lock.
        std::swap (envelopeDb, result.envelopeDb);
        std::swap (earlyLeft, result.earlyLeft);
        std::swap (earlyRight, result.earlyRight);
        renderedLength = result.length;
        renderedSettings = snapshot;
    }

    resultReady = true;

    if (observer != nullptr)
        observer->renderEnded (result.blocks, true);

    return true;
}

juce::RangedAudioParameter* ImpulseView::decayParameter() const
{
    return processor.parameters.getParameter (parameterTable[ParamIndex::decay].id);
}

void ImpulseView::mouseDown (const juce::MouseEvent&)
{
    if (auto* decay = decayParameter())
    {
        const auto& range = decay->getNormalisableRange();
        // The host-facing value runs from 0 to 1; the drag works on the decay in its own units,
        // snapped to a legal step.
        dragStartDecay = range.snapToLegalValue (range.convertFrom0to1 (std::clamp (decay->getValue(), 0.0f, 1.0f)));
        decay->beginChangeGesture();
        decayGestureOpen = true;
    }
}

void ImpulseView::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* decay = decayParameter())
    {
        const auto& range = decay->getNormalisableRange();
        const auto& row = parameterTable[ParamIndex::decay];
        const auto dx = (float) e.getDistanceFromDragStartX();
        // Computed from the value at the press, not the last one, so rounding does not build up
        // and returning to the start restores the decay. From 2 s, 100 px to the right gives about
        // 3.64 s and 100 px to the left about 1.10 s, before limits and snapping.
        const auto value = std::clamp (dragStartDecay * std::exp (dragGrowthPerPixel * dx), (float) row.minimum, (float) row.maximum);
        decay->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }
}

void ImpulseView::mouseUp (const juce::MouseEvent&)
{
    // Ends the gesture only if a press began one, so the host gets matched pairs.
    if (auto* decay = decayParameter(); decay != nullptr && decayGestureOpen)
        decay->endChangeGesture();

    decayGestureOpen = false;
}

void ImpulseView::paint (juce::Graphics& g)
{
    // Copied under the lock and drawn after it is released, so slow drawing does not hold up the
    // worker's hand-off.
    Picture picture;

    {
        const juce::ScopedLock lock (stateLock);
        picture.envelopeDb = envelopeDb;
        picture.earlyLeft = earlyLeft;
        picture.earlyRight = earlyRight;
        picture.length = renderedLength;
        picture.decay = renderedSettings[ParamIndex::decay];
    }

    drawPicture (g, (float) getWidth(), (float) getHeight(), picture);
}

void ImpulseView::drawPicture (juce::Graphics& g, float width, float height, const Picture& picture)
{
    drawPanel (g, { 0.0f, 0.0f, width, height });

    const auto plotW = std::max (width - 2.0f * margin, 0.0f);
    // The 14 px taken off the height leave a row for the time labels under the plot. Each size
    // stops at zero, so a very small view gives an empty plot, not a negative one.
    const auto plotH = std::max (std::max (height - 2.0f * margin, 0.0f) - 14.0f, 0.0f);
    const auto bottom = margin + plotH;
    const auto length = picture.length;

    const auto xAt = [&] (double seconds)
    { return margin + (float) std::clamp (seconds / length, 0.0, 1.0) * plotW; };
    // 0 dB lies on the top edge and -33 dB halfway down; anything below -66 dB sits on the bottom
    // edge.
    const auto yAt = [&] (double db)
    { return margin + (float) std::clamp (-db / floorDb, 0.0, 1.0) * plotH; };

    g.setFont (font (11.0f, 400));

    // Keeps the labels few: a 2.7 s picture has lines every 0.5 s, five in all, while a 12 s one
    // has them every 2 s.
    const auto step = length > 8.0 ? 2.0 : length > 4.0 ? 1.0
                                       : length > 1.6   ? 0.5
                                                        : 0.1;
    const auto decimals = step < 1.0 ? 1 : 0;

    if (length > step)
    {
        // By repeated addition, as the steps are counted: ten steps of 0.1 s stay just
        // below 1.0 s, so a 1 s picture shows its tenth line on the right edge.
        for (double u = step; u < length; u += step)
        {
            const auto gx = (int) xAt (u);

            g.setColour (juce::Colour (Palette::line).withAlpha ((juce::uint8) 153));
            if (plotH > 0.0f)
                g.fillRect (juce::Rectangle<float> ((float) gx, margin, 1.0f, plotH));

            g.setColour (juce::Colour (Palette::mutedText));
            g.drawText (juce::String (u, decimals) + " s", juce::Rectangle<int> (gx - 22, (int) bottom + 1, 44, 14), juce::Justification::centred, true);
        }
    }

    const auto& envelope = picture.envelopeDb;

    if (! envelope.empty())
    {
        constexpr double secondsPerPoint = 0.002;

        juce::Path curve;
        // The path starts and ends on the bottom edge, so closing it encloses the area under the
        // envelope for the fill.
        curve.startNewSubPath (margin, bottom);

        for (size_t k = 0; k < envelope.size(); ++k)
            curve.lineTo (xAt ((double) k * secondsPerPoint), yAt (envelope[k]));

        curve.lineTo (xAt ((double) envelope.size() * secondsPerPoint), bottom);
        curve.closeSubPath();

        g.setGradientFill (juce::ColourGradient (juce::Colour (Palette::accent).withAlpha ((juce::uint8) 140),
                                                 margin,
                                                 margin,
                                                 juce::Colour (Palette::gradientLow).withAlpha ((juce::uint8) 15),
                                                 margin,
                                                 bottom,
                                                 false));
        g.fillPath (curve);

        g.setColour (juce::Colour (Palette::accent));
        g.strokePath (curve, juce::PathStrokeType (1.3f));

        const auto& left = picture.earlyLeft;
        const auto& right = picture.earlyRight;
        const auto frames = std::min (left.size(), right.size());

        // Starts just above zero so that silent captures do not divide by zero.
        float peak = 1e-9f;

        for (size_t i = 0; i < frames; ++i)
            peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });

        g.setColour (juce::Colour (Palette::gradientHigh));

        // Only whole 1 ms blocks get a bar; leftover frames at the end are skipped.
        for (size_t b = 0; b + framesPerBar <= frames; b += framesPerBar)
        {
            float blockPeak = 0.0f;

            for (auto i = b; i < b + framesPerBar; ++i)
                blockPeak = std::max ({ blockPeak, std::abs (left[i]), std::abs (right[i]) });

            const auto level = 20.0 * std::log10 ((double) (blockPeak / peak) + 1e-9);

            if (level > barFloorDb)
            {
                const auto x = xAt ((double) b / ImpulseRender::sampleRate);
                // The factor 1.1 draws bars slightly lower than the envelope's scale would. At -20
                // dB the top is 22/66, a third of the way down; near the -30 dB cut-off it is
                // about half, so the bars shown fill at least half the height.
                const auto top = margin + (float) std::clamp (level * -1.1 / floorDb, 0.0, 1.0) * plotH;
                g.drawLine (x, bottom, x, top, 1.2f);
            }
        }
    }

    const auto textWidth = std::max (plotW - 12.0f, 0.0f);
    const auto textSpace = std::max (plotH - 12.0f, 0.0f);

    g.setColour (juce::Colour (Palette::text));
    g.setFont (font (22.0f, 600));
    // This is the decay of the render on show, not the live parameter, so it trails a drag until
    // the next render is stored. It reads 2.50 s below ten seconds and 12.0 s above.
    g.drawText (juce::String (picture.decay, picture.decay < 10.0 ? 2 : 1) + " s",
                juce::Rectangle<float> (20.0f, 20.0f, textWidth, std::min (textSpace, 28.0f)),
                juce::Justification::topRight,
                true);

    g.setColour (juce::Colour (Palette::mutedText));
    g.setFont (font (11.5f, 400));
    g.drawText ("impulse response  -  drag to change decay",
                juce::Rectangle<float> (20.0f, 48.0f, textWidth, std::min (std::max (textSpace - 28.0f, 0.0f), 16.0f)),
                juce::Justification::topRight,
                true);
}
} // namespace kui
