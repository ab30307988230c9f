/*
 * Checks a kui::Knob against a live ParameterHost, both by the pixels it draws and by the values
 * and gestures it sends. Each test builds a host and a knob on it, then renders the knob, reads
 * its layout or child components, or calls the slider's mouse handlers directly with made-up
 * events. A GestureLog listens during the mouse tests and is detached before it is destroyed. The
 * expected pixel positions are computed here from the slider's layout and the dial's proportions,
 * so a change to those proportions in the drawing code must be repeated here.
 */
#include "ui/Knob.h"
#include "support/ImageCompare.h"
#include "support/ParameterHost.h"
#include "tests/ui/Probes.h"
#include "tests/ui/Stage.h"
#include "ui/Fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// JUCE rotary angles run clockwise from twelve o'clock: 1.25 pi is 225°, seven-thirty, and 2.75 pi
// is 495°, which is 135° or four-thirty one turn later. Keeping the end above the start lets the
// code below compare and interpolate angles without wrapping.
constexpr float sweepStart = 1.25f * pi;
constexpr float sweepEnd = 2.75f * pi;

float degrees (float radians) { return juce::radiansToDegrees (radians); }

// The result is dereferenced unchecked, so id must name an existing parameter; the
// unknown-identifier test therefore does not go through here.
juce::RangedAudioParameter& parameterFor (ParameterHost& host, const char* id) { return *host.parameters.getParameter (id); }

juce::String textOf (juce::RangedAudioParameter& parameter, float normalised) { return parameter.getText (normalised, 32); }

// Counts the change gestures of one parameter and the value changes outside them.
struct GestureLog final : juce::AudioProcessorParameter::Listener
{
    // A change counts as outside a gesture when it arrives before a begin or after the matching
    // end, so the order of the callbacks matters, not just their number.
    void parameterValueChanged (int, float) override
    {
        ++changes;
        if (! open)
            ++changesOutsideGesture;
    }

    void parameterGestureChanged (int, bool starting) override
    {
        open = starting;
        // The conditional yields the counter itself, not a copy, so the increment lands in begins
        // or ends.
        ++(starting ? begins : ends);
    }

    int begins = 0, ends = 0, changes = 0, changesOutsideGesture = 0;
    bool open = false;
};

// Relies on the slider keeping its value box as a direct child Label. Returns null if there is
// none, so callers must check before using it.
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

