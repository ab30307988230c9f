#include "ui/ImpulseView.h"
#include "processor/KelmReverbProcessor.h"
#include "support/HostGestureLog.h"
#include "support/ImageCompare.h"
#include "tests/ui/Probes.h"
#include "tests/ui/RepaintCounter.h"
#include "tests/ui/Stage.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr int viewWidth = 428; // the editor's size for the view
constexpr int viewHeight = 250;
constexpr float plotLeft = 14.0f;
constexpr float plotW = 400.0f;
constexpr float plotH = 208.0f;

// Generous bounds so that a broken worker fails the test instead of hanging it; nothing
// here asserts how fast anything is.
constexpr int renderTimeoutMs = 60000;

void setValue (KelmReverbProcessor& p, int index, float value)
{
    auto& parameter = *p.parameters.getParameter (parameterIdAt (index));
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

float valueOf (KelmReverbProcessor& p, int index) { return p.rawValues[(size_t) index]->load(); }

// Holds the worker until the test lets it go or the view tells it to exit.
void holdWorker (juce::WaitableEvent& release)
{
    for (int i = 0; i < renderTimeoutMs && ! juce::Thread::currentThreadShouldExit(); ++i)
        if (release.wait (1))
            return;
}

// What the worker did, as the view tells it; optionally holds the worker while settling
// (the first time) or at a given question of the render (whether to stop).
class WorkerLog final : public kui::ImpulseView::RenderObserver
{
public:
    enum class Hold
    {
        nowhere,
        firstSettling,
        question
    };

    explicit WorkerLog (Hold where = Hold::nowhere, int atQuestion = 0) :
        hold (where),
        holdQuestion (atQuestion) {}

    void settling() override
    {
        if (++settlings == 1 && hold == Hold::firstSettling)
        {
            held.signal();
            holdWorker (release);
        }
    }

    void renderStarting (const kui::ImpulseSettings& settings) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        started.push_back (settings);
    }

    void checkingForExit() override
    {
        if (++questions == holdQuestion && hold == Hold::question)
        {
            held.signal();
            holdWorker (release);
        }
    }

    void renderEnded (int blocks, bool stored) override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ended.push_back ({ blocks, stored });
        }
        endedEvent.signal();
    }

    bool waitForEnded (size_t count)
    {
        for (int i = 0; i < renderTimeoutMs / 10; ++i)
        {
            if (endedCount() >= count)
                return true;

            endedEvent.wait (10);
        }

        return endedCount() >= count;
    }

    size_t endedCount()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return ended.size();
    }

    std::vector<kui::ImpulseSettings> startedRenders()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return started;
    }

    struct Ending
    {
        int blocks;
        bool stored;
    };

    std::vector<Ending> endings()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return ended;
    }

    const Hold hold;
    const int holdQuestion;
    std::atomic<int> settlings { 0 };
    std::atomic<int> questions { 0 };
    juce::WaitableEvent held, release { true };

private:
    std::mutex mutex;
    std::vector<kui::ImpulseSettings> started;
    std::vector<Ending> ended;
    juce::WaitableEvent endedEvent;
};

std::string describe (const kui::ImpulseSettings& s)
{
    return "decay " + std::to_string (s[ParamIndex::decay]) + " s, predelay " + std::to_string (s[ParamIndex::predelay]) + " ms";
}

// The settings a render must use for the processor's values as they are now.
void expectSettingsOf (KelmReverbProcessor& p, const kui::ImpulseSettings& settings)
{
    for (int i = 0; i < numParameters; ++i)
    {
        const auto raw = valueOf (p, i);
        const auto expected = i == ParamIndex::precision ? (raw >= 0.5f ? 64.0 : 32.0) : i >= ParamIndex::dryDb ? 0.0
                                                                                                                : (double) raw;
        EXPECT_EQ (settings[(size_t) i], expected) << parameterIdAt (i) << " in the rendered settings";
    }
}
} // namespace

