#pragma once

// The plain numeric half of the parameter table. It includes nothing from JUCE so that the
// engine can clamp by the same ranges the host sees.

struct ParameterSpec
{
    const char* id;
    const char* name;
    double minimum;
    double maximum;
    double defaultValue;
    const char* unit;
};

enum MappingKind : int
{
    Linear = 0,
    Squared = 1,
    RatioLog = 2,
    Decibel = 3,
    Choice = 4,
    Toggle = 5
};

// Row indices; the row index is the parameter's index everywhere (host order, the
// processor's arrays, the engine's settings, preset attributes).
namespace ParamIndex
{
enum : int
{
    type = 0,
    decay,
    size,
    diffusion,
    density,
    attack,
    spread,
    predelay,
    ratioLo,
    ratioMid,
    ratioHi,
    xoverLo,
    xoverHi,
    width,
    modulation,
    echoInt,
    echoSize,
    loCut,
    hiCut,
    quality,
    precision,
    dryDb,
    wetDb,
    dryOn,
    wetOn,
    count
};
} // namespace ParamIndex

constexpr int numParameters = ParamIndex::count;

// Note that "dry_db" holds -100 here although its host parameter defaults to 0 dB.
inline constexpr ParameterSpec parameterTable[numParameters] = {
    { "type", "Room Type", 0.0, 12.0, 0.0, "" },
    { "decay", "Decay", 0.2, 40.0, 1.8, "s" },
    { "size", "Room Size", 2.0, 60.0, 40.0, "m" },
    { "diffusion", "Diffusion", 0.0, 100.0, 70.0, "%" },
    { "density", "Density", 0.0, 100.0, 80.0, "%" },
    { "attack", "Attack", 0.0, 100.0, 0.0, "%" },
    { "spread", "Spread", 0.0, 100.0, 10.0, "%" },
    { "predelay", "Predelay", 0.0, 1000.0, 0.0, "ms" },
    { "ratio_lo", "Low Ratio", 0.1, 5.0, 1.0, "x" },
    { "ratio_mid", "Mid Ratio", 0.1, 5.0, 1.0, "x" },
    { "ratio_hi", "High Ratio", 0.1, 5.0, 1.0, "x" },
    { "xover_lo", "Crossover Low-Mid", 20.0, 5000.0, 800.0, "Hz" },
    { "xover_hi", "Crossover Mid-High", 200.0, 16000.0, 4000.0, "Hz" },
    { "width", "Room Width", 0.0, 180.0, 160.0, "deg" },
    { "modulation", "Modulation", 0.0, 100.0, 10.0, "%" },
    { "echo_int", "Echo Intensity", 0.0, 100.0, 0.0, "%" },
    { "echo_size", "Echo Size", 50.0, 750.0, 400.0, "ms" },
    { "locut", "Lo Cut", 20.0, 10000.0, 20.0, "Hz" },
    { "hicut", "Hi Cut", 200.0, 20000.0, 12000.0, "Hz" },
    { "quality", "Quality", 0.0, 2.0, 1.0, "" },
    { "precision", "Precision", 32.0, 64.0, 32.0, "bit" },
    { "dry_db", "Dry", -100.0, 6.0, -100.0, "dB" },
    { "wet_db", "Wet", -100.0, 6.0, 0.0, "dB" },
    { "dry_on", "Dry On", 0.0, 1.0, 1.0, "" },
    { "wet_on", "Wet On", 0.0, 1.0, 1.0, "" },
};

inline constexpr MappingKind parameterKinds[numParameters] = {
    Choice,
    Squared,
    Squared,
    Linear,
    Linear,
    Linear,
    Linear,
    Squared,
    RatioLog,
    RatioLog,
    RatioLog,
    Squared,
    Squared,
    Linear,
    Linear,
    Linear,
    Linear,
    Squared,
    Squared,
    Choice,
    Toggle,
    Decibel,
    Decibel,
    Toggle,
    Toggle,
};

inline constexpr int numRoomTypes = 13;
inline constexpr const char* roomTypeNames[numRoomTypes] = {
    "Velvet",
    "Booth",
    "Hall",
    "Club",
    "Punch",
    "Sheet",
    "Open",
    "Span",
    "Wall",
    "Thick",
    "Strike",
    "Mist",
    "Tone",
};

inline constexpr int numQualities = 3;
inline constexpr const char* qualityNames[numQualities] = { "Eco 22k", "Studio 44k", "Ultra 96k" };
