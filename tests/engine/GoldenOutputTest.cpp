// Golden output: the engine's output pinned bit for bit, so that work on its speed cannot
// change a single sample unnoticed.
//
//  - GoldenOutput/EngineOutput.*: ReverbEngine driven as the processor drives it (setParameter,
//    prepare, process) for a table of settings: every room type, every quality and precision,
//    the defaults and the "Kelm Signature" settings, six host rates, three block sizes and one
//    run with a parameter changed every block. Each case hashes every output sample of two
//    seconds of seeded noise and one second of the tail (64-bit FNV-1a over the raw bits of
//    the float samples, left then right per frame) and keeps a few summary figures beside it.
//  - GoldenOutput/NetworkRecord.*: the configured values of two rooms as ReverbNetwork holds
//    them (line lengths, feed delays, gains, taps, diffusers, filter coefficients) and the
//    first block of their late impulse response, exact to the bit.
//
// The expected values live in tests/engine/golden/. After a deliberate change of the sound,
// regenerate them in one process (not through ctest, whose parallel runs would race on the
// files) with
//     KELM_UPDATE_GOLDEN=1 build/tests/KelmReverbTests --gtest_filter='GoldenOutput/*'
// and commit the data with the change that explains it.
//
// The hashes hold for one maths-library path: glibc picks FMA variants of sin, exp and pow on
// CPUs with FMA and AVX2, and they round differently. The data records the path that made it
// and a failure names both that path and this machine's. The sanitized build (clang, where
// the plain one is GCC) gives the same bits today, so it is held to the same data exactly; the
// summary figures beside each hash only describe a failure in units one can read.

#include "NetworkTestSupport.h"
#include "engine/ReverbEngine.h"
#include "engine/ReverbNetwork.h"
#include "engine/ScopedFlushToZero.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
const std::string goldenDir = std::string (KELM_TEST_SOURCE_DIR) + "/engine/golden/";
const std::string outputFile = goldenDir + "engine-output.txt";

bool updating()
{
    const char* value = std::getenv ("KELM_UPDATE_GOLDEN");
    return value != nullptr && std::string (value) == "1";
}

std::string mathsPath()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2"))
        return "x86-fma";
    return "x86-baseline";
#else
    return "other";
#endif
}

std::string pathNote (const std::string& expectedPath)
{
    return "(the data was made on maths path " + expectedPath + ", this machine takes " + mathsPath()
           + (expectedPath == mathsPath() ? ")" : "; a different path rounds sin, exp and pow differently)");
}

std::string hexDouble (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%a", value);
    return text;
}

