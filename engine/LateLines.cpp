#include "engine/LateLines.h"

#include "engine/SimdLanes.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#if KELM_HAS_AVX2_PATH
#include <immintrin.h>
#endif

namespace
{
// The per-slot tables are 16-byte aligned and every group starts on a multiple of four
// slots; saying so lets the compiler fold the loads into the arithmetic.
template <typename T>
T* groupStart (T* p) noexcept
{
    return static_cast<T*> (__builtin_assume_aligned (p, 16));
}

template <typename Sample>
kelm::simd::Lanes<Sample, 4> lanesOf (const Sample (&x)[4]) noexcept
{
    return kelm::simd::Lanes<Sample, 4>::make (x[0], x[1], x[2], x[3]);
}

template <typename Sample>
kelm::simd::Lanes<Sample, 2> lanesOf (const Sample (&x)[2]) noexcept
{
    return kelm::simd::Lanes<Sample, 2>::make (x[0], x[1]);
}
} // namespace

template <typename Sample>
LateLines<Sample>::LateLines()
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (int slot = 0; slot < paddedSlots; ++slot)
        {
            length[c][slot] = 2;
            feedDelay[c][slot] = 0;
            feedGain[c][slot] = lowGain[c][slot] = midGain[c][slot] = highGain[c][slot] = 0;
            lowState[c][slot] = highSplitState[c][slot] = 0;
            lossGain[c][slot] = 1.0;
        }
    }

    takeReadSteps();
}

// A line of length L reads the row it wrote L calls ago, in its own lane; the rows are
// multiples of the lane count, so adding the lane cannot carry into the row.
template <typename Sample>
void LateLines<Sample>::takeReadSteps() noexcept
{
    longestFeedDelay = 0;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto lanes = static_cast<std::uint32_t> (lanesIn (groupOf (slot)));
        const auto lane = static_cast<std::uint32_t> (laneOf (slot));
        writeStep[slot] = lane - phase[slot] * lanes;

        for (int c = 0; c < numChannels; ++c)
        {
            readStep[c][slot] = lane - (static_cast<std::uint32_t> (length[c][slot]) + phase[slot]) * lanes;
            feedStep[c][slot] = 0u - static_cast<std::uint32_t> (feedDelay[c][slot]);
            longestFeedDelay = std::max (longestFeedDelay, feedDelay[c][slot]);
        }
    }
}

template <typename Sample>
void LateLines<Sample>::prepare (double rate, double feedSeconds, double loopSeconds)
{
    const auto capacity = DelayLine<Sample>::capacityFor (rate, loopSeconds);

    for (int c = 0; c < numChannels; ++c)
    {
        feedLine[c].allocate (rate, feedSeconds);

        for (int g = 0; g < numGroups; ++g)
            ring[c][g].assign (static_cast<std::size_t> (capacity) * static_cast<std::size_t> (lanesIn (g)), Sample (0));
    }

    lineMask = capacity - 1;
    reset();
}

template <typename Sample>
void LateLines<Sample>::reset() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        feedLine[c].clear();

        for (auto& lines : ring[c])
            std::fill (lines.begin(), lines.end(), Sample (0));

        std::fill (std::begin (lowState[c]), std::end (lowState[c]), Sample (0));
        std::fill (std::begin (highSplitState[c]), std::end (highSplitState[c]), Sample (0));
    }

    // Every ring is silent now, so every line may start again in step with its group.
    std::fill (std::begin (writeRow), std::end (writeRow), 0u);
    std::fill (std::begin (restRow), std::end (restRow), 0u);
    std::fill (std::begin (phase), std::end (phase), 0u);
    phasedGroups = 0;
    takeReadSteps();
}

template <typename Sample>
void LateLines<Sample>::applyConfiguration (int newMainCount, int newExtraCount) noexcept
{
    mainCount = std::clamp (newMainCount, 0, maxMainLines);
    extraCount = std::clamp (newExtraCount, 0, maxExtraLines);

    const auto mask = static_cast<std::uint32_t> (lineMask);
    phasedGroups = 0;

    for (int g = 0; g < numGroups; ++g)
    {
        const auto first = g * lanesPerGroup;
        const auto running = first < firstExtraSlot ? mainCount - first : extraCount - (first - firstExtraSlot);
        const auto active = std::clamp (running, 0, lanesIn (g));
        const auto before = activeLanes[g];

        for (int lane = active; lane < before; ++lane)
            restRow[first + lane] = (writeRow[g] - phase[first + lane]) & mask;

        for (int lane = before; lane < active; ++lane)
            phase[first + lane] = (writeRow[g] - restRow[first + lane]) & mask;

        for (int lane = 0; lane < active; ++lane)
            if (phase[first + lane] != 0)
                phasedGroups |= 1u << g;

        activeLanes[g] = active;
        rowAdvance[g] = active > 0 ? 1u : 0u;
    }

    takeReadSteps();
}