// The worker renders only values the timer took from the processor, never the zeros the
// view starts with, however long the first tick takes. A change costs exactly one render
// and one repaint; ticks without a change, and changes of the dry and wet settings (which
// the picture does not show), cost nothing.
TEST (ImpulseView, RendersOnceForEveryChangeOfTheProcessorsValues)
{
    KelmReverbProcessor processor;
    WorkerLog log;
    kui::ImpulseView view (processor, &log);
    view.setSize (viewWidth, viewHeight);
    RepaintCounter repaints (view);

    // Longer than the worker's idle wait, which must not end in a render of zeros.
    juce::Thread::sleep (700);
    EXPECT_EQ (log.settlings.load(), 0) << "the worker settled before the view had stored any values";

    view.timerCallback();
    ASSERT_TRUE (log.waitForEnded (1));
    ASSERT_EQ (log.startedRenders().size(), 1u);
    expectSettingsOf (processor, log.startedRenders().front());
    EXPECT_TRUE (log.endings().front().stored);

    view.timerCallback();
    EXPECT_EQ (repaints.take(), 1) << "one repaint for the completed render";
    view.timerCallback();
    EXPECT_EQ (repaints.take(), 0) << "no repaint without a new render";

    setValue (processor, ParamIndex::wetDb, -18.0f);
    setValue (processor, ParamIndex::dryDb, -3.0f);
    setValue (processor, ParamIndex::dryOn, 0.0f);

    for (int tick = 0; tick < 3; ++tick)
        view.timerCallback();

    // Room for a wrong render to start; the check below cannot fail for a slow machine.
    juce::Thread::sleep (200);
    EXPECT_EQ (log.settlings.load(), 1) << "the output stage or an unchanged tick asked for a render";

    setValue (processor, ParamIndex::decay, 0.6f);
    view.timerCallback();
    ASSERT_TRUE (log.waitForEnded (2));

    const auto renders = log.startedRenders();
    ASSERT_EQ (renders.size(), 2u);
    expectSettingsOf (processor, renders.back());
    EXPECT_EQ (renders.back()[ParamIndex::decay], (double) valueOf (processor, ParamIndex::decay)) << describe (renders.back());

    view.timerCallback();
    EXPECT_EQ (repaints.take(), 1);
}

// Changes that keep arriving while the worker settles start no render until they stop; the
// one render then uses the values of the last change.
TEST (ImpulseView, ChangesWhileSettlingCostOneRenderWithTheLastValues)
{
    KelmReverbProcessor processor;
    WorkerLog log (WorkerLog::Hold::firstSettling);
    kui::ImpulseView view (processor, &log);

    view.timerCallback();
    ASSERT_TRUE (log.held.wait (renderTimeoutMs));

    for (auto decay : { 2.0f, 3.5f, 7.25f })
    {
        setValue (processor, ParamIndex::decay, decay);
        view.timerCallback();
    }

    log.release.signal();
    ASSERT_TRUE (log.waitForEnded (1));
    juce::Thread::sleep (200); // room for a second render, which must not come

    const auto renders = log.startedRenders();
    ASSERT_EQ (renders.size(), 1u);
    EXPECT_EQ (renders.front()[ParamIndex::decay], (double) 7.25f) << describe (renders.front());
    EXPECT_EQ (log.settlings.load(), 2) << "the worker settles again after the changes";
}

// Closing the view while its worker settles or renders: the worker stops at the render's
// next question, so a render not yet begun builds no engine and one under way ends at its
// next block, and nothing is stored.
TEST (ImpulseView, ClosingStopsTheWorkerAtItsNextQuestionAndStoresNothing)
{
    struct Case
    {
        const char* what;
        WorkerLog::Hold hold;
        int question; // held at this question, or the one question left after settling
        int blocks;
    };

    const Case cases[] = {
        { "closed while settling", WorkerLog::Hold::firstSettling, 1, 0 },
        { "closed as a 12 s render begins", WorkerLog::Hold::question, 2, 0 },
        { "closed after the first block of a 12 s render", WorkerLog::Hold::question, 3, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KelmReverbProcessor processor;
        setValue (processor, ParamIndex::decay, 40.0f);

        WorkerLog log (c.hold, c.hold == WorkerLog::Hold::question ? c.question : 0);
        auto view = std::make_unique<kui::ImpulseView> (processor, &log);

        view->timerCallback();
        ASSERT_TRUE (log.held.wait (renderTimeoutMs));
        view.reset();

        const auto endings = log.endings();
        ASSERT_EQ (endings.size(), 1u);
        EXPECT_FALSE (endings.front().stored);
        EXPECT_EQ (endings.front().blocks, c.blocks) << "blocks rendered of 1125";
        EXPECT_EQ (log.questions.load(), c.question) << "questions asked: the held one was answered with stop";
    }
}

// Dragging sideways scales the decay by e^0.006 per pixel: 100 px to the right of 1.8 s
// give about 3.28 s, 100 px to the left about 0.99 s, within 0.2 to 40 s. Each press is one
// change gesture.
TEST (ImpulseView, DraggingSidewaysScalesTheDecay)
{
    struct Case
    {
        juce::Point<float> offset;
        float expected;
    };

    const Case cases[] = { { { 100, 0 }, 3.2798f }, { { -100, 0 }, 0.98786f }, { { 2000, 0 }, 40.0f }, { { -2000, 0 }, 0.2f }, { { 0, 80 }, 1.8f }, { { 0, 0 }, 1.8f } };

    KelmReverbProcessor processor;
    kui::ImpulseView view (processor);
    view.setSize (viewWidth, viewHeight);

    HostGestureLog gestures;

    processor.addListener (&gestures);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("dragged by (" + std::to_string ((int) c.offset.x) + ", " + std::to_string ((int) c.offset.y) + ") px");
        setValue (processor, ParamIndex::decay, 1.8f);
        gestures.events.clear();

        const juce::Point<float> press { 200, 120 };
        view.mouseDown (probes::mouseEvent (view, press, press));
        view.mouseDrag (probes::mouseEvent (view, press + c.offset * 0.5f, press));
        view.mouseDrag (probes::mouseEvent (view, press + c.offset, press));
        view.mouseUp (probes::mouseEvent (view, press + c.offset, press));

        EXPECT_NEAR (valueOf (processor, ParamIndex::decay), c.expected, c.expected * 1e-3f) << "decay in seconds";
        EXPECT_EQ (gestures.events, (std::vector<std::string> { "begin decay", "end decay" }));
    }

    processor.removeListener (&gestures);
}

