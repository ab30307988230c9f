#include "ui/FileManager.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kui
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// Handlers that were started and may still run. A finished one is reaped when it is asked
// whether it still runs; keeping them until then leaves no zombie process behind for
// longer than the next call.
std::vector<std::unique_ptr<juce::ChildProcess>>& startedHandlers()
{
    static std::vector<std::unique_ptr<juce::ChildProcess>> handlers;
    return handlers;
}
} // namespace

bool openFolderInFileManager (const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& handlers = startedHandlers();
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [] (const auto& h)
                                    { return ! h->isRunning(); }),
                    handlers.end());

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return false;

    auto handler = std::make_unique<juce::ChildProcess>();

    // No pipes: the handler's output goes nowhere, and nobody has to read it.
    if (! handler->start (juce::StringArray { "xdg-open", folder.getFullPathName() }, 0))
        return false;

    handlers.push_back (std::move (handler));
    return true;
}
#else
bool openFolderInFileManager (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return false;

    // The system's own handler for a folder is its file browser.
    return folder.startAsProcess();
}
#endif
} // namespace kui