template <typename Sample>
Sample LateLines<Sample>::history (int channel, int slot, std::int32_t d) const noexcept
{
    const auto g = groupOf (slot);
    const auto lane = laneOf (slot);
    const auto latest = lane < activeLanes[g] ? writeRow[g] - phase[slot] : restRow[slot];
    const auto row = (latest - static_cast<std::uint32_t> (d)) & static_cast<std::uint32_t> (lineMask);
    return ring[channel][g][row * static_cast<std::size_t> (lanesIn (g)) + static_cast<std::size_t> (lane)];
}

//==============================================================================
namespace
{
// The read positions of N lanes of a group, as unsigned 32-bit offsets that wrap modulo 2^32;
// a read takes them masked into its ring.
template <int N>
struct Positions
{
    std::uint32_t p[N];

    static Positions load (const std::uint32_t* steps) noexcept
    {
        Positions r;
        for (int lane = 0; lane < N; ++lane)
            r.p[lane] = steps[lane];
        return r;
    }
    static Positions of (std::uint32_t x) noexcept
    {
        Positions r;
        for (auto& lane : r.p)
            lane = x;
        return r;
    }
    friend Positions operator+ (Positions a, Positions b) noexcept
    {
        for (int lane = 0; lane < N; ++lane)
            a.p[lane] += b.p[lane];
        return a;
    }
    void storeMasked (std::uint32_t mask, std::uint32_t* out) const noexcept
    {
        for (int lane = 0; lane < N; ++lane)
            out[lane] = p[lane] & mask;
    }
};

#if KELM_SIMD_SSE2
template <>
struct Positions<4>
{
    __m128i v;

    static Positions load (const std::uint32_t* steps) noexcept { return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (steps)) }; }
    static Positions of (std::uint32_t x) noexcept { return { _mm_set1_epi32 ((int) x) }; }
    friend Positions operator+ (Positions a, Positions b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
    void storeMasked (std::uint32_t mask, std::uint32_t* out) const noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), _mm_and_si128 (v, _mm_set1_epi32 ((int) mask))); }
};

template <>
struct Positions<2>
{
    __m128i v; // the low two lanes

    static Positions load (const std::uint32_t* steps) noexcept { return { _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (steps)) }; }
    static Positions of (std::uint32_t x) noexcept { return { _mm_set1_epi32 ((int) x) }; }
    friend Positions operator+ (Positions a, Positions b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
    void storeMasked (std::uint32_t mask, std::uint32_t* out) const noexcept { _mm_storel_epi64 (reinterpret_cast<__m128i*> (out), _mm_and_si128 (v, _mm_set1_epi32 ((int) mask))); }
};
#endif

