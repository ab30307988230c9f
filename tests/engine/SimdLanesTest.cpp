#include "engine/SimdLanes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>

namespace
{
using kelm::simd::Lanes;

// Values that make the last bits matter: wide exponents, both zeros, denormal neighbours.
template <typename Sample>
Sample awkwardValue (std::mt19937_64& random)
{
    switch (random() % 8)
    {
        case 0: return Sample (0);
        case 1: return -Sample (0);
        case 2: return std::numeric_limits<Sample>::min() * Sample (random() % 7 + 1);
        default: break;
    }

    std::uniform_real_distribution<double> mantissa (-1.0, 1.0);
    return static_cast<Sample> (std::ldexp (mantissa (random), static_cast<int> (random() % 40) - 20));
}

// Every lane operation must give the bits of the same scalar operation.
template <typename Sample, int N>
void checkLanesMatchScalar()
{
    using L = Lanes<Sample, N>;
    std::mt19937_64 random (1234);

    for (int trial = 0; trial < 2000; ++trial)
    {
        Sample a[N], b[N];

        for (int i = 0; i < N; ++i)
        {
            a[i] = awkwardValue<Sample> (random);
            b[i] = awkwardValue<Sample> (random);
            if (b[i] == Sample (0))
                b[i] = Sample (1.5);
        }

        const auto va = L::load (a);
        const auto vb = L::load (b);
        Sample sum[N], difference[N], product[N], quotient[N], negated[N], maximum[N];
        (va + vb).store (sum);
        (va - vb).store (difference);
        (va * vb).store (product);
        (va / vb).store (quotient);
        (-va).store (negated);
        maxLikeStd (va, vb).store (maximum);

        for (int i = 0; i < N; ++i)
        {
            ASSERT_TRUE (sameBits (sum[i], Sample (a[i] + b[i]))) << "lane " << i << " of " << N;
            ASSERT_TRUE (sameBits (difference[i], Sample (a[i] - b[i]))) << "lane " << i;
            ASSERT_TRUE (sameBits (product[i], Sample (a[i] * b[i]))) << "lane " << i;
            ASSERT_TRUE (sameBits (quotient[i], Sample (a[i] / b[i]))) << "lane " << i;
            ASSERT_TRUE (sameBits (negated[i], Sample (-a[i]))) << "lane " << i;
            ASSERT_TRUE (sameBits (maximum[i], std::max (a[i], b[i]))) << "lane " << i << ": " << a[i] << ", " << b[i];
            ASSERT_TRUE (sameBits (va[i], a[i])) << "lane " << i;
        }
    }

    // std::max keeps its first argument for equal values: +0 and -0 in either order.
    Sample plus[N], minus[N], out[N];
    for (int i = 0; i < N; ++i)
    {
        plus[i] = Sample (0);
        minus[i] = -Sample (0);
    }
    maxLikeStd (L::load (minus), L::load (plus)).store (out);
    EXPECT_TRUE (std::signbit (out[0]));
    maxLikeStd (L::load (plus), L::load (minus)).store (out);
    EXPECT_FALSE (std::signbit (out[N - 1]));
}

TEST (SimdLanes, EveryOperationGivesTheScalarBits)
{
    checkLanesMatchScalar<float, 4>();
    checkLanesMatchScalar<float, 2>();
    checkLanesMatchScalar<double, 2>();
    checkLanesMatchScalar<double, 4>();
}

TEST (SimdLanes, BroadcastAndMakeFillTheLanesInOrder)
{
    const auto q = Lanes<float, 4>::make (1.0f, 2.0f, 3.0f, 4.0f);
    const auto d = Lanes<double, 4>::make (1.0, 2.0, 3.0, 4.0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (q[i], float (i + 1));
        EXPECT_EQ (d[i], double (i + 1));
    }

    const auto pair = Lanes<float, 2>::make (5.0f, 6.0f) * Lanes<float, 2>::broadcast (2.0f);
    float stored[4] = { -1.0f, -1.0f, -1.0f, -1.0f };
    pair.store (stored);
    EXPECT_EQ (stored[0], 10.0f);
    EXPECT_EQ (stored[1], 12.0f);
    EXPECT_EQ (stored[2], -1.0f) << "a pair stores two values only";
}

TEST (SimdLanes, AlignedLoadReadsTheLanesInOrder)
{
    alignas (16) const double values[4] = { 1.5, -0.0, 3.25, 4.0 };
    const auto first = Lanes<double, 2>::loadAligned (values);
    const auto second = Lanes<double, 2>::loadAligned (values + 2);
    EXPECT_TRUE (sameBits (first[0], 1.5));
    EXPECT_TRUE (sameBits (first[1], -0.0));
    EXPECT_TRUE (sameBits (second[0], 3.25));
    EXPECT_TRUE (sameBits (second[1], 4.0));
}

// takeFirst picks whole lanes, so NaN payloads and the sign of zero come through unchanged.
template <typename Sample, int N>
void checkTakeFirst()
{
    using L = Lanes<Sample, N>;
    Sample a[N], b[N];
    for (int i = 0; i < N; ++i)
    {
        a[i] = i % 2 == 0 ? -Sample (0) : std::numeric_limits<Sample>::quiet_NaN();
        b[i] = Sample (i + 1) * Sample (1.25);
    }

    for (int count = 0; count <= N; ++count)
    {
        Sample out[N];
        L::takeFirst (count, L::load (a), L::load (b)).store (out);

        for (int i = 0; i < N; ++i)
            EXPECT_TRUE (sameBits (out[i], i < count ? a[i] : b[i])) << "lane " << i << " of " << N << " taking the first " << count;
    }
}

TEST (SimdLanes, TakeFirstPicksTheLeadingLanesOfTheFirstArgument)
{
    checkTakeFirst<float, 4>();
    checkTakeFirst<float, 2>();
    checkTakeFirst<double, 2>();
    checkTakeFirst<double, 4>();
}
} // namespace

