/*
 * Renders the kui controls and shapes off screen and compares each picture with a stored PNG. Most
 * builder functions place children on a Stage, which lends them the kui look, and hand it to
 * kelmtest::renderComponent; the menu, logo and panel are painted straight into an image by
 * probes::drawn. The test at the end pairs each builder with its file and runs them in turn.
 * Sizes, positions and values are fixed, because any change to them changes the picture.
 */
#include "support/ImageCompare.h"
#include "support/ParameterHost.h"
#include "tests/ui/Probes.h"
#include "tests/ui/Stage.h"
#include "ui/Card.h"
#include "ui/Drawing.h"
#include "ui/Knob.h"
#include "ui/Meter.h"
#include "ui/ScopedDefaultLookAndFeel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

// One picture per control in the states the editor shows, compared with the reference in
// tests/ui/reference/. After a deliberate change of the look, regenerate with
// KELM_UPDATE_REFERENCES=1 and look at the new images before committing them.
namespace
{
juce::Image knobs()
{
    // Declared before the stage so that it is destroyed after it: the knobs are built on these
    // parameters.
    ParameterHost host;
    // Values here are normalised, 0 to 1, so these two knobs stand at the ends of their travel.
    host.parameters.getParameter ("size")->setValueNotifyingHost (0.0f);
    host.parameters.getParameter ("width")->setValueNotifyingHost (1.0f);
    host.parameters.getParameter ("echo_int")->setValueNotifyingHost (0.45f);

    Stage stage (400, 212, kui::Palette::raised);
    stage.place<kui::Knob> ({ 8, 8, 144, 196 }, host.parameters, "decay", "Decay", true);
    stage.place<kui::Knob> ({ 152, 8, 144, 101 }, host.parameters, "size", "Size", false);
    stage.place<kui::Knob> ({ 152, 109, 144, 101 }, host.parameters, "width", "Width", false);
    stage.place<kui::Knob> ({ 296, 8, 101, 100 }, host.parameters, "dry_db", "Dry", false);
    // The only disabled knob; its value of 0.45 lets the picture show that state away from either
    // end.
    stage.place<kui::Knob> ({ 296, 109, 101, 100 }, host.parameters, "echo_int", "Echo", false).setEnabled (false);
    return kelmtest::renderComponent (stage);
}

juce::Image card()
{
    Stage stage (336, 176);
    stage.place<kui::Card> ({ 8, 8, 320, 160 }, "Character");
    return kelmtest::renderComponent (stage);
}

juce::Image meters()
{
    // The peaks are declared before the stage so that they outlive the meters built on them.
    std::atomic<float> inputPeaks[2] { 1.0f, 0.5f };
    std::atomic<float> outputPeaks[2] { 0.25f, 0.05f };

    Stage stage (76, 196);
    // The tick is called by hand, since no message loop runs here to fire the timer before
    // rendering.
    stage.place<kui::Meter> ({ 8, 8, 26, 180 }, inputPeaks, "In").timerCallback();
    stage.place<kui::Meter> ({ 42, 8, 26, 180 }, outputPeaks, "Out").timerCallback();
    return kelmtest::renderComponent (stage);
}

juce::Image textButtons()
{
    // Each 64 px button takes a 72 px step, so the last ends at 8 + 3 * 72 + 64 = 288, leaving the
    // same 8 px margin as on the left.
    Stage stage (4 * 72 + 8, 52);
    const juce::Button::ButtonState states[] = { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown, juce::Button::buttonNormal };

    for (int i = 0; i < 4; ++i)
    {
        auto& button = stage.place<juce::TextButton> ({ 8 + i * 72, 8, 64, 36 }, i == 3 ? "On" : "Save");
        button.setState (states[i]);
        button.setClickingTogglesState (i == 3);
        // Only the fourth button is switched on, in the normal mouse state, so the toggled look
        // appears by itself.
        button.setToggleState (i == 3, juce::dontSendNotification);
    }

    return kelmtest::renderComponent (stage);
}

juce::Image toggles()
{
    Stage stage (3 * 84 + 8, 44);
    const char* texts[] = { "64-bit", "64-bit", "Dry" };

    for (int i = 0; i < 3; ++i)
    {
        auto& toggle = stage.place<juce::ToggleButton> ({ 8 + i * 84, 8, 76, 28 }, texts[i]);
        // Three cases: off, off under the pointer, and on.
        toggle.setState (i == 1 ? juce::Button::buttonOver : juce::Button::buttonNormal);
        toggle.setToggleState (i == 2, juce::dontSendNotification);
    }

    return kelmtest::renderComponent (stage);
}

juce::Image comboBox()
{
    Stage stage (224, 50);
    auto& box = stage.place<juce::ComboBox> ({ 8, 8, 208, 34 });
    // Item ids count up from 1, so id 3 below selects "Hall".
    box.addItemList ({ "Velvet", "Booth", "Hall" }, 1);
    box.setSelectedId (3, juce::dontSendNotification);
    return kelmtest::renderComponent (stage);
}

// A menu is a window of its own; its parts are drawn here the way it draws them, with the
// kui look as the default one, as it is while an editor is open.
juce::Image popupMenu()
{
    // Must stay alive until the drawing is done, as lf refers to the object it holds.
    kui::ScopedDefaultLookAndFeel look;
    auto& lf = look.get();
    constexpr int width = 220, itemHeight = 26;

    // Five 26 px rows plus 3 px above and below make 136 px.
    return probes::drawn (width, 6 + 5 * itemHeight, [&] (juce::Graphics& g)
                          {
        lf.drawPopupMenuBackground (g, width, 6 + 5 * itemHeight);
        juce::Rectangle<int> row (0, 3, width, itemHeight);
        lf.drawPopupMenuSectionHeader (g, row, "Vocals");
        row.translate (0, itemHeight);
        // The flags are separator, active, highlighted, ticked and submenu, in that order: this
        // row is ticked, and the next ones are highlighted, a separator and a submenu entry.
        lf.drawPopupMenuItem (g, row, false, true, false, true, false, "Plate Vocal", {}, nullptr, nullptr);
        row.translate (0, itemHeight);
        lf.drawPopupMenuItem (g, row, false, true, true, false, false, "Warm Room", {}, nullptr, nullptr);
        row.translate (0, itemHeight);
        lf.drawPopupMenuItem (g, row, true, true, false, false, false, {}, {}, nullptr, nullptr);
        row.translate (0, itemHeight);
        lf.drawPopupMenuItem (g, row, false, true, false, false, true, "Drums", {}, nullptr, nullptr); });
}

juce::Image logo()
{
    return probes::drawn (
        136,
        80,
        [] (juce::Graphics& g)
        {
        // Two sizes, 40 and 64 px, both centred on y 40.
        kui::drawLogo (g, { 8.0f, 20.0f, 40.0f, 40.0f });
        kui::drawLogo (g, { 64.0f, 8.0f, 64.0f, 64.0f }); },
        juce::Colour (kui::Palette::raised));
}

juce::Image panel()
{
    return probes::drawn (
        216,
        116,
        [] (juce::Graphics& g)
        { kui::drawPanel (g, { 8.0f, 8.0f, 200.0f, 100.0f }); },
        juce::Colour (kui::Palette::raised));
}
} // namespace

TEST (ReferenceImages, EveryControlLooksAsApproved)
{
    struct Case
    {
        const char* file;
        std::function<juce::Image()> render;
    };

    const Case cases[] = {
        { "knob.png", knobs },
        { "card.png", card },
        { "meter.png", meters },
        { "text_button.png", textButtons },
        { "toggle_button.png", toggles },
        { "combo_box.png", comboBox },
        { "popup_menu.png", popupMenu },
        { "logo.png", logo },
        { "panel.png", panel },
    };

    // EXPECT rather than ASSERT, so one mismatch doesn't keep the remaining pictures from being
    // compared.
    for (const auto& c : cases)
        EXPECT_TRUE (kelmtest::matchesReference (c.render(), juce::String ("ui/reference/") + c.file)) << c.file;
}