// n samples, in turn, of the first N lanes of group g of channel c, of which the first
// `active` run (all N unless Partial); the states stay in registers from one sample to the
// next. firstRow is the group's write row before the first sample, ringMask the ring's size
// less one, feedRow the feed line's write index before the block's first input. Lanes beyond
// N are not touched. Unless Phased, no running line of the group has a phase; if one has,
// the group stores its lanes one by one.
template <int N, bool Partial, bool Phased, typename Sample>
[[gnu::always_inline]] inline void runGroupBlock (LateLines<Sample>& late,
                                                  int c,
                                                  int group,
                                                  std::uint32_t firstRow,
                                                  std::uint32_t ringMask,
                                                  const Sample* feed,
                                                  std::uint32_t feedRow,
                                                  std::uint32_t feedMask,
                                                  kelm::simd::Lanes<Sample, N> lowSplit,
                                                  kelm::simd::Lanes<Sample, N> highSplit,
                                                  int active,
                                                  int n,
                                                  Sample (*values)[LateLines<Sample>::numChannels][LateLines<Sample>::paddedSlots]) noexcept
{
    using Lanes = kelm::simd::Lanes<Sample, N>;

    const auto first = group * LateLines<Sample>::lanesPerGroup;
    const auto rowMask = static_cast<std::uint32_t> (late.lineMask);
    const auto lanes = static_cast<std::uint32_t> (LateLines<Sample>::lanesIn (group));
    auto* lines = late.ring[c][group].data();

    // Sample j reads a line at its step from the write row j + 1 rows on, and the feed at its
    // step from the feed line's write index j + 1 samples on: the positions move on by one row
    // and by one sample each time. Masking the sum gives the same offset in the ring as
    // masking the row first, as the rings hold whole rows and are a power of two long.
    const auto rowSize = Positions<N>::of (lanes);
    const auto oneSample = Positions<N>::of (1u);
    auto linePosition = Positions<N>::load (groupStart (&late.readStep[c][first])) + Positions<N>::of ((firstRow + 1u) * lanes);
    auto feedPosition = Positions<N>::load (groupStart (&late.feedStep[c][first])) + Positions<N>::of (feedRow + 1u);

    auto* lowState = groupStart (&late.lowState[c][first]);
    auto* highState = groupStart (&late.highSplitState[c][first]);
    auto lowHeld = Lanes::load (lowState);
    auto highHeld = Lanes::load (highState);
    const auto midGain = Lanes::load (groupStart (&late.midGain[c][first]));
    const auto lowGain = Lanes::load (groupStart (&late.lowGain[c][first]));
    const auto highGain = Lanes::load (groupStart (&late.highGain[c][first]));
    const auto feedGain = Lanes::load (groupStart (&late.feedGain[c][first]));

    for (int j = 0; j < n; ++j)
    {
        const auto rowStart = ((firstRow + static_cast<std::uint32_t> (j) + 1u) & rowMask) * lanes;

        alignas (16) std::uint32_t lineAt[N], feedAt[N];
        linePosition.storeMasked (ringMask, lineAt);
        feedPosition.storeMasked (feedMask, feedAt);
        linePosition = linePosition + rowSize;
        feedPosition = feedPosition + oneSample;

        Sample delayed[N], input[N];
        for (int lane = 0; lane < N; ++lane)
        {
            delayed[lane] = lines[lineAt[lane]];
            input[lane] = feed[feedAt[lane]];
        }

        const auto y = lanesOf (delayed);
        const auto x = lanesOf (input);
        const auto low = lowHeld + (y - lowHeld) * lowSplit;
        const auto high = highHeld + (y - highHeld) * highSplit;
        const auto v = (high - low) * midGain + low * lowGain + (y - high) * highGain + x * feedGain;

        v.store (groupStart (values[j][c] + first));

        auto* row = lines + rowStart;

        if (Phased && (late.phasedGroups & (1u << group)) != 0)
        {
            const auto* writeStep = groupStart (&late.writeStep[first]);
            const auto* written = groupStart (values[j][c] + first);
#pragma GCC unroll 4
            for (int lane = 0; lane < (Partial ? active : N); ++lane)
                lines[(rowStart + writeStep[lane]) & ringMask] = written[lane];
        }
        else if (! Partial)
        {
            v.store (row);
        }
        else
        {
            // The resting lanes keep their history, and below their states.
            Lanes::takeFirst (active, v, Lanes::load (row)).store (row);
        }

        lowHeld = Partial ? Lanes::takeFirst (active, low, lowHeld) : low;
        highHeld = Partial ? Lanes::takeFirst (active, high, highHeld) : high;
    }

    lowHeld.store (lowState);
    highHeld.store (highState);
}

// acc + v[0] - v[1] + v[2] ... over Count values, in that order.
template <int Count, typename Sample>
Sample addAlternating (Sample acc, const Sample* v) noexcept
{
#pragma GCC unroll 16
    for (int i = 0; i < Count; ++i)
    {
        if ((i & 1) == 0)
            acc += v[i];
        else
            acc -= v[i];
    }

    return acc;
}

// The same for any count up to the largest in the sequence, each count unrolled.
template <typename Sample, int... Counts>
Sample addAlternating (Sample acc, const Sample* v, int count, std::integer_sequence<int, Counts...>) noexcept
{
    using Sum = Sample (*) (Sample, const Sample*) noexcept;
    static constexpr Sum sums[] = { &addAlternating<Counts, Sample>... };
    return sums[count](acc, v);
}

