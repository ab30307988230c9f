// The engine driven the way its callers may drive it, in any order: parameter changes with
// any index and any value (NaN, infinities and values far outside the ranges included),
// blocks of any length up to a few thousand samples of finite input no larger than 8 in
// magnitude, resets, and preparations again at host rates from 8 kHz to 768 kHz or at rates
// the engine must take as 48 kHz (0, negative, NaN, infinite). Every output sample must be
// finite, and every setting finite and inside its parameter's range.

#include "FuzzSupport.h"
#include "engine/ReverbEngine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr int maximumBlockSize = 4096;
// Bounds the work of one input, so that the fuzzer explores sequences rather than lengths.
constexpr int maximumSamplesPerInput = 3 * maximumBlockSize;
constexpr int maximumCallsPerInput = 48;
constexpr float largestInput = 8.0f;

double hostRateFrom (FuzzedDataProvider& input)
{
    constexpr double invalidRates[] = { 0.0,
                                        -1.0,
                                        -48000.0,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity() };
    constexpr double commonRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0, 705600.0, 768000.0 };

    switch (input.ConsumeIntegralInRange (0, 2))
    {
        case 0:
            return input.PickValueInArray (invalidRates);
        case 1:
            return input.PickValueInArray (commonRates);
        default:
            return input.ConsumeFloatingPointInRange (8000.0, 768000.0);
    }
}

double parameterValueFrom (FuzzedDataProvider& input, int index)
{
    switch (input.ConsumeIntegralInRange (0, 3))
    {
        case 0:
        {
            // Any bit pattern.
            double value = 0.0;
            const auto bytes = input.ConsumeBytes<uint8_t> (sizeof (double));
            if (! bytes.empty())
                std::memcpy (&value, bytes.data(), bytes.size());
            return value;
        }
        case 1:
            return input.ConsumeFloatingPoint<double>();
        default:
        {
            // Mostly inside the range, with a margin either side, where the sound is shaped.
            const auto row = index >= 0 && index < numParameters ? parameterTable[index] : parameterTable[0];
            const auto span = row.maximum - row.minimum;
            return input.ConsumeFloatingPointInRange (row.minimum - 0.1 * span, row.maximum + 0.1 * span);
        }
    }
}

struct SignalMaker
{
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;

    float noise() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const auto bits = (std::uint32_t) ((state * 2685821657736338717ULL) >> 40);
        return (float) bits / (float) (1u << 23) - 1.0f;
    }

    void fill (FuzzedDataProvider& input, float* left, float* right, int numSamples)
    {
        const auto kind = input.ConsumeIntegralInRange (0, 5);
        const auto level = input.ConsumeFloatingPointInRange (0.0f, largestInput);
        state ^= input.ConsumeIntegral<std::uint64_t>() | 1u;

        for (int i = 0; i < numSamples; ++i)
        {
            float l = 0.0f, r = 0.0f;
            switch (kind)
            {
                case 0: // silence
                    break;
                case 1: // an impulse at the start of the block
                    l = r = i == 0 ? level : 0.0f;
                    break;
                case 2: // direct current
                    l = level;
                    r = -level;
                    break;
                case 3: // full-scale square at the Nyquist frequency
                    l = r = (i & 1) ? level : -level;
                    break;
                case 4: // the smallest numbers a float holds, where denormals lurk
                    l = r = ((i & 1) ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (float) (1 + (i % 7));
                    break;
                default:
                    l = level * noise();
                    r = level * noise();
                    break;
            }
            left[i] = l;
            right[i] = r;
        }
    }
};

