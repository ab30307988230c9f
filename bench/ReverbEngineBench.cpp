#include "engine/ReverbEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The engine as a host runs it: 48 kHz, blocks of 512 stereo frames of noise, the dry path
// off as the processor hands it. Each benchmark reports the nanoseconds per stereo host
// frame and the real-time factor (seconds of audio per second of processing).
//
// This file also holds the benchmarks' main: besides the usual benchmark flags it offers
//     --ns-per-frame [--preset=signature|default] [--quality=0|1|2] [--precision=32|64]
// which runs that one setting and prints a single line "ns_per_frame=<number>" for scripts.

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
constexpr int noiseBlocks = 94; // about a second of distinct noise, cycled

struct Setting
{
    int index;
    double value;
};

// The factory preset "Kelm Signature" without quality and precision, which each benchmark sets.
const Setting signatureSettings[] = {
    { ParamIndex::type, 6.0 },
    { ParamIndex::decay, 5.0 },
    { ParamIndex::size, 55.0 },
    { ParamIndex::diffusion, 60.0 },
    { ParamIndex::density, 65.0 },
    { ParamIndex::attack, 100.0 },
    { ParamIndex::spread, 65.0 },
    { ParamIndex::predelay, 0.0 },
    { ParamIndex::ratioLo, 0.9 },
    { ParamIndex::ratioMid, 1.2 },
    { ParamIndex::ratioHi, 0.1 },
    { ParamIndex::xoverLo, 500.0 },
    { ParamIndex::xoverHi, 6500.0 },
    { ParamIndex::width, 180.0 },
    { ParamIndex::modulation, 25.0 },
    { ParamIndex::echoInt, 100.0 },
    { ParamIndex::echoSize, 420.0 },
    { ParamIndex::loCut, 20.0 },
    { ParamIndex::hiCut, 11000.0 },
};

// What the processor always hands the engine: wet at 0 dB, its own dry path off.
const Setting processorSettings[] = {
    { ParamIndex::wetDb, 0.0 },
    { ParamIndex::wetOn, 1.0 },
    { ParamIndex::dryDb, -100.0 },
    { ParamIndex::dryOn, 0.0 },
};

struct Configuration
{
    bool signature;
    int quality;
    int precision;
};

std::string benchmarkName (const Configuration& c)
{
    return std::string ("ReverbEngine/") + (c.signature ? "signature" : "default") + "/quality:" + std::to_string (c.quality)
           + "/precision:" + std::to_string (c.precision);
}

void runEngine (benchmark::State& state, Configuration configuration)
{
    ReverbEngine engine;

    if (configuration.signature)
        for (const auto& s : signatureSettings)
            engine.setParameter (s.index, s.value);

    for (const auto& s : processorSettings)
        engine.setParameter (s.index, s.value);

    engine.setParameter (ParamIndex::quality, configuration.quality);
    engine.setParameter (ParamIndex::precision, configuration.precision);
    engine.prepare (hostRate);

    std::mt19937 random (2024);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> inputLeft ((size_t) (blockSize * noiseBlocks)), inputRight (inputLeft.size());
    for (size_t i = 0; i < inputLeft.size(); ++i)
    {
        inputLeft[i] = noise (random);
        inputRight[i] = noise (random);
    }

    std::vector<float> outputLeft ((size_t) blockSize), outputRight ((size_t) blockSize);
    int block = 0;

    const auto processNextBlock = [&]
    {
        const auto offset = (size_t) (block * blockSize);
        engine.process (inputLeft.data() + offset, inputRight.data() + offset, outputLeft.data(), outputRight.data(), blockSize);
        block = (block + 1) % noiseBlocks;
    };

    // Let the tail build up first, so the loop measures a running reverb.
    for (int i = 0; i < noiseBlocks; ++i)
        processNextBlock();

    // Timed here as well as by the library, so that the counters are plain numbers a script
    // can read (the library's rate counters print with a unit suffix).
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        processNextBlock();
        benchmark::DoNotOptimize (outputLeft.data());
        benchmark::DoNotOptimize (outputRight.data());
        benchmark::ClobberMemory();
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_frame"] = seconds * 1e9 / frames;
    state.counters["realtime_factor"] = frames / hostRate / seconds;
    state.SetItemsProcessed ((int64_t) frames);
}

void registerEngineBenchmarks()
{
    for (bool signature : { true, false })
        for (int quality : { 0, 1, 2 })
            for (int precision : { 32, 64 })
            {
                const Configuration c { signature, quality, precision };
                benchmark::RegisterBenchmark (benchmarkName (c).c_str(), runEngine, c)->UseRealTime();
            }
}

// Collects the ns_per_frame counter of the one benchmark run and prints nothing else.
class NsPerFrameReporter final : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext (const Context&) override { return true; }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const auto counter = run.counters.find ("ns_per_frame");
            if (run.run_type == Run::RT_Iteration && counter != run.counters.end())
            {
                nsPerFrame = counter->second.value;
                found = true;
            }
        }
    }

    bool found = false;
    double nsPerFrame = 0.0;
};

bool startsWith (const char* text, const char* prefix) { return std::strncmp (text, prefix, std::strlen (prefix)) == 0; }

int runNsPerFrame (int argc, char** argv)
{
    Configuration c { true, 1, 32 };

    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];

        if (std::strcmp (a, "--ns-per-frame") == 0)
            continue;

        if (std::strcmp (a, "--preset=signature") == 0)
            c.signature = true;
        else if (std::strcmp (a, "--preset=default") == 0)
            c.signature = false;
        else if (startsWith (a, "--quality=") && std::strlen (a) == 11 && a[10] >= '0' && a[10] <= '2')
            c.quality = a[10] - '0';
        else if (std::strcmp (a, "--precision=32") == 0 || std::strcmp (a, "--precision=64") == 0)
            c.precision = std::atoi (a + 12);
        else
        {
            std::fprintf (stderr, "unknown option %s\nusage: %s --ns-per-frame [--preset=signature|default] [--quality=0|1|2] [--precision=32|64]\n", a, argv[0]);
            return 2;
        }
    }

    NsPerFrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter, "^" + benchmarkName (c) + "(/|$)");

    if (! reporter.found)
    {
        std::fprintf (stderr, "no result for %s\n", benchmarkName (c).c_str());
        return 1;
    }

    std::printf ("ns_per_frame=%.3f\n", reporter.nsPerFrame);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    registerEngineBenchmarks();

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--ns-per-frame") == 0)
        {
            int benchmarkArgc = 1;
            benchmark::Initialize (&benchmarkArgc, argv);
            return runNsPerFrame (argc, argv);
        }
    }

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
