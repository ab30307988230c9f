// The processor as a busy host and its user drive it, all at once: an audio thread calling
// processBlock as JUCE's wrappers do; a host thread automating every parameter; a host
// thread that now and then pauses the audio thread and calls prepareToPlay or reset; a host
// thread saving and restoring the state and asking for and renaming the program; and the
// message thread changing "quality" and "precision" and selecting presets while it runs the
// processor's asynchronous rebuilds. Built with ThreadSanitizer this must report no race;
// in every build the output must stay finite.

#include "processor/KelmReverbProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{
constexpr int maximumBlockSize = 256;
constexpr int blocksToProcess = 500;
constexpr double hostRates[] = { 44100.0, 48000.0, 96000.0 };

juce::RangedAudioParameter& parameterOf (KelmReverbProcessor& p, int index)
{
    return *p.parameters.getParameter (parameterIdAt (index));
}

float randomPosition (std::mt19937& random) { return std::uniform_real_distribution<float> (0.0f, 1.0f) (random); }

void pause (int milliseconds) { std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds)); }

// Handshake between the host thread that prepares and the audio thread: hosts call
// prepareToPlay and reset only while their audio callback is stopped.
struct AudioPause
{
    std::atomic<bool> requested { false };
    std::atomic<bool> audioIsWaiting { false };
};

// The message thread's part, run by its timer between the processor's own async updates.
class MessageThreadUser final : private juce::Timer
{
public:
    explicit MessageThreadUser (KelmReverbProcessor& p) :
        processor (p) { startTimer (3); }

    ~MessageThreadUser() override { stopTimer(); }

    int changes = 0;

private:
    void timerCallback() override
    {
        switch (std::uniform_int_distribution<int> (0, 3) (random))
        {
            case 0:
                parameterOf (processor, ParamIndex::quality).setValueNotifyingHost (randomPosition (random));
                break;
            case 1:
                parameterOf (processor, ParamIndex::precision).setValueNotifyingHost (randomPosition (random));
                break;
            default:
            {
                const auto numEntries = (int) processor.presetManager.getEntries().size();
                if (numEntries > 0)
                    processor.presetManager.selectIndex (std::uniform_int_distribution<int> (0, numEntries - 1) (random));
                break;
            }
        }
        ++changes;
    }

    KelmReverbProcessor& processor;
    std::mt19937 random { 4 };
};
} // namespace

TEST (ProcessorConcurrency, HostThreadsAndTheMessageThreadTogether)
{
    KelmReverbProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, maximumBlockSize);
    processor.prepareToPlay (48000.0, maximumBlockSize);

    std::atomic<bool> finished { false };
    std::atomic<int> blocksProcessed { 0 }, nonFiniteSamples { 0 };
    std::atomic<int> preparations { 0 }, stateRoundTrips { 0 }, automationPasses { 0 };
    AudioPause audioPause;

    std::thread audio ([&]
                       {
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        juce::AudioBuffer<float> storage (2, maximumBlockSize);
        juce::MidiBuffer midi;

        while (blocksProcessed.load() < blocksToProcess)
        {
            if (audioPause.requested.load())
            {
                audioPause.audioIsWaiting.store (true);
                while (audioPause.requested.load())
                    std::this_thread::yield();
                audioPause.audioIsWaiting.store (false);
                continue;
            }

            const auto numSamples = std::uniform_int_distribution<int> (1, maximumBlockSize) (random);
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, 0, numSamples);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    block.setSample (c, i, 0.5f * noise (random));

            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                if (processor.isSuspended())
                    block.clear();
                else
                    processor.processBlock (block, midi);
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    if (! std::isfinite (block.getSample (c, i)))
                        ++nonFiniteSamples;
            ++blocksProcessed;

            // A device callback comes once per period; the other threads get their turns.
            pause (1);
        }

        finished.store (true);
        juce::MessageManager::getInstance()->stopDispatchLoop(); });

    std::thread automation ([&]
                            {
        std::mt19937 random (2);
        while (! finished.load())
        {
            for (int i = 0; i < numParameters; ++i)
            {
                // A host automates quality and precision too, only more rarely.
                if (KelmReverbProcessor::isStructuralParameter (i) && std::uniform_int_distribution<int> (0, 40) (random) != 0)
                    continue;
                parameterOf (processor, i).setValueNotifyingHost (randomPosition (random));
            }
            ++automationPasses;
            pause (1);
        } });

    std::thread preparation ([&]
                             {
        std::mt19937 random (3);
        while (! finished.load())
        {
            pause (15);
            audioPause.requested.store (true);
            while (! audioPause.audioIsWaiting.load() && ! finished.load())
                std::this_thread::yield();

            if (! finished.load())
            {
                if (std::uniform_int_distribution<int> (0, 2) (random) == 0)
                {
                    processor.reset();
                }
                else
                {
                    const auto rate = hostRates[std::uniform_int_distribution<int> (0, 2) (random)];
                    processor.setRateAndBufferSizeDetails (rate, maximumBlockSize);
                    processor.prepareToPlay (rate, maximumBlockSize);
                }
                ++preparations;
            }
            audioPause.requested.store (false);
        } });

    std::thread state ([&]
                       {
        int round = 0;
        while (! finished.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());

            const auto name = processor.getProgramName (processor.getCurrentProgram());
            if (++round % 4 == 0)
                processor.changeProgramName (0, "Take " + juce::String (round) + " of " + name.substring (0, 12));
            juce::ignoreUnused (processor.getTailLengthSeconds(), processor.getNumPrograms());
            ++stateRoundTrips;
            pause (2);
        } });

    int messageThreadChanges = 0;
    {
        MessageThreadUser user (processor);
        juce::MessageManager::getInstance()->runDispatchLoop();
        messageThreadChanges = user.changes;
    }

    audio.join();
    automation.join();
    preparation.join();
    state.join();

    std::cout << "  " << blocksProcessed.load() << " blocks, "
              << preparations.load() << " preparations or resets, " << stateRoundTrips.load() << " state round trips, "
              << automationPasses.load() << " automation passes, " << messageThreadChanges << " message-thread changes\n";

    EXPECT_EQ (nonFiniteSamples.load(), 0);
    EXPECT_GT (blocksProcessed.load(), 0);
    EXPECT_GT (stateRoundTrips.load(), 0);
    EXPECT_GT (messageThreadChanges, 0);
}