std::vector<std::string> readLines (const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in (path);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

void writeLines (const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream out (path, std::ios::trunc);
    for (const auto& line : lines)
        out << line << '\n';
    ASSERT_TRUE (out.good()) << "could not write " << path;
}

std::vector<std::string> words (const std::string& line)
{
    std::istringstream in (line);
    std::vector<std::string> result;
    for (std::string w; in >> w;)
        result.push_back (w);
    return result;
}

// The "maths <path>" line of a data file, or "unknown".
std::string recordedPath (const std::vector<std::string>& lines)
{
    for (const auto& line : lines)
    {
        const auto w = words (line);
        if (w.size() == 2 && w[0] == "maths")
            return w[1];
    }
    return "unknown";
}

//==============================================================================
// The engine cases.

struct Setting
{
    int index;
    double value;
};

// The factory preset "Kelm Signature" (quality 1, 32-bit), kept here as fixed numbers so that
// an edit of the preset document does not move the golden data.
const std::vector<Setting> signatureSettings = {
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

struct EngineCase
{
    std::string name;
    std::vector<Setting> settings; // on top of the engine's defaults
    double hostRate = 48000.0;
    int blockSize = 512;
    bool changeEveryBlock = false;
};

void PrintTo (const EngineCase& c, std::ostream* os) { *os << c.name; }

std::vector<Setting> withQuality (std::vector<Setting> settings, int quality, int precision)
{
    settings.push_back ({ ParamIndex::quality, (double) quality });
    settings.push_back ({ ParamIndex::precision, (double) precision });
    return settings;
}

std::vector<EngineCase> engineCases()
{
    std::vector<EngineCase> cases;

    for (int type = 0; type < numRoomTypes; ++type)
        cases.push_back ({ "room" + std::to_string (type), { { ParamIndex::type, (double) type } } });

    for (int quality : { 0, 1, 2 })
        for (int precision : { 32, 64 })
        {
            const auto suffix = "_q" + std::to_string (quality) + "_" + std::to_string (precision) + "bit";
            cases.push_back ({ "defaults" + suffix, withQuality ({}, quality, precision) });
            cases.push_back ({ "signature" + suffix, withQuality (signatureSettings, quality, precision) });
        }

    const std::pair<const char*, double> rates[] = {
        { "44100", 44100.0 },
        { "88200", 88200.0 },
        { "96000", 96000.0 },
        { "192000", 192000.0 },
        { "47999", 47999.0 }
    };
    for (const auto& [label, rate] : rates)
    {
        cases.push_back ({ std::string ("defaults_host") + label, {}, rate });
        cases.push_back ({ std::string ("signature_host") + label, signatureSettings, rate });
    }

    for (int block : { 1, 37 })
    {
        cases.push_back ({ "defaults_block" + std::to_string (block), {}, 48000.0, block });
        cases.push_back ({ "signature_block" + std::to_string (block), signatureSettings, 48000.0, block });
    }

    cases.push_back ({ "changes_every_block", { { ParamIndex::dryOn, 1.0 } }, 48000.0, 64, true });
    return cases;
}

// xorshift64: the same numbers on every platform.
class Random final
{
public:
    explicit Random (std::uint64_t seed) :
        state (seed | 1) {}

    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

    // Uniform in [0, 1).
    double unit() { return (double) (next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state;
};

// The parameters the automated run changes, one per block in turn: several reconfigure the
// network while audio runs (type, size, density, echo), the gains move the smoothed mix.
const int changedParameters[] = {
    ParamIndex::decay,
    ParamIndex::type,
    ParamIndex::size,
    ParamIndex::diffusion,
    ParamIndex::density,
    ParamIndex::attack,
    ParamIndex::spread,
    ParamIndex::predelay,
    ParamIndex::ratioLo,
    ParamIndex::ratioMid,
    ParamIndex::ratioHi,
    ParamIndex::xoverLo,
    ParamIndex::xoverHi,
    ParamIndex::width,
    ParamIndex::modulation,
    ParamIndex::echoInt,
    ParamIndex::echoSize,
    ParamIndex::loCut,
    ParamIndex::hiCut,
    ParamIndex::dryDb,
    ParamIndex::wetDb,
};

// The changes of block b (b >= 0) of the automated run. A quality and a precision change
// rebuild the engine synchronously, part-way through.
void changeParameters (ReverbEngine& engine, int block, int numBlocks, Random& random)
{
    constexpr int numChanged = (int) (sizeof (changedParameters) / sizeof (changedParameters[0]));
    const int index = changedParameters[block % numChanged];
    const auto& row = parameterTable[index];
    auto value = row.minimum + random.unit() * (row.maximum - row.minimum);

    // Long decays and predelays would leave the second half of the run to a handful of
    // settings; keep them in the range a mix uses.
    if (index == ParamIndex::decay)
        value = 0.3 + random.unit() * 6.0;
    else if (index == ParamIndex::predelay)
        value = random.unit() * 120.0;
    else if (index == ParamIndex::dryDb || index == ParamIndex::wetDb)
        value = -30.0 + random.unit() * 30.0;

    engine.setParameter (index, value);

    if (block == numBlocks / 3)
        engine.setParameter (ParamIndex::precision, 64.0);
    if (block == 2 * numBlocks / 3)
        engine.setParameter (ParamIndex::quality, 0.0);
}

struct Fnv1a
{
    std::uint64_t value = 0xcbf29ce484222325ull;

    void add (float sample)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &sample, sizeof (bits));
        for (int byte = 0; byte < 4; ++byte)
        {
            value ^= (bits >> (8 * byte)) & 0xffu;
            value *= 0x100000001b3ull;
        }
    }
};

constexpr int numProbes = 8;

// What a case records: the hash, and figures that survive a last-bit difference.
struct OutputFigures
{
    std::uint64_t hash = 0;
    double rms[2] {};
    double peak[2] {};
    double probes[2][numProbes] {};

    std::string toLine (const std::string& name) const
    {
        char hashText[32];
        std::snprintf (hashText, sizeof (hashText), "%016" PRIx64, hash);
        std::string line = name + " " + hashText;
        for (int c = 0; c < 2; ++c)
        {
            line += " " + hexDouble (rms[c]) + " " + hexDouble (peak[c]);
            for (double p : probes[c])
                line += " " + hexDouble (p);
        }
        return line;
    }

    static bool fromWords (const std::vector<std::string>& w, OutputFigures& f)
    {
        if (w.size() != 2 + 2 * (2 + numProbes))
            return false;

        f.hash = std::strtoull (w[1].c_str(), nullptr, 16);
        size_t k = 2;
        for (int c = 0; c < 2; ++c)
        {
            f.rms[c] = std::strtod (w[k++].c_str(), nullptr);
            f.peak[c] = std::strtod (w[k++].c_str(), nullptr);
            for (double& p : f.probes[c])
                p = std::strtod (w[k++].c_str(), nullptr);
        }
        return true;
    }
};

// Engines prepared while one lives take the baseline code path.
struct BaselineOnly final
{
    BaselineOnly() { kelm::simd::restrictToBaseline (true); }
    ~BaselineOnly() { kelm::simd::restrictToBaseline (false); }
};

OutputFigures renderCase (const EngineCase& c, kelm::simd::CodePath path)
{
    ReverbEngine engine;
    for (const auto& s : c.settings)
        engine.setParameter (s.index, s.value);

    {
        std::optional<BaselineOnly> baseline;
        if (path == kelm::simd::CodePath::baseline)
            baseline.emplace();
        engine.prepare (c.hostRate);
    }

    EXPECT_EQ (engine.codePath(), path);

    const auto noiseFrames = (int) std::lround (2.0 * c.hostRate);
    const auto totalFrames = (int) std::lround (3.0 * c.hostRate);

    networktest::Noise noise (0x6b656c6d2d676f6cull);
    std::vector<float> left ((size_t) totalFrames, 0.0f), right ((size_t) totalFrames, 0.0f);
    for (int i = 0; i < noiseFrames; ++i)
    {
        left[(size_t) i] = (float) noise.next (0.5);
        right[(size_t) i] = (float) noise.next (0.5);
    }

    const int numBlocks = (totalFrames + c.blockSize - 1) / c.blockSize;
    Random random (20261231);

    for (int b = 0; b < numBlocks; ++b)
    {
        if (c.changeEveryBlock)
            changeParameters (engine, b, numBlocks, random);

        const int start = b * c.blockSize;
        const int count = std::min (c.blockSize, totalFrames - start);
        // In place, as a host usually hands the buffers.
        engine.process (left.data() + start, right.data() + start, left.data() + start, right.data() + start, count);
    }

    OutputFigures f;
    Fnv1a hash;
    double sumSquares[2] {};

    for (int i = 0; i < totalFrames; ++i)
    {
        const float s[2] = { left[(size_t) i], right[(size_t) i] };
        for (int ch = 0; ch < 2; ++ch)
        {
            hash.add (s[ch]);
            sumSquares[ch] += (double) s[ch] * (double) s[ch];
            f.peak[ch] = std::max (f.peak[ch], (double) std::abs (s[ch]));
        }
    }

    f.hash = hash.value;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& out = ch == 0 ? left : right;
        f.rms[ch] = std::sqrt (sumSquares[ch] / totalFrames);
        for (int p = 0; p < numProbes; ++p)
            f.probes[ch][p] = out[(size_t) ((p * 2 + 1) * (totalFrames / (2 * numProbes)))];
    }

    return f;
}

double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-30)); }

