#include "ui/ScopedDefaultLookAndFeel.h"

namespace kui
{
namespace
{
// Fonts that were resolved before the switch keep their typeface in JUCE's cache, keyed
// by name only; it has to be emptied whenever the default look and feel changes.
void makeDefault (juce::LookAndFeel* look)
{
    juce::LookAndFeel::setDefaultLookAndFeel (look);
    juce::Typeface::clearTypefaceCache();
}

void uninstallAndDelete (LookAndFeel* look)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Open menus hold the look and feel they were shown with.
    juce::PopupMenu::dismissAllActiveMenus();

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == look)
        makeDefault (nullptr);

    delete look;
}

std::shared_ptr<LookAndFeel> acquireShared()
{
    JUCE_ASSERT_MESSAGE_THREAD

    static std::weak_ptr<LookAndFeel> current;

    if (auto existing = current.lock())
        return existing;

    std::shared_ptr<LookAndFeel> created (new LookAndFeel(), uninstallAndDelete);
    makeDefault (created.get());
    current = created;
    return created;
}
} // namespace

ScopedDefaultLookAndFeel::ScopedDefaultLookAndFeel() :
    shared (acquireShared()) {}

ScopedDefaultLookAndFeel::~ScopedDefaultLookAndFeel() = default;
} // namespace kui
