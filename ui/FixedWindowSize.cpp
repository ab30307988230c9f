/*
 * Registers as a listener on the content and on the top-level component above it, and pushes the
 * size hints to that window's native peer on each change. followWindow() moves the second
 * registration when the content lands in another window. The first paint takes a detour through an
 * async update, so that publish() runs after the paint has returned.
 */
#include "ui/FixedWindowSize.h"

#include "ui/NativeSizeHints.h"

#include <utility>

namespace kui
{
FixedWindowSize::FixedWindowSize (juce::Component& c) :
    content (c)
{
    content.addComponentListener (this);
    followWindow();
}

FixedWindowSize::~FixedWindowSize()
{
    cancelPendingUpdate();
    stopFollowingWindow();
    content.removeComponentListener (this);
}

void FixedWindowSize::componentMovedOrResized (juce::Component& component, bool, bool)
{
    // JUCE rewrites the hints whenever it moves or resizes the window itself.
    if (&component == content.getTopLevelComponent())
        publish();
}

void FixedWindowSize::componentParentHierarchyChanged (juce::Component&)
{
    // Also called when the window gets a new peer (a native window of its own).
    followWindow();
}

// window is a raw pointer, so it is dropped here while the component still exists. Otherwise the
// destructor would remove its listener from a dead object.
void FixedWindowSize::componentBeingDeleted (juce::Component& component)
{
    if (&component == window)
        stopFollowingWindow();
}

void FixedWindowSize::contentPainted()
{
    if (std::exchange (awaitingFirstPaint, false))
        triggerAsyncUpdate();
}

void FixedWindowSize::handleAsyncUpdate()
{
    publish();
}

void FixedWindowSize::followWindow()
{
    awaitingFirstPaint = true;

    auto* top = content.getTopLevelComponent();

    if (top == &content)
        top = nullptr;

    if (top != window)
    {
        stopFollowingWindow();
        window = top;

        if (window != nullptr)
            window->addComponentListener (this);
    }

    publish();
}

void FixedWindowSize::stopFollowingWindow()
{
    if (window != nullptr)
        window->removeComponentListener (this);

    window = nullptr;
}

void FixedWindowSize::publish()
{
    auto* top = content.getTopLevelComponent();

    if (top->isOnDesktop())
        if (auto* peer = top->getPeer())
            publishFixedSizeHints (*peer);
}
} // namespace kui