// Replaces (or adds) the line of one case and keeps the rest of the file.
void updateOutputLine (const std::string& name, const std::string& line)
{
    auto lines = readLines (outputFile);
    if (lines.empty())
        lines = { "# ReverbEngine golden output: case, FNV-1a hash of the output bits, then per channel RMS, peak",
                  "# and eight samples at fixed positions (hex floats). See tests/engine/GoldenOutputTest.cpp." };

    bool replacedPath = false, replacedCase = false;
    for (auto& l : lines)
    {
        const auto w = words (l);
        if (w.size() == 2 && w[0] == "maths")
        {
            l = "maths " + mathsPath();
            replacedPath = true;
        }
        else if (! w.empty() && w[0] == name)
        {
            l = line;
            replacedCase = true;
        }
    }

    if (! replacedPath)
        lines.insert (lines.begin() + (std::ptrdiff_t) std::min<size_t> (2, lines.size()), "maths " + mathsPath());
    if (! replacedCase)
        lines.push_back (line);

    writeLines (outputFile, lines);
}

// Every case runs on each code path the processor can take; both must give the recorded bits.
class EngineOutput : public ::testing::TestWithParam<std::tuple<EngineCase, kelm::simd::CodePath>>
{
};

TEST_P (EngineOutput, MatchesGoldenData)
{
    const auto& [c, path] = GetParam();
    if (path == kelm::simd::CodePath::avx2 && ! kelm::simd::avx2PathAvailable())
        GTEST_SKIP() << "this processor cannot run the avx2 code path";

    const auto got = renderCase (c, path);

    if (updating())
    {
        if (path != kelm::simd::CodePath::baseline)
            GTEST_SKIP() << "the data is written from the baseline path";

        updateOutputLine (c.name, got.toLine (c.name));
        GTEST_SKIP() << "rewrote the line of " << c.name << " in " << outputFile;
    }

    const auto lines = readLines (outputFile);
    const auto expectedPath = recordedPath (lines);
    OutputFigures expected;
    bool found = false;

    for (const auto& line : lines)
    {
        const auto w = words (line);
        if (! w.empty() && w[0] == c.name)
            found = OutputFigures::fromWords (w, expected);
    }

    ASSERT_TRUE (found) << "no golden line for case " << c.name << " in " << outputFile << "; generate it with KELM_UPDATE_GOLDEN=1";

    if (got.hash != expected.hash)
    {
        std::ostringstream message;
        message << "the output of " << c.name << " on code path " << kelm::simd::nameOf (path) << " differs from the golden data " << pathNote (expectedPath) << "\n";
        for (int ch = 0; ch < 2; ++ch)
        {
            message << (ch == 0 ? "  left:  " : "  right: ") << "RMS expected " << toDb (expected.rms[ch]) << " dBFS, got " << toDb (got.rms[ch])
                    << " dBFS; peak expected " << toDb (expected.peak[ch]) << " dBFS, got " << toDb (got.peak[ch]) << " dBFS\n";
            double largest = 0.0;
            for (int p = 0; p < numProbes; ++p)
                largest = std::max (largest, std::abs (got.probes[ch][p] - expected.probes[ch][p]));
            message << "         largest difference at the probe samples " << largest << " (" << toDb (largest) << " dBFS)\n";
        }
        ADD_FAILURE() << message.str();
    }
}

