/*
 * Checks what kui::LookAndFeel sets and paints by calling its drawing methods directly, mostly
 * with widgets that are never put on screen. The test that reads colours uses findColour; the
 * others hand a lambda to probes::drawn, which supplies the Graphics and returns an image whose
 * pixels are then compared. Widget state reaches the drawing code in two ways: the toggle state is
 * set on the widget, while highlighted and down are passed as arguments. Flat areas are compared
 * exactly, while anti-aliased edges and the gradient get a tolerance.
 */
#include "ui/LookAndFeel.h"
#include "tests/ui/Probes.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// The same sweep as a knob's, from 225° to 495°, passed to drawRotarySlider as its start and end
// angles.
constexpr float rotaryStart = juce::MathConstants<float>::pi * 1.25f;
constexpr float rotaryEnd = juce::MathConstants<float>::pi * 2.75f;

juce::Colour colour (std::uint32_t argb) { return juce::Colour (argb); }

// The point at a JUCE angle (0 at twelve o'clock, clockwise) and a radius about a centre.
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    // For example, radius 23.2 at 270° about (50, 30) gives (26.8, 30), straight left of the
    // centre.
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}
} // namespace

// The colours are spelled out as numbers rather than taken from kui::Palette, so a changed palette
// entry fails here, while tests that compare with the palette would simply follow it.
TEST (KuiLookAndFeel, SetsThePaletteOnJuceWidgets)
{
    struct Case
    {
        const char* name;
        int colourId;
        juce::uint32 argb;
    };

    // The first byte is the alpha. The two highlights are translucent, 0x59 being 89 / 255 or 35 %
    // and 0x38 being 56 / 255 or 22 %, and the slider's text box has neither a visible frame nor a
    // fill.
    const Case cases[] = {
        { "window background", juce::ResizableWindow::backgroundColourId, 0xff15120f },
        { "label text", juce::Label::textColourId, 0xffffffff },
        { "slider text box text", juce::Slider::textBoxTextColourId, 0xffffffff },
        { "slider text box outline", juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { "slider text box background", juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { "slider text box highlight", juce::Slider::textBoxHighlightColourId, 0x59ff5f1f },
        { "text editor background", juce::TextEditor::backgroundColourId, 0xff100e0b },
        { "text editor text", juce::TextEditor::textColourId, 0xffffffff },
        { "text editor outline", juce::TextEditor::outlineColourId, 0xff322c26 },
        { "text editor focused outline", juce::TextEditor::focusedOutlineColourId, 0xffff5f1f },
        { "combo box background", juce::ComboBox::backgroundColourId, 0xff100e0b },
        { "combo box text", juce::ComboBox::textColourId, 0xffffffff },
        { "combo box outline", juce::ComboBox::outlineColourId, 0xff322c26 },
        { "popup menu background", juce::PopupMenu::backgroundColourId, 0xff221e1a },
        { "popup menu text", juce::PopupMenu::textColourId, 0xffffffff },
        { "popup menu highlighted background", juce::PopupMenu::highlightedBackgroundColourId, 0x38ff5f1f },
        { "popup menu highlighted text", juce::PopupMenu::highlightedTextColourId, 0xffffffff },
        { "popup menu header text", juce::PopupMenu::headerTextColourId, 0xff9a9188 },
        { "text button", juce::TextButton::buttonColourId, 0xff100e0b },
        { "text button text off", juce::TextButton::textColourOffId, 0xffffffff },
        { "text button text on", juce::TextButton::textColourOnId, 0xff15120f },
        { "alert window background", juce::AlertWindow::backgroundColourId, 0xff221e1a },
        { "alert window text", juce::AlertWindow::textColourId, 0xffffffff },
        { "alert window outline", juce::AlertWindow::outlineColourId, 0xff322c26 },
    };

    kui::LookAndFeel look;

    for (const auto& c : cases)
        EXPECT_EQ (probes::argb (look.findColour (c.colourId)), probes::argb (colour (c.argb))) << c.name;
}

TEST (KuiLookAndFeel, TextButtonFillsAndOutlinesByState)
{
    struct Case
    {
        bool on, highlighted, down;
        juce::uint32 fill, outline;
    };

    // Highlighting lightens the fill and pressing darkens it, and with both the darkening acts on
    // the lightened colour: in the "on" rows green goes from 0x5f to 0x68 and then to 0x5c. The
    // outline answers only to highlighting, and only while the button is off.
    const Case cases[] = {
        { false, false, false, 0xff100e0b, 0xff322c26 },
        { false, true, false, 0xff1d1b18, 0xff9a9188 },
        { false, false, true, 0xff0e0c09, 0xff322c26 },
        { false, true, true, 0xff191815, 0xff9a9188 },
        { true, false, false, 0xffff5f1f, 0xffff5f1f },
        { true, true, false, 0xffff682b, 0xffff5f1f },
        { true, false, true, 0xffe3541b, 0xffff5f1f },
        { true, true, true, 0xffe35c26, 0xffff5f1f },
    };

    kui::LookAndFeel look;
    juce::TextButton button;
    button.setSize (80, 30);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.on ? "on" : "off") + (c.highlighted ? ", highlighted" : "") + (c.down ? ", down" : ""));
        button.setToggleState (c.on, juce::dontSendNotification);

        // Green is passed as the button's base colour, and no row expects it: the fill has to come
        // from the toggle state and the look, not from this argument.
        const auto image = probes::drawn (80, 30, [&] (juce::Graphics& g)
                                          { look.drawButtonBackground (g, button, juce::Colours::green, c.highlighted, c.down); });

        EXPECT_EQ (probes::argb (image.getPixelAt (40, 15)), probes::argb (colour (c.fill))) << "fill";
        // The middle of the left edge, where the outline runs straight. It may differ by 2 because
        // the stroke is anti-aliased.
        EXPECT_LE (probes::channelDistance (image.getPixelAt (0, 15), colour (c.outline)), 2)
            << "outline is " << probes::argb (image.getPixelAt (0, 15)) << ", expected " << probes::argb (colour (c.outline));
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "the corner is rounded";
    }
}

