// The tail length tells a host how long to keep processing a track after its input stops.
// Too short, and the host cuts the reverb while it is still audible; it must cover the
// slowest of the three decay bands, whichever ratio makes it slow.

#include "processor/KelmReverbProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void setValue (KelmReverbProcessor& p, int index, float value)
{
    auto& parameter = *p.parameters.getParameter (parameterIdAt (index));
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

void setDefaults (KelmReverbProcessor& p)
{
    for (int i = 0; i < numParameters; ++i)
    {
        auto& parameter = *p.parameters.getParameter (parameterIdAt (i));
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
    }
}

void process (KelmReverbProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// The left output of an impulse, `seconds` long.
std::vector<float> impulseResponse (KelmReverbProcessor& p, double seconds)
{
    const auto total = (int) (seconds * sampleRate);
    std::vector<float> out;
    out.reserve ((size_t) total);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int start = 0; start < total; start += blockSize)
    {
        buffer.clear();
        if (start == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        process (p, buffer);
        for (int i = 0; i < blockSize && start + i < total; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

// RT60 of the band around `centreHz`: the signal through two band-pass sections, its energy
// in 50 ms windows in dB, and a least-squares line through the windows from `fromSeconds`
// until the band has fallen 40 dB (as a T30 reading skips the noise at the end). The RT60 is
// the time that line takes to fall 60 dB.
double measuredRt60 (const std::vector<float>& response, double centreHz, double fromSeconds)
{
    juce::IIRFilter first, second;
    const auto coefficients = juce::IIRCoefficients::makeBandPass (sampleRate, centreHz, 2.0);
    first.setCoefficients (coefficients);
    second.setCoefficients (coefficients);

    const int window = (int) (0.05 * sampleRate);
    std::vector<double> times, levels;
    double energy = 0.0;
    int inWindow = 0;

    for (size_t i = 0; i < response.size(); ++i)
    {
        const auto y = (double) second.processSingleSampleRaw (first.processSingleSampleRaw (response[i]));
        energy += y * y;
        if (++inWindow < window)
            continue;

        const auto t = ((double) i - 0.5 * window) / sampleRate;
        const auto level = 10.0 * std::log10 (energy / window + 1e-30);
        energy = 0.0;
        inWindow = 0;

        if (t < fromSeconds)
            continue;
        if (! levels.empty() && level < levels.front() - 40.0)
            break;
        times.push_back (t);
        levels.push_back (level);
    }

    const auto n = (double) times.size();
    double st = 0, sl = 0, stt = 0, stl = 0;
    for (size_t k = 0; k < times.size(); ++k)
    {
        st += times[k];
        sl += levels[k];
        stt += times[k] * times[k];
        stl += times[k] * levels[k];
    }
    const auto slope = (n * stl - st * sl) / (n * stt - st * st); // dB per second
    return slope < 0.0 ? -60.0 / slope : std::numeric_limits<double>::infinity();
}

// One band made slow, with the crossovers moved so that it spans most of the spectrum and
// its decay is not blurred by the bands beside it.
struct SlowBand
{
    const char* what;
    int ratio;
    float value;
    float crossoverLow;
    float crossoverHigh;
};

class TailLength : public ::testing::TestWithParam<SlowBand>
{
};
} // namespace

TEST_P (TailLength, CoversTheSlowestBand)
{
    const auto& c = GetParam();
    const float predelayMs = 50.0f;

    KelmReverbProcessor p;
    setDefaults (p);
    setValue (p, ParamIndex::decay, 2.0f);
    setValue (p, ParamIndex::predelay, predelayMs);
    setValue (p, ParamIndex::hiCut, 20000.0f); // Off: the high band is measured as it decays
    setValue (p, ParamIndex::xoverLo, c.crossoverLow);
    setValue (p, ParamIndex::xoverHi, c.crossoverHigh);
    setValue (p, c.ratio, c.value);
    p.prepareToPlay (sampleRate, blockSize);

    const auto response = impulseResponse (p, 8.0);
    const auto tail = p.getTailLengthSeconds();

    double slowest = 0.0;
    for (const auto centre : { 150.0, 1000.0, 8000.0 })
        slowest = std::max (slowest, measuredRt60 (response, centre, 0.3));

    const auto lowest = 0.001 * predelayMs + 1.2 * slowest;
    EXPECT_GE (tail, lowest) << c.what << ": the slowest band's RT60 is " << slowest << " s";
    EXPECT_LE (tail, 2.0 * lowest + 2.0) << c.what << ": the slowest band's RT60 is " << slowest << " s";
}

INSTANTIATE_TEST_SUITE_P (EachRatioHighInTurn,
                          TailLength,
                          ::testing::Values (SlowBand { "all ratios 1", ParamIndex::ratioMid, 1.0f, 800.0f, 4000.0f },
                                             SlowBand { "low ratio 5x", ParamIndex::ratioLo, 5.0f, 5000.0f, 16000.0f },
                                             SlowBand { "mid ratio 5x", ParamIndex::ratioMid, 5.0f, 20.0f, 16000.0f },
                                             SlowBand { "high ratio 5x", ParamIndex::ratioHi, 5.0f, 20.0f, 200.0f }),
                          [] (const auto& info)
                          {
                              auto name = juce::String (info.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });

TEST (TailLength, WithEveryRatioAtOneIsTheFormulaOfTheScaledDecay)
{
    KelmReverbProcessor p;
    setDefaults (p);
    setValue (p, ParamIndex::predelay, 100.0f);
    setValue (p, ParamIndex::decay, 3.0f);
    p.prepareToPlay (sampleRate, blockSize);

    const auto predelay = p.engine.getSetting (ParamIndex::predelay);
    const auto scaled = p.engine.getNetworkSettings().decayScaled;
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.001 * predelay + 1.5 + 1.2 * scaled) << "no echo";

    setValue (p, ParamIndex::echoInt, 50.0f);
    setValue (p, ParamIndex::echoSize, 400.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    process (p, buffer);

    const auto echoScaled = p.engine.getNetworkSettings().decayScaled;
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.001 * predelay + 1.5 + 1.2 * echoScaled + 8.0) << "echo of 400 ms";
}
