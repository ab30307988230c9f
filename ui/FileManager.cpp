#include "ui/FileManager.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace kui
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
using Handler = std::shared_ptr<juce::ChildProcess>;

// Handlers that outlived their watch and may still run. A finished one is reaped when it
// is asked whether it still runs; keeping them until then leaves no zombie process behind
// for longer than the next call.
std::vector<Handler>& startedHandlers()
{
    static std::vector<Handler> handlers;
    return handlers;
}

bool isExecutableFile (const juce::File& file)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::status (fs::u8path (file.getFullPathName().toStdString()), error);
    constexpr auto anyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

    return ! error && fs::is_regular_file (status) && (status.permissions() & anyExecute) != fs::perms::none;
}

// Starting a program that is not there still "succeeds": the child that should have
// become it exits at once. So it is looked for first, the way the system looks for it.
juce::File findOnPath (const juce::String& program)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (program);

        if (isExecutableFile (candidate))
            return candidate;
    }

    return {};
}

// Asks the handler every poll whether it has ended. One that ends with a failure within the
// watch calls onFailure; one that is still running then is taken to have worked.
void watch (Handler handler, int elapsedMs, std::function<void()> onFailure)
{
    if (! handler->isRunning())
    {
        if (handler->getExitCode() != 0 && onFailure != nullptr)
            onFailure();

        return;
    }

    if (elapsedMs >= fileManagerWatchMs)
    {
        startedHandlers().push_back (std::move (handler));
        return;
    }

    juce::Timer::callAfterDelay (fileManagerPollMs, [handler, elapsedMs, onFailure = std::move (onFailure)]
                                 { watch (handler, elapsedMs + fileManagerPollMs, onFailure); });
}
} // namespace

bool openFolderInFileManager (const juce::File& folder, std::function<void()> onFailure)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& handlers = startedHandlers();
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [] (const auto& h)
                                    { return ! h->isRunning(); }),
                    handlers.end());

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return false;

    const auto program = findOnPath ("xdg-open");

    if (program == juce::File())
        return false;

    auto handler = std::make_shared<juce::ChildProcess>();

    // No pipes: the handler's output goes nowhere, and nobody has to read it.
    if (! handler->start (juce::StringArray { program.getFullPathName(), folder.getFullPathName() }, 0))
        return false;

    juce::Timer::callAfterDelay (fileManagerPollMs, [handler, onFailure = std::move (onFailure)]
                                 { watch (handler, fileManagerPollMs, onFailure); });
    return true;
}
#else
bool openFolderInFileManager (const juce::File& folder, std::function<void()>)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return false;

    // The system's own handler for a folder is its file browser.
    return folder.startAsProcess();
}
#endif
} // namespace kui
