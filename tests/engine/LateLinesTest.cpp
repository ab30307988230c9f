#include "engine/LateLines.h"
#include "CodePaths.h"
#include "SameBits.h"
#include "engine/DelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace
{
template <typename Sample>
class LateLinesRuns : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (LateLinesRuns, SampleTypes);

// One sample of the lines on the given code path.
template <typename Sample>
void processOn (kelm::simd::CodePath path, LateLines<Sample>& late, const Sample (&in)[2], Sample (&out)[2], Sample lowCoeff, Sample highCoeff)
{
    if (path == kelm::simd::CodePath::avx2)
        late.processAvx2 (in, out, lowCoeff, highCoeff);
    else
        late.process (in, out, lowCoeff, highCoeff);
}

// A run of samples on the given code path in blocks whose sizes cycle through this list: a block
// of one goes through process, the others through processBlock.
constexpr int blockSizes[] = { 1, 32, 5, 1, 17, 2, 31, 1, 8, 32, 3 };

template <typename Sample>
struct BlockRun
{
    kelm::simd::CodePath path;
    LateLines<Sample>& late;
    Sample lowCoeff, highCoeff;
    int next = 0;

    // How many samples the next block takes, at most left.
    int nextSize (int left) noexcept { return std::min (left, blockSizes[next++ % (int) std::size (blockSizes)]); }

    void run (const Sample (*in)[2], Sample (*out)[2], int n)
    {
        if (n == 1)
            processOn (path, late, in[0], out[0], lowCoeff, highCoeff);
        else if (path == kelm::simd::CodePath::avx2)
            late.processBlockAvx2 (in, out, n, lowCoeff, highCoeff);
        else
            late.processBlock (in, out, n, lowCoeff, highCoeff);
    }
};

constexpr double rate = 44100.0;
constexpr double feedSeconds = 1.4;
constexpr double loopSeconds = 0.33;

// The late lines as plain scalar code, every line with a ring and a write position of its
// own: a line that does not run is simply not touched.
template <typename Sample>
struct ReferenceLines
{
    static constexpr int numSlots = LateLines<Sample>::numSlots;

    DelayLine<Sample> feed[2];
    DelayLine<Sample> line[2][numSlots];
    Sample lowState[2][numSlots] {};
    Sample highState[2][numSlots] {};

    void prepare()
    {
        for (int c = 0; c < 2; ++c)
        {
            feed[c].allocate (rate, feedSeconds);
            for (auto& l : line[c])
                l.allocate (rate, loopSeconds);
        }
    }

    void process (const LateLines<Sample>& config, const Sample (&in)[2], Sample (&out)[2], Sample lowCoeff, Sample highCoeff)
    {
        for (int c = 0; c < 2; ++c)
        {
            feed[c].write (in[c]);
            Sample acc = 0;

            const auto run = [&] (int slot)
            {
                auto& l = line[c][slot];
                const auto y = l.readBeforeWrite (config.length[c][slot]);
                lowState[c][slot] += (y - lowState[c][slot]) * lowCoeff;
                highState[c][slot] += (y - highState[c][slot]) * highCoeff;
                const auto v = (highState[c][slot] - lowState[c][slot]) * config.midGain[c][slot]
                               + lowState[c][slot] * config.lowGain[c][slot]
                               + (y - highState[c][slot]) * config.highGain[c][slot]
                               + feed[c].readAfterWrite (config.feedDelay[c][slot]) * config.feedGain[c][slot];
                l.write (v);

                if ((slot & 1) == 0)
                    acc += v;
                else
                    acc -= v;
            };

            for (int slot = 0; slot < config.mainCount; ++slot)
                run (slot);
            for (int slot = LateLines<Sample>::firstExtraSlot; slot < LateLines<Sample>::firstExtraSlot + config.extraCount; ++slot)
                run (slot);

            out[c] = acc;
        }
    }
};

// Lengths, feed delays and loop gains drawn for every slot, as configure would lay them out;
// with longFeeds, a third of the feed delays reach up to the feed line's length, and one line
// of each channel reads as far back as it can.
template <typename Sample>
void drawLayout (LateLines<Sample>& late, std::mt19937& random, bool longFeeds = true)
{
    std::uniform_int_distribution<int> length (2, late.lineMask - 1);
    std::uniform_int_distribution<int> feedDelay (0, late.feedLine[0].mask - 1);
    std::uniform_real_distribution<double> gain (0.5, 0.95);

    for (int c = 0; c < 2; ++c)
        for (int slot = 0; slot < LateLines<Sample>::numSlots; ++slot)
        {
            // Mostly short loops, so that a run of a few thousand samples wraps them.
            late.length[c][slot] = random() % 4 == 0 ? length (random) : 2 + static_cast<int> (random() % 600);
            late.feedDelay[c][slot] = longFeeds && random() % 3 == 0 ? feedDelay (random) : static_cast<int> (random() % 300);
            late.midGain[c][slot] = static_cast<Sample> (gain (random));
            late.lowGain[c][slot] = static_cast<Sample> (gain (random));
            late.highGain[c][slot] = static_cast<Sample> (gain (random) * 0.5);
            late.feedGain[c][slot] = static_cast<Sample> (gain (random) * 0.3);
        }

    // The longest feed delay configure can give, on one line of each channel.
    if (longFeeds)
        for (int c = 0; c < 2; ++c)
            late.feedDelay[c][random() % LateLines<Sample>::numSlots] = late.feedLine[c].mask - 1;
}
} // namespace

