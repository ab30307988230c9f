#pragma once

#include "engine/SimdLanes.h"

// The filter sections of the network, once for one channel and once for a stereo pair whose
// two channels run as the two lanes of one vector, each with its own coefficients and states.
// A stereo section gives each channel exactly the bits of the one-channel section.

// Transposed direct form II.
template <typename Sample>
struct BiquadSection
{
    Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Sample z1 = 0, z2 = 0;

    Sample process (Sample x) noexcept
    {
        const auto y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

template <typename Sample>
struct FirstOrderSection
{
    Sample b0 = 1, b1 = 0, a1 = 0;
    Sample x1 = 0, y1 = 0;

    Sample process (Sample x) noexcept
    {
        const auto y = (b1 * x1 + b0 * x) - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

template <typename Sample>
struct StereoBiquadSection
{
    using Pair = kelm::simd::Pair<Sample>;

    // Each coefficient pair in a padded row, so that the multiplies read it from memory.
    static constexpr int row = Pair::paddedSize;
    alignas (16) Sample b0[row] { 1, 1 }, b1[row] {}, b2[row] {}, a1[row] {}, a2[row] {};
    Sample z1[2] {}, z2[2] {};

    Pair process (Pair x) noexcept
    {
        const auto y = Pair::loadPadded (b0) * x + Pair::load (z1);
        (Pair::loadPadded (b1) * x - Pair::loadPadded (a1) * y + Pair::load (z2)).store (z1);
        (Pair::loadPadded (b2) * x - Pair::loadPadded (a2) * y).store (z2);
        return y;
    }

    void setCoefficients (const BiquadSection<Sample>& from) noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            b0[c] = from.b0;
            b1[c] = from.b1;
            b2[c] = from.b2;
            a1[c] = from.a1;
            a2[c] = from.a2;
        }
    }

    void clearState() noexcept { z1[0] = z1[1] = z2[0] = z2[1] = 0; }

    BiquadSection<Sample> channel (int c) const noexcept { return { b0[c], b1[c], b2[c], a1[c], a2[c], z1[c], z2[c] }; }
};

template <typename Sample>
struct StereoFirstOrderSection
{
    using Pair = kelm::simd::Pair<Sample>;

    // Each coefficient pair in a padded row, so that the multiplies read it from memory.
    static constexpr int row = Pair::paddedSize;
    alignas (16) Sample b0[row] { 1, 1 }, b1[row] {}, a1[row] {};
    Sample x1[2] {}, y1[2] {};

    Pair process (Pair x) noexcept
    {
        const auto y = (Pair::loadPadded (b1) * Pair::load (x1) + Pair::loadPadded (b0) * x) - Pair::loadPadded (a1) * Pair::load (y1);
        x.store (x1);
        y.store (y1);
        return y;
    }

    void setCoefficients (const FirstOrderSection<Sample>& from) noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            b0[c] = from.b0;
            b1[c] = from.b1;
            a1[c] = from.a1;
        }
    }

    void clearState() noexcept { x1[0] = x1[1] = y1[0] = y1[1] = 0; }

    FirstOrderSection<Sample> channel (int c) const noexcept { return { b0[c], b1[c], a1[c], x1[c], y1[c] }; }
};
