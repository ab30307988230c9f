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

// The handlers that were started, asked every poll whether they have ended. One that ends
// with a failure within the watch calls its onFailure; one still running then is taken to
// have worked, and is kept only to be reaped when it ends, so that it leaves no zombie
// process behind. Deleted when JUCE shuts down.
class HandlerWatch final : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    ~HandlerWatch() override
    {
        stopTimer();
        clearSingletonInstance();
    }

    void add (std::unique_ptr<juce::ChildProcess> process, std::function<void()> onFailure)
    {
        handlers.push_back ({ std::move (process), 0, std::move (onFailure) });
        startTimer (fileManagerPollMs);
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (HandlerWatch)

private:
    struct Handler
    {
        std::unique_ptr<juce::ChildProcess> process;
        int watchedMs;
        std::function<void()> onFailure;
    };

    void timerCallback() override
    {
        std::vector<std::function<void()>> failures;

        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [&] (Handler& h)
                                        {
                                            const auto watched = h.watchedMs < fileManagerWatchMs;
                                            h.watchedMs += fileManagerPollMs;

                                            if (h.process->isRunning())
                                                return false;

                                            if (watched && h.process->getExitCode() != 0 && h.onFailure != nullptr)
                                                failures.push_back (std::move (h.onFailure));

                                            return true; }),
                        handlers.end());

        if (handlers.empty())
            stopTimer();

        // Called last: a report may open a window, and with it a modal loop of its own.
        for (auto& report : failures)
            report();
    }

    std::vector<Handler> handlers;
};

JUCE_IMPLEMENT_SINGLETON (HandlerWatch)
} // namespace

bool openFolderInFileManager (const juce::File& folder, std::function<void()> onFailure)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return false;

    const auto program = findOnPath ("xdg-open");

    if (program == juce::File())
        return false;

    auto handler = std::make_unique<juce::ChildProcess>();

    // No pipes: the handler's output goes nowhere, and nobody has to read it.
    if (! handler->start (juce::StringArray { program.getFullPathName(), folder.getFullPathName() }, 0))
        return false;

    HandlerWatch::getInstance()->add (std::move (handler), std::move (onFailure));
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
