// A user preset file may hold anything: a preset from another version, a hand edit, a file
// damaged on the way, or something else that only carries the extension. Loading one must
// either apply a preset with every parameter finite and inside its range, or fail and leave
// the parameters and the current preset name exactly as they were. A name taken from a file
// is well-formed UTF-8, and the file name it would be saved under holds no control
// character.

#include "FuzzSupport.h"
#include "processor/PresetManager.h"
#include "processor/SafeXml.h"
#include "support/ParameterHost.h"

#include <cmath>
#include <cstdlib>

namespace
{
ParameterHost* host = nullptr;
PresetManager* presets = nullptr;
juce::File* presetFile = nullptr;

struct Snapshot
{
    float values[numParameters];
    juce::String name;
};

Snapshot take()
{
    Snapshot s;
    for (int i = 0; i < numParameters; ++i)
        s.values[i] = host->rawValue (i);
    s.name = presets->getCurrentName();
    return s;
}

void resetToDefaults()
{
    for (int i = 0; i < numParameters; ++i)
    {
        auto& parameter = host->parameter (i);
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
    }
    presets->setCurrentName (PresetManager::defaultPresetName);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto scratch = fuzz::makeScratchFolder ("kelm-preset-fuzz");
    setenv ("HOME", scratch.c_str(), 1);

    fuzz::startJuce();
    const juce::File folder (scratch);
    host = new ParameterHost();
    presets = new PresetManager (host->parameters, folder.getChildFile ("Music"));
    presetFile = new juce::File (folder.getChildFile ("Input.kelmpreset"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    resetToDefaults();
    KELM_FUZZ_CHECK (presetFile->replaceWithData (data, size) || size == 0, "could not write the %d-byte input", (int) size);
    if (size == 0)
        presetFile->create();

    const auto before = take();
    const auto loaded = presets->loadFromFile (*presetFile);
    const auto after = take();

    for (int i = 0; i < numParameters; ++i)
    {
        const auto& row = parameterTable[i];
        const auto lowest = parameterKinds[i] == Toggle ? 0.0 : row.minimum;
        const auto highest = parameterKinds[i] == Toggle ? 1.0 : row.maximum;
        KELM_FUZZ_CHECK (std::isfinite (after.values[i]) && after.values[i] >= lowest && after.values[i] <= highest,
                         "%s is %g after loading, outside %g..%g",
                         row.id,
                         (double) after.values[i],
                         lowest,
                         highest);

        if (! loaded)
            KELM_FUZZ_CHECK (after.values[i] == before.values[i],
                             "a load that failed moved %s from %g to %g",
                             row.id,
                             (double) before.values[i],
                             (double) after.values[i]);
    }

    if (loaded)
    {
        KELM_FUZZ_CHECK (SafeXml::isValidUtf8 (after.name.toRawUTF8(), after.name.getNumBytesAsUTF8()),
                         "a load set a name that is no valid UTF-8 (%d bytes)",
                         (int) after.name.getNumBytesAsUTF8());

        for (auto c : PresetManager::legalFileNameFor (after.name))
            KELM_FUZZ_CHECK (c >= 0x20 && ! (c >= 0x7f && c < 0xa0), "the file name for the loaded name holds the control character U+%04X", (unsigned) c);
    }

    if (! loaded)
        KELM_FUZZ_CHECK (after.name == before.name,
                         "a load that failed renamed the preset from \"%s\" to \"%s\"",
                         before.name.toRawUTF8(),
                         after.name.toRawUTF8());
    return 0;
}