// The toggle is a pill: corners of half its height. For a 24 px toggle the bounds are
// 22 px high and the corner 11 px, so a point 2 px in from a corner lies outside it.
TEST (KuiLookAndFeel, ToggleIsAPillFilledByState)
{
    struct Case
    {
        bool on, highlighted;
        juce::uint32 fill;
    };

    // Highlighting lightens the pill only when it is off; when on, both rows expect the same fill.
    const Case cases[] = {
        { false, false, 0xff322c26 },
        { false, true, 0xff4c4742 },
        { true, false, 0xffff5f1f },
        { true, true, 0xffff5f1f },
    };

    kui::LookAndFeel look;
    juce::ToggleButton toggle;
    toggle.setSize (60, 24);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.on ? "on" : "off") + (c.highlighted ? ", highlighted" : ""));
        toggle.setToggleState (c.on, juce::dontSendNotification);

        const auto image = probes::drawn (60, 24, [&] (juce::Graphics& g)
                                          { look.drawToggleButton (g, toggle, c.highlighted, false); });

        // Points near both ends share the centre's colour, so the state shows in the fill alone,
        // with no separate thumb. The point (12, 2) lies just inside the top edge, where the left
        // corner's curve meets the straight part.
        for (const auto inside : { juce::Point<int> (30, 12), juce::Point<int> (6, 12), juce::Point<int> (12, 2), juce::Point<int> (53, 12) })
            EXPECT_EQ (probes::argb (image.getPixelAt (inside.x, inside.y)), probes::argb (colour (c.fill)))
                << "at (" << inside.x << ", " << inside.y << ")";

        // The first two points are inside the bounding box but outside the corners: the centre of
        // pixel (2, 3) is 9.5 px across and 8.5 px up from the corner's centre at (12, 12), so
        // 12.7 px away against a radius of 11. The other two lie in the 1 px margin around the
        // pill.
        for (const auto outside : { juce::Point<int> (2, 3), juce::Point<int> (57, 20), juce::Point<int> (0, 12), juce::Point<int> (30, 0) })
            EXPECT_EQ (image.getPixelAt (outside.x, outside.y).getAlpha(), 0)
                << "at (" << outside.x << ", " << outside.y << ") lies outside the pill";
    }
}

TEST (KuiLookAndFeel, ComboBoxAndMenuPanels)
{
    kui::LookAndFeel look;
    juce::ComboBox box;
    box.setSize (160, 34);

    const auto combo = probes::drawn (160, 34, [&] (juce::Graphics& g)
                                      { look.drawComboBox (g, 160, 34, false, 0, 0, 160, 34, box); });
    EXPECT_EQ (probes::argb (combo.getPixelAt (80, 17)), probes::argb (colour (kui::Palette::panel)));
    EXPECT_LE (probes::channelDistance (combo.getPixelAt (0, 17), colour (kui::Palette::line)), 2);

    // The arrow is a chevron pointing down, 16 px from the right edge.
    const auto arrowTip = combo.getPixelAt (144, 18);
    // The chevron's thin strokes are anti-aliased, so its tip need only be clearly brighter than
    // the panel instead of matching a colour.
    EXPECT_GT (arrowTip.getBrightness(), colour (kui::Palette::panel).getBrightness() + 0.2f)
        << "no arrow at its tip; found " << probes::argb (arrowTip);

    const auto menu = probes::drawn (120, 60, [&] (juce::Graphics& g)
                                     { look.drawPopupMenuBackground (g, 120, 60); });
    EXPECT_EQ (probes::argb (menu.getPixelAt (60, 30)), probes::argb (colour (kui::Palette::raised)));
    EXPECT_EQ (probes::argb (menu.getPixelAt (0, 30)), probes::argb (colour (kui::Palette::line)));
    // The bottom right corner has the full border colour, so the menu's frame is square, unlike
    // the rounded buttons.
    EXPECT_EQ (probes::argb (menu.getPixelAt (119, 59)), probes::argb (colour (kui::Palette::line)));
}

