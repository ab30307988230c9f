#pragma once

#include "engine/CodePath.h"
#include "engine/SimdLanes.h"
#include "engine/StereoDelayLine.h"

#include <cstdint>

#if KELM_HAS_AVX2_PATH
#include <immintrin.h>
#endif

// The early reflections: up to 42 taps read from the tap-source lines (stage 0 the predelayed
// input, stage s the output of input diffuser stage s) and summed into the two channels.
//
// The table is kept flat, one array per field, because the sum runs over every tap on every
// sample; a tap reads as the record EarlyTap through operator[]. Each tap adds v * gainL to
// the left sum and v * gainR to the right sum, in tap order, so one (left, right) pair
// accumulates both ordered sums.
template <typename Sample>
class EarlyTaps final
{
public:
    using Pair = kelm::simd::Pair<Sample>;

    static constexpr int maxTaps = 42;
    static constexpr int numSources = 5;

    struct EarlyTap
    {
        std::int32_t stage = 0; // 0: the predelayed input; s: output of input diffuser stage s
        std::int32_t channel = 0;
        std::int32_t delay = 0; // samples
        bool monoSum = false; // reads the mean of both predelayed channels instead
        Sample gainL = 0;
        Sample gainR = 0;
    };

    std::int32_t count() const noexcept { return tapCount; }

    // Takes the first n taps as set; call it after setting them.
    void setCount (std::int32_t n) noexcept
    {
        tapCount = n;
        monoCount = 0;

        for (int i = 0; i < n; ++i)
            if (monoSum[i])
                monoIndex[monoCount++] = i;
    }

    void set (int i, const EarlyTap& tap) noexcept
    {
        stage[i] = tap.stage;
        channel[i] = tap.channel;
        delay[i] = tap.delay;
        monoSum[i] = tap.monoSum;
        gains[row * i] = gainL[i] = tap.gainL;
        gains[row * i + 1] = gainR[i] = tap.gainR;
        // A mono tap reads the whole predelayed frame, whatever its stage and channel say.
        // The offset counts samples of the interleaved ring: delay frames back, then forward
        // to the channel.
        readStage[i] = tap.monoSum ? 0 : tap.stage;
        readOffset[i] = 2 * static_cast<std::uint32_t> (tap.delay) - (tap.monoSum ? 0u : static_cast<std::uint32_t> (tap.channel));
    }

    EarlyTap operator[] (int i) const noexcept { return { stage[i], channel[i], delay[i], monoSum[i], gains[row * i], gains[row * i + 1] }; }

    // The (left, right) early sums, read after this sample's writes to the sources. Every
    // source has the same capacity.
    Pair process (const StereoDelayLine<Sample> (&sources)[numSources]) const noexcept
    {
        // Positions count samples of the interleaved rings, two per frame: the left channel of
        // the frame d back from w is at 2 (w - d), wrapped by the doubled mask, and the right
        // one follows it.
        const Sample* base[numSources];
        std::uint32_t write[numSources];

        for (int s = 0; s < numSources; ++s)
        {
            base[s] = sources[s].samples.data();
            write[s] = 2 * static_cast<std::uint32_t> (sources[s].writeIndex);
        }

        const auto mask = 2 * static_cast<std::uint32_t> (sources[0].mask) + 1;
        const auto tapRead = [&] (int i, int s)
        { return base[s] + ((write[s] - readOffset[i]) & mask); };

        auto sum = Pair::broadcast (Sample (0));
        int i = 0;

        // The mono taps split the table into runs of plain taps.
        for (int m = 0;; ++m)
        {
            const auto runEnd = m < monoCount ? monoIndex[m] : tapCount;

#pragma GCC unroll 4
            for (; i < runEnd; ++i)
                sum = sum + Pair::loadBroadcast (tapRead (i, readStage[i])) * Pair::loadPadded (gains + row * i);

            if (m == monoCount)
                return sum;

            // The mean of both predelayed channels.
            const auto* frame = tapRead (i, 0);
            sum = sum + Pair::broadcast (Sample (0.5) * (frame[0] + frame[1])) * Pair::loadPadded (gains + row * i);
            ++i;
        }
    }

