#pragma once

#include "engine/NetworkSettings.h"
#include "engine/ReverbNetwork.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// Small helpers shared by the reverb network tests: building a network the way the engine
// does, rendering its response and measuring it.
namespace networktest
{
constexpr double internalRates[] = { 22050.0, 44100.0, 96000.0 };
constexpr double pi = 3.14159265358979323846;

// A settings record with the three band decays filled in from a decay and the three ratios
// the way the engine derives them (without its decay correction).
inline NetworkSettings settingsWith (int roomType, double decay, double ratioLo = 1.0, double ratioMid = 1.0, double ratioHi = 1.0)
{
    NetworkSettings s;
    s.roomType = roomType;
    s.decay = decay;
    s.decayScaled = decay;
    const auto k = std::pow (ratioMid, 1.32675);
    s.decayLow = decay * ratioLo * k / std::max (ratioMid, 0.1);
    s.decayMid = decay * k;
    s.decayHigh = decay * ratioHi * k / std::max (ratioMid, 0.1);
    return s;
}

// Prepared, configured and reset, with the output cuts at their targets, as the engine
// leaves a network after a rebuild.
// Source s of the early taps' sources as a stereo line of its own: its frames, its mask and
// its write position.
template <typename Sample>
StereoDelayLine<Sample> tapSourceLine (const TapSources<Sample>& sources, int s)
{
    StereoDelayLine<Sample> line;
    const auto first = sources.samples.begin() + static_cast<std::ptrdiff_t> (sources.ringStart (s));
    line.samples.assign (first, first + 2 * static_cast<std::ptrdiff_t> (sources.capacity()));
    line.mask = sources.mask;
    line.writeIndex = sources.writeIndex[s];
    return line;
}

template <typename Sample>
std::unique_ptr<ReverbNetwork<Sample>> makeNetwork (double rate, const NetworkSettings& settings)
{
    auto network = std::make_unique<ReverbNetwork<Sample>>();
    network->prepare (rate);
    network->configure (settings);
    network->reset();
    return network;
}

struct Stereo
{
    std::vector<double> left, right;
};

// The response to one sample (inL, inR) followed by silence.
template <typename Sample>
Stereo renderImpulse (ReverbNetwork<Sample>& network, int numSamples, double inL = 1.0, double inR = 1.0)
{
    Stereo out { std::vector<double> (static_cast<size_t> (numSamples)), std::vector<double> (static_cast<size_t> (numSamples)) };

    for (int i = 0; i < numSamples; ++i)
    {
        Sample l, r;
        network.process (i == 0 ? static_cast<Sample> (inL) : Sample (0), i == 0 ? static_cast<Sample> (inR) : Sample (0), l, r);
        out.left[static_cast<size_t> (i)] = l;
        out.right[static_cast<size_t> (i)] = r;
    }

    return out;
}

// Seeded white noise, uniform in [-amplitude, amplitude].
class Noise final
{
public:
    explicit Noise (std::uint64_t seed) :
        state (seed | 1) {}

    double next (double amplitude)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (static_cast<double> (state >> 11) * 0x1.0p-53 * 2.0 - 1.0) * amplitude;
    }

private:
    std::uint64_t state;
};

// Backward-integrated (Schroeder) energy decay of a response from sample `start` on, in dB
// re the energy left there; the 60 dB decay time is extrapolated from a straight-line fit
// between two levels.
inline double schroederDecayTime (const std::vector<double>& energy, double rate, size_t start = 0, double upperDb = -5.0, double lowerDb = -35.0)
{
    std::vector<double> curve (energy.size());
    double sum = 0.0;

    for (size_t i = energy.size(); i-- > start;)
    {
        sum += energy[i];
        curve[i] = sum;
    }

    const auto total = curve[start];
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;

    for (size_t i = start; i < curve.size(); ++i)
    {
        const auto db = 10.0 * std::log10 (curve[i] / total);
        if (db > upperDb)
            continue;
        if (db < lowerDb)
            break;

        const auto t = static_cast<double> (i) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        count += 1;
    }

    const auto slope = (count * sxy - sx * sy) / (count * sxx - sx * sx); // dB per second
    return -60.0 / slope;
}

// Cookbook band-pass (0 dB peak) run over a signal.
inline std::vector<double> bandPass (const std::vector<double>& x, double centre, double q, double rate)
{
    const auto w = 2.0 * pi * centre / rate;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    const auto b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y (x.size());
    double z1 = 0, z2 = 0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto out = b0 * x[i] + z1;
        z1 = -a1 * out + z2;
        z2 = b2 * x[i] - a2 * out;
        y[i] = out;
    }

    return y;
}
} // namespace networktest