// The value arc runs from seven-thirty to the value's angle over a 270° sweep, the track
// on to four-thirty, nothing in the gap at six; the dot points at the value. Sampled on
// the arc's centre line at 2° steps, keeping clear of the rounded stroke ends.
TEST (Knob, ArcAndDotFollowTheParameter)
{
    struct Case
    {
        const char* parameter;
        bool large;
        int width, height;
        std::optional<float> normalised; // empty: the parameter's default
        bool enabled;
    };

    // The values 0 and 1 make the value angle coincide with an end of the sweep: at 0 the whole
    // arc must be track, at 1 the whole arc must be gradient. The last row alone is disabled, and
    // swaps the gradient for a flat muted colour.
    const Case cases[] = {
        { "size", false, 144, 101, 0.0f, true },
        { "decay", true, 144, 196, std::nullopt, true },
        { "dry_db", false, 101, 156, std::nullopt, true },
        { "wet_db", false, 101, 156, 1.0f, true },
        { "diffusion", false, 144, 101, 0.6f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + (c.enabled ? "" : ", disabled"));

        ParameterHost host;
        auto& parameter = parameterFor (host, c.parameter);
        if (c.normalised)
            parameter.setValueNotifyingHost (*c.normalised);

        // The stage is filled with the raised colour, which is what a sample in the gap at six
        // must find.
        Stage stage (c.width, c.height, kui::Palette::raised);
        auto& knob = stage.place<kui::Knob> ({ 0, 0, c.width, c.height }, host.parameters, c.parameter, "Caption", c.large);
        knob.setEnabled (c.enabled);
        const auto image = kelmtest::renderComponent (stage);

        auto& slider = knob.getSlider();
        const auto position = (float) slider.valueToProportionOfLength (slider.getValue());
        // Stops the test here on failure, because the angles and sample points below all derive
        // from this position.
        ASSERT_NEAR (position, parameter.getValue(), 1.0e-4f) << "the dial must show the parameter's position";

        // The dial's square, as the slider lays it out below the caption.
        const auto layout = slider.getLookAndFeel().getSliderLayout (slider);
        // The layout is relative to the slider while the image is relative to the stage, hence the
        // shift by the slider's origin. It is enough because the knob itself sits at (0, 0).
        const auto bounds = layout.sliderBounds.toFloat().translated ((float) slider.getX(), (float) slider.getY()).reduced (3.0f);
        const auto size = std::min (bounds.getWidth(), bounds.getHeight());
        const auto centre = bounds.getCentre();
        // The 3 px floor applies to dials below about 43 px, where 7 % of the size would be
        // thinner.
        const auto thickness = std::max (size * 0.07f, 3.0f);
        const auto radius = size * 0.5f - thickness;
        // A position of 0.6 gives 225 + 0.6 x 270 = 387°, or 27° past twelve.
        const auto valueAngle = sweepStart + position * (sweepEnd - sweepStart);
        // Half the stroke plus 2 px, turned from a length along the arc into an angle by dividing
        // by the radius. With a radius of 23.22 and a thickness of 3.78 it is 3.89 / 23.22 = 0.168
        // rad, about 9.6°.
        const auto margin = (thickness * 0.5f + 2.0f) / radius;

        int mismatches = 0;
        juce::String firstMismatches;

        // Starting and ending 0.4 rad, about 23°, beyond the sweep takes in both sides of the gap,
        // so an arc that runs too far is caught.
        for (auto angle = sweepStart - 0.4f; angle <= sweepEnd + 0.4f; angle += juce::degreesToRadians (2.0f))
        {
            if (std::abs (angle - sweepStart) < margin || std::abs (angle - sweepEnd) < margin || std::abs (angle - valueAngle) < margin)
                continue;

            // With y growing downwards, sine for x and minus cosine for y put 0° at the top and
            // 90° on the right.
            const juce::Point<float> point (centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle));
            const auto found = probes::pixelAt (image, point.x, point.y);

            const char* expected;
            bool matches;

            if (angle < sweepStart || angle > sweepEnd)
            {
                expected = "no arc";
                matches = probes::channelDistance (found, juce::Colour (kui::Palette::raised)) <= 3;
            }
            else if (angle < valueAngle)
            {
                expected = c.enabled ? "value gradient" : "muted value";
                // The gradient's colour changes along the arc, so it is only tested for being
                // strongly red with little blue; the flat colours are compared to within 3.
                matches = c.enabled ? (found.getRed() > 200 && found.getBlue() < 100)
                                    : probes::channelDistance (found, juce::Colour (kui::Palette::mutedText)) <= 3;
            }
            else
            {
                expected = "track";
                matches = probes::channelDistance (found, juce::Colour (kui::Palette::line)) <= 3;
            }

            // The increment runs only on a mismatch, so mismatches counts them all while the
            // message keeps the first four. Angles are printed modulo 360: 405 appears as 45.
            if (! matches && ++mismatches <= 4)
                firstMismatches << juce::String (degrees (angle) - 360.0f * std::floor (degrees (angle) / 360.0f), 0) << " deg: "
                                << expected << " expected, found " << probes::argb (found) << "; ";
        }

        EXPECT_EQ (mismatches, 0) << "value at " << degrees (valueAngle) - 360.0f << " deg from twelve o'clock; " << firstMismatches;

        const auto knobRadius = radius - 1.4f * thickness;
        const juce::Point<float> dot (centre.x + std::sin (valueAngle) * knobRadius * 0.68f, centre.y - std::cos (valueAngle) * knobRadius * 0.68f);
        // The same distance from the centre on the far side must show plain body, which proves
        // that the dot marks the value's side and no other.
        const juce::Point<float> opposite (centre.x - std::sin (valueAngle) * knobRadius * 0.68f, centre.y + std::cos (valueAngle) * knobRadius * 0.68f);
        EXPECT_EQ (probes::argb (probes::pixelAt (image, dot.x, dot.y)), probes::argb (juce::Colour (kui::Palette::text))) << "indicator dot";
        EXPECT_EQ (probes::argb (probes::pixelAt (image, opposite.x, opposite.y)), probes::argb (juce::Colour (kui::Palette::panel))) << "knob body";
    }
}