    // The same sums in the compilation of the AVX2 path: the taps' samples are fetched eight
    // at a time by gather instructions, multiplied by their gains eight at a time, and the
    // products added one tap after the other as above.
    // alwaysFar: make every address in 64 bits, as for rings far apart (for tests).
    KELM_TARGET_AVX2 Pair processAvx2 (const StereoDelayLine<Sample> (&sources)[numSources], bool alwaysFar = false) const noexcept
    {
#if KELM_HAS_AVX2_PATH
        alignas (32) const Sample* base[8] {};
        alignas (32) std::uint32_t write[8] {};
        alignas (32) std::int32_t sourceOffset[8] {}; // samples from base[0] to base[s]

        for (int s = 0; s < numSources; ++s)
        {
            base[s] = sources[s].samples.data();
            write[s] = 2 * static_cast<std::uint32_t> (sources[s].writeIndex);
        }

        const auto mask = 2 * static_cast<std::uint32_t> (sources[0].mask) + 1;

        // One gather from base[0] reaches every source when the rings lie within a signed
        // 32-bit index of it, as they do whenever they were allocated near each other;
        // otherwise each address is made in 64 bits. The distances wrap modulo 2^64, so
        // "near" is one unsigned comparison each.
        constexpr int sampleBits = sizeof (Sample) == 4 ? 2 : 3;
        constexpr std::uint64_t reach = std::uint64_t (1) << (29 + sampleBits);
        const auto from = reinterpret_cast<std::uintptr_t> (base[0]);
        std::uint64_t outOfReach = mask >> 29;

        for (int s = 1; s < numSources; ++s)
        {
            const std::uint64_t bytes = reinterpret_cast<std::uintptr_t> (base[s]) - from;
            outOfReach |= ((bytes + reach) >> (30 + sampleBits)) | (bytes & (sizeof (Sample) - 1));
            sourceOffset[s] = static_cast<std::int32_t> (static_cast<std::uint32_t> (bytes >> sampleBits));
        }

        const bool nearEachOther = outOfReach == 0 && ! alwaysFar;

        // Every tap's sample (a mono tap's left one, fixed below); the padding taps read
        // a valid sample that nothing adds.
        alignas (32) Sample value[paddedTaps];
        if (nearEachOther)
        {
            for (int i = 0; i < tapCount; i += 8)
            {
                const auto stage = _mm256_load_si256 (reinterpret_cast<const __m256i*> (readStage + i));
                const auto writeAt = _mm256_i32gather_epi32 (reinterpret_cast<const int*> (write), stage, 4);
                const auto ring = _mm256_and_si256 (_mm256_sub_epi32 (writeAt, _mm256_load_si256 (reinterpret_cast<const __m256i*> (readOffset + i))), _mm256_set1_epi32 ((int) mask));
                const auto index = _mm256_add_epi32 (ring, _mm256_i32gather_epi32 (sourceOffset, stage, 4));

                if constexpr (sizeof (Sample) == 4)
                {
                    _mm256_store_ps (reinterpret_cast<float*> (value + i), _mm256_i32gather_ps (reinterpret_cast<const float*> (base[0]), index, 4));
                }
                else
                {
                    const auto* from = reinterpret_cast<const double*> (base[0]);
                    _mm256_store_pd (reinterpret_cast<double*> (value + i), kelm::simd::gather4 (from, _mm256_castsi256_si128 (index)));
                    _mm256_store_pd (reinterpret_cast<double*> (value + i + 4), kelm::simd::gather4 (from, _mm256_extracti128_si256 (index, 1)));
                }
            }
        }
        else
        {
            const auto sampleShift = _mm_cvtsi32_si128 (sizeof (Sample) == 4 ? 2 : 3);

            for (int i = 0; i < tapCount; i += 4)
            {
                const auto stage = _mm_load_si128 (reinterpret_cast<const __m128i*> (readStage + i));
                const auto writeAt = _mm_i32gather_epi32 (reinterpret_cast<const int*> (write), stage, 4);
                const auto offset = _mm_and_si128 (_mm_sub_epi32 (writeAt, _mm_load_si128 (reinterpret_cast<const __m128i*> (readOffset + i))), _mm_set1_epi32 ((int) mask));
                const auto sourceBase = _mm256_i32gather_epi64 (reinterpret_cast<const long long*> (base), stage, 8);
                const auto address = _mm256_add_epi64 (sourceBase, _mm256_sll_epi64 (_mm256_cvtepu32_epi64 (offset), sampleShift));

                if constexpr (sizeof (Sample) == 4)
                    _mm_store_ps (reinterpret_cast<float*> (value + i), _mm256_i64gather_ps (nullptr, address, 1));
                else
                    _mm256_store_pd (reinterpret_cast<double*> (value + i), kelm::simd::gather4 (nullptr, address));
            }
        }

        for (int m = 0; m < monoCount; ++m)
        {
            // The mean of both predelayed channels.
            const auto i = monoIndex[m];
            const auto* frame = base[0] + ((write[0] - readOffset[i]) & mask);
            value[i] = Sample (0.5) * (frame[0] + frame[1]);
        }

        // Lanes 0 and 1 hold the (left, right) sums; the upper lanes of the float build are
        // scratch until the end.
        int i = 0;

        if constexpr (sizeof (Sample) == 4)
        {
            auto sum = _mm_setzero_ps();

            for (; i + 8 <= tapCount; i += 8)
            {
                const auto v = _mm256_load_ps (reinterpret_cast<const float*> (value + i));
                const auto left = _mm256_mul_ps (v, _mm256_load_ps (reinterpret_cast<const float*> (gainL + i)));
                const auto right = _mm256_mul_ps (v, _mm256_load_ps (reinterpret_cast<const float*> (gainR + i)));
                const auto even = _mm256_unpacklo_ps (left, right); // taps 0, 1 | 4, 5
                const auto odd = _mm256_unpackhi_ps (left, right); // taps 2, 3 | 6, 7

                for (const auto pairs : { _mm256_castps256_ps128 (even), _mm256_castps256_ps128 (odd), _mm256_extractf128_ps (even, 1), _mm256_extractf128_ps (odd, 1) })
                {
                    sum = _mm_add_ps (sum, pairs);
                    sum = _mm_add_ps (sum, _mm_movehl_ps (pairs, pairs));
                }
            }

            auto pair = Pair { _mm_castpd_ps (_mm_move_sd (_mm_setzero_pd(), _mm_castps_pd (sum))) };
            for (; i < tapCount; ++i)
                pair = pair + Pair::loadBroadcast (value + i) * Pair::loadPadded (gains + row * i);

            return pair;
        }
        else
        {
            auto sum = _mm_setzero_pd();

            for (; i + 4 <= tapCount; i += 4)
            {
                const auto v = _mm256_load_pd (reinterpret_cast<const double*> (value + i));
                const auto left = _mm256_mul_pd (v, _mm256_load_pd (reinterpret_cast<const double*> (gainL + i)));
                const auto right = _mm256_mul_pd (v, _mm256_load_pd (reinterpret_cast<const double*> (gainR + i)));
                const auto even = _mm256_unpacklo_pd (left, right); // taps 0 | 2
                const auto odd = _mm256_unpackhi_pd (left, right); // taps 1 | 3

                sum = _mm_add_pd (sum, _mm256_castpd256_pd128 (even));
                sum = _mm_add_pd (sum, _mm256_castpd256_pd128 (odd));
                sum = _mm_add_pd (sum, _mm256_extractf128_pd (even, 1));
                sum = _mm_add_pd (sum, _mm256_extractf128_pd (odd, 1));
            }

            auto pair = Pair { sum };
            for (; i < tapCount; ++i)
                pair = pair + Pair::loadBroadcast (value + i) * Pair::loadPadded (gains + row * i);

            return pair;
        }
#else
        return process (sources);
#endif
    }

private:
    static constexpr int paddedTaps = (maxTaps + 7) / 8 * 8;

    std::int32_t tapCount = 0;
    alignas (32) std::int32_t readStage[paddedTaps] {};
    alignas (32) std::uint32_t readOffset[paddedTaps] {}; // 2 * delay - channel
    alignas (32) Sample gainL[paddedTaps] {}; // the gains again, one array per channel
    alignas (32) Sample gainR[paddedTaps] {};
    std::int32_t delay[maxTaps] {};
    // gainL, gainR of each tap in a padded row, which the multiply reads from memory
    static constexpr int row = Pair::paddedSize;
    alignas (16) Sample gains[row * maxTaps] {};
    std::int32_t monoCount = 0;
    std::int32_t monoIndex[maxTaps] {}; // the mono taps, in table order
    std::int32_t stage[maxTaps] {};
    std::int32_t channel[maxTaps] {};
    bool monoSum[maxTaps] {};
};
