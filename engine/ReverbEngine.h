#pragma once

#include "engine/CodePath.h"
#include "engine/NetworkSettings.h"
#include "engine/RateConverter.h"
#include "processor/ParameterSpec.h"

#include <atomic>
#include <memory>

template <typename Sample>
class ReverbNetwork;

// The reverb as the rest of the system uses it. It holds its own copy of the 25 parameter
// values, converts the host rate to an internal rate chosen by the quality (22,050, 44,100
// or 96,000 Hz) and back, runs the delay network once per internal sample in the build the
// precision chooses, and applies smoothed wet and dry gains.
//
// One thread at a time drives an engine. prepare, and a quality or precision change while
// prepared, rebuild it and allocate; process, reset and every other setParameter do not.
// A rebuild that fails (std::bad_alloc) leaves the engine exactly as it was and lets the
// exception through. tailLengthSeconds may be called from any thread.
class ReverbEngine final
{
public:
    static constexpr int hostRateIndex = numParameters;
    static constexpr int internalRateIndex = numParameters + 1;
    static constexpr int numSettings = numParameters + 2;

    // A host rate below 1 Hz or not finite is taken as the fallback; one above the maximum
    // as the maximum, which keeps the converters' integer rates and counters far from
    // overflowing.
    static constexpr double fallbackHostRate = 48000.0;
    static constexpr double maximumHostRate = 10000000.0;

    ReverbEngine();
    ~ReverbEngine();

    ReverbEngine (const ReverbEngine&) = delete;
    ReverbEngine& operator= (const ReverbEngine&) = delete;

    // Clamps to the parameter's range; rounds type and quality, snaps precision to 32 or 64.
    // Indices outside the table and values that are not finite are ignored.
    void setParameter (int index, double value);

    void prepare (double hostSampleRate);
    void reset() noexcept;

    // The output arrays may be the input arrays.
    void process (const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight, int numSamples) noexcept;

    double dryGainTarget() const noexcept;
    double wetGainTarget() const noexcept;

    // The values as the engine uses them: entries 0 to 24 indexed like the parameter table,
    // then the host rate and the internal rate.
    double getSetting (int index) const noexcept;
    const NetworkSettings& getNetworkSettings() const noexcept { return networkSettings; }
    bool isPrepared() const noexcept { return prepared; }
    // A parameter changed that the network takes at the start of the next process call.
    bool hasPendingChanges() const noexcept { return settingsChanged; }
    bool usesDoublePrecision() const noexcept { return useDoublePrecision; }
    // The compilation of the sample loop the last rebuild chose (see engine/CodePath.h).
    kelm::simd::CodePath codePath() const noexcept { return path; }

    // The time the wet signal takes to die away after the input stops, from values the
    // engine publishes for other threads whenever they change: predelay, the decay times of
    // the last configuration (overall and per band) and the echo.
    double tailLengthSeconds() const noexcept;

    // A hook called before each allocating step of a rebuild; tests throw std::bad_alloc
    // from it to see that a rebuild failing part-way leaves the engine untouched.
    enum RebuildStep : int
    {
        inputConverterStep = 0,
        outputConverterStep,
        networkObjectStep,
        networkStorageStep,
        numRebuildSteps
    };
    using RebuildStepHook = void (*) (int step);
    void setRebuildStepHook (RebuildStepHook hook) noexcept { rebuildStepHook = hook; }

private:
    void rebuild();
    void applySettings (bool snap) noexcept;
    void publishTailValues() noexcept;

    // viaConverters false: host and network run at one rate, so both converters would pass
    // every pair straight through.
    template <bool viaConverters, bool avx2, typename Sample>
    void processWith (ReverbNetwork<Sample>& network, const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight, int numSamples) noexcept;

    // The block after the checks, in the compilation of the chosen path.
    template <bool avx2>
    void processBlock (const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight, int numSamples) noexcept;
    KELM_TARGET_AVX2_FLATTEN void processBlockAvx2 (const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight, int numSamples) noexcept;

    double settings[numSettings];
    bool prepared = false;
    bool settingsChanged = true;
    bool useDoublePrecision = false;
    kelm::simd::CodePath path = kelm::simd::CodePath::baseline;
    RateConverter inputConverter;
    RateConverter outputConverter;
    std::unique_ptr<ReverbNetwork<float>> floatNetwork;
    std::unique_ptr<ReverbNetwork<double>> doubleNetwork;
    NetworkSettings networkSettings;
    double dryGain = 0.0;
    double wetGain = 1.0;

    RebuildStepHook rebuildStepHook = nullptr;

    std::atomic<double> tailPredelay { 0.0 };
    std::atomic<double> tailEchoIntensity { 0.0 };
    std::atomic<double> tailEchoSize { 0.0 };
    std::atomic<double> tailDecayScaled { 0.0 };
    std::atomic<double> tailDecayLow { 0.0 };
    std::atomic<double> tailDecayMid { 0.0 };
    std::atomic<double> tailDecayHigh { 0.0 };
};
