#include "engine/EarlyTaps.h"
#include "CodePaths.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
template <typename Sample>
class EarlyTapsTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (EarlyTapsTest, SampleTypes);

// The sum as the table describes it, one tap after the other: v * gainL into the left sum and
// v * gainR into the right one, v read from the tap's stage and channel d frames back from that
// source's own write position, or the mean of both predelayed channels for a mono tap.
template <typename Sample>
void referenceSum (const EarlyTaps<Sample>& taps, const TapSources<Sample>& sources, Sample& left, Sample& right)
{
    left = right = 0;

    for (int i = 0; i < taps.count(); ++i)
    {
        const auto tap = taps[i];
        const auto at = [&] (int stage, int channel)
        {
            const auto frame = (sources.writeIndex[stage] - tap.delay) & sources.mask;
            return sources.samples[sources.ringStart (stage) + static_cast<size_t> (2 * frame + channel)];
        };
        const auto v = tap.monoSum ? Sample (0.5) * (at (0, 0) + at (0, 1)) : at (tap.stage, tap.channel);
        left += v * tap.gainL;
        right += v * tap.gainR;
    }
}

// Tables of every shape the configuration can make and more: mono taps anywhere (first, last,
// side by side), each source at a write position of its own, delays up to the ring. Then a few
// samples more, in which the sources the taps read are written and the others stay where they
// are, as the sources of input diffuser stages that are off do.
TYPED_TEST (EarlyTapsTest, givesTheOrderedSumOfTheTableBitForBit)
{
    using Sample = TypeParam;
    std::mt19937 random (7);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    TapSources<Sample> sources;
    sources.allocate (1000.0, 0.2); // 256 frames
    ASSERT_EQ (sources.capacity(), 256);
    for (auto& x : sources.samples)
        x = static_cast<Sample> (value (random));

    for (int trial = 0; trial < 300; ++trial)
    {
        for (auto& w : sources.writeIndex)
            w = static_cast<std::int32_t> (random() % 256);

        EarlyTaps<Sample> taps;
        const auto count = static_cast<int> (random() % (EarlyTaps<Sample>::maxTaps + 1));
        const auto monoChance = trial % 3 == 0 ? 0u : 1u + trial % 4;
        const auto stages = static_cast<std::int32_t> (random() % EarlyTaps<Sample>::numSources);

        for (int i = 0; i < count; ++i)
        {
            typename EarlyTaps<Sample>::EarlyTap tap;
            tap.stage = static_cast<std::int32_t> (random() % (stages + 1));
            tap.channel = static_cast<std::int32_t> (random() % 2);
            tap.delay = static_cast<std::int32_t> (random() % 255);
            tap.monoSum = monoChance > 0 && random() % 8 < monoChance;
            tap.gainL = static_cast<Sample> (value (random));
            tap.gainR = static_cast<Sample> (value (random));
            taps.set (i, tap);
        }

        taps.setCount (count);
        taps.followSources (sources);

        for (int step = 0; step < 4; ++step)
        {
            if (step > 0)
                for (int s = 0; s <= stages; ++s)
                {
                    const auto x = kelm::simd::Pair<Sample>::make (static_cast<Sample> (value (random)), static_cast<Sample> (value (random)));
                    sources.write (s, x);
                }

            Sample expectedLeft, expectedRight;
            referenceSum (taps, sources, expectedLeft, expectedRight);
            const auto sum = taps.process (sources);

            ASSERT_TRUE (sameBits (sum[0], expectedLeft) && sameBits (sum[1], expectedRight))
                << "table " << trial << " of " << count << " taps, sample " << step << ": expected (" << expectedLeft << ", " << expectedRight << "), got (" << sum[0] << ", " << sum[1] << ")";
        }
    }
}