// With no render yet the picture spans 1 s; otherwise the render's length. The grid steps
// by 0.1, 0.5, 1 or 2 s, adding the step up until the length: ten steps of 0.1 s stay just
// below 1 s, so that picture draws its tenth line on the plot's right edge.
TEST (ImpulseView, TimeGridStepsWithTheLength)
{
    struct Case
    {
        double length;
        std::vector<double> lineSeconds;
    };

    const Case cases[] = {
        { 1.0, { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 } },
        { 0.5, { 0.1, 0.2, 0.3, 0.4 } },
        { 2.45, { 0.5, 1.0, 1.5, 2.0 } },
        { 5.0, { 1.0, 2.0, 3.0, 4.0 } },
        { 12.0, { 2.0, 4.0, 6.0, 8.0, 10.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("length " + std::to_string (c.length) + " s");
        kui::ImpulseView::Picture picture;
        picture.length = c.length;

        const auto image = probes::drawn (viewWidth, viewHeight, [&] (juce::Graphics& g)
                                          { kui::ImpulseView::drawPicture (g, viewWidth, viewHeight, picture); });

        // The columns of one row across the middle of the plot that are not bare panel.
        std::vector<int> columns;
        for (int x = 1; x < viewWidth - 1; ++x)
            if (probes::channelDistance (image.getPixelAt (x, 150), juce::Colour (kui::Palette::panel)) > 3)
                columns.push_back (x);

        ASSERT_EQ (columns.size(), c.lineSeconds.size()) << "grid lines";

        for (size_t i = 0; i < columns.size(); ++i)
        {
            const auto expected = plotLeft + (float) (c.lineSeconds[i] / c.length) * plotW;
            EXPECT_NEAR ((float) columns[i], expected, 1.0f) << "line for " << c.lineSeconds[i] << " s";
        }
    }
}

// The decay figure, top right in the plot: two decimals below 10 s (1.80 s), one from
// 10 s on (12.5 s). It is compared, in its box (20, 20, 388, 28) at the editor's size, with
// the text it must read drawn the same way on a bare panel (a picture too short for a grid
// line leaves the panel bare there).
TEST (ImpulseView, DecayFigureReadsWithTwoDecimalsBelowTenSecondsAndOneFromThere)
{
    struct Case
    {
        double decay;
        const char* reads;
    };

    const Case cases[] = { { 1.8, "1.80 s" }, { 9.99, "9.99 s" }, { 10.0, "10.0 s" }, { 12.5, "12.5 s" }, { 40.0, "40.0 s" } };
    const juce::Rectangle<int> box (20, 20, 388, 28);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("decay ") + std::to_string (c.decay) + " s");
        kui::ImpulseView::Picture picture;
        picture.decay = c.decay;
        picture.length = 0.05;

        const auto shown = probes::drawn (viewWidth, viewHeight, [&] (juce::Graphics& g)
                                          { kui::ImpulseView::drawPicture (g, viewWidth, viewHeight, picture); });

        const auto expected = probes::drawn (viewWidth, viewHeight, [&] (juce::Graphics& g)
                                             {
                                                 g.setColour (juce::Colour (kui::Palette::panel));
                                                 g.fillRect (box);
                                                 g.setColour (juce::Colour (kui::Palette::text));
                                                 g.setFont (kui::font (22.0f, 600));
                                                 g.drawText (c.reads, box.toFloat(), juce::Justification::topRight, true); });

        const auto difference = kelmtest::compareImages (expected.getClippedImage (box), shown.getClippedImage (box), 4);
        EXPECT_EQ (difference.differingPixels, 0) << "the figure does not read \"" << c.reads << "\"";
    }
}

