#include "ui/ToneView.h"
#include "processor/KelmReverbProcessor.h"
#include "support/HostGestureLog.h"
#include "support/ImageCompare.h"
#include "support/ParameterHost.h"
#include "tests/ui/Probes.h"
#include "tests/ui/RepaintCounter.h"
#include "tests/ui/Stage.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The editor gives the view 396 x 148; 400 x 200 makes round numbers: a plot 380 px wide
// from x 10 and 162 px high from y 12 down to y 174.
constexpr int viewWidth = 400;
constexpr int viewHeight = 200;
constexpr float plotW = 380.0f;
constexpr float plotH = 162.0f;
constexpr float plotBottom = 174.0f;

float xOf (double frequency) { return (float) (std::log (frequency / 20.0) / std::log (1000.0)) * plotW + 10.0f; }
double frequencyAt (float x) { return 20.0 * std::pow (1000.0, std::clamp ((x - 10.0) / plotW, 0.0, 1.0)); }

struct Setting
{
    int index;
    float value;
};

struct ToneRig
{
    explicit ToneRig (int width = viewWidth, int height = viewHeight, std::vector<Setting> settings = {})
    {
        for (const auto& s : settings)
            set (s.index, s.value);

        view.setSize (width, height);
        host.addListener (&gestures);
    }

    ~ToneRig() { host.removeListener (&gestures); }

    void set (int index, float value)
    {
        auto& parameter = host.parameter (index);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    ParameterHost host;
    HostGestureLog gestures;
    kui::ToneView view { host.parameters };
};

float bandSeconds (ParameterHost& host, int ratio) { return host.rawValue (ratio) * host.rawValue (ParamIndex::decay); }

// The first row, from the plot's top down, that shows the solid cap of a band bar.
float capTop (const juce::Image& image, int column)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (probes::channelDistance (image.getPixelAt (column, y), juce::Colour (kui::Palette::gradientHigh)) <= 40)
            return (float) y;

    return -1.0f;
}

// The centre of the filter curve's stroke in one column.
float curveRow (const juce::Image& image, int column)
{
    float sum = 0.0f;
    int rows = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        if (probes::channelDistance (image.getPixelAt (column, y), juce::Colour (kui::Palette::accent)) <= 60)
        {
            sum += (float) y + 0.5f;
            ++rows;
        }

    return rows > 0 ? sum / (float) rows : -1.0f;
}

// The curve's level in dB maps +6 dB to the plot's top and -36 dB to its bottom.
float rowOfLevel (double db) { return (float) std::clamp ((6.0 - db) / 42.0, 0.0, 1.0) * plotH + 12.0f; }

double cutLevelDb (double f, double loCut, double hiCut)
{
    double db = 0.0;

    if (loCut >= 21.0)
        db -= 10.0 * std::log10 (std::pow (loCut / f, 4.0) + 1.0);

    if (hiCut <= 19999.0)
        db -= 10.0 * std::log10 (std::pow (f / hiCut, 4.0) + 1.0);

    return db;
}
} // namespace