INSTANTIATE_TEST_SUITE_P (GoldenOutput,
                          EngineOutput,
                          ::testing::Combine (::testing::ValuesIn (engineCases()), ::testing::Values (kelm::simd::CodePath::baseline, kelm::simd::CodePath::avx2)),
                          [] (const auto& info)
                          { return std::get<0> (info.param).name + (std::get<1> (info.param) == kelm::simd::CodePath::avx2 ? "_avx2" : "_x86_64"); });

//==============================================================================
// The configured network of two rooms.

struct NetworkCase
{
    std::string name;
    std::vector<Setting> settings;
    bool doublePrecision;
};

void PrintTo (const NetworkCase& c, std::ostream* os) { *os << c.name; }

// One "name value" line per configured value; floating-point values in hex, exact.
template <typename Sample>
std::vector<std::string> describeNetwork (const ReverbNetwork<Sample>& n)
{
    std::vector<std::string> lines;
    const auto add = [&lines] (const std::string& name, auto value)
    {
        if constexpr (std::is_floating_point_v<decltype (value)>)
            lines.push_back (name + " " + hexDouble ((double) value));
        else
            lines.push_back (name + " " + std::to_string ((long long) value));
    };
    const auto ch = [] (int c)
    { return std::string (c == 0 ? "L" : "R"); };

    add ("sampleRate", n.sampleRate);
    add ("predelaySamples", n.predelaySamples);
    add ("inputDiffuserStages", n.inputDiffuserStages);
    for (int s = 0; s < ReverbNetwork<Sample>::maxInputDiffuserStages; ++s)
        for (int c = 0; c < 2; ++c)
            add ("inputDiffuserLength." + std::to_string (s) + "." + ch (c), n.inputDiffuserLength[s][c]);

    add ("earlyTapCount", n.earlyTaps.count());
    for (int t = 0; t < n.earlyTaps.count(); ++t)
    {
        const auto& tap = n.earlyTaps[t];
        const auto p = "earlyTap." + std::to_string (t) + ".";
        add (p + "stage", tap.stage);
        add (p + "channel", tap.channel);
        add (p + "delay", tap.delay);
        add (p + "monoSum", (int) tap.monoSum);
        add (p + "gainL", tap.gainL);
        add (p + "gainR", tap.gainR);
    }

    add ("modAllpassCentre", n.modAllpassCentre);
    add ("modAllpassCoeff", n.modAllpassCoeff);
    add ("modAllpassDepth", n.modAllpassDepth);
    add ("modLfoIncrement", n.modLfoIncrement);

    add ("echoSamples", n.echoSamples);
    add ("echoOn", (int) n.echoOn);
    add ("echoFeedback", n.echoFeedback);
    add ("echoLevel", n.echoLevel);
    add ("echoLowGain", n.echoLowGain);
    add ("echoMidGain", n.echoMidGain);
    add ("echoHighGain", n.echoHighGain);

    add ("extraLineCount", n.extraLineCount);
    add ("lateLineCount", n.lateLineCount);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < ReverbNetwork<Sample>::numCombSlots; ++s)
        {
            const auto& late = n.lateLines;
            const auto p = "comb." + ch (c) + "." + std::to_string (s) + ".";
            add (p + "length", late.length[c][s]);
            add (p + "feedDelay", late.feedDelay[c][s]);
            add (p + "feedGain", late.feedGain[c][s]);
            add (p + "lowGain", late.lowGain[c][s]);
            add (p + "midGain", late.midGain[c][s]);
            add (p + "highGain", late.highGain[c][s]);
            add (p + "lossGain", late.lossGain[c][s]);
        }

    add ("crossoverLowCoeff", n.crossoverLowCoeff);
    add ("crossoverHighCoeff", n.crossoverHighCoeff);
    add ("outputDiffuserStages", n.outputDiffuserStages);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < ReverbNetwork<Sample>::maxOutputDiffuserStages; ++s)
            add ("outputDiffuserLength." + ch (c) + "." + std::to_string (s), n.outputDiffuserLength[c][s]);
    add ("outputDiffuserCoeff", n.outputDiffuserCoeff);
    add ("outputModDepth", n.outputModDepth);
    add ("outputLfoIncrement", n.outputLfoIncrement);

    add ("widthDirect", n.widthDirect);
    add ("widthCross", n.widthCross);
    add ("earlyDirect", n.earlyDirect);
    add ("earlyCross", n.earlyCross);

    add ("octaveEqOn", (int) n.octaveEqOn);
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < ReverbNetwork<Sample>::numOctaveBands; ++b)
        {
            const auto& q = n.octaveEq[b].channel (c);
            const auto p = "octaveEq." + ch (c) + "." + std::to_string (b) + ".";
            add (p + "b0", q.b0);
            add (p + "b1", q.b1);
            add (p + "b2", q.b2);
            add (p + "a1", q.a1);
            add (p + "a2", q.a2);
        }

    add ("colourOn", (int) n.colourOn);
    add ("colourFilter.b0", n.colourFilter.b0);
    add ("colourFilter.b1", n.colourFilter.b1);
    add ("colourFilter.a1", n.colourFilter.a1);

    add ("loCutLogTarget", n.loCutLogTarget);
    add ("hiCutLogTarget", n.hiCutLogTarget);
    add ("loCutMixTarget", n.loCutMixTarget);
    add ("hiCutMixTarget", n.hiCutMixTarget);
    add ("mixSmoothing", n.mixSmoothing);
    for (int c = 0; c < 2; ++c)
    {
        const auto firstOrder = [&] (const std::string& name, const typename ReverbNetwork<Sample>::FirstOrderSection& s)
        {
            add (name + "." + ch (c) + ".b0", s.b0);
            add (name + "." + ch (c) + ".b1", s.b1);
            add (name + "." + ch (c) + ".a1", s.a1);
        };
        firstOrder ("loCutStage1", n.loCutStage1.channel (c));
        firstOrder ("hiCutStage1", n.hiCutStage1.channel (c));
        firstOrder ("hiCutStage2", n.hiCutStage2.channel (c));
        const auto& s2 = n.loCutStage2.channel (c);
        add ("loCutStage2." + ch (c) + ".b0", s2.b0);
        add ("loCutStage2." + ch (c) + ".b1", s2.b1);
        add ("loCutStage2." + ch (c) + ".b2", s2.b2);
        add ("loCutStage2." + ch (c) + ".a1", s2.a1);
        add ("loCutStage2." + ch (c) + ".a2", s2.a2);
    }

    return lines;
}