namespace
{
// A stereo pair swapped holds the other channel in each lane, bit for bit (signed zeros too),
// and a float pair keeps its unused lanes at zero, so a swapped pair divides safely.
template <typename Sample>
void checkSwappedPair()
{
    using P = Lanes<Sample, 2>;
    const Sample values[2] = { -Sample (0), Sample (3.25) };
    const auto swapped = P::load (values).swapped();
    EXPECT_TRUE (sameBits (swapped[0], values[1]));
    EXPECT_TRUE (sameBits (swapped[1], values[0]));

    const auto quotient = P::make (Sample (1), Sample (2)) / swapped.swapped().swapped();
    EXPECT_EQ (quotient[0], Sample (1) / Sample (3.25));
    EXPECT_TRUE (std::isinf (quotient[1]));
}

TEST (SimdLanes, SwappedExchangesTheChannelsOfAPair)
{
    checkSwappedPair<float>();
    checkSwappedPair<double>();
}
} // namespace

namespace
{
template <typename Sample>
void checkPairFromMemory()
{
    using P = Lanes<Sample, 2>;
    const Sample left = -Sample (0), right = Sample (-7.5);
    const auto g = P::gather (&right, &left);
    EXPECT_TRUE (sameBits (g[0], right));
    EXPECT_TRUE (sameBits (g[1], left));

    const auto b = P::loadBroadcast (&left);
    EXPECT_TRUE (sameBits (b[0], left));
    EXPECT_TRUE (sameBits (b[1], left));

    // The same pairs as make and broadcast build them, so arithmetic on them matches too.
    const auto sum = (g + b) * P::make (right, left);
    const auto expected = (P::make (right, left) + P::broadcast (left)) * P::make (right, left);
    EXPECT_TRUE (sameBits (sum[0], expected[0]));
    EXPECT_TRUE (sameBits (sum[1], expected[1]));
}

TEST (SimdLanes, PairsLoadStraightFromMemory)
{
    checkPairFromMemory<float>();
    checkPairFromMemory<double>();
}

// A padded row reads as its pair in either build, and padded pairs go into the arithmetic
// like any other: a sum and a quotient give the scalar bits in both lanes.
template <typename Sample>
void checkPadded()
{
    using P = Lanes<Sample, 2>;
    alignas (16) Sample a[P::paddedSize] {};
    alignas (16) Sample b[P::paddedSize] {};
    a[0] = Sample (1.5);
    a[1] = -Sample (0);
    b[0] = Sample (0.1);
    b[1] = Sample (-3);

    const auto x = P::loadPadded (a);
    EXPECT_TRUE (sameBits (x[0], Sample (1.5)));
    EXPECT_TRUE (sameBits (x[1], -Sample (0)));

    const auto q = (P::loadPadded (a) + P::loadPadded (b)) / P::loadPadded (b);
    EXPECT_TRUE (sameBits (q[0], (Sample (1.5) + Sample (0.1)) / Sample (0.1)));
    EXPECT_TRUE (sameBits (q[1], (-Sample (0) + Sample (-3)) / Sample (-3)));
}

TEST (SimdLanes, PaddedPairsLoadStraightFromMemory)
{
    checkPadded<float>();
    checkPadded<double>();
}
} // namespace

namespace
{
// Truncation gives the integers and their values back exactly as the scalar casts do, for
// positive and negative fractions, whole numbers and zeros of either sign.
template <typename Sample>
void checkTruncate()
{
    using P = Lanes<Sample, 2>;
    const Sample values[] = { Sample (2.75), Sample (-2.75), Sample (7), -Sample (0), Sample (0.999), Sample (4095.5), Sample (1e-30), Sample (-1.5) };

    for (int i = 0; i + 1 < static_cast<int> (std::size (values)); ++i)
    {
        std::int32_t whole[2] = { -99, -99 };
        const auto back = P::make (values[i], values[i + 1]).truncate (whole);

        for (int lane = 0; lane < 2; ++lane)
        {
            const auto x = values[i + lane];
            EXPECT_EQ (whole[lane], static_cast<std::int32_t> (x)) << "truncating " << x;
            EXPECT_TRUE (sameBits (back[lane], static_cast<Sample> (static_cast<std::int32_t> (x)))) << "converting back the integer of " << x;
        }
    }
}

TEST (SimdLanes, TruncateMatchesTheScalarCasts)
{
    checkTruncate<float>();
    checkTruncate<double>();
}
} // namespace