namespace
{
// Runs both for the given number of samples of noise, in blocks of every size, and stops at the first sample whose bits
// differ; then checks that every line holds the states and history of its own.
template <typename Sample>
void runAndCompare (kelm::simd::CodePath path, LateLines<Sample>& late, ReferenceLines<Sample>& reference, int samples, std::mt19937& random, const char* when)
{
    std::uniform_real_distribution<double> noise (-0.5, 0.5);
    const auto lowCoeff = Sample (0.07);
    const auto highCoeff = Sample (0.6);

    BlockRun<Sample> blocks { path, late, lowCoeff, highCoeff };

    for (int i = 0; i < samples;)
    {
        const auto n = blocks.nextSize (samples - i);
        Sample in[LateLines<Sample>::maxBlock][2], out[LateLines<Sample>::maxBlock][2];
        for (int j = 0; j < n; ++j)
            for (auto& x : in[j])
                x = static_cast<Sample> (noise (random));

        blocks.run (in, out, n);

        for (int j = 0; j < n; ++j, ++i)
        {
            Sample expected[2];
            reference.process (late, in[j], expected, lowCoeff, highCoeff);

            for (int c = 0; c < 2; ++c)
                ASSERT_TRUE (sameBits (out[j][c], expected[c])) << "channel " << c << " gave " << out[j][c] << " instead of " << expected[c] << " at sample " << i << " " << when
                                                                << " (" << late.mainCount << " main and " << late.extraCount << " extra lines, a block of " << n << ")";
        }
    }

    for (int c = 0; c < 2; ++c)
        for (int slot = 0; slot < LateLines<Sample>::numSlots; ++slot)
        {
            ASSERT_TRUE (sameBits (late.lowState[c][slot], reference.lowState[c][slot])) << "slot " << slot << " " << when;
            ASSERT_TRUE (sameBits (late.highSplitState[c][slot], reference.highState[c][slot])) << "slot " << slot << " " << when;

            for (std::int32_t d = 0; d < late.lineCapacity(); d += 29)
                ASSERT_TRUE (sameBits (late.history (c, slot, d), reference.line[c][slot].readAfterWrite (d))) << "slot " << slot << ", " << d << " samples back, " << when;
        }
}
} // namespace

// Lines switched off and on again while audio runs, groups left part-way running, lengths
// changed between runs: the vector lanes give the bits of lines that each run on their own,
// and a line that rests resumes exactly where it stopped, whether the samples come one at a
// time or in blocks (loops shorter than a block included, and feed delays so long that a
// block must go sample by sample).
TYPED_TEST (LateLinesRuns, matchLinesOfTheirOwnWhileCountsChange)
{
    using Sample = TypeParam;

    for (const auto path : runnableCodePaths())
    {
        SCOPED_TRACE (kelm::simd::nameOf (path));
        auto late = std::make_unique<LateLines<Sample>>();
        auto reference = std::make_unique<ReferenceLines<Sample>>();
        late->prepare (rate, feedSeconds, loopSeconds);
        reference->prepare();

        std::mt19937 random (2024);
        drawLayout (*late, random, false);

        // Main counts through every group boundary, extra counts through the pair group.
        const int mainCounts[] = { 16, 11, 3, 1, 9, 16, 4, 13, 6, 16, 2, 15 };
        const int extraCounts[] = { 6, 0, 6, 3, 6, 5, 0, 1, 6, 4, 2, 6 };

        for (int step = 0; step < 12; ++step)
        {
            // Every third step also moves the lengths and gains, as a new room would.
            if (step % 3 == 2)
                drawLayout (*late, random, step % 2 == 0);

            late->applyConfiguration (mainCounts[step], extraCounts[step]);
            ASSERT_EQ (late->mainCount, mainCounts[step]);
            ASSERT_EQ (late->extraCount, extraCounts[step]);

            ASSERT_NO_FATAL_FAILURE (runAndCompare (path, *late, *reference, 3000 + 977 * step, random, ("in step " + std::to_string (step)).c_str()));
        }
    }
}