// Dragging up or right raises the value: a full range takes 230 px, or 320 px on the
// large knob. The whole drag is one change gesture for the host.
TEST (Knob, DragMovesTheParameterByItsSensitivityInOneGesture)
{
    struct Case
    {
        const char* parameter;
        bool large;
        float dx, dy;
        float start, expected; // normalised
    };

    // Negative dy is upwards. A drag of 46 px is 46 / 230 = 0.2 of the range, so 0.5 becomes 0.7;
    // on the large knob 160 / 320 = 0.5 turns 0.2 into 0.7. The last row asks for two full ranges
    // and must stop at 1.
    const Case cases[] = {
        { "size", false, 0.0f, -46.0f, 0.5f, 0.7f },
        { "diffusion", false, 46.0f, 0.0f, 0.3f, 0.5f },
        { "wet_db", false, 0.0f, 115.0f, 0.7f, 0.2f },
        { "decay", true, 0.0f, -64.0f, 0.2f, 0.4f },
        { "decay", true, 160.0f, 0.0f, 0.2f, 0.7f },
        { "size", false, 0.0f, -460.0f, 0.5f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " dragged by (" + juce::String (c.dx) + ", " + juce::String (c.dy) + ") px");

        ParameterHost host;
        auto& parameter = parameterFor (host, c.parameter);
        parameter.setValueNotifyingHost (c.start);

        kui::Knob knob (host.parameters, c.parameter, "Caption", c.large);
        knob.setBounds (0, 0, 144, 120);
        auto& slider = knob.getSlider();

        GestureLog log;
        // Attached after the start value is set and the knob is built, so only the drag itself is
        // logged.
        parameter.addListener (&log);

        const juce::Point<float> from (72.0f, 40.0f);
        const juce::Point<float> to (from.x + c.dx, from.y + c.dy);
        const juce::Point<float> halfway ((from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f);

        slider.mouseDown (probes::mouseEvent (slider, from, from));
        // The intermediate step catches a drag that adds the whole distance from the press at each
        // event: 23 px and then 46 px would make 69 px, taking 0.5 to 0.8 instead of 0.7.
        slider.mouseDrag (probes::mouseEvent (slider, halfway, from));
        slider.mouseDrag (probes::mouseEvent (slider, to, from));
        slider.mouseUp (probes::mouseEvent (slider, to, from));
        parameter.removeListener (&log);

        // The tolerance is about a quarter of a pixel of travel, since one pixel is 1 / 230 =
        // 0.0043.
        EXPECT_NEAR (parameter.getValue(), c.expected, 1.0e-3f)
            << "expected " << textOf (parameter, c.expected) << ", got " << textOf (parameter, parameter.getValue());
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
        EXPECT_GT (log.changes, 0);
        EXPECT_EQ (log.changesOutsideGesture, 0);
    }
}

// The default is the parameter's own: the Dry knob returns to 0 dB, not to the -100 dB
// that the engine's table holds for it.
TEST (Knob, DoubleClickOrAltClickReturnsToTheParameterDefault)
{
    struct Case
    {
        const char* parameter;
        bool altClick;
        float expectedValue;
        const char* unit;
    };

    const Case cases[] = {
        { "dry_db", false, 0.0f, "dB" },
        { "dry_db", true, 0.0f, "dB" },
        { "decay", false, 1.8f, "s" },
        { "width", true, 160.0f, "deg" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + (c.altClick ? ", Alt-click" : ", double-click"));

        ParameterHost host;
        auto& parameter = parameterFor (host, c.parameter);
        // A start at the default would let the value check pass even if the click did nothing.
        parameter.setValueNotifyingHost (0.1f);

        kui::Knob knob (host.parameters, c.parameter, "Caption", false);
        knob.setBounds (0, 0, 101, 156);
        auto& slider = knob.getSlider();

        GestureLog log;
        parameter.addListener (&log);
        const juce::Point<float> at (50.0f, 50.0f);

        if (c.altClick)
        {
            const juce::ModifierKeys altLeft (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
            slider.mouseDown (probes::mouseEvent (slider, at, at, altLeft));
            // The release carries Alt without the left button, as the button is already up by
            // then. Press and release together must still make just one gesture.
            slider.mouseUp (probes::mouseEvent (slider, at, at, juce::ModifierKeys::altModifier));
        }
        else
        {
            // Calls the handler alone, without the presses that come before a real double-click,
            // so the one gesture counted is that of the reset.
            slider.mouseDoubleClick (probes::mouseEvent (slider, at, at, juce::ModifierKeys::leftButtonModifier, 2));
        }

        parameter.removeListener (&log);

        const auto value = parameter.convertFrom0to1 (parameter.getValue());
        // The tolerance grows with the value, as rounding in the normalised range does: 0.16 for
        // 160 deg, but 0.001 for 0 dB.
        EXPECT_NEAR (value, c.expectedValue, 1.0e-3f * std::max (1.0f, std::abs (c.expectedValue)))
            << "expected " << c.expectedValue << " " << c.unit << ", got " << value << " " << c.unit;
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
        EXPECT_EQ (log.changesOutsideGesture, 0);
    }
}

// A knob whose identifier matches nothing must stay a working dial without reaching into the host.
TEST (Knob, WithAnUnknownIdentifierTurnsButChangesNoParameter)
{
    ParameterHost host;
    GestureLog log;
    // One log listens to the host's whole parameter list, and does so before the knob is built, so
    // construction must stay silent as well.
    for (auto* parameter : host.getParameters())
        parameter->addListener (&log);

    kui::Knob knob (host.parameters, "no_such_parameter", "Lost", false);
    knob.setBounds (0, 0, 144, 120);
    auto& slider = knob.getSlider();
    const auto before = slider.getValue();
    const juce::Point<float> from (72.0f, 60.0f), to (72.0f, 14.0f);

    slider.mouseDown (probes::mouseEvent (slider, from, from));
    slider.mouseDrag (probes::mouseEvent (slider, to, from));
    slider.mouseUp (probes::mouseEvent (slider, to, from));
    const auto dragged = slider.getValue();

    slider.mouseDoubleClick (probes::mouseEvent (slider, to, to, juce::ModifierKeys::leftButtonModifier, 2));

    for (auto* parameter : host.getParameters())
        parameter->removeListener (&log);

    EXPECT_GT (dragged, before) << "the dial itself still turns";
    EXPECT_EQ (slider.getValue(), dragged) << "a double-click has no default to return to";
    // The counters only go up, so a sum of 0 means that each of them is 0.
    EXPECT_EQ (log.changes + log.begins + log.ends, 0) << "no parameter may hear of it";

    // Unbound, it still shows its caption and its dial.
    const auto image = kelmtest::renderComponent (knob);
    // Counts the pixels with any opacity. The knob is rendered without a Stage behind it, so what
    // is not transparent is taken as drawn by the knob.
    const auto inked = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return count;
    };

    EXPECT_GT (inked ({ 0, 0, 144, 18 }), 0) << "no caption drawn";
    // The area ends at y = 102, so ink in the knob's lowest 18 rows cannot pass for a dial.
    EXPECT_GT (inked ({ 0, 18, 144, 84 }), 0) << "no dial drawn";
}

// The slider makes its value box when it is constructed, before the knob has a parent;
// the box must still end up in the kui font with a transparent frame, whether the parent
// had its look before the knob was added or got it afterwards.
TEST (Knob, ValueBoxTakesTheParentsLook)
{
    for (const bool lookFirst : { true, false })
    {
        SCOPED_TRACE (lookFirst ? "parent styled before the knob is added" : "parent styled after the knob is added");

        ParameterHost host;
        // Declared before parent and knob and so destroyed after them, since a JUCE component
        // refers to its look without owning it.
        kui::LookAndFeel look;
        juce::Component parent;
        kui::Knob knob (host.parameters, "size", "Size", false);

        if (lookFirst)
            parent.setLookAndFeel (&look);

        parent.addAndMakeVisible (knob);

        if (! lookFirst)
            parent.setLookAndFeel (&look);

        knob.setBounds (0, 0, 144, 101);

        auto* box = valueBoxOf (knob.getSlider());
        ASSERT_NE (box, nullptr);
        // Compares the typeface object itself, so another font of the same name would not pass.
        EXPECT_EQ (box->getFont().getTypefacePtr(), kui::embeddedTypeface());
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), 13.0f);
        EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getARGB(), kui::Palette::transparent);
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getARGB(), kui::Palette::transparent);
        EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), kui::Palette::text);
        // Nothing sets the parameter in this test, so the text also pins the default of "size" and
        // its format with one decimal and the unit.
        EXPECT_EQ (box->getText(), juce::String ("40.0 m"));
        EXPECT_TRUE (box->isEditable()) << "the user may type a value";

        parent.removeChildComponent (&knob);
        parent.setLookAndFeel (nullptr);
    }
}

// The caption takes 18 px and the slider the rest, never less than 0: 60 px leaves 42, while 12 px
// leaves 0 with the slider still placed at y = 18.
TEST (Knob, CaptionBandAboveTheDial)
{
    struct Case
    {
        int height;
        juce::Rectangle<int> slider;
    };

    const Case cases[] = {
        { 60, { 0, 18, 80, 42 } },
        { 12, { 0, 18, 80, 0 } },
        { 196, { 0, 18, 80, 178 } },
    };

    ParameterHost host;

    for (const auto& c : cases)
    {
        kui::Knob knob (host.parameters, "size", "Size", false);
        knob.setBounds (0, 0, 80, c.height);
        EXPECT_EQ (knob.getSlider().getBounds(), c.slider) << "knob " << c.height << " px high";
    }
}
