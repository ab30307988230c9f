/*
 * Feeds one unit impulse through a private engine, block by block, and gathers two pictures of the
 * output in the same pass: an energy envelope over the whole length and the raw early frames. The
 * length follows from pre-delay and decay. The envelope is shifted to a 0 dB peak only after the
 * last block, so an early return leaves it unshifted and complete false.
 */
#include "ui/ImpulseRender.h"

#include "engine/ReverbEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kui
{
ImpulseRender renderImpulse (const ImpulseSettings& settings, const std::function<bool()>& shouldExit)
{
    ImpulseRender result;

    const auto exitRequested = [&shouldExit]
    { return shouldExit != nullptr && shouldExit(); };

    const double predelaySeconds = settings[ParamIndex::predelay] / 1000.0;
    // A 2 s decay without pre-delay asks for 2.5 + 0.2 = 2.7 s. A decay of 10 s would ask for 12.7
    // s and is held to 12 s, which is 576000 frames.
    result.length = std::clamp (predelaySeconds + 1.25 * settings[ParamIndex::decay] + 0.2,
                                ImpulseRender::minimumLength,
                                ImpulseRender::maximumLength);
    result.frames = (int) (result.length * ImpulseRender::sampleRate);

    // Building the engine allocates its whole network; a render nobody will see should
    // not pay for that, nor keep a closing editor waiting on it.
    if (exitRequested())
        return result;

    auto engine = std::make_unique<ReverbEngine>();

    for (int i = 0; i < numParameters; ++i)
        engine->setParameter (i, settings[i]);

    // Set after the loop so that they override whatever output stage the settings carry.
    engine->setParameter (ParamIndex::dryDb, -100.0);
    engine->setParameter (ParamIndex::wetDb, 0.0);
    engine->setParameter (ParamIndex::dryOn, 1.0);
    engine->setParameter (ParamIndex::wetOn, 1.0);
    engine->prepare (ImpulseRender::sampleRate);

    result.internalRate = engine->getSetting (ReverbEngine::internalRateIndex);
    result.doublePrecision = engine->usesDoublePrecision();

    constexpr int blockSize = ImpulseRender::blockSize;
    std::vector<float> inputLeft (blockSize), inputRight (blockSize), outputLeft (blockSize), outputRight (blockSize);

    const auto captureLimit = (size_t) ImpulseRender::earlyFrames + (size_t) (ImpulseRender::sampleRate * predelaySeconds);
    // Rounded up to whole blocks: 0.5 s is 24000 frames, so 47 blocks render 24064. These fill 250
    // envelope points, and the 64 frames left in the unfinished window are dropped.
    const auto plannedBlocks = (result.frames + blockSize - 1) / blockSize;
    result.envelopeDb.reserve ((size_t) plannedBlocks * blockSize / ImpulseRender::framesPerPoint);
    result.earlyLeft.reserve (captureLimit);
    result.earlyRight.reserve (captureLimit);

    double energy = 0.0;
    int windowFrames = 0;
    int renderedFrames = 0;

    while (renderedFrames < result.frames)
    {
        if (exitRequested())
            return result;

        // Cleared for every block, or the impulse would sound again every 512 frames.
        std::fill (inputLeft.begin(), inputLeft.end(), 0.0f);
        std::fill (inputRight.begin(), inputRight.end(), 0.0f);

        if (renderedFrames == 0)
        {
            inputLeft[0] = 1.0f;
            inputRight[0] = 1.0f;
        }

        engine->process (inputLeft.data(), inputRight.data(), outputLeft.data(), outputRight.data(), blockSize);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto left = outputLeft[(size_t) i];
            const auto right = outputRight[(size_t) i];

            if (result.earlyLeft.size() < captureLimit)
            {
                result.earlyLeft.push_back (left);
                result.earlyRight.push_back (right);
            }

            // Energy windows run on across block boundaries.
            energy += (double) left * (double) left + (double) right * (double) right;

            if (++windowFrames == ImpulseRender::framesPerPoint)
            {
                // The tiny offset keeps the logarithm finite: a silent window gives -200 dB, the
                // value the peak search below starts from.
                result.envelopeDb.push_back ((float) (10.0 * std::log10 (energy / ImpulseRender::framesPerPoint + 1e-20)));
                energy = 0.0;
                windowFrames = 0;
            }
        }

        renderedFrames += blockSize;
        ++result.blocks;
    }

    if (exitRequested())
        return result;

    float peak = -200.0f;

    for (auto point : result.envelopeDb)
        peak = std::max (peak, point);

    for (auto& point : result.envelopeDb)
        point -= peak;

    result.complete = true;
    return result;
}
} // namespace kui