// Moves each group's write row on by n samples (a group with no running line stays).
template <typename Sample>
[[gnu::always_inline]] inline void advanceRows (LateLines<Sample>& late, int n) noexcept
{
    const auto mask = static_cast<std::uint32_t> (late.lineMask);
#pragma GCC unroll 6
    for (int g = 0; g < LateLines<Sample>::numGroups; ++g)
        late.writeRow[g] = (late.writeRow[g] + static_cast<std::uint32_t> (n) * late.rowAdvance[g]) & mask;
}

// Which groups run, and how, for one sample: read once, before the channels' loops.
struct RunningGroups
{
    std::uint32_t quadMask, pairMask; // the rings' masks, in samples
    int fullGroups; // main groups whose four lines all run
    int partialLanes; // running lines of the main group after them
    int extraQuad, extraPair; // running lines of the two extra groups
};

template <typename Sample>
[[gnu::always_inline]] inline RunningGroups runningGroupsOf (const LateLines<Sample>& late) noexcept
{
    using Late = LateLines<Sample>;
    constexpr int quad = Late::lanesPerGroup;
    constexpr int pair = Late::numSlots - (Late::numGroups - 1) * quad;
    const auto mask = static_cast<std::uint32_t> (late.lineMask);
    return { mask * quad + (quad - 1), mask * pair + (pair - 1), late.mainCount / quad, late.mainCount % quad, late.activeLanes[Late::numGroups - 2], late.activeLanes[Late::numGroups - 1] };
}

// Calls run (lanes, partial, group, ringMask, active) once for every group with a running
// line: lanes (4, or 2 for the pair group and for a main group with two running lines or
// fewer, which runs in its first two lanes) and partial (whether some of those lanes rest)
// as std::integral_constant, active the number of running lanes. The groups are independent,
// so the order is free.
template <typename Sample, typename Run>
[[gnu::always_inline]] inline void forEachRunningGroup (const RunningGroups& groups, Run&& run) noexcept
{
    using Late = LateLines<Sample>;
    constexpr int quad = Late::lanesPerGroup;
    constexpr int extraGroup = Late::numGroups - 2;
    constexpr int pairGroup = Late::numGroups - 1;
    constexpr int pair = Late::numSlots - pairGroup * quad;
    using Quad = std::integral_constant<int, quad>;
    using Pair = std::integral_constant<int, pair>;
    using Full = std::false_type;
    using Partial = std::true_type;

    const auto [quadMask, pairMask, fullGroups, partialLanes, extraQuad, extraPair] = groups;

    switch (fullGroups)
    {
        case 4:
            run (Quad(), Full(), 3, quadMask, quad);
            [[fallthrough]];
        case 3:
            run (Quad(), Full(), 2, quadMask, quad);
            [[fallthrough]];
        case 2:
            run (Quad(), Full(), 1, quadMask, quad);
            [[fallthrough]];
        case 1:
            run (Quad(), Full(), 0, quadMask, quad);
            [[fallthrough]];
        default:
            break;
    }

    if (partialLanes > 2)
        run (Quad(), Partial(), fullGroups, quadMask, partialLanes);
    else if (partialLanes == 2)
        run (Pair(), Full(), fullGroups, quadMask, partialLanes);
    else if (partialLanes == 1)
        run (Pair(), Partial(), fullGroups, quadMask, partialLanes);

    if (extraQuad == quad)
        run (Quad(), Full(), extraGroup, quadMask, extraQuad);
    else if (extraQuad > 0)
        run (Quad(), Partial(), extraGroup, quadMask, extraQuad);

    if (extraPair == pair)
        run (Pair(), Full(), pairGroup, pairMask, extraPair);
    else if (extraPair > 0)
        run (Pair(), Partial(), pairGroup, pairMask, extraPair);
}

// The signed sum of a channel's running lines: an ordered sum, so that it rounds as one line
// after the other would; the extra group starts on an even slot.
template <typename Sample>
[[gnu::always_inline]] inline Sample signedSum (const LateLines<Sample>& late, const Sample* values) noexcept
{
    using Late = LateLines<Sample>;
    const auto acc = addAlternating (Sample (0), values, late.mainCount, std::make_integer_sequence<int, Late::maxMainLines + 1>());
    return late.extraCount == Late::maxExtraLines ? addAlternating<Late::maxExtraLines> (acc, values + Late::firstExtraSlot)
                                                  : addAlternating (acc, values + Late::firstExtraSlot, late.extraCount, std::make_integer_sequence<int, Late::maxExtraLines + 1>());
}

