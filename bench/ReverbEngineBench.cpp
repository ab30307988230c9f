#include "bench/HeldBytes.h"
#include "engine/ReverbEngine.h"
#include "processor/NumberText.h"
#include "processor/PresetManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
// which runs that one setting and prints a single line "ns_per_frame=<number>" for scripts,
// and
//     --measured-blocks=N [--preset=...] [--quality=...] [--precision=...] [--host-rate=HZ]
//                         [--code-path=x86-64|avx2]
// which prepares the engine (on the given code path, by default the best one the processor
// runs) and lets its tail build up as the benchmarks do, then runs N
// blocks inside kelmbench::runMeasuredBlocks and exits: bench/instruction-count counts the
// instructions of that one function under callgrind; and
//     --memory
// which prints the bytes a prepared engine holds at a 48 kHz host, one line per quality and
// precision ("memory q1-32 bytes=<number> mib=<number>").

namespace
{
constexpr double defaultHostRate = 48000.0;
constexpr int blockSize = 512;
constexpr int noiseBlocks = 94; // about a second of distinct noise, cycled

struct Setting
{
    int index;
    double value;
};

// The factory preset "Kelm Signature" as the factory document states it, without quality and
// precision, which each benchmark sets, and without the output levels, which the processor
// settings below fix.
const std::vector<Setting>& signatureSettings()
{
    static const std::vector<Setting> settings = []
    {
        std::vector<Setting> result;
        const auto document = juce::parseXML (PresetManager::getFactoryDocument().toString());

        if (document == nullptr)
            return result;

        for (auto* preset : document->getChildIterator())
        {
            if (preset->getStringAttribute ("name") != PresetManager::signaturePresetName)
                continue;

            for (int index = 0; index < ParamIndex::quality; ++index)
            {
                const auto* id = parameterTable[index].id;
                result.push_back ({ index, preset->hasAttribute (id) ? safeDoubleValue (preset->getStringAttribute (id)) : parameterTable[index].defaultValue });
            }
        }

        if (result.empty())
        {
            std::fprintf (stderr, "the factory document holds no preset \"%s\"\n", PresetManager::signaturePresetName);
            std::exit (1);
        }

        return result;
    }();

    return settings;
}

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
    double hostRate = defaultHostRate;
};

std::string benchmarkName (const Configuration& c)
{
    return std::string ("ReverbEngine/") + (c.signature ? "signature" : "default") + "/quality:" + std::to_string (c.quality)
           + "/precision:" + std::to_string (c.precision);
}

// A prepared engine and a second of noise that it cycles through, one block at a time.
class EngineRun final
{
public:
    explicit EngineRun (const Configuration& configuration)
    {
        if (configuration.signature)
            for (const auto& s : signatureSettings())
                engine.setParameter (s.index, s.value);

        for (const auto& s : processorSettings)
            engine.setParameter (s.index, s.value);

        engine.setParameter (ParamIndex::quality, configuration.quality);
        engine.setParameter (ParamIndex::precision, configuration.precision);
        engine.prepare (configuration.hostRate);

        std::mt19937 random (2024);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (size_t i = 0; i < inputLeft.size(); ++i)
        {
            inputLeft[i] = noise (random);
            inputRight[i] = noise (random);
        }

        // Let the tail build up first, so that what follows measures a running reverb.
        for (int i = 0; i < noiseBlocks; ++i)
            processNextBlock();
    }

    void processNextBlock() noexcept
    {
        const auto offset = (size_t) (block * blockSize);
        engine.process (inputLeft.data() + offset, inputRight.data() + offset, outputLeft.data(), outputRight.data(), blockSize);
        block = (block + 1) % noiseBlocks;
    }

    kelm::simd::CodePath codePath() const noexcept { return engine.codePath(); }

    std::vector<float> outputLeft = std::vector<float> ((size_t) blockSize);
    std::vector<float> outputRight = std::vector<float> ((size_t) blockSize);

private:
    ReverbEngine engine;
    std::vector<float> inputLeft = std::vector<float> ((size_t) (blockSize * noiseBlocks));
    std::vector<float> inputRight = std::vector<float> ((size_t) (blockSize * noiseBlocks));
    int block = 0;
};

