/*
 * Styles JUCE's widgets from one palette and one embedded typeface. The constructor fills in the
 * colour table that inherited LookAndFeel_V4 drawing reads, while the draw methods here take their
 * fills and outlines straight from the palette. Font requests take two steps: the font getters
 * choose what a widget uses, then getTypefaceForFont decides which face draws it. The draw methods
 * keep nothing between calls, so each picture depends only on the arguments and the widget's
 * current state.
 */
#include "ui/LookAndFeel.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace kui
{
namespace
{
juce::Colour colour (std::uint32_t argb) { return juce::Colour (argb); }

// Insets a rectangle by amount on each side, with width and height stopping at zero for a widget
// smaller than its margins. A width of 0.5 with an amount of 0.5 gives 0, not -0.5.
juce::Rectangle<float> reducedClamped (juce::Rectangle<float> r, float amount)
{
    return { r.getX() + amount,
             r.getY() + amount,
             std::max (r.getWidth() - 2.0f * amount, 0.0f),
             std::max (r.getHeight() - 2.0f * amount, 0.0f) };
}
} // namespace

// The base constructor has already installed its own colour scheme, so these calls replace single
// entries and any id not set here keeps the LookAndFeel_V4 colour.
LookAndFeel::LookAndFeel()
{
    setDefaultSansSerifTypeface (embeddedTypeface());

    const auto accent = colour (Palette::accent);

    setColour (juce::ResizableWindow::backgroundColourId, colour (Palette::background));
    setColour (juce::Label::textColourId, colour (Palette::text));
    setColour (juce::Slider::textBoxTextColourId, colour (Palette::text));
    // With outline and background both fully transparent, only the value's digits show below a
    // dial.
    setColour (juce::Slider::textBoxOutlineColourId, colour (Palette::transparent));
    setColour (juce::Slider::textBoxBackgroundColourId, colour (Palette::transparent));
    // Alpha 89 of 255 is about 35 % accent, so selected text stays legible through the highlight.
    setColour (juce::Slider::textBoxHighlightColourId, accent.withAlpha ((juce::uint8) 89));
    setColour (juce::TextEditor::backgroundColourId, colour (Palette::panel));
    setColour (juce::TextEditor::textColourId, colour (Palette::text));
    setColour (juce::TextEditor::outlineColourId, colour (Palette::line));
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::ComboBox::backgroundColourId, colour (Palette::panel));
    setColour (juce::ComboBox::textColourId, colour (Palette::text));
    setColour (juce::ComboBox::outlineColourId, colour (Palette::line));
    setColour (juce::PopupMenu::backgroundColourId, colour (Palette::raised));
    setColour (juce::PopupMenu::textColourId, colour (Palette::text));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha ((juce::uint8) 56));
    setColour (juce::PopupMenu::highlightedTextColourId, colour (Palette::text));
    setColour (juce::PopupMenu::headerTextColourId, colour (Palette::mutedText));
    // A text button's body does not follow this entry: drawButtonBackground ignores the colour it
    // is handed and picks from the palette. To restyle the body, change it there; the two text
    // colours below do reach the inherited text drawing.
    setColour (juce::TextButton::buttonColourId, colour (Palette::panel));
    setColour (juce::TextButton::textColourOffId, colour (Palette::text));
    // A button that is on is filled with the accent, so its text switches to the dark background
    // colour for contrast.
    setColour (juce::TextButton::textColourOnId, colour (Palette::background));
    setColour (juce::AlertWindow::backgroundColourId, colour (Palette::raised));
    setColour (juce::AlertWindow::textColourId, colour (Palette::text));
    setColour (juce::AlertWindow::outlineColourId, colour (Palette::line));
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& f)
{
    // JUCE's widgets ask for the default face, and some of them (menu section headers,
    // alert titles) ask for it in bold, a style the embedded family has no file for. A
    // font of ours that lost its typeface pointer to a style change names the embedded
    // family; it too stays in the embedded face instead of falling back to a system one.
    const auto name = f.getTypefaceName();

    // Only the family name is compared, so style and height cannot lead away from the embedded
    // face: a bold default font gets the same typeface as a plain one. Fonts naming another family
    // go on to JUCE's normal lookup.
    if (name == juce::Font::getDefaultSansSerifFontName() || name == embeddedTypeface()->getName())
        return embeddedTypeface();

    return juce::Font::getDefaultTypefaceForFont (f);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g,
                                        juce::Button& button,
                                        const juce::Colour&,
                                        bool isHighlighted,
                                        bool isDown)
{
    // A one-pixel stroke is centred on its path, so the half-pixel inset puts it on whole pixels
    // inside the button. At a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0
    // to 100.
    const auto bounds = reducedClamped (button.getLocalBounds().toFloat(), 0.5f);
    const auto isOn = button.getToggleState();

    auto fill = colour (isOn ? Palette::accent : Palette::panel);

    // Hover and press add up: with both flags set, the fill is first brightened and then darkened.
    if (isHighlighted)
        fill = fill.brighter (0.06f);

    if (isDown)
        fill = fill.darker (0.12f);

    constexpr auto cornerSize = 10.0f;
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (colour (isOn ? Palette::accent : (isHighlighted ? Palette::mutedText : Palette::line)));
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int) { return font (14.0f, 500); }