#if KELM_HAS_AVX2_PATH
// The float lines of both channels side by side in the AVX2 path: N lanes of a group of
// channel 0, then the same lanes of channel 1, in one vector. Each lane does what it does on
// its own, so the bits are those of the per-channel code.
template <int N>
struct BothChannelsAvx2;

template <>
struct BothChannelsAvx2<4>
{
    __m256 v;

    KELM_TARGET_AVX2 static BothChannelsAvx2 load (const float* c0, const float* c1) noexcept { return { _mm256_loadu2_m128 (c1, c0) }; }
    KELM_TARGET_AVX2 static BothChannelsAvx2 join (kelm::simd::Lanes<float, 4> c0, kelm::simd::Lanes<float, 4> c1) noexcept { return { _mm256_set_m128 (c1.v, c0.v) }; }
    KELM_TARGET_AVX2 static BothChannelsAvx2 broadcast (float x) noexcept { return { _mm256_set1_ps (x) }; }
    KELM_TARGET_AVX2 void store (float* c0, float* c1) const noexcept
    {
        _mm_storeu_ps (c0, _mm256_castps256_ps128 (v));
        _mm_storeu_ps (c1, _mm256_extractf128_ps (v, 1));
    }

    // Lanes below count of each channel from a, the others from b.
    KELM_TARGET_AVX2 static BothChannelsAvx2 takeFirst (int count, BothChannelsAvx2 a, BothChannelsAvx2 b) noexcept
    {
        const auto m = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (count), _mm256_setr_epi32 (0, 1, 2, 3, 0, 1, 2, 3)));
        return { _mm256_blendv_ps (b.v, a.v, m) };
    }

    KELM_TARGET_AVX2 friend BothChannelsAvx2 operator+ (BothChannelsAvx2 a, BothChannelsAvx2 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
    KELM_TARGET_AVX2 friend BothChannelsAvx2 operator- (BothChannelsAvx2 a, BothChannelsAvx2 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
    KELM_TARGET_AVX2 friend BothChannelsAvx2 operator* (BothChannelsAvx2 a, BothChannelsAvx2 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
};

template <>
struct BothChannelsAvx2<2>
{
    __m128 v; // channel 0's two lanes, then channel 1's

    KELM_TARGET_AVX2 static BothChannelsAvx2 load (const float* c0, const float* c1) noexcept
    {
        return { _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (c0))), reinterpret_cast<const __m64*> (c1)) };
    }
    KELM_TARGET_AVX2 static BothChannelsAvx2 join (kelm::simd::Lanes<float, 2> c0, kelm::simd::Lanes<float, 2> c1) noexcept { return { _mm_movelh_ps (c0.v, c1.v) }; }
    KELM_TARGET_AVX2 static BothChannelsAvx2 broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
    KELM_TARGET_AVX2 void store (float* c0, float* c1) const noexcept
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (c0), v);
        _mm_storeh_pi (reinterpret_cast<__m64*> (c1), v);
    }

    KELM_TARGET_AVX2 static BothChannelsAvx2 takeFirst (int count, BothChannelsAvx2 a, BothChannelsAvx2 b) noexcept
    {
        const auto m = _mm_castsi128_ps (_mm_cmpgt_epi32 (_mm_set1_epi32 (count), _mm_setr_epi32 (0, 1, 0, 1)));
        return { _mm_blendv_ps (b.v, a.v, m) };
    }

    KELM_TARGET_AVX2 friend BothChannelsAvx2 operator+ (BothChannelsAvx2 a, BothChannelsAvx2 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    KELM_TARGET_AVX2 friend BothChannelsAvx2 operator- (BothChannelsAvx2 a, BothChannelsAvx2 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    KELM_TARGET_AVX2 friend BothChannelsAvx2 operator* (BothChannelsAvx2 a, BothChannelsAvx2 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
};

// The read positions of N lanes of a group in both channels, channel 0's first, as unsigned
// 32-bit offsets that wrap modulo 2^32; a read takes them masked into its ring.
template <int N>
struct PositionsAvx2;

template <>
struct PositionsAvx2<4>
{
    __m256i v;

    KELM_TARGET_AVX2 static PositionsAvx2 load (const std::uint32_t* c0, const std::uint32_t* c1) noexcept
    {
        return { _mm256_loadu2_m128i (reinterpret_cast<const __m128i*> (c1), reinterpret_cast<const __m128i*> (c0)) };
    }
    KELM_TARGET_AVX2 static PositionsAvx2 of (std::uint32_t c0, std::uint32_t c1) noexcept
    {
        return { _mm256_setr_epi32 ((int) c0, (int) c0, (int) c0, (int) c0, (int) c1, (int) c1, (int) c1, (int) c1) };
    }
    KELM_TARGET_AVX2 friend PositionsAvx2 operator+ (PositionsAvx2 a, PositionsAvx2 b) noexcept { return { _mm256_add_epi32 (a.v, b.v) }; }
    KELM_TARGET_AVX2 void storeMasked (std::uint32_t mask, std::uint32_t* out) const noexcept
    {
        _mm256_store_si256 (reinterpret_cast<__m256i*> (out), _mm256_and_si256 (v, _mm256_set1_epi32 ((int) mask)));
    }
};

template <>
struct PositionsAvx2<2>
{
    __m128i v;

    KELM_TARGET_AVX2 static PositionsAvx2 load (const std::uint32_t* c0, const std::uint32_t* c1) noexcept
    {
        return { _mm_unpacklo_epi64 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (c0)), _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (c1))) };
    }
    KELM_TARGET_AVX2 static PositionsAvx2 of (std::uint32_t c0, std::uint32_t c1) noexcept { return { _mm_setr_epi32 ((int) c0, (int) c0, (int) c1, (int) c1) }; }
    KELM_TARGET_AVX2 friend PositionsAvx2 operator+ (PositionsAvx2 a, PositionsAvx2 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
    KELM_TARGET_AVX2 void storeMasked (std::uint32_t mask, std::uint32_t* out) const noexcept
    {
        _mm_store_si128 (reinterpret_cast<__m128i*> (out), _mm_and_si128 (v, _mm_set1_epi32 ((int) mask)));
    }
};