void checkSettings (const ReverbEngine& engine, double requestedRate)
{
    for (int i = 0; i < numParameters; ++i)
    {
        const auto value = engine.getSetting (i);
        KELM_FUZZ_CHECK (std::isfinite (value) && value >= parameterTable[i].minimum && value <= parameterTable[i].maximum,
                         "setting %s is %g, outside %g..%g",
                         parameterTable[i].id,
                         value,
                         parameterTable[i].minimum,
                         parameterTable[i].maximum);
    }

    const auto precision = engine.getSetting (ParamIndex::precision);
    KELM_FUZZ_CHECK (precision == 32.0 || precision == 64.0, "precision is %g bit", precision);
    if (engine.isPrepared())
    {
        // The build is chosen when the engine rebuilds, which it does at once when prepared.
        KELM_FUZZ_CHECK (engine.usesDoublePrecision() == (precision == 64.0), "precision %g bit runs the other build", precision);

        const auto hostRate = engine.getSetting (ReverbEngine::hostRateIndex);
        const auto expected = std::isfinite (requestedRate) && requestedRate >= 1.0 ? requestedRate : 48000.0;
        KELM_FUZZ_CHECK (hostRate == expected, "prepared for %g Hz, the engine runs at %g Hz", requestedRate, hostRate);

        const auto internalRate = engine.getSetting (ReverbEngine::internalRateIndex);
        KELM_FUZZ_CHECK (internalRate == 22050.0 || internalRate == 44100.0 || internalRate == 96000.0,
                         "internal rate %g Hz",
                         internalRate);
    }

    const auto tail = engine.tailLengthSeconds();
    KELM_FUZZ_CHECK (std::isfinite (tail) && tail >= 0.0, "tail length %g s", tail);
}

void checkOutput (const float* left, const float* right, int numSamples, double hostRate)
{
    for (int i = 0; i < numSamples; ++i)
        KELM_FUZZ_CHECK (std::isfinite (left[i]) && std::isfinite (right[i]),
                         "sample %d of a %d-sample block at %g Hz is %g / %g",
                         i,
                         numSamples,
                         hostRate,
                         (double) left[i],
                         (double) right[i]);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);

    static std::vector<float> inLeft (maximumBlockSize), inRight (maximumBlockSize);
    static std::vector<float> outLeft (maximumBlockSize), outRight (maximumBlockSize);
    SignalMaker signal;

    ReverbEngine engine;
    double requestedRate = 48000.0;

    // As the callers do: some parameters, then prepare (or, now and then, no prepare at all,
    // which must pass the input through).
    const auto initialParameters = input.ConsumeIntegralInRange (0, numParameters);
    for (int i = 0; i < initialParameters; ++i)
    {
        const auto index = input.ConsumeIntegralInRange (-2, numParameters + 1);
        engine.setParameter (index, parameterValueFrom (input, index));
    }

    if (input.ConsumeIntegralInRange (0, 15) != 0)
    {
        requestedRate = hostRateFrom (input);
        engine.prepare (requestedRate);
    }
    checkSettings (engine, requestedRate);

    int samplesLeft = maximumSamplesPerInput;
    for (int call = 0; call < maximumCallsPerInput && input.remaining_bytes() > 0; ++call)
    {
        switch (input.ConsumeIntegralInRange (0, 9))
        {
            case 0:
            case 1:
            case 2:
            case 3:
            {
                const auto index = input.ConsumeIntegralInRange (-2, numParameters + 1);
                engine.setParameter (index, parameterValueFrom (input, index));
                break;
            }
            case 4:
                engine.reset();
                break;
            case 5:
                if (input.ConsumeIntegralInRange (0, 3) == 0)
                {
                    requestedRate = hostRateFrom (input);
                    engine.prepare (requestedRate);
                }
                break;
            default:
            {
                const auto numSamples = std::min (samplesLeft, input.ConsumeIntegralInRange (0, maximumBlockSize));
                samplesLeft -= numSamples;
                signal.fill (input, inLeft.data(), inRight.data(), numSamples);

                if (input.ConsumeBool())
                {
                    engine.process (inLeft.data(), inRight.data(), inLeft.data(), inRight.data(), numSamples);
                    checkOutput (inLeft.data(), inRight.data(), numSamples, requestedRate);
                }
                else
                {
                    engine.process (inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), numSamples);
                    checkOutput (outLeft.data(), outRight.data(), numSamples, requestedRate);

                    if (! engine.isPrepared())
                        for (int i = 0; i < numSamples; ++i)
                            KELM_FUZZ_CHECK (outLeft[(size_t) i] == inLeft[(size_t) i] && outRight[(size_t) i] == inRight[(size_t) i],
                                             "an engine that was never prepared changed sample %d",
                                             i);
                }
                break;
            }
        }
        checkSettings (engine, requestedRate);
    }
    return 0;
}