constexpr int impulseBlock = 512;

// The configured values, then the first block of the late impulse response: the network's
// response to a unit impulse on both inputs with its early taps silenced, from the first
// sample at which the late lines sound.
template <typename Sample>
std::vector<std::string> networkLines (const NetworkCase& c)
{
    ReverbEngine engine;
    for (const auto& s : c.settings)
        engine.setParameter (s.index, s.value);
    engine.prepare (48000.0);

    const ScopedFlushToZero noDenormals;
    auto network = networktest::makeNetwork<Sample> (engine.getSetting (ReverbEngine::internalRateIndex), engine.getNetworkSettings());
    auto lines = describeNetwork (*network);

    network->earlyTaps.setCount (0);
    const auto response = networktest::renderImpulse (*network, (int) network->sampleRate);

    size_t onset = 0;
    while (onset < response.left.size() && response.left[onset] == 0.0 && response.right[onset] == 0.0)
        ++onset;

    lines.push_back ("lateOnset " + std::to_string (onset));
    for (size_t i = onset; i < std::min (onset + (size_t) impulseBlock, response.left.size()); ++i)
        lines.push_back ("late." + std::to_string (i) + " " + hexDouble (response.left[i]) + " " + hexDouble (response.right[i]));

    return lines;
}

class NetworkRecord : public ::testing::TestWithParam<NetworkCase>
{
};

