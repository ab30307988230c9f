#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A broken property in a fuzz target: print what was expected and stop, so that libFuzzer
// saves the input that broke it.
#define KELM_FUZZ_CHECK(condition, ...)                                   \
    do                                                                    \
    {                                                                     \
        if (! (condition))                                                \
        {                                                                 \
            std::fprintf (stderr, "property failed: %s\n  ", #condition); \
            std::fprintf (stderr, __VA_ARGS__);                           \
            std::fprintf (stderr, "\n");                                  \
            std::abort();                                                 \
        }                                                                 \
    } while (false)

namespace fuzz
{
// The message manager that parameters, value trees and processors need, started once on the
// fuzzer's main thread and never shut down: libFuzzer ends with exit(), and a static
// initialiser would be torn down after JUCE's own function-local statics that its shutdown
// still uses. The pointer keeps it reachable, so it is no leak.
inline juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;

inline void startJuce()
{
    if (juceRuntime == nullptr)
        juceRuntime = new juce::ScopedJuceInitialiser_GUI();
}

// A new folder for the files a target writes, under TMPDIR (run-fuzzer.sh points it into
// the run's scratch folder) or /tmp.
inline std::string makeScratchFolder (const char* name)
{
    const char* base = std::getenv ("TMPDIR");
    auto pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/" + name + "-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror (pattern.c_str());
        std::abort();
    }
    return pattern;
}
} // namespace fuzz