// Draws the whole button as a pill with its text inside, in place of JUCE's tick box and side
// label. Hovering brightens the pill only while it is off.
void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    const auto bounds = reducedClamped (button.getLocalBounds().toFloat(), 1.0f);
    const auto isOn = button.getToggleState();

    const auto fill = isOn ? colour (Palette::accent)
                           : (isHighlighted ? colour (Palette::line).brighter (0.15f) : colour (Palette::line));
    g.setColour (fill);
    // A corner radius of half the height turns both ends into semicircles.
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 0.5f);

    g.setColour (colour (isOn ? Palette::background : Palette::mutedText));
    g.setFont (font (12.0f, 600));
    g.drawText (button.getButtonText(), bounds, juce::Justification::centred, true);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (colour (Palette::raised));
    g.setColour (colour (Palette::line));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font LookAndFeel::getPopupMenuFont() { return font (15.0f, 400); }

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const juce::Rectangle<float> bounds (0.5f, 0.5f, std::max ((float) width - 1.0f, 0.0f), std::max ((float) height - 1.0f, 0.0f));
    constexpr auto cornerSize = 10.0f;

    g.setColour (colour (Palette::panel));
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (colour (box.isMouseOver (false) ? Palette::mutedText : Palette::line));
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);

    // The arrow is 8 pixels wide and centred 16 from the right edge, so it spans width - 20 to
    // width - 12. positionComboBoxText keeps the text clear of that strip, so change the two
    // together.
    const auto ax = (float) width - 16.0f;
    const auto ay = (float) height * 0.5f;
    juce::Path arrow;
    arrow.startNewSubPath (ax - 4.0f, ay - 2.0f);
    arrow.lineTo (ax, ay + 2.0f);
    arrow.lineTo (ax + 4.0f, ay - 2.0f);

    g.setColour (colour (Palette::mutedText));
    g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&) { return font (14.0f, 500); }

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text starts 12 pixels in and ends at width - 22, two pixels before the arrow's path. In
    // a box 120 wide the text covers 12 to 98 and the arrow 100 to 108.
    label.setBounds (12, 1, box.getWidth() - 34, box.getHeight() - 2);
    label.setFont (font (14.0f, 500));
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g,
                                    int x,
                                    int y,
                                    int width,
                                    int height,
                                    float sliderPos,
                                    float rotaryStartAngle,
                                    float rotaryEndAngle,
                                    juce::Slider& slider)
{
    const juce::Rectangle<float> area ((float) x + 3.0f,
                                       (float) y + 3.0f,
                                       std::max ((float) width - 6.0f, 0.0f),
                                       std::max ((float) height - 6.0f, 0.0f));

    // The dial is the largest square that fits, centred in the area, so a slider that is not
    // square still gets a round dial.
    const auto size = std::min (area.getWidth(), area.getHeight());
    const auto left = area.getX() + (area.getWidth() - size) * 0.5f;
    const auto top = area.getY() + (area.getHeight() - size) * 0.5f;
    const auto cx = left + size * 0.5f;
    const auto cy = top + size * 0.5f;

    // The track is 7 % of the dial but at least 3 pixels, a minimum that applies below a size of
    // about 43. A dial of 100 gets a thickness of 7 and a radius of 43, which leaves the stroke's
    // outer edge 3.5 pixels inside the square.
    const auto thickness = std::max (size * 0.07f, 3.0f);
    const auto radius = size * 0.5f - thickness;
    // sliderPos is the 0 to 1 position along the sweep, so 0.5 lands midway between the two end
    // angles.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // A slider squeezed below the track's own thickness has no room for a dial; a negative
    // radius would draw the arcs mirrored.
    if (radius <= 0.0f)
        return;

    juce::Path track;
    track.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (colour (Palette::line));
    g.strokePath (track, stroke);

    // Drawn over the full track with the same stroke, so it covers the track from the start angle
    // up to the current position.
    juce::Path value;
    value.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, angle, true);

    if (slider.isEnabled())
        g.setGradientFill (juce::ColourGradient (colour (Palette::gradientLow), left, top + size, colour (Palette::gradientHigh), left + size, top, false));
    else
        g.setColour (colour (Palette::mutedText));

    g.strokePath (value, stroke);

    const auto knobRadius = std::max (radius - 1.4f * thickness, 0.0f);
    g.setColour (colour (Palette::panel));
    g.fillEllipse (cx - knobRadius, cy - knobRadius, 2.0f * knobRadius, 2.0f * knobRadius);
    g.setColour (colour (Palette::line));
    g.drawEllipse (cx - knobRadius, cy - knobRadius, 2.0f * knobRadius, 2.0f * knobRadius, 1.2f);

    // JUCE measures these angles clockwise from twelve o'clock, hence sine for x and minus cosine
    // for y: angle 0 puts the dot straight above the centre. For a dial of 100 the cap's radius is
    // 33.2 and the dot sits about 22.6 from the centre.
    const auto dotRadius = std::max (size * 0.035f, 2.2f);
    const auto dotX = cx + std::sin (angle) * knobRadius * 0.68f;
    const auto dotY = cy - std::cos (angle) * knobRadius * 0.68f;
    g.setColour (colour (Palette::text));
    g.fillEllipse (dotX - dotRadius, dotY - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);
}

// Lets the base class build and configure the label, then restyles it. Colours set on the label
// itself win over those of any look and feel. The slider that asked for the label takes ownership
// of it.
juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (font (13.0f, 500));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::outlineColourId, colour (Palette::transparent));
    label->setColour (juce::Label::backgroundColourId, colour (Palette::transparent));
    return label;
}
} // namespace kui
