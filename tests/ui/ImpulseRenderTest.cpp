#include "ui/ImpulseRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace
{
// Settings as the view takes them from the processor: every parameter at its default, as
// the float the parameter state holds, the precision as 32 or 64 bits and the output
// stage left at 0.
kui::ImpulseSettings settingsWith (std::initializer_list<std::pair<int, float>> changes)
{
    kui::ImpulseSettings settings {};

    for (int i = 0; i < ParamIndex::dryDb; ++i)
        settings[(size_t) i] = (double) (float) parameterTable[i].defaultValue;

    for (const auto& [index, value] : changes)
        settings[(size_t) index] = (double) value;

    return settings;
}

float largest (const std::vector<float>& values) { return values.empty() ? -INFINITY : *std::max_element (values.begin(), values.end()); }

float peakOf (const std::vector<float>& samples, size_t begin, size_t end)
{
    float peak = 0.0f;

    for (auto i = begin; i < std::min (end, samples.size()); ++i)
        peak = std::max (peak, std::abs (samples[i]));

    return peak;
}

double dbfs (float level) { return 20.0 * std::log10 ((double) level + 1e-30); }
} // namespace

// The render spans pre-delay + 1.25 x decay + 0.2 s, limited to 0.5..12 s, in whole
// blocks of 512 frames, with one envelope point per 2 ms and captures of the pre-delay
// plus 120 ms. The decays arrive as the floats the parameter state holds: 1.8 s is
// 1.7999999523 s, which gives 117,599 frames rather than 117,600.
TEST (ImpulseRender, SpansTheDecayAndCapturesThePredelayAndEarlyWindow)
{
    struct Case
    {
        float decay, predelayMs;
        double length;
        int frames, blocks;
        size_t points, captured;
    };

    const Case cases[] = {
        { 0.2f, 0.0f, 0.5, 24000, 47, 250, 5760 }, // 0.45 s raised to the shortest picture
        { 1.8f, 0.0f, 2.45, 117599, 230, 1226, 5760 },
        { 40.0f, 1000.0f, 12.0, 576000, 1125, 6000, 53760 }, // 51.2 s lowered to the longest
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("decay " + std::to_string (c.decay) + " s, predelay " + std::to_string (c.predelayMs) + " ms");

        const auto render = kui::renderImpulse (settingsWith ({ { ParamIndex::decay, c.decay }, { ParamIndex::predelay, c.predelayMs } }), {});

        ASSERT_TRUE (render.complete);
        EXPECT_NEAR (render.length, c.length, 1e-6) << "seconds";
        EXPECT_EQ (render.frames, c.frames) << "frames at 48 kHz";
        EXPECT_EQ (render.blocks, c.blocks) << "blocks of 512 frames";
        EXPECT_EQ (render.envelopeDb.size(), c.points) << "envelope points of 2 ms";
        EXPECT_EQ (render.earlyLeft.size(), c.captured) << "captured frames";
        EXPECT_EQ (render.earlyRight.size(), c.captured) << "captured frames";

        EXPECT_EQ (largest (render.envelopeDb), 0.0f) << "the envelope's loudest 2 ms sit at 0 dB";

        // The reverb answered: the early window is loud, and it holds the answer, not the
        // silence of the pre-delay before it.
        const auto predelayFrames = render.earlyLeft.size() - kui::ImpulseRender::earlyFrames;
        const auto early = std::max (peakOf (render.earlyLeft, predelayFrames, render.earlyLeft.size()),
                                     peakOf (render.earlyRight, predelayFrames, render.earlyRight.size()));
        EXPECT_GT (dbfs (early), -40.0) << "peak of the 120 ms early window, dBFS";

        if (predelayFrames > 0)
        {
            const auto beforeAnswer = predelayFrames * 9 / 10;
            const auto silence = std::max (peakOf (render.earlyLeft, 0, beforeAnswer), peakOf (render.earlyRight, 0, beforeAnswer));
            EXPECT_LT (dbfs (silence), dbfs (early) - 60.0) << "peak in the first 90 % of the pre-delay, dBFS";
        }

        // The tail dies away: the last 100 ms lie well below the loudest point.
        const auto& envelope = render.envelopeDb;
        const auto tail = largest (std::vector<float> (envelope.end() - 50, envelope.end()));
        EXPECT_LT (tail, -10.0f) << "loudest 2 ms of the last 100 ms, dB below the peak";
    }
}

