#pragma once

#include "processor/ParameterSpec.h"

#include <array>
#include <functional>
#include <vector>

namespace kui
{
// Parameter values as an impulse render takes them: indexed like the parameter table, in
// parameter units, with the precision as 32 or 64 bits. The output stage (dry and wet
// levels and switches) is ignored: a render always hears the reverb's answer alone.
using ImpulseSettings = std::array<double, numParameters>;

// The reverb's answer to one unit impulse on both channels, rendered offline with an
// engine of its own at 48 kHz.
struct ImpulseRender
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr int framesPerPoint = 96; // one envelope point per 2 ms
    static constexpr int earlyFrames = 5760; // the 120 ms after the pre-delay
    static constexpr double minimumLength = 0.5;
    static constexpr double maximumLength = 12.0;

    // Energy per 2 ms window in dB, shifted so that its largest point is 0 dB.
    std::vector<float> envelopeDb;
    // The output from the first frame on, through the pre-delay and the early window.
    std::vector<float> earlyLeft, earlyRight;

    double length = 0.0; // seconds the picture spans
    int frames = 0; // frames the length asks for; whole blocks render up to 511 more
    int blocks = 0; // blocks actually rendered
    double internalRate = 0.0; // the engine's internal rate; 0 when no engine was built
    bool doublePrecision = false; // the engine ran the double build of its network
    bool complete = false; // false when shouldExit cut the render short
};

// Renders the impulse response for the settings. shouldExit is asked before the engine is
// built and before every block; once it answers true the render stops and the result is
// incomplete (its envelope and captures are then not normalised and must not be shown).
ImpulseRender renderImpulse (const ImpulseSettings& settings, const std::function<bool()>& shouldExit);
} // namespace kui
