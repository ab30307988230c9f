#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kui
{
// Tells the window manager that the peer's window has exactly its present size: its
// minimum and maximum size hints both become that size, so the window cannot be resized
// from outside. On X11, JUCE writes these hints for a window that is not resizable and
// then overwrites them with position and size alone whenever it moves or resizes the
// window, so they have to be written again after every bounds change. Does nothing on
// other platforms, or without a display.
void publishFixedSizeHints (juce::ComponentPeer& peer);
} // namespace kui
