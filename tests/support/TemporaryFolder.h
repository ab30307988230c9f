#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// A fresh folder under the system's temporary folder, removed with everything in it when
// the test ends. Links inside are removed, never followed.
class TemporaryFolder final
{
public:
    TemporaryFolder() :
        folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("KelmReverbTest", {}, false))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively (false); }

    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};

namespace juce
{
// Failure messages show the path rather than the object's bytes.
inline void PrintTo (const File& file, std::ostream* os)
{
    *os << '"' << file.getFullPathName() << '"';
}
} // namespace juce
