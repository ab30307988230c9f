// The only file that talks to X11. The Xlib declarations come with JUCE's own headers,
// and the calls go through the symbols JUCE loaded at run time, so nothing links X11.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/NativeSizeHints.h"

namespace kui
{
#if JUCE_LINUX || JUCE_BSD
void publishFixedSizeHints (juce::ComponentPeer& peer)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();

    if (window == 0)
        return;

    // The hints are in the server's pixels, as JUCE writes them for a top-level window.
    const auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer.getBounds());
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = windowSystem->getDisplay();

    juce::XWindowSystemUtilities::ScopedXLock lock;

    if (auto* hints = x11->xAllocSizeHints())
    {
        // The position and size JUCE wrote stay; only the limits are added.
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = hints->min_width = hints->max_width = juce::jmax (1, bounds.getWidth());
        hints->height = hints->min_height = hints->max_height = juce::jmax (1, bounds.getHeight());
        x11->xSetWMNormalHints (display, window, hints);
        x11->xFree (hints);
        x11->xFlush (display);
    }
}
#else
void publishFixedSizeHints (juce::ComponentPeer&)
{
}
#endif
} // namespace kui
