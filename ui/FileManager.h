#pragma once

#include <juce_core/juce_core.h>

namespace kui
{
// Shows a folder in the desktop's file manager. The folder's path is handed over as one
// argument, never through a shell, so no folder name can turn into a command. True when
// the handler was started; whether it found a file manager is not known here.
bool openFolderInFileManager (const juce::File& folder);
} // namespace kui
