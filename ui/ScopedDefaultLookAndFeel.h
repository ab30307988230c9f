#pragma once

#include "ui/LookAndFeel.h"

#include <memory>

namespace kui
{
// Makes one shared kui::LookAndFeel JUCE's default look and feel for as long as any holder
// exists. JUCE resolves every font through the default look and feel, whatever look and
// feel the drawing component has, so this is what gives menus, dialogs and text boxes the
// embedded typeface. The first holder creates and installs the object; the last one puts
// JUCE's own default back, closes menus still drawing with it and deletes it. Several
// editors (plug-in instances in one host process) share the one object.
//
// An editor holds one as a member declared before its child components, so that it
// outlives them. Message thread only.
class ScopedDefaultLookAndFeel final
{
public:
    ScopedDefaultLookAndFeel();
    ~ScopedDefaultLookAndFeel();

    LookAndFeel& get() const noexcept { return *shared; }

private:
    std::shared_ptr<LookAndFeel> shared;

    JUCE_DECLARE_NON_COPYABLE (ScopedDefaultLookAndFeel)
};
} // namespace kui
