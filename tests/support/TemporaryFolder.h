#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// A fresh folder under the system's temporary folder, removed with everything in it when
// the test ends. Links inside are removed, never followed. The name is unique across the
// test processes that ctest runs side by side.
class TemporaryFolder final
{
public:
    TemporaryFolder() :
        folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("KelmReverbTest-" + juce::Uuid().toString()))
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
