#pragma once

#include "support/MessageLoop.h"
#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace editortest
{
// Puts an "xdg-open" of its own first on PATH for as long as it lives. It records the
// arguments it was started with, each ended by a zero byte, in one file that appears
// whole, then exits with the given status (a desktop without a file manager makes the
// real one exit with 3, "a tool could not be found").
//
// Made with missing, it puts an empty folder on PATH instead, and nothing else: then
// there is no xdg-open at all.
class FakeFileManager final
{
public:
    enum class Kind
    {
        present,
        missing
    };

    explicit FakeFileManager (int exitStatus = 0, Kind kind = Kind::present)
    {
        const auto script = bin.folder.getChildFile ("xdg-open");
        const auto part = record.getFullPathName() + ".part";

        juce::String text;
        text << "#!/bin/sh\n"
             << "printf '%s\\0' \"$@\" > '" << part << "'\n"
             << "mv '" << part << "' '" << record.getFullPathName() << "'\n"
             << "exit " << exitStatus << "\n";

        if (kind == Kind::present)
        {
            script.replaceWithText (text, false, false, "\n");
            script.setExecutePermission (true);
        }

        if (const char* path = std::getenv ("PATH"))
            previousPath = path;

        const auto rest = kind == Kind::present ? ":" + juce::String (previousPath.value_or ("/usr/bin:/bin")) : juce::String();
        setenv ("PATH", (bin.folder.getFullPathName() + rest).toRawUTF8(), 1);
    }

    ~FakeFileManager()
    {
        if (previousPath)
            setenv ("PATH", previousPath->c_str(), 1);
        else
            unsetenv ("PATH");
    }

    // The arguments of the first start, once it has happened; none when it never does.
    std::optional<juce::StringArray> waitForArguments (int timeoutMs)
    {
        if (! kelmtest::runMessageLoopUntil ([&]
                                             { return record.existsAsFile(); },
                                             timeoutMs))
            return {};

        juce::MemoryBlock bytes;
        record.loadFileAsData (bytes);

        juce::StringArray arguments;
        const auto* data = static_cast<const char*> (bytes.getData());
        size_t start = 0;

        for (size_t i = 0; i < bytes.getSize(); ++i)
        {
            if (data[i] == 0)
            {
                arguments.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
                start = i + 1;
            }
        }

        return arguments;
    }

    bool wasStarted() const { return record.existsAsFile(); }

private:
    TemporaryFolder bin;
    const juce::File record { bin.folder.getChildFile ("arguments") };
    std::optional<std::string> previousPath;

    JUCE_DECLARE_NON_COPYABLE (FakeFileManager)
};
} // namespace editortest