void runEngine (benchmark::State& state, Configuration configuration)
{
    EngineRun run (configuration);

    // Timed here as well as by the library, so that the counters are plain numbers a script
    // can read (the library's rate counters print with a unit suffix).
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        run.processNextBlock();
        benchmark::DoNotOptimize (run.outputLeft.data());
        benchmark::DoNotOptimize (run.outputRight.data());
        benchmark::ClobberMemory();
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_frame"] = seconds * 1e9 / frames;
    state.counters["realtime_factor"] = frames / configuration.hostRate / seconds;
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

// Reads one of the setting options into c; false for anything else.
bool readSettingOption (const char* a, Configuration& c)
{
    if (std::strcmp (a, "--preset=signature") == 0)
        c.signature = true;
    else if (std::strcmp (a, "--preset=default") == 0)
        c.signature = false;
    else if (startsWith (a, "--quality=") && std::strlen (a) == 11 && a[10] >= '0' && a[10] <= '2')
        c.quality = a[10] - '0';
    else if (std::strcmp (a, "--precision=32") == 0 || std::strcmp (a, "--precision=64") == 0)
        c.precision = std::atoi (a + 12);
    else
        return false;

    return true;
}

int runNsPerFrame (int argc, char** argv)
{
    Configuration c { true, 1, 32 };

    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];

        if (std::strcmp (a, "--ns-per-frame") == 0)
            continue;

        if (! readSettingOption (a, c))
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

int runMeasuredBlocksMode (int argc, char** argv);
} // namespace

namespace kelmbench
{
// The steady-state processing bench/instruction-count measures: callgrind collects only
// inside this function (--toggle-collect), so preparing, the warm-up and the exit cost
// nothing in the count.
__attribute__ ((noinline)) void runMeasuredBlocks (EngineRun& run, int numBlocks)
{
    for (int i = 0; i < numBlocks; ++i)
    {
        run.processNextBlock();
        benchmark::DoNotOptimize (run.outputLeft.data());
        benchmark::DoNotOptimize (run.outputRight.data());
        benchmark::ClobberMemory();
    }
}
} // namespace kelmbench

namespace
{
int runMeasuredBlocksMode (int argc, char** argv)
{
    Configuration c { false, 1, 32 };
    int numBlocks = -1;
    bool valid = true;

    for (int i = 1; i < argc && valid; ++i)
    {
        const char* a = argv[i];
        char* end = nullptr;

        if (startsWith (a, "--measured-blocks="))
        {
            const auto n = std::strtol (a + 18, &end, 10);
            valid = *end == '\0' && n >= 0 && n <= 1000000;
            numBlocks = (int) n;
        }
        else if (startsWith (a, "--host-rate="))
        {
            c.hostRate = std::strtod (a + 12, &end);
            valid = *end == '\0' && c.hostRate >= 1.0 && c.hostRate <= ReverbEngine::maximumHostRate;
        }
        else if (std::strcmp (a, "--code-path=x86-64") == 0)
        {
            kelm::simd::restrictToBaseline (true);
        }
        else if (std::strcmp (a, "--code-path=avx2") == 0)
        {
            if (! kelm::simd::avx2PathAvailable())
            {
                std::fprintf (stderr, "this processor cannot run the avx2 code path\n");
                return 2;
            }
        }
        else
        {
            valid = readSettingOption (a, c);
        }
    }

    if (! valid || numBlocks < 0)
    {
        std::fprintf (stderr, "usage: %s --measured-blocks=N [--preset=signature|default] [--quality=0|1|2] [--precision=32|64] [--host-rate=HZ] [--code-path=x86-64|avx2]\n", argv[0]);
        return 2;
    }

    EngineRun run (c);
    kelmbench::runMeasuredBlocks (run, numBlocks);
    std::printf ("measured_blocks=%d block_size=%d code_path=%s\n", numBlocks, blockSize, kelm::simd::nameOf (run.codePath()));
    return 0;
}
int runMemoryMode()
{
    // The room tuning and other tables that every engine shares are made once, beforehand.
    {
        ReverbEngine warmUp;
        warmUp.prepare (defaultHostRate);
    }

    for (int quality = 0; quality <= 2; ++quality)
    {
        for (int precision : { 32, 64 })
        {
            const auto before = heldBytes();
            auto engine = std::make_unique<ReverbEngine>();
            engine->setParameter (ParamIndex::quality, quality);
            engine->setParameter (ParamIndex::precision, precision);
            engine->prepare (defaultHostRate);
            const auto bytes = heldBytes() - before;
            std::printf ("memory q%d-%d bytes=%lld mib=%.2f\n", quality, precision, static_cast<long long> (bytes), static_cast<double> (bytes) / 1048576.0);
        }
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--memory") == 0)
            return runMemoryMode();

    for (int i = 1; i < argc; ++i)
        if (startsWith (argv[i], "--measured-blocks="))
            return runMeasuredBlocksMode (argc, argv);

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
