/*
 * Runs Ardour's own programs as child processes against a private copy of the plug-in bundle and
 * judges them by exit code, printed text and exported audio. For each test, SetUp builds a
 * throwaway folder tree with its own home folder, and TearDown deletes it. Scanner and session
 * runs both go through run(), which points every child at that home and plug-in folder. The
 * session test depends on its order: scan, create and export, then reopen the same session folder
 * in a new process to read the parameter back.
 */
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

// Ardour as a real host: its VST3 scanner must load the bundle and report its identity,
// and a headless session must run the plug-in on a track, export audio and keep a changed
// parameter across save and reopen.

namespace
{
const juce::File ardourLibraries ("/usr/lib/ardour7");
const juce::File scanner ("/usr/lib/ardour7/ardour-vst3-scanner");
const juce::File luaSession ("/usr/bin/ardour7-lua");

struct ProcessResult
{
    // Stays at -1 when the process cannot be started, so a test that expects 0 fails instead of
    // taking a run that never happened for a success.
    int exitCode = -1;
    juce::String output;
};

class ArdourHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (scanner.existsAsFile()) << "Ardour is not installed (scripts/setup installs it)";
        ASSERT_TRUE (luaSession.existsAsFile()) << "ardour7-lua is not installed (scripts/setup installs it)";

        // createTempFile only picks a name that is not in use yet; the folder itself has to be
        // created next.
        root = juce::File::createTempFile ("kelm-ardour");
        ASSERT_TRUE (root.createDirectory());
        home = root.getChildFile ("home");
        pluginFolder = root.getChildFile ("vst3");
        ASSERT_TRUE (home.getChildFile (".config/ardour7").createDirectory());
        ASSERT_TRUE (pluginFolder.createDirectory());

        // The dummy audio backend is hidden unless the configuration says otherwise.
        ASSERT_TRUE (home.getChildFile (".config/ardour7/config")
                         .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<Ardour>\n  <Config>\n"
                                           "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n"
                                           "  </Config>\n</Ardour>\n"));

        // A folder that holds only our bundle, back-dated so that a cache written within the
        // same second does not count as stale.
        bundle = pluginFolder.getChildFile ("KelmReverb.vst3");
        ASSERT_TRUE (juce::File (KELM_VST3_BUNDLE).copyDirectoryTo (bundle));
        const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5);
        for (const auto& entry : juce::RangedDirectoryIterator (bundle, true, "*", juce::File::findFilesAndDirectories))
            entry.getFile().setLastModificationTime (past);
        // The iterator yields what lies inside the bundle but not the bundle folder itself, which
        // therefore needs its own stamp.
        bundle.setLastModificationTime (past);
    }

    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp stopped it early. If root was never
        // assigned, it is an empty File that does not exist, and nothing is deleted.
        if (root.exists())
            root.deleteRecursively();
    }

    // Wraps the command twice: timeout ends a child that hangs, and env sets the variables. The
    // caller's variables come after HOME and VST3_PATH, so a repeated name would override the
    // fixture's value. There is no shell in between, so paths with spaces arrive as single
    // arguments.
    ProcessResult run (const juce::StringArray& environment, const juce::StringArray& command, int timeoutSeconds = 180) const
    {
        juce::StringArray arguments { "/usr/bin/timeout", juce::String (timeoutSeconds), "/usr/bin/env", "HOME=" + home.getFullPathName(), "VST3_PATH=" + pluginFolder.getFullPathName() };
        arguments.addArray (environment);
        arguments.addArray (command);

        juce::ChildProcess process;
        ProcessResult result;
        if (! process.start (arguments))
            return result;

        // Reading comes before waiting: it drains the pipe until the child closes it, so a
        // talkative child cannot block on a full pipe. A hung child is ended by timeout, not by
        // the ten-second wait below, which only covers the moment between the closed output and
        // the exit.
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        result.exitCode = (int) process.getExitCode();
        return result;
    }

    ProcessResult scan() const
    {
        return run ({ "LD_LIBRARY_PATH=" + ardourLibraries.getFullPathName() },
                    { scanner.getFullPathName(), "-v", bundle.getFullPathName() });
    }

    // Ardour 7.3's headless session sometimes corrupts its own heap while it saves or closes
    // a session that holds a VST3 plug-in (glibc aborts in Ardour's export-channel, IO or
    // XML code; it happens with a plug-in that does nothing at all, too). Such a run is
    // repeated, a few times at most; any other failure counts at once.
    ProcessResult runLua (const juce::String& script, const juce::StringArray& environment, const juce::Array<juce::File>& cleanBeforeEachTry = {}) const
    {
        const auto path = juce::File (KELM_HOST_TEST_DIR).getChildFile ("ardour").getChildFile (script);
        ProcessResult result;
        // One run and at most three repeats. If the fourth try aborts as well, its result is
        // returned like any other and the caller's checks decide.
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            // An aborted try may leave half a session or an old export behind, and the caller
            // counts the exported files. A script that needs an existing session must pass no
            // folders here.
            for (const auto& folder : cleanBeforeEachTry)
                folder.deleteRecursively();

            result = run (environment, { luaSession.getFullPathName(), path.getFullPathName() });
            if (! isArdourHeapAbort (result))
                break;

            std::cout << "[ ardour  ] " << script << " aborted in Ardour's allocator, running it again" << std::endl;
        }
        return result;
    }

    // Looks for glibc's abort messages anywhere in the output and ignores the exit code. Each
    // pattern added here widens what is repeated instead of failing at once.
    static bool isArdourHeapAbort (const ProcessResult& result)
    {
        for (const auto* message : { "free(): ", "double free or corruption", "corrupted size vs. prev_size", "munmap_chunk(): ", "malloc(): " })
            if (result.output.contains (message))
                return true;
        return false;
    }

    juce::File root, home, pluginFolder, bundle;
};

