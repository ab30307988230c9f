#include "ui/FileManager.h"
#include "support/TemporaryFolder.h"
#include "tests/ui/FakeFileManager.h"

#include <gtest/gtest.h>

namespace
{
constexpr int startTimeoutMs = 10000;
}

// Folder names are the user's: whatever they hold reaches the file manager as one argument
// and is never read by a shell.
TEST (FileManager, HandsTheFolderOverAsOneArgumentWhateverItsName)
{
    const char* names[] = {
        "Presets",
        "with space",
        "quote ' and \" both",
        "$(touch injected-by-substitution)",
        "`touch injected-by-backquotes`",
        "; touch injected-by-semicolon",
        "-starts-with-dash",
        "line\nbreak",
    };

    TemporaryFolder root;

    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        const auto folder = root.folder.getChildFile (name);
        ASSERT_TRUE (folder.createDirectory());

        editortest::FakeFileManager fileManager;
        ASSERT_TRUE (kui::openFolderInFileManager (folder));

        const auto arguments = fileManager.waitForArguments (startTimeoutMs);
        ASSERT_TRUE (arguments.has_value()) << "xdg-open was never started";
        ASSERT_EQ (arguments->size(), 1) << arguments->joinIntoString ("|");
        EXPECT_EQ ((*arguments)[0], folder.getFullPathName());
    }

    for (const auto* injected : { "injected-by-substitution", "injected-by-backquotes", "injected-by-semicolon" })
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (injected).exists()) << "a folder name ran as a command";
}

TEST (FileManager, StartsNothingForAFolderThatIsNotThere)
{
    TemporaryFolder root;
    const juce::File cases[] = { {}, root.folder.getChildFile ("missing"), root.folder.getChildFile ("file.txt") };
    ASSERT_TRUE (cases[2].create());

    for (const auto& folder : cases)
    {
        SCOPED_TRACE (folder.getFullPathName());
        editortest::FakeFileManager fileManager;
        EXPECT_FALSE (kui::openFolderInFileManager (folder));
        EXPECT_FALSE (fileManager.wasStarted());
    }
}