// Blocks of 1 to 32 samples written to the sources, then summed at once on each code path:
// every sample's sums are those of the table after that sample's write, wherever the block
// crosses the end of a ring; a table with a tap reaching back into the frames the block
// overwrites does not fit.
TYPED_TEST (EarlyTapsTest, blocksGiveEachSampleItsOrderedSum)
{
    using Sample = TypeParam;
    using Sources = TapSources<Sample>;
    std::mt19937 random (11);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    Sources sources;
    sources.allocate (1000.0, 0.2); // 256 frames
    const auto capacity = sources.capacity();
    int compared = 0, refused = 0;

    for (int trial = 0; trial < 400; ++trial)
    {
        const auto stages = static_cast<std::int32_t> (random() % Sources::numSources);
        for (auto& w : sources.writeIndex)
            w = static_cast<std::int32_t> (random() % 256);

        EarlyTaps<Sample> taps;
        const auto count = static_cast<int> (random() % (EarlyTaps<Sample>::maxTaps + 1));
        for (int i = 0; i < count; ++i)
        {
            typename EarlyTaps<Sample>::EarlyTap tap;
            tap.stage = static_cast<std::int32_t> (random() % (stages + 1));
            tap.channel = static_cast<std::int32_t> (random() % 2);
            tap.delay = static_cast<std::int32_t> (trial % 4 == 0 ? random() % 255 : random() % 200);
            tap.monoSum = random() % 6 == 0;
            tap.gainL = static_cast<Sample> (value (random));
            tap.gainR = static_cast<Sample> (value (random));
            taps.set (i, tap);
        }

        taps.setCount (count);
        taps.followSources (sources);

        const auto n = 1 + static_cast<int> (random() % 32);
        std::int32_t longest = 0;
        for (int i = 0; i < count; ++i)
            longest = std::max (longest, taps[i].delay);

        for (int j = 0; j < n; ++j)
            for (int s = 0; s <= stages; ++s)
            {
                const auto x = kelm::simd::Pair<Sample>::make (static_cast<Sample> (value (random)), static_cast<Sample> (value (random)));
                sources.write (s, x);
            }

        if (longest > capacity - n)
        {
            EXPECT_FALSE (taps.blockFits (sources, n)) << "table " << trial << ": a tap " << longest << " frames back and a block of " << n;
            ++refused;
            continue;
        }

        ASSERT_TRUE (taps.blockFits (sources, n)) << "table " << trial;

        // What process gives after each write, from the positions the sources had then.
        std::vector<Sample> expected (2 * static_cast<size_t> (n));
        const auto written = sources;
        for (int j = 0; j < n; ++j)
        {
            auto then = written;
            for (int s = 0; s <= stages; ++s)
                then.writeIndex[s] = (written.writeIndex[s] - (n - 1 - j)) & written.mask;
            referenceSum (taps, then, expected[2 * j], expected[2 * j + 1]);
        }

        for (const auto path : runnableCodePaths())
        {
            std::vector<Sample> sums (2 * static_cast<size_t> (n), Sample (7));
            if (path == kelm::simd::CodePath::avx2)
                taps.template processBlock<true> (sources, n, sums.data());
            else
                taps.template processBlock<false> (sources, n, sums.data());

            for (int j = 0; j < 2 * n; ++j)
                ASSERT_TRUE (sameBits (sums[j], expected[j])) << kelm::simd::nameOf (path) << ", table " << trial << " of " << count << " taps, a block of " << n << ": value " << j
                                                              << " is " << sums[j] << " instead of " << expected[j];
            ++compared;
        }
    }

    EXPECT_GT (compared, 0);
    EXPECT_GT (refused, 0);
}

TYPED_TEST (EarlyTapsTest, readsBackTheTapsItWasGiven)
{
    EarlyTaps<TypeParam> taps;
    typename EarlyTaps<TypeParam>::EarlyTap tap;
    tap.stage = 3;
    tap.channel = 1;
    tap.delay = 1234;
    tap.monoSum = true;
    tap.gainL = TypeParam (0.25);
    tap.gainR = TypeParam (-0.5);
    taps.set (5, tap);
    taps.setCount (6);

    const auto back = taps[5];
    EXPECT_EQ (taps.count(), 6);
    EXPECT_EQ (back.stage, 3);
    EXPECT_EQ (back.channel, 1);
    EXPECT_EQ (back.delay, 1234);
    EXPECT_TRUE (back.monoSum);
    EXPECT_EQ (back.gainL, TypeParam (0.25));
    EXPECT_EQ (back.gainR, TypeParam (-0.5));
}
} // namespace
