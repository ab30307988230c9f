#include "ui/ScopedDefaultLookAndFeel.h"
#include "ui/Fonts.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
// Fonts that JUCE's own widgets make for themselves, each asked of the look and feel that
// such a widget would find (the default one, for menus and dialogs on the desktop).
struct WidgetFont
{
    const char* widget;
    std::function<juce::Font()> make;
};

const WidgetFont widgetFonts[] = {
    { "popup menu item", []
      { return juce::LookAndFeel::getDefaultLookAndFeel().getPopupMenuFont(); } },
    { "popup menu section header (bold)", []
      { auto f = juce::LookAndFeel::getDefaultLookAndFeel().getPopupMenuFont(); f.setBold (true); return f; } },
    { "alert window message", []
      { return juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont(); } },
    { "alert window title (bold)", []
      { return juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowTitleFont(); } },
    { "alert window button", []
      { juce::TextButton b ("OK"); return juce::LookAndFeel::getDefaultLookAndFeel().getTextButtonFont (b, 28); } },
    { "new label", []
      { return juce::Label().getFont(); } },
    { "default font", []
      { return juce::Font (15.0f); } },
};

bool isKuiDefault() { return dynamic_cast<kui::LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr; }

void expectEmbeddedFaces (bool expected)
{
    for (const auto& probe : widgetFonts)
    {
        const auto resolved = probe.make().getTypefacePtr();
        if (expected)
            EXPECT_EQ (resolved, kui::embeddedTypeface()) << probe.widget << " must draw in the embedded face";
        else
            EXPECT_NE (resolved, kui::embeddedTypeface()) << probe.widget << " must draw in JUCE's default face again";
    }
}
} // namespace

TEST (ScopedDefaultLookAndFeel, MenusAndDialogsUseTheEmbeddedFaceOnlyWhileHeld)
{
    // Resolve first, so that a stale typeface cache would show.
    ASSERT_FALSE (isKuiDefault());
    expectEmbeddedFaces (false);

    {
        kui::ScopedDefaultLookAndFeel holder;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &holder.get());

        juce::Component unstyled;
        EXPECT_EQ (&unstyled.getLookAndFeel(), &holder.get()) << "a component without a look of its own takes the default";
        expectEmbeddedFaces (true);
    }

    EXPECT_FALSE (isKuiDefault());
    expectEmbeddedFaces (false);
}

// Two plug-in instances in one process: both editors share the one object, and it stays
// the default until the last of them is gone, in whichever order they close.
TEST (ScopedDefaultLookAndFeel, TwoHoldersShareOneObjectUntilTheLastIsGone)
{
    for (const bool firstClosesFirst : { true, false })
    {
        SCOPED_TRACE (firstClosesFirst ? "first editor closes first" : "second editor closes first");

        std::optional<kui::ScopedDefaultLookAndFeel> first, second;
        first.emplace();
        second.emplace();
        EXPECT_EQ (&first->get(), &second->get());

        auto& closing = firstClosesFirst ? first : second;
        auto& staying = firstClosesFirst ? second : first;

        closing.reset();
        ASSERT_TRUE (staying.has_value());
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &staying->get());
        expectEmbeddedFaces (true);

        staying.reset();
        EXPECT_FALSE (isKuiDefault());
        expectEmbeddedFaces (false);
    }
}

TEST (ScopedDefaultLookAndFeel, LeavesADefaultThatOthersInstalledInPlace)
{
    juce::LookAndFeel_V4 other;

    {
        kui::ScopedDefaultLookAndFeel holder;
        juce::LookAndFeel::setDefaultLookAndFeel (&other);
    }

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &other);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}
