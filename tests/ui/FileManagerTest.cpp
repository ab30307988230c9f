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

// Starting a program that is not there still succeeds on Linux (the child exits at once),
// so xdg-open is looked for on the PATH first; one that starts and then fails says so by
// its exit status, which is watched for a few seconds without holding the message thread.
TEST (FileManager, ReportsAMissingOrFailingFileManager)
{
    struct Case
    {
        const char* what;
        int exitStatus;
        editortest::FakeFileManager::Kind kind;
        bool started;
        bool failed;
    };

    const Case cases[] = {
        { "a file manager that shows the folder", 0, editortest::FakeFileManager::Kind::present, true, false },
        { "xdg-open without a file manager behind it", 3, editortest::FakeFileManager::Kind::present, true, true },
        { "no xdg-open on the PATH", 0, editortest::FakeFileManager::Kind::missing, false, false },
    };

    TemporaryFolder root;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editortest::FakeFileManager fileManager (c.exitStatus, c.kind);
        int failures = 0;

        EXPECT_EQ (kui::openFolderInFileManager (root.folder, [&]
                                                 { ++failures; }),
                   c.started);

        if (c.started)
        {
            ASSERT_TRUE (fileManager.waitForArguments (startTimeoutMs).has_value()) << "xdg-open was never started";
        }

        // Past the whole watch: a late report would still arrive within it.
        kelmtest::runMessageLoopUntil ([&]
                                       { return failures > 0; },
                                       kui::fileManagerWatchMs + 1000);
        EXPECT_EQ (failures, c.failed ? 1 : 0);
    }
}
