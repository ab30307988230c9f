/*
 * Times the reverb network on its own, one second of stereo noise per iteration, in float and
 * double and with default and dense settings. The four benchmark functions only choose a sample
 * type and settings; processOneSecond sets up the network and the noise before the timed loop,
 * then feeds it sample by sample.
 */
#include "engine/NetworkSettings.h"
#include "engine/ReverbNetwork.h"
#include "engine/ScopedFlushToZero.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double benchRate = 44100.0;
constexpr int samplesPerRun = 44100; // one second at the internal rate

// A xorshift generator with a fixed, nonzero seed, so every run gets the same noise; a state of
// zero would stay zero.
std::vector<double> makeNoise (int count)
{
    std::vector<double> noise (static_cast<size_t> (count));
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;

    for (auto& v : noise)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits, as many as a double holds exactly, become a value in [0, 1) and then in
        // [-0.5, 0.5): 2^52 gives 0.5 and so 0.
        v = (static_cast<double> (state >> 11) * 0x1.0p-53 * 2.0 - 1.0) * 0.5;
    }

    return noise;
}

// Everything at the top of its range that costs time: most comb lines and diffuser stages,
// echo and full modulation, both cuts in.
NetworkSettings denseSettings()
{
    NetworkSettings s;
    s.roomType = 2;
    s.decay = 8.0;
    s.decayLow = s.decayMid = s.decayHigh = 8.0;
    s.density = 1.0;
    s.diffusion = 0.5;
    s.modulation = 1.0;
    s.echoIntensity = 0.6;
    s.loCut = 80.0;
    s.hiCut = 9000.0;
    return s;
}

template <typename Sample>
void processOneSecond (benchmark::State& state, const NetworkSettings& settings)
{
    ScopedFlushToZero flushToZero;
    auto network = std::make_unique<ReverbNetwork<Sample>>();
    network->prepare (benchRate);
    network->configure (settings);
    network->reset();

    const auto left = makeNoise (samplesPerRun);
    // Both calls start from the same seed, so right repeats left. Reading it at i + 1 puts it one
    // sample ahead, which makes the channels differ and needs the extra sample.
    const auto right = makeNoise (samplesPerRun + 1);

    // The network is not reset between iterations, so each one after the first starts with the
    // tail of the one before.
    for (auto _ : state)
    {
        Sample sumL = 0, sumR = 0;

        for (int i = 0; i < samplesPerRun; ++i)
        {
            Sample l, r;
            network->process (static_cast<Sample> (left[static_cast<size_t> (i)]), static_cast<Sample> (right[static_cast<size_t> (i + 1)]), l, r);
            sumL += l;
            sumR += r;
        }

        benchmark::DoNotOptimize (sumL);
        benchmark::DoNotOptimize (sumR);
    }

    state.SetItemsProcessed (state.iterations() * samplesPerRun);
}

void BM_ReverbNetworkFloatDefaults (benchmark::State& state) { processOneSecond<float> (state, NetworkSettings {}); }
void BM_ReverbNetworkDoubleDefaults (benchmark::State& state) { processOneSecond<double> (state, NetworkSettings {}); }
void BM_ReverbNetworkFloatDense (benchmark::State& state) { processOneSecond<float> (state, denseSettings()); }
void BM_ReverbNetworkDoubleDense (benchmark::State& state) { processOneSecond<double> (state, denseSettings()); }
} // namespace

// An iteration is one second of audio, so 10 ms would mean 100 times real time.
BENCHMARK (BM_ReverbNetworkFloatDefaults)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReverbNetworkDoubleDefaults)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReverbNetworkFloatDense)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReverbNetworkDoubleDense)->Unit (benchmark::kMillisecond);