// Each band's bar stands as high as its decay time (decay x ratio) on a scale of 1.3 times
// the longest band (at least the decay), between the crossovers; white dots mark the
// crossovers at the plot's foot; the cut filters' curve runs over the bars.
TEST (ToneView, BarsCrossoversAndCurveShowTheParameters)
{
    struct Case
    {
        const char* what;
        std::vector<Setting> settings;
    };

    const Case cases[] = {
        { "defaults", {} },
        { "long lows, short highs, 100 Hz lo cut",
          { { ParamIndex::decay, 3.0f },
            { ParamIndex::ratioLo, 2.0f },
            { ParamIndex::ratioMid, 0.5f },
            { ParamIndex::ratioHi, 0.25f },
            { ParamIndex::xoverLo, 300.0f },
            { ParamIndex::xoverHi, 6000.0f },
            { ParamIndex::loCut, 100.0f },
            { ParamIndex::hiCut, 20000.0f } } },
        { "short decay, bright top, 2 kHz hi cut",
          { { ParamIndex::decay, 0.2f },
            { ParamIndex::ratioHi, 5.0f },
            { ParamIndex::xoverLo, 2000.0f },
            { ParamIndex::xoverHi, 2500.0f },
            { ParamIndex::hiCut, 2000.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ToneRig rig (viewWidth, viewHeight, c.settings);
        const auto image = kelmtest::renderComponent (rig.view);
        auto& host = rig.host;

        const auto xLo = xOf (host.rawValue (ParamIndex::xoverLo));
        const auto xHi = xOf (host.rawValue (ParamIndex::xoverHi));
        const auto longest = std::max ({ 1.0f, host.rawValue (ParamIndex::ratioLo), host.rawValue (ParamIndex::ratioMid), host.rawValue (ParamIndex::ratioHi) });
        const auto fullScale = std::max (0.5f, longest * host.rawValue (ParamIndex::decay) * 1.3f);

        const struct
        {
            const char* name;
            float left;
            int ratio;
        } bands[] = { { "low", 10.0f, ParamIndex::ratioLo }, { "mid", xLo, ParamIndex::ratioMid }, { "high", xHi, ParamIndex::ratioHi } };

        for (const auto& band : bands)
        {
            const auto seconds = bandSeconds (host, band.ratio);
            const auto expectedTop = plotBottom - std::clamp (seconds / fullScale, 0.0f, 1.0f) * plotH;
            EXPECT_NEAR (capTop (image, (int) (band.left + 8.0f)), expectedTop, 1.0f)
                << band.name << " band of " << seconds << " s on a scale of " << fullScale << " s: top row";
        }

        for (auto x : { xLo, xHi })
        {
            EXPECT_LE (probes::channelDistance (probes::pixelAt (image, x, plotBottom), juce::Colour (kui::Palette::text)), 8)
                << "crossover dot at x " << x;
        }

        for (int column : { 12, 200, 388 })
        {
            const auto frequency = frequencyAt ((float) column + 0.5f); // the column's centre
            const auto db = cutLevelDb (frequency, host.rawValue (ParamIndex::loCut), host.rawValue (ParamIndex::hiCut));
            EXPECT_NEAR (curveRow (image, column), rowOfLevel (db), 1.5f)
                << "filter curve at " << juce::roundToInt (frequency) << " Hz, " << db << " dB";
        }
    }
}

// The numbers of the 400 x 200 view with the defaults (decay 1.8 s, ratios 1, crossovers
// at 800 Hz and 4 kHz): the scale tops out at 2.34 s, so every 1.80 s bar stands 124.6 px
// high with its top at y 49.4; the crossovers lie at x 212.93 and 301.46; the grid lines
// for 50 Hz to 10 kHz at x 60, 98, 136, 187, 225, 263, 313 and 351.
TEST (ToneView, TheDefaultsReadAsTheirNumbers)
{
    ToneRig rig;
    const auto image = kelmtest::renderComponent (rig.view);
    const auto panel = juce::Colour (kui::Palette::panel);

    for (const auto& [band, column] : { std::pair { "low", 100 }, std::pair { "mid", 257 }, std::pair { "high", 346 } })
        EXPECT_NEAR (capTop (image, column), 49.4f, 1.0f) << band << " band's top row, for 1.80 s on a 2.34 s scale";

    // Above the bars and their labels, the crossover line is the only mark near it: where
    // its 1 px stroke lies, to a tenth of a pixel, is the centre of what differs from the
    // panel there.
    const auto lineCentre = [&] (float expected)
    {
        double sum = 0.0, weight = 0.0;

        for (int x = (int) expected - 6; x <= (int) expected + 6; ++x)
        {
            const auto w = (double) probes::channelDistance (image.getPixelAt (x, 24), panel);
            sum += w * (x + 0.5);
            weight += w;
        }

        return weight > 0.0 ? (float) (sum / weight) : -1.0f;
    };

    EXPECT_NEAR (lineCentre (212.93f), 212.93f, 0.1f) << "low crossover (800 Hz), x";
    EXPECT_NEAR (lineCentre (301.46f), 301.46f, 0.1f) << "high crossover (4 kHz), x";

    for (int x : { 60, 98, 136, 187, 225, 263, 313, 351 })
    {
        EXPECT_GT (probes::channelDistance (image.getPixelAt (x, 24), panel), 4) << "no grid line at x " << x;
        EXPECT_LE (probes::channelDistance (image.getPixelAt (x + 1, 24), panel), 4) << "grid line at x " << x << " is wider than 1 px";
    }
}

// A lo cut at 100 Hz lies about 28 dB down at 20 Hz; cuts at the ends of the axis draw a
// flat line at 0 dB, a seventh of the way down the plot.
TEST (ToneView, CutCurveReadsInDecibels)
{
    struct Case
    {
        float loCut, hiCut;
        double levelAt20HzDb;
    };

    const Case cases[] = { { 100.0f, 20000.0f, -27.8 }, { 20.0f, 20000.0f, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("lo cut " + std::to_string (c.loCut) + " Hz, hi cut " + std::to_string (c.hiCut) + " Hz");
        ToneRig rig (viewWidth, viewHeight, { { ParamIndex::loCut, c.loCut }, { ParamIndex::hiCut, c.hiCut } });
        const auto image = kelmtest::renderComponent (rig.view);

        // The curve starts at 20 Hz on the plot's left edge, x 10; column 10 spans 20 to 20.2 Hz.
        EXPECT_NEAR (curveRow (image, 10), rowOfLevel (c.levelAt20HzDb), 1.5f) << "row at 20 Hz";

        if (c.levelAt20HzDb == 0.0)
        {
            for (int column : { 100, 250, 389 })
                EXPECT_NEAR (curveRow (image, column), 12.0f + plotH / 7.0f, 1.0f) << "row at x " << column;
        }
    }
}

// The view repaints when any value it draws changes, however small the change, and not
// for the parameters it does not draw.
TEST (ToneView, RepaintsForEveryChangeOfWhatItDraws)
{
    ParameterHost host;
    kui::ToneView view (host.parameters);
    view.setSize (viewWidth, viewHeight);
    RepaintCounter repaints (view);

    view.timerCallback();
    EXPECT_EQ (repaints.take(), 1) << "the first tick draws the values";
    view.timerCallback();
    EXPECT_EQ (repaints.take(), 0) << "nothing changed";

    struct Case
    {
        int index;
        float value;
        int repaints;
    };

    // Changes far below what a sum of all eight values could still resolve.
    const Case cases[] = {
        { ParamIndex::decay, 1.8001f, 1 },
        { ParamIndex::ratioLo, 1.0001f, 1 },
        { ParamIndex::ratioMid, 0.9999f, 1 },
        { ParamIndex::ratioHi, 1.0002f, 1 },
        { ParamIndex::xoverLo, 800.01f, 1 },
        { ParamIndex::xoverHi, 4000.01f, 1 },
        { ParamIndex::loCut, 20.001f, 1 },
        { ParamIndex::hiCut, 12000.01f, 1 },
        { ParamIndex::size, 12.0f, 0 },
        { ParamIndex::predelay, 120.0f, 0 },
        { ParamIndex::wetDb, -12.0f, 0 },
        { ParamIndex::quality, 2.0f, 0 },
    };

    for (const auto& c : cases)
    {
        auto& parameter = *host.parameters.getParameter (parameterIdAt (c.index));
        const auto before = host.rawValue (c.index);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (c.value));
        ASSERT_NE (host.rawValue (c.index), before) << parameterIdAt (c.index) << " must really change for this case";

        view.timerCallback();
        EXPECT_EQ (repaints.take(), c.repaints) << parameterIdAt (c.index) << " from " << before << " to " << host.rawValue (c.index);
        view.timerCallback();
        EXPECT_EQ (repaints.take(), 0) << "no change since " << parameterIdAt (c.index) << " moved";
    }
}

// A press takes the bar or crossover under the pointer: bars follow the pointer's height on
// the scale frozen at the press, crossovers its frequency, the low one never above the
// high one; every press is one change gesture on the dragged parameter. A view too small
// for a plot leaves the parameters as they are.
TEST (ToneView, DragsSetBandRatiosAndCrossovers)
{
    struct Step
    {
        juce::Point<float> position;
        float expected;
    };

    struct Case
    {
        const char* what;
        int width, height;
        std::vector<Setting> settings;
        int target;
        std::vector<Step> steps; // the press, then the drags
    };

    const auto f = [] (float x)
    { return (float) frequencyAt (x); };

    const Case cases[] = {
        { "low band: scale 2.34 s frozen at the press, 0.1 at the floor",
          viewWidth,
          viewHeight,
          {},
          ParamIndex::ratioLo,
          { { { 100, 93 }, 0.65f }, { { 100, 12 }, 1.3f }, { { 100, -400 }, 1.3f }, { { 100, 300 }, 0.1f } } },
        { "mid band", viewWidth, viewHeight, {}, ParamIndex::ratioMid, { { { 257, 133.5f }, 0.325f }, { { 257, 52.5f }, 0.975f } } },
        { "high band stops at a ratio of 5",
          viewWidth,
          viewHeight,
          { { ParamIndex::decay, 0.2f }, { ParamIndex::ratioHi, 5.0f } },
          ParamIndex::ratioHi,
          { { { 350, 174 }, 0.1f }, { { 350, 93 }, 3.25f }, { { 350, 12 }, 5.0f } } },
        { "low crossover stops at the high one",
          viewWidth,
          viewHeight,
          {},
          ParamIndex::xoverLo,
          { { { 213, 150 }, f (213) }, { { 250, 20 }, f (250) }, { { 390, 150 }, 4000.0f }, { { -50, 150 }, 20.0f } } },
        { "high crossover stops at the low one and at 16 kHz",
          viewWidth,
          viewHeight,
          {},
          ParamIndex::xoverHi,
          { { { 301, 150 }, f (301) }, { { 10, 150 }, 800.0f }, { { 395, 150 }, 16000.0f } } },
        { "crossovers within reach of one press: the low one wins",
          viewWidth,
          viewHeight,
          { { ParamIndex::xoverLo, 1000.0f }, { ParamIndex::xoverHi, 1100.0f } },
          ParamIndex::xoverLo,
          { { { 228, 100 }, f (228) }, { { 300, 100 }, 1100.0f } } },
        { "no plot at all", 18, 30, {}, ParamIndex::ratioHi, { { { 17.5f, 5 }, 1.0f }, { { 17, -50 }, 1.0f } } },
        { "no plot height", viewWidth, 30, {}, ParamIndex::ratioLo, { { { 100, 3 }, 1.0f }, { { 100, -50 }, 1.0f } } },
        { "no plot width", 15, viewHeight, { { ParamIndex::xoverLo, 100.0f } }, ParamIndex::xoverLo, { { { 12, 100 }, 100.0f }, { { 14, 100 }, 100.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ToneRig rig (c.width, c.height, c.settings);
        const auto id = parameterIdAt (c.target).toStdString();
        const auto press = c.steps.front().position;

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            const auto event = probes::mouseEvent (rig.view, step.position, press);

            if (i == 0)
                rig.view.mouseDown (event);
            else
                rig.view.mouseDrag (event);

            const auto value = rig.host.rawValue (c.target);
            EXPECT_NEAR (value, step.expected, std::abs (step.expected) * 1e-3f)
                << id << " with the pointer at (" << step.position.x << ", " << step.position.y << ")";
        }

        rig.view.mouseUp (probes::mouseEvent (rig.view, c.steps.back().position, press));

        EXPECT_EQ (rig.gestures.events, (std::vector<std::string> { "begin " + id, "end " + id }));

        for (int i = 0; i < numParameters; ++i)
            EXPECT_TRUE (std::isfinite (rig.host.rawValue (i))) << parameterIdAt (i);
    }
}

// The editor's size for the view, on the Tone card.
TEST (ToneView, ReferenceImageForTheDefaults)
{
    ParameterHost host;
    Stage stage (412, 164, kui::Palette::raised);
    stage.place<kui::ToneView> ({ 8, 8, 396, 148 }, host.parameters);
    EXPECT_TRUE (kelmtest::matchesReference (kelmtest::renderComponent (stage), "ui/reference/tone_view_defaults.png"));
}

// The processor starts on its signature preset: long mids over short highs.
TEST (ToneView, ReferenceImageForTheSignaturePreset)
{
    KelmReverbProcessor processor;
    Stage stage (412, 164, kui::Palette::raised);
    stage.place<kui::ToneView> ({ 8, 8, 396, 148 }, processor.parameters);
    EXPECT_TRUE (kelmtest::matchesReference (kelmtest::renderComponent (stage), "ui/reference/tone_view_signature.png"));
}