// A rotary area of 100 x 60 draws in the centred 54 px square (23, 3): track thickness
// 3.78 and arc radius 23.22, so the stroke spans radii 21.33 to 25.11; the body has radius
// 17.93 and the dot sits 12.19 px from the centre in the direction of the value.
TEST (KuiLookAndFeel, RotaryDialGeometry)
{
    kui::LookAndFeel look;
    juce::Slider slider;
    const juce::Point<float> centre (50.0f, 30.0f);

    // Half way: the value runs from seven-thirty through nine to twelve o'clock.
    const auto image = probes::drawn (
        100,
        60,
        [&] (juce::Graphics& g)
        { look.drawRotarySlider (g, 0, 0, 100, 60, 0.5f, rotaryStart, rotaryEnd, slider); },
        colour (kui::Palette::raised));

    // Accepts any colour along the orange gradient, whose exact value depends on the place.
    const auto isValue = [] (juce::Colour c)
    { return c.getRed() > 200 && c.getBlue() < 100; };

    struct Probe
    {
        const char* what;
        float radius, angle;
        // A std::function, because isValue and the predicates made by is have different closure
        // types and must share one table.
        std::function<bool (juce::Colour)> expect;
    };

    // Makes a predicate for one flat colour. The inner lambda copies argb, since the parameter is
    // gone by the time the predicate runs.
    const auto is = [] (juce::uint32 argb)
    { return [argb] (juce::Colour c)
      { return probes::channelDistance (c, juce::Colour (argb)) <= 3; }; };
    constexpr auto pi = juce::MathConstants<float>::pi;

    // The radii are chosen to keep clear of the edges. At nine o'clock, 24.6 px puts x at 25.4, in
    // the pixel column that spans radii 24 to 25, still inside the stroke's 25.11; 26.6 falls in
    // the column from 26 to 27, wholly outside. The gap's 19.8 lies between the body's 17.93 and
    // the stroke's 21.33.
    const Probe probesAlongDial[] = {
        { "value arc at nine o'clock", 23.2f, 1.5f * pi, isValue },
        { "value arc at its outer edge", 24.6f, 1.5f * pi, isValue },
        { "value arc at its inner edge", 22.4f, 1.5f * pi, isValue },
        { "outside the square", 26.6f, 1.5f * pi, is (kui::Palette::raised) },
        { "track at three o'clock", 23.2f, 0.5f * pi, is (kui::Palette::line) },
        { "gap between body and track", 19.8f, 0.5f * pi, is (kui::Palette::raised) },
        { "body", 9.0f, 0.5f * pi, is (kui::Palette::panel) },
        { "indicator dot at twelve o'clock", 12.19f, 0.0f, is (kui::Palette::text) },
        { "body beyond the dot", 15.5f, 0.0f, is (kui::Palette::panel) },
        { "no arc at six o'clock", 23.2f, pi, is (kui::Palette::raised) },
    };

    for (const auto& p : probesAlongDial)
    {
        const auto point = onCircle (centre, p.radius, p.angle);
        const auto found = probes::pixelAt (image, point.x, point.y);
        EXPECT_TRUE (p.expect (found)) << p.what << ": found " << probes::argb (found) << " at (" << point.x << ", " << point.y << ")";
    }
}

// Below a 43 px dial the track keeps 3 px: a 30 px dial has radius 12 and a stroke from
// 10.5 to 13.5 px, where 0.07 x 30 = 2.1 px would leave the pixel 11 to 12 px from the
// centre nearly empty.
TEST (KuiLookAndFeel, SmallDialKeepsThreePixelTrack)
{
    kui::LookAndFeel look;
    juce::Slider slider;

    // The 36 px area less 3 px on each side leaves the 30 px dial. No background colour is given,
    // so the alpha read below tells how much of the pixel the stroke covers.
    const auto image = probes::drawn (36, 36, [&] (juce::Graphics& g)
                                      { look.drawRotarySlider (g, 0, 0, 36, 36, 0.5f, rotaryStart, rotaryEnd, slider); });

    // This is x = 6.5, the middle of the pixel column between 11 and 12 px left of the centre. A
    // 2.1 px track would have its arc at radius 12.9 and reach in only to 11.85, covering about 15
    // % of that pixel, far below the 240 required.
    const auto found = probes::pixelAt (image, 18.0f - 11.5f, 18.0f);
    EXPECT_GT (found.getAlpha(), 240) << "the 3 px track must reach 11 px from the centre; found " << probes::argb (found);
}