// runGroupBlock for both channels at once: the same reads, the same arithmetic in the same
// order, the same stores.
template <int N, bool Partial>
KELM_TARGET_AVX2 inline void runGroupOfBothChannelsBlockAvx2 (LateLines<float>& late,
                                                              int group,
                                                              std::uint32_t firstRow,
                                                              std::uint32_t ringMask,
                                                              const float* const (&feed)[2],
                                                              std::uint32_t feedRow0,
                                                              std::uint32_t feedRow1,
                                                              std::uint32_t feedMask,
                                                              BothChannelsAvx2<N> lowSplit,
                                                              BothChannelsAvx2<N> highSplit,
                                                              int active,
                                                              int n,
                                                              float (*values)[2][LateLines<float>::paddedSlots]) noexcept
{
    using Both = BothChannelsAvx2<N>;

    const auto first = group * LateLines<float>::lanesPerGroup;
    const auto rowMask = static_cast<std::uint32_t> (late.lineMask);
    const auto lanes = static_cast<std::uint32_t> (LateLines<float>::lanesIn (group));
    auto* lines0 = late.ring[0][group].data();
    auto* lines1 = late.ring[1][group].data();
    using Positions = PositionsAvx2<N>;

    // Sample j reads a line at its step from the write row j + 1 rows on, and the feed at its
    // step from the feed line's write index j + 1 samples on: the positions move on by one row
    // and by one sample each time. Masking the sum gives the same offset in the ring as
    // masking the row first, as the rings hold whole rows and are a power of two long.
    const auto rowSize = Positions::of (lanes, lanes);
    auto linePosition = Positions::load (groupStart (&late.readStep[0][first]), groupStart (&late.readStep[1][first])) + Positions::of ((firstRow + 1u) * lanes, (firstRow + 1u) * lanes);
    auto feedPosition = Positions::load (groupStart (&late.feedStep[0][first]), groupStart (&late.feedStep[1][first])) + Positions::of (feedRow0 + 1u, feedRow1 + 1u);
    const auto oneSample = Positions::of (1u, 1u);

    // Scalar loads: on processors where gathers are slow they cost more time than they save
    // instructions.
    const auto read = [] (const float* base0, const float* base1, const std::uint32_t* at)
    {
        float v0[N], v1[N];
        for (int lane = 0; lane < N; ++lane)
        {
            v0[lane] = base0[at[lane]];
            v1[lane] = base1[at[N + lane]];
        }
        return Both::join (lanesOf (v0), lanesOf (v1));
    };

    const auto table = [first] (auto& perChannel)
    { return Both::load (&perChannel[0][first], &perChannel[1][first]); };
    auto lowHeld = table (late.lowState);
    auto highHeld = table (late.highSplitState);
    const auto midGain = table (late.midGain);
    const auto lowGain = table (late.lowGain);
    const auto highGain = table (late.highGain);
    const auto feedGain = table (late.feedGain);

    for (int j = 0; j < n; ++j)
    {
        const auto rowStart = ((firstRow + static_cast<std::uint32_t> (j) + 1u) & rowMask) * lanes;

        alignas (32) std::uint32_t lineAt[2 * N], feedAt[2 * N];
        linePosition.storeMasked (ringMask, lineAt);
        feedPosition.storeMasked (feedMask, feedAt);
        linePosition = linePosition + rowSize;
        feedPosition = feedPosition + oneSample;

        const auto y = read (lines0, lines1, lineAt);
        const auto x = read (feed[0], feed[1], feedAt);

        const auto low = lowHeld + (y - lowHeld) * lowSplit;
        const auto high = highHeld + (y - highHeld) * highSplit;
        const auto v = (high - low) * midGain + low * lowGain + (y - high) * highGain + x * feedGain;

        v.store (&values[j][0][first], &values[j][1][first]);

        auto* row0 = lines0 + rowStart;
        auto* row1 = lines1 + rowStart;

        if (! Partial)
        {
            v.store (row0, row1);
            lowHeld = low;
            highHeld = high;
        }
        else
        {
            // The resting lanes keep their history and states.
            Both::takeFirst (active, v, Both::load (row0, row1)).store (row0, row1);
            lowHeld = Both::takeFirst (active, low, lowHeld);
            highHeld = Both::takeFirst (active, high, highHeld);
        }
    }

    lowHeld.store (&late.lowState[0][first], &late.lowState[1][first]);
    highHeld.store (&late.highSplitState[0][first], &late.highSplitState[1][first]);
}

