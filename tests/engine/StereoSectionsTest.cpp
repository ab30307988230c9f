/*
 * Feeds noise through a biquad followed by a first-order section, once as stereo pairs and once as
 * two separate mono chains, and requires the same bits from both. The sections keep state between
 * samples, so both chains must start alike and see the same samples in the same order. The final
 * states are compared too, before clearing wipes them.
 */
#include "engine/StereoSections.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
template <typename Sample>
class StereoSectionTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (StereoSectionTest, SampleTypes);

// Stereo sections run each channel exactly as a one-channel section with that channel's
// coefficients and states would.
TYPED_TEST (StereoSectionTest, runsEachChannelLikeAOneChannelSection)
{
    using Sample = TypeParam;
    using Pair = kelm::simd::Pair<Sample>;
    // The fixed seed repeats the same noise in each run, so a reported sample number can be
    // reproduced.
    std::mt19937 random (12);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    BiquadSection<Sample> biquad[2];
    FirstOrderSection<Sample> firstOrder[2];
    StereoBiquadSection<Sample> stereoBiquad;
    StereoFirstOrderSection<Sample> stereoFirstOrder;

    BiquadSection<Sample> peaking;
    peaking.b0 = Sample (1.02);
    peaking.b1 = Sample (-1.9);
    peaking.b2 = Sample (0.91);
    peaking.a1 = Sample (-1.9);
    peaking.a2 = Sample (0.93);
    FirstOrderSection<Sample> lowPass;
    lowPass.b0 = lowPass.b1 = Sample (0.2);
    lowPass.a1 = Sample (-0.6);

    stereoBiquad.setCoefficients (peaking);
    stereoFirstOrder.setCoefficients (lowPass);
    for (int c = 0; c < 2; ++c)
    {
        // Assigning the whole section copies its states along with the coefficients, so both mono
        // channels start from the same point.
        biquad[c] = peaking;
        firstOrder[c] = lowPass;
    }

    for (int n = 0; n < 5000; ++n)
    {
        // Separate draws make the channels differ, so swapped or mixed channels would show in the
        // comparison.
        const auto l = static_cast<Sample> (value (random));
        const auto r = static_cast<Sample> (value (random));
        const auto y = stereoFirstOrder.process (stereoBiquad.process (Pair::make (l, r)));
        const auto yl = firstOrder[0].process (biquad[0].process (l));
        const auto yr = firstOrder[1].process (biquad[1].process (r));
        // Stops at the first mismatch, since the states would carry the difference into later
        // samples.
        ASSERT_TRUE (sameBits (y[0], yl) && sameBits (y[1], yr)) << "sample " << n << ": expected (" << yl << ", " << yr << "), got (" << y[0] << ", " << y[1] << ")";
    }

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (sameBits (stereoBiquad.channel (c).z1, biquad[c].z1) && sameBits (stereoBiquad.channel (c).z2, biquad[c].z2));
        EXPECT_TRUE (sameBits (stereoFirstOrder.channel (c).y1, firstOrder[c].y1));
    }

    stereoBiquad.clearState();
    stereoFirstOrder.clearState();
    EXPECT_EQ (stereoBiquad.channel (1).z1, Sample (0));
    EXPECT_EQ (stereoFirstOrder.channel (0).x1, Sample (0));
    EXPECT_EQ (stereoBiquad.channel (1).b1, peaking.b1) << "clearing keeps the coefficients";
}
} // namespace
