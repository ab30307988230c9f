#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kui
{
// Keeps the desktop window that holds a component at whatever size the program gives it:
// after every change of that window's bounds, and whenever the component moves into
// another window, the window manager is told that the window's present size is both its
// minimum and its maximum. For the standalone application's window, whose content has a
// fixed size; a host's window is the host's business.
class FixedWindowSize final : private juce::ComponentListener, private juce::AsyncUpdater
{
public:
    explicit FixedWindowSize (juce::Component& content);
    ~FixedWindowSize() override;

    // To be called from the content's paint. A new native window sets its bounds once more
    // when it first paints, without telling any component: the hints are published again
    // once that paint is done.
    void contentPainted();

private:
    void handleAsyncUpdate() override;

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

    void followWindow();
    void stopFollowingWindow();
    void publish();

    juce::Component& content;
    // The top-level component that holds the content, when it is not the content itself.
    juce::Component* window = nullptr;
    bool awaitingFirstPaint = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedWindowSize)
};
} // namespace kui