// LateLines<float>::runBlock for the AVX2 path: the channels are independent, so both run
// each group together.
KELM_TARGET_AVX2 inline void runBothChannelsBlockAvx2 (LateLines<float>& late, const float (*in)[2], float (*out)[2], int n, float lowCoeff, float highCoeff) noexcept
{
    const auto groups = runningGroupsOf (late);

    const auto quadLow = BothChannelsAvx2<4>::broadcast (lowCoeff);
    const auto quadHigh = BothChannelsAvx2<4>::broadcast (highCoeff);
    const auto pairLow = BothChannelsAvx2<2>::broadcast (lowCoeff);
    const auto pairHigh = BothChannelsAvx2<2>::broadcast (highCoeff);

    const auto feedRow0 = static_cast<std::uint32_t> (late.feedLine[0].writeIndex);
    const auto feedRow1 = static_cast<std::uint32_t> (late.feedLine[1].writeIndex);
    for (int j = 0; j < n; ++j)
    {
        late.feedLine[0].write (in[j][0]);
        late.feedLine[1].write (in[j][1]);
    }

    const float* const feed[2] = { late.feedLine[0].samples.data(), late.feedLine[1].samples.data() };
    const auto feedMask = static_cast<std::uint32_t> (late.feedLine[0].mask);

    alignas (32) float values[LateLines<float>::maxBlock][2][LateLines<float>::paddedSlots];

    forEachRunningGroup<float> (
        groups,
        [&](auto lanes, auto partial, int g, std::uint32_t ringMask, int active) __attribute__ ((always_inline)) {
            constexpr int count = decltype (lanes)::value;
            constexpr bool p = decltype (partial)::value;
            if constexpr (count == 4)
                runGroupOfBothChannelsBlockAvx2<count, p> (late, g, late.writeRow[g], ringMask, feed, feedRow0, feedRow1, feedMask, quadLow, quadHigh, active, n, values);
            else
                runGroupOfBothChannelsBlockAvx2<count, p> (late, g, late.writeRow[g], ringMask, feed, feedRow0, feedRow1, feedMask, pairLow, pairHigh, active, n, values);
        });

    advanceRows (late, n);

    for (int j = 0; j < n; ++j)
    {
        out[j][0] = signedSum (late, values[j][0]);
        out[j][1] = signedSum (late, values[j][1]);
    }
}
#endif
} // namespace