// The envelope is drawn from 0 dB at the plot's top to -66 dB at its bottom, anything lower
// on the bottom edge. Each millisecond of the capture whose peak lies within 30 dB of the
// capture's peak draws a bar, 1.1 plot heights per 66 dB below full height.
TEST (ImpulseView, EnvelopeAndEarlyBarsFollowTheRender)
{
    kui::ImpulseView::Picture picture;
    picture.length = 0.8; // half a pixel per millisecond: odd milliseconds fall on pixel centres
    picture.decay = 0.48;

    for (int k = 0; k < 400; ++k)
        picture.envelopeDb.push_back (-80.0f * (float) k / 400.0f);

    struct Bar
    {
        int millisecond;
        double levelDb; // below the capture's peak
        bool drawn;
    };

    // The capture of a render without pre-delay holds 120 ms.
    const Bar bars[] = { { 21, 0.0, true }, { 41, -12.0, true }, { 61, -29.5, true }, { 81, -30.5, false } };

    picture.earlyLeft.assign (5760, 0.0f);
    picture.earlyRight.assign (5760, 0.0f);

    // Alternating channels and signs: a bar takes the larger magnitude of both channels.
    for (size_t i = 0; i < std::size (bars); ++i)
    {
        auto& channel = i % 2 == 0 ? picture.earlyLeft : picture.earlyRight;
        const auto sign = i == 1 ? -1.0f : 1.0f;
        channel[(size_t) (bars[i].millisecond * 48 + 17)] = sign * (float) std::pow (10.0, bars[i].levelDb / 20.0);
    }

    const auto image = probes::drawn (viewWidth, viewHeight, [&] (juce::Graphics& g)
                                      { kui::ImpulseView::drawPicture (g, viewWidth, viewHeight, picture); });

    const auto firstRowNear = [&] (int column, juce::Colour colour, int tolerance)
    {
        for (int y = 0; y < viewHeight; ++y)
            if (probes::channelDistance (image.getPixelAt (column, y), colour) <= tolerance)
                return (float) y;

        return -1.0f;
    };

    for (const auto& bar : bars)
    {
        const auto x = plotLeft + (float) (bar.millisecond / 1000.0 / picture.length) * plotW;
        const auto top = bar.drawn ? 14.0f + (float) std::clamp (-bar.levelDb * 1.1 / 66.0, 0.0, 1.0) * plotH : -1.0f;
        EXPECT_NEAR (firstRowNear ((int) x, juce::Colour (kui::Palette::gradientHigh), 40), top, 1.0f)
            << "bar of the millisecond " << bar.millisecond << " at " << bar.levelDb << " dB (-1: no bar)";
    }

    for (int column : { 150, 250, 300, 390 })
    {
        const auto seconds = ((float) column + 0.5f - plotLeft) / plotW * (float) picture.length;
        const auto db = -80.0 * seconds / 0.8;
        const auto expected = 14.0f + (float) std::clamp (-db / 66.0, 0.0, 1.0) * plotH;
        const auto row = firstRowNear (column, juce::Colour (kui::Palette::accent), 40);
        EXPECT_NEAR (row, expected, 1.5f) << "envelope at " << seconds << " s, " << db << " dB";
    }
}

// The view before its first render (a 1 s grid, a decay of 0.00 s, no curve), and after
// it, for the processor's start preset.
TEST (ImpulseView, ReferenceImagesBeforeAndAfterTheFirstRender)
{
    KelmReverbProcessor processor;
    WorkerLog log;
    Stage stage (viewWidth + 16, viewHeight + 16);
    auto& view = stage.place<kui::ImpulseView> ({ 8, 8, viewWidth, viewHeight }, processor, &log);

    EXPECT_TRUE (kelmtest::matchesReference (kelmtest::renderComponent (stage), "ui/reference/impulse_view_waiting.png"));

    view.timerCallback();
    ASSERT_TRUE (log.waitForEnded (1));

    EXPECT_TRUE (kelmtest::matchesReference (kelmtest::renderComponent (stage), "ui/reference/impulse_view.png"));
}