// Quality and precision choose the engine the render runs (its internal rate and network
// build), while the render itself always runs at 48 kHz.
TEST (ImpulseRender, QualityAndPrecisionChooseTheEngine)
{
    struct Case
    {
        float quality, precisionBits;
        double internalRate;
        bool doublePrecision;
    };

    const Case cases[] = { { 0.0f, 32.0f, 22050.0, false }, { 1.0f, 64.0f, 44100.0, true }, { 2.0f, 32.0f, 96000.0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("quality " + std::to_string ((int) c.quality) + ", " + std::to_string ((int) c.precisionBits) + " bit");

        const auto render = kui::renderImpulse (settingsWith ({ { ParamIndex::decay, 0.2f },
                                                                { ParamIndex::quality, c.quality },
                                                                { ParamIndex::precision, c.precisionBits } }),
                                                {});
        ASSERT_TRUE (render.complete);
        EXPECT_EQ (render.internalRate, c.internalRate) << "Hz";
        EXPECT_EQ (render.doublePrecision, c.doublePrecision);
        EXPECT_EQ (render.frames, 24000) << "frames at 48 kHz whatever the internal rate";
        EXPECT_EQ (largest (render.envelopeDb), 0.0f);
    }
}

// The render sets the output stage itself, so the dry and wet settings never change it.
TEST (ImpulseRender, DryAndWetSettingsDoNotChangeTheResponse)
{
    const auto reference = kui::renderImpulse (settingsWith ({ { ParamIndex::decay, 0.3f } }), {});
    const auto changed = kui::renderImpulse (settingsWith ({ { ParamIndex::decay, 0.3f },
                                                             { ParamIndex::dryDb, 6.0f },
                                                             { ParamIndex::wetDb, -100.0f },
                                                             { ParamIndex::dryOn, 1.0f },
                                                             { ParamIndex::wetOn, 0.0f } }),
                                             {});

    ASSERT_TRUE (reference.complete && changed.complete);
    EXPECT_EQ (changed.envelopeDb, reference.envelopeDb);
    EXPECT_EQ (changed.earlyLeft, reference.earlyLeft);
    EXPECT_EQ (changed.earlyRight, reference.earlyRight);
}

// The render asks whether to stop before it builds its engine and before every block; it
// stops at once, with an incomplete result.
TEST (ImpulseRender, StopsAtTheNextQuestionOnceToldToExit)
{
    struct Case
    {
        int exitAtQuestion; // 1 is asked before the engine is built, 2 before block 0, ...
        int blocks;
        bool engineBuilt;
    };

    // Decay 0.2 s renders 47 blocks: question 49 is the last one, after the final block.
    const Case cases[] = { { 1, 0, false }, { 2, 0, true }, { 4, 2, true }, { 49, 47, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("told to exit at question " + std::to_string (c.exitAtQuestion));

        int questions = 0;
        const auto render = kui::renderImpulse (settingsWith ({ { ParamIndex::decay, 0.2f } }),
                                                [&]
                                                { return ++questions >= c.exitAtQuestion; });

        EXPECT_FALSE (render.complete);
        EXPECT_EQ (questions, c.exitAtQuestion) << "no question after the answer to stop";
        EXPECT_EQ (render.blocks, c.blocks) << "blocks rendered";
        EXPECT_EQ (render.internalRate > 0.0, c.engineBuilt) << "internal rate " << render.internalRate << " Hz";
    }
}
