#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kui
{
// How long a started file manager is watched for a failure, and how often it is asked.
inline constexpr int fileManagerWatchMs = 3000;
inline constexpr int fileManagerPollMs = 100;

// Shows a folder in the desktop's file manager. The folder's path is handed over as one
// argument, never through a shell, so no folder name can turn into a command.
//
// False when nothing could be started: no such folder, or no handler for it (on Linux,
// no "xdg-open" on the PATH). A handler that starts may still fail; one that ends with a
// failure within fileManagerWatchMs calls onFailure, later, on the message thread. Nothing
// waits for the handler meanwhile.
bool openFolderInFileManager (const juce::File& folder, std::function<void()> onFailure = {});
} // namespace kui