// The default room at quality 1 in the float build, and the signature settings (echo on, full
// width, attack) at quality 2 in the double build.
std::vector<NetworkCase> networkCases()
{
    return { { "defaults_q1_32bit", withQuality ({}, 1, 32), false },
             { "signature_q2_64bit", withQuality (signatureSettings, 2, 64), true } };
}

std::string describeValue (const std::string& line)
{
    const auto w = words (line);
    std::string text = line;
    if (w.size() >= 2 && w[1].find ("0x") != std::string::npos)
    {
        text += " (";
        for (size_t k = 1; k < w.size(); ++k)
        {
            char number[40];
            std::snprintf (number, sizeof (number), "%.9g", std::strtod (w[k].c_str(), nullptr));
            text += (k > 1 ? " " : "") + std::string (number);
        }
        text += ")";
    }
    return text;
}

TEST_P (NetworkRecord, MatchesGoldenData)
{
    const auto& c = GetParam();
    const auto path = goldenDir + "network-" + c.name + ".txt";
    const auto got = c.doublePrecision ? networkLines<double> (c) : networkLines<float> (c);

    if (updating())
    {
        auto lines = std::vector<std::string> { "# The configured ReverbNetwork of " + c.name + " and the first block of its late impulse response",
                                                "# (left, right). See tests/engine/GoldenOutputTest.cpp.",
                                                "maths " + mathsPath() };
        lines.insert (lines.end(), got.begin(), got.end());
        writeLines (path, lines);
        GTEST_SKIP() << "rewrote " << path;
    }

    const auto fileLines = readLines (path);
    ASSERT_FALSE (fileLines.empty()) << "no golden data in " << path << "; generate it with KELM_UPDATE_GOLDEN=1";
    const auto expectedPath = recordedPath (fileLines);

    std::vector<std::string> expected;
    for (const auto& line : fileLines)
        if (! line.empty() && line[0] != '#' && line.rfind ("maths ", 0) != 0)
            expected.push_back (line);

    int reported = 0;
    for (size_t i = 0; i < std::max (got.size(), expected.size()) && reported < 12; ++i)
    {
        const auto g = i < got.size() ? got[i] : std::string ("(nothing)");
        const auto e = i < expected.size() ? expected[i] : std::string ("(nothing)");
        if (g != e)
        {
            ADD_FAILURE() << c.name << ": expected " << describeValue (e) << ", got " << describeValue (g) << " " << pathNote (expectedPath);
            ++reported;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (GoldenOutput, NetworkRecord, ::testing::ValuesIn (networkCases()), [] (const auto& info)
                          { return info.param.name; });
} // namespace