template <typename Sample>
template <bool Phased>
void LateLines<Sample>::runBlock (const Sample (*in)[numChannels], Sample (*out)[numChannels], int n, Sample lowCoeff, Sample highCoeff) noexcept
{
    using Quad = kelm::simd::Lanes<Sample, lanesPerGroup>;
    using Pair = kelm::simd::Lanes<Sample, 2>;

    const auto groups = runningGroupsOf (*this);

    const auto quadLow = Quad::broadcast (lowCoeff);
    const auto quadHigh = Quad::broadcast (highCoeff);
    const auto pairLow = Pair::broadcast (lowCoeff);
    const auto pairHigh = Pair::broadcast (highCoeff);

    alignas (16) Sample values[maxBlock][numChannels][paddedSlots];

    for (int c = 0; c < numChannels; ++c)
    {
        auto& feedIn = feedLine[c];
        const auto feedRow = static_cast<std::uint32_t> (feedIn.writeIndex);
        for (int j = 0; j < n; ++j)
            feedIn.write (in[j][c]);

        const auto* feed = feedIn.samples.data();
        const auto feedMask = static_cast<std::uint32_t> (feedIn.mask);

        forEachRunningGroup<Sample> (
            groups,
            [&](auto lanes, auto partial, int g, std::uint32_t ringMask, int active) __attribute__ ((always_inline)) {
                constexpr int count = decltype (lanes)::value;
                constexpr bool p = decltype (partial)::value;
                if constexpr (count == lanesPerGroup)
                    runGroupBlock<count, p, Phased> (*this, c, g, writeRow[g], ringMask, feed, feedRow, feedMask, quadLow, quadHigh, active, n, values);
                else
                    runGroupBlock<count, p, Phased> (*this, c, g, writeRow[g], ringMask, feed, feedRow, feedMask, pairLow, pairHigh, active, n, values);
            });
    }

    advanceRows (*this, n);

    for (int j = 0; j < n; ++j)
        for (int c = 0; c < numChannels; ++c)
            out[j][c] = signedSum (*this, values[j][c]);
}

// Only after lines were switched on again while their group ran on, so kept out of the way:
// one sample at a time.
template <typename Sample>
[[gnu::noinline]] void LateLines<Sample>::runPhased (const Sample (&in)[numChannels], Sample (&out)[numChannels], Sample lowCoeff, Sample highCoeff) noexcept
{
    runBlock<true> (&in, &out, 1, lowCoeff, highCoeff);
}

template <typename Sample>
void LateLines<Sample>::process (const Sample (&in)[numChannels], Sample (&out)[numChannels], Sample lowCoeff, Sample highCoeff) noexcept
{
    if (blockFits (1))
        runBlock<false> (&in, &out, 1, lowCoeff, highCoeff);
    else
        runPhased (in, out, lowCoeff, highCoeff);
}

template <typename Sample>
void LateLines<Sample>::processBlock (const Sample (*in)[numChannels], Sample (*out)[numChannels], int n, Sample lowCoeff, Sample highCoeff) noexcept
{
    if (blockFits (n))
    {
        runBlock<false> (in, out, n, lowCoeff, highCoeff);
        return;
    }

    for (int j = 0; j < n; ++j)
        process (in[j], out[j], lowCoeff, highCoeff);
}

template <typename Sample>
void LateLines<Sample>::processAvx2 (const Sample (&in)[numChannels], Sample (&out)[numChannels], Sample lowCoeff, Sample highCoeff) noexcept
{
    processBlockAvx2 (&in, &out, 1, lowCoeff, highCoeff);
}

template <typename Sample>
void LateLines<Sample>::processBlockAvx2 (const Sample (*in)[numChannels], Sample (*out)[numChannels], int n, Sample lowCoeff, Sample highCoeff) noexcept
{
    if (blockFits (n))
    {
#if KELM_HAS_AVX2_PATH
        if constexpr (std::is_same_v<Sample, float>)
        {
            runBothChannelsBlockAvx2 (*this, in, out, n, lowCoeff, highCoeff);
            return;
        }
#endif
        runBlock<false> (in, out, n, lowCoeff, highCoeff);
        return;
    }

    for (int j = 0; j < n; ++j)
    {
        if (blockFits (1))
            processBlockAvx2 (&in[j], &out[j], 1, lowCoeff, highCoeff);
        else
            runPhased (in[j], out[j], lowCoeff, highCoeff);
    }
}

template class LateLines<float>;
template class LateLines<double>;
