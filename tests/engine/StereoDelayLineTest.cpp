#include "engine/StereoDelayLine.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
template <typename Sample>
class StereoDelayLineTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (StereoDelayLineTest, SampleTypes);

// A stereo line is two DelayLines written together: every read, plain or cubic, gives each
// channel the bits of its own line, through many wraps of the ring.
TYPED_TEST (StereoDelayLineTest, readsLikeTwoLinesWrittenTogether)
{
    using Sample = TypeParam;
    using Pair = kelm::simd::Pair<Sample>;
    std::mt19937 random (11);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    StereoDelayLine<Sample> stereo;
    DelayLine<Sample> left, right;
    stereo.allocate (1000.0, 0.05);
    left.allocate (1000.0, 0.05);
    right.allocate (1000.0, 0.05);
    ASSERT_EQ (stereo.capacity(), left.capacity());
    const auto longest = stereo.mask - 4;

    for (int n = 0; n < 2000; ++n)
    {
        const auto dl = 1 + static_cast<std::int32_t> (random() % static_cast<unsigned> (longest));
        const auto dr = 1 + static_cast<std::int32_t> (random() % static_cast<unsigned> (longest));
        const auto cl = static_cast<Sample> (1.0 + (longest - 1) * (value (random) + 1.0) / 2.0);
        const auto cr = static_cast<Sample> (1.0 + (longest - 1) * (value (random) + 1.0) / 2.0);

        const auto plain = stereo.readBeforeWrite (dl, dr);
        const auto same = stereo.readBeforeWrite (dl);
        const auto cubic = stereo.readCubicBeforeWrite (Pair::make (cl, cr));
        ASSERT_TRUE (sameBits (plain[0], left.readBeforeWrite (dl)) && sameBits (plain[1], right.readBeforeWrite (dr))) << "call " << n;
        ASSERT_TRUE (sameBits (same[0], left.readBeforeWrite (dl)) && sameBits (same[1], right.readBeforeWrite (dl))) << "call " << n;
        ASSERT_TRUE (sameBits (cubic[0], left.readCubicBeforeWrite (cl)) && sameBits (cubic[1], right.readCubicBeforeWrite (cr)))
            << "call " << n << ": cubic read at " << cl << " and " << cr << " samples";

        const auto l = static_cast<Sample> (value (random));
        const auto r = static_cast<Sample> (value (random));
        stereo.write (Pair::make (l, r));
        left.write (l);
        right.write (r);

        const auto after = stereo.readAfterWrite (dl - 1);
        ASSERT_TRUE (sameBits (after[0], left.readAfterWrite (dl - 1)) && sameBits (after[1], right.readAfterWrite (dl - 1))) << "call " << n;
    }
}

// The cubic read's four frames straddle the start of the ring at some write positions and
// not at others, for either channel alone or both: every write position of a full turn, with
// short delays that put the frames on both sides, reads like two DelayLines.
TYPED_TEST (StereoDelayLineTest, cubicReadAcrossTheRingStart)
{
    using Sample = TypeParam;
    using Pair = kelm::simd::Pair<Sample>;
    std::mt19937 random (5);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    StereoDelayLine<Sample> stereo;
    DelayLine<Sample> left, right;
    stereo.allocate (1000.0, 0.01);
    left.allocate (1000.0, 0.01);
    right.allocate (1000.0, 0.01);
    const Sample delays[] = { Sample (1), Sample (1.25), Sample (2.5), Sample (3.75), Sample (4.5), Sample (6.125) };

    for (int n = 0; n < 3 * stereo.capacity(); ++n)
    {
        for (const auto cl : delays)
        {
            for (const auto cr : delays)
            {
                const auto cubic = stereo.readCubicBeforeWrite (Pair::make (cl, cr));
                ASSERT_TRUE (sameBits (cubic[0], left.readCubicBeforeWrite (cl)) && sameBits (cubic[1], right.readCubicBeforeWrite (cr)))
                    << "write position " << stereo.writeIndex << ": cubic read at " << cl << " and " << cr << " samples gave "
                    << cubic[0] << " and " << cubic[1] << ", the single lines " << left.readCubicBeforeWrite (cl) << " and "
                    << right.readCubicBeforeWrite (cr);
            }
        }

        const auto l = static_cast<Sample> (value (random));
        const auto r = static_cast<Sample> (value (random));
        stereo.write (Pair::make (l, r));
        left.write (l);
        right.write (r);
    }
}

} // namespace