// reset silences running and resting lines alike, and a line switched on after it starts
// from silence.
TYPED_TEST (LateLinesRuns, resetSilencesRestingLinesToo)
{
    using Sample = TypeParam;

    auto late = std::make_unique<LateLines<Sample>>();
    late->prepare (rate, feedSeconds, loopSeconds);
    std::mt19937 random (7);
    drawLayout (*late, random);

    late->applyConfiguration (16, 6);
    for (int i = 0; i < 5000; ++i)
    {
        const Sample in[2] = { Sample (0.5), Sample (-0.25) };
        Sample out[2];
        late->process (in, out, Sample (0.1), Sample (0.5));
    }

    late->applyConfiguration (5, 0);
    for (int i = 0; i < 1000; ++i)
    {
        const Sample in[2] = { Sample (0.5), Sample (-0.25) };
        Sample out[2];
        late->process (in, out, Sample (0.1), Sample (0.5));
    }

    late->reset();
    late->applyConfiguration (16, 6);

    for (int i = 0; i < 2000; ++i)
    {
        const Sample in[2] = { Sample (0), Sample (0) };
        Sample out[2];
        late->process (in, out, Sample (0.1), Sample (0.5));
        ASSERT_TRUE (out[0] == Sample (0) && out[1] == Sample (0)) << "sample " << i << " after reset: " << out[0] << ", " << out[1];
    }
}

// Lines that rest while the first line of their group runs on, for rests shorter than the
// ring, as long as it, and longer, then all start again and read as far back as their loops
// reach.
TYPED_TEST (LateLinesRuns, resumeExactlyAfterRestsOfAnyLength)
{
    using Sample = TypeParam;

    for (const auto path : runnableCodePaths())
    {
        SCOPED_TRACE (kelm::simd::nameOf (path));

        auto late = std::make_unique<LateLines<Sample>>();
        late->prepare (rate, feedSeconds, loopSeconds);
        const auto capacity = late->lineCapacity();
        const int rests[] = { 1, 613, capacity - 1, capacity, capacity + 1, 2 * capacity + 4097 };

        for (const auto rest : rests)
        {
            late = std::make_unique<LateLines<Sample>>();
            auto reference = std::make_unique<ReferenceLines<Sample>>();
            late->prepare (rate, feedSeconds, loopSeconds);
            reference->prepare();

            std::mt19937 random (static_cast<std::mt19937::result_type> (rest));
            drawLayout (*late, random);
            const auto when = "after a rest of " + std::to_string (rest) + " samples";

            late->applyConfiguration (16, 6);
            ASSERT_NO_FATAL_FAILURE (runAndCompare (path, *late, *reference, capacity + 500, random, ("before " + when).c_str()));

            late->applyConfiguration (13, 5);
            ASSERT_NO_FATAL_FAILURE (runAndCompare (path, *late, *reference, rest, random, ("during " + when).c_str()));

            late->applyConfiguration (16, 6);
            ASSERT_NO_FATAL_FAILURE (runAndCompare (path, *late, *reference, capacity + 1500, random, when.c_str()));
        }
    }
}

// Counts stepping down group by group, so that every group's upper lines rest for a different
// time while its first line runs, then all of them switching on in one configuration; and again
// from there, with lines resting that had rested before.
TYPED_TEST (LateLinesRuns, manyLinesSwitchOnAtOnce)
{
    using Sample = TypeParam;

    for (const auto path : runnableCodePaths())
    {
        SCOPED_TRACE (kelm::simd::nameOf (path));

        auto late = std::make_unique<LateLines<Sample>>();
        auto reference = std::make_unique<ReferenceLines<Sample>>();
        late->prepare (rate, feedSeconds, loopSeconds);
        reference->prepare();

        std::mt19937 random (99);
        drawLayout (*late, random, false);

        struct Step
        {
            int mainCount, extraCount, samples;
        };

        const Step steps[] = { { 16, 6, 20000 }, { 13, 5, 3001 }, { 9, 1, 1234 }, { 5, 1, 20011 }, { 1, 1, 777 }, { 16, 6, 18000 }, { 14, 3, 4321 }, { 2, 2, 9999 }, { 16, 6, 17000 } };

        for (const auto& step : steps)
        {
            late->applyConfiguration (step.mainCount, step.extraCount);
            ASSERT_NO_FATAL_FAILURE (runAndCompare (path, *late, *reference, step.samples, random, ("with " + std::to_string (step.mainCount) + " and " + std::to_string (step.extraCount) + " lines").c_str()));
        }
    }
}