TEST_F (ArdourHost, ScannerLoadsTheBundleAndReportsItsIdentity)
{
    const auto result = scan();
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Found Plugin: KelmReverb")) << result.output;
    EXPECT_TRUE (result.output.contains ("name=\"KelmReverb\" vendor=\"Kelm\" category=\"Fx|Reverb\" version=\"1.0.3\"")) << result.output;
    EXPECT_TRUE (result.output.contains ("n_inputs=\"2\" n_outputs=\"2\"")) << result.output;
    EXPECT_TRUE (result.output.contains ("n_midi_inputs=\"0\" n_midi_outputs=\"0\"")) << result.output;
}

TEST_F (ArdourHost, SessionRendersNoiseThroughTheReverbAndKeepsAChangedParameter)
{
    ASSERT_EQ (scan().exitCode, 0);

    const auto session = root.getChildFile ("session");
    const auto exports = root.getChildFile ("export");
    // Kept as text so that the script receives exactly the characters that the final comparison
    // parses, here 0.25.
    const juce::String decayPosition ("0.25");
    const juce::StringArray environment { "KELM_SESSION_DIR=" + session.getFullPathName(),
                                          "KELM_EXPORT_DIR=" + exports.getFullPathName(),
                                          "KELM_DECAY_POSITION=" + decayPosition };

    const auto created = runLua ("create-and-export.lua", environment, { session, exports });
    ASSERT_EQ (created.exitCode, 0) << created.output;
    ASSERT_TRUE (created.output.contains ("created")) << created.output;

    const auto rendered = exports.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (rendered.size(), 1) << created.output;

    juce::WavAudioFormat wav;
    // The reader takes over the released stream; the argument true has it deleted even when no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (rendered[0].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    ASSERT_GE (reader->lengthInSamples, 48000);

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));

    double energy = 0.0, difference = 0.0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto l = audio.getSample (0, i);
        const auto r = audio.getSample (1, i);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "sample " << i;
        energy += l * l + r * r;
        difference += (l - r) * (l - r);
    }
    // Energy sums both channels, hence the division by twice the length; the difference has one
    // term per frame. A steady 0.001 in both channels gives exactly -60 dB here. The added 1e-30
    // keeps the logarithm finite, so pure silence or identical channels read -300 dB.
    const auto rmsDb = 10.0 * std::log10 (energy / (2.0 * audio.getNumSamples()) + 1e-30);
    const auto sideDb = 10.0 * std::log10 (difference / audio.getNumSamples() + 1e-30);
    EXPECT_GT (rmsDb, -60.0) << "the export is (nearly) silent";
    EXPECT_GT (sideDb, -80.0) << "left and right are the same";

    // No folders to clean this time: the session saved by the first script is what this run opens.
    const auto reopened = runLua ("reopen.lua", environment);
    ASSERT_EQ (reopened.exitCode, 0) << reopened.output;
    // If the marker is not in the output, this is an empty string that parses as 0, which is far
    // enough from 0.25 to fail the check below.
    const auto line = reopened.output.fromFirstOccurrenceOf ("reopened decay", false, false).trim();
    EXPECT_NEAR (line.getDoubleValue(), decayPosition.getDoubleValue(), 1e-4) << reopened.output;
}
} // namespace
