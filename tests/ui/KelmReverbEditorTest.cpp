/*
 * Drives the real editor through EditorRig, which holds the processor, the open editor and the
 * preset folder, and checks both what is drawn and what passes between controls and parameters.
 * Controls are found by component ID, so the layout table and the knob table tie each test to the
 * IDs the editor assigns. Clicks, host changes and timer ticks take effect only while the message
 * loop runs, so those tests change something and then run the loop until a condition holds or a
 * timeout passes. Picture tests render the editor and compare it, whole or in cut-outs, with
 * stored reference images.
 */
#include "support/HostGestureLog.h"
#include "tests/ui/EditorRig.h"
#include "tests/ui/Probes.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <typeinfo>
#include <vector>

using editortest::EditorRig;

namespace
{
std::string describe (juce::Rectangle<int> r) { return r.toString().toStdString(); }

// Every control at the editor's own size, and the card that frames it.
struct Placement
{
    // The component ID that rig.child looks up; it also names the entry in failure messages.
    const char* id;
    // In the editor's coordinates, also for controls that belong to a card: cards are siblings
    // lying behind the controls, not their parents, so the two rectangles can be compared
    // directly.
    juce::Rectangle<int> bounds;
    // Null for the cards themselves and for controls that stand on the bare background, which
    // skips the containment check.
    const char* card;
};

// Neighbours may share an edge, and card contents keep 16 pixels from the card's left side:
// spaceCard starts at x 20, sizeKnob runs from 36 to 180, and widthKnob from 180 to 324, 16 short
// of the card's right edge at 340. A new control needs an entry here, or the child count in the
// fixed-size test fails.
const Placement fixedLayout[] = {
    { "spaceCard", { 20, 72, 320, 300 }, nullptr },
    { "timeCard", { 20, 388, 320, 272 }, nullptr },
    { "toneCard", { 356, 338, 428, 322 }, nullptr },
    { "characterCard", { 800, 72, 300, 160 }, nullptr },
    { "filterCard", { 800, 248, 300, 160 }, nullptr },
    { "outputCard", { 800, 424, 300, 236 }, nullptr },
    { "precisionToggle", { 1024, 20, 76, 28 }, nullptr },
    { "qualityBox", { 874, 16, 140, 36 }, nullptr },
    { "presetPrevButton", { 210, 16, 36, 36 }, nullptr },
    { "presetNameButton", { 252, 16, 224, 36 }, nullptr },
    { "presetNextButton", { 482, 16, 36, 36 }, nullptr },
    { "saveButton", { 526, 16, 64, 36 }, nullptr },
    { "impulseView", { 356, 72, 428, 250 }, nullptr },
    { "roomTypePrevButton", { 36, 112, 34, 34 }, "spaceCard" },
    { "roomTypeBox", { 76, 112, 208, 34 }, "spaceCard" },
    { "roomTypeNextButton", { 290, 112, 34, 34 }, "spaceCard" },
    { "sizeKnob", { 36, 154, 144, 101 }, "spaceCard" },
    { "widthKnob", { 180, 154, 144, 101 }, "spaceCard" },
    { "diffusionKnob", { 36, 255, 144, 101 }, "spaceCard" },
    { "densityKnob", { 180, 255, 144, 101 }, "spaceCard" },
    { "decayKnob", { 36, 438, 144, 196 }, "timeCard" },
    { "predelayKnob", { 180, 428, 144, 108 }, "timeCard" },
    { "attackKnob", { 180, 536, 72, 108 }, "timeCard" },
    { "spreadKnob", { 252, 536, 72, 108 }, "timeCard" },
    { "toneView", { 372, 378, 396, 148 }, "toneCard" },
    { "lowRatioKnob", { 372, 534, 79, 110 }, "toneCard" },
    { "midRatioKnob", { 451, 534, 79, 110 }, "toneCard" },
    { "highRatioKnob", { 530, 534, 79, 110 }, "toneCard" },
    { "lowMidCrossoverKnob", { 609, 534, 79, 110 }, "toneCard" },
    { "midHighCrossoverKnob", { 688, 534, 79, 110 }, "toneCard" },
    { "echoKnob", { 816, 112, 89, 104 }, "characterCard" },
    { "echoSizeKnob", { 905, 112, 89, 104 }, "characterCard" },
    { "modulationKnob", { 994, 112, 89, 104 }, "characterCard" },
    { "loCutKnob", { 816, 288, 134, 104 }, "filterCard" },
    { "hiCutKnob", { 950, 288, 134, 104 }, "filterCard" },
    { "dryKnob", { 816, 464, 101, 156 }, "outputCard" },
    { "wetKnob", { 917, 464, 101, 156 }, "outputCard" },
    { "dryToggle", { 838, 621, 56, 22 }, "outputCard" },
    { "wetToggle", { 939, 621, 56, 22 }, "outputCard" },
    { "inputMeter", { 1026, 464, 26, 180 }, "outputCard" },
    { "outputMeter", { 1058, 464, 26, 180 }, "outputCard" },
};

// Goes by the ID's ending alone, so a control whose ID ended in "Card" would drop out of the
// overlap check and upset the child count.
bool isCard (const juce::Component& c) { return c.getComponentID().endsWith ("Card"); }

// Descendants first-to-last, the editor's children and everything inside them.
void collectDescendants (juce::Component& parent, std::vector<juce::Component*>& out)
{
    // Each child is added before its own descendants, and the caller's vector is appended to,
    // never cleared. The root itself is not added.
    for (auto* child : parent.getChildren())
    {
        out.push_back (child);
        collectDescendants (*child, out);
    }
}
} // namespace

//==============================================================================
TEST (KelmReverbEditor, LooksAsItsReferenceOnceTheImpulseIsRendered)
{
    EditorRig rig;
    // Both waits come before the render because the preset name and the impulse appear some time
    // after the editor opens. Asserting stops the test there, so a late render is not reported as
    // a picture mismatch.
    ASSERT_TRUE (rig.showsPresetName (PresetManager::signaturePresetName));
    ASSERT_TRUE (rig.impulseRendered()) << "the impulse view never showed a render";
    EXPECT_TRUE (kelmtest::matchesReference (kelmtest::renderComponent (*rig.editor), "ui/reference/editor.png"));
}

TEST (KelmReverbEditor, EveryControlSitsWhereTheLayoutPutsItAtTheFixedSize)
{
    EditorRig rig;
    // The table below holds only for this size, so a different one ends the test instead of
    // failing every entry.
    ASSERT_EQ (rig.editor->getWidth(), 1120);
    ASSERT_EQ (rig.editor->getHeight(), 680);
    EXPECT_FALSE (rig.editor->isResizable());

    for (const auto& placement : fixedLayout)
    {
        auto& control = rig.child<juce::Component> (placement.id);
        // Compared as text so that a failure prints both rectangles in readable form.
        EXPECT_EQ (describe (control.getBounds()), describe (placement.bounds)) << placement.id;

        if (placement.card != nullptr)
        {
            EXPECT_TRUE (rig.child<juce::Component> (placement.card).getBounds().contains (control.getBounds()))
                << placement.id << " lies outside " << placement.card;
        }
    }

    // Controls lie over the cards, never over each other.
    std::vector<juce::Component*> controls;
    for (auto* c : rig.editor->getChildren())
        if (! isCard (*c))
            controls.push_back (c);

    // The 6 stands for the card entries at the head of the table: 35 controls plus 6 cards make
    // its 41 entries. A child added to the editor without an entry makes the sum 42.
    EXPECT_EQ (controls.size() + 6, std::size (fixedLayout)) << "a child the layout does not place";

    // Starting j at i + 1 visits each pair once and never compares a control with itself. Shared
    // edges do not count as an intersection, so a knob ending at x 180 beside one starting at 180
    // passes.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE (controls[i]->getBounds().intersects (controls[j]->getBounds()))
                << controls[i]->getComponentID() << " " << describe (controls[i]->getBounds()) << " overlaps "
                << controls[j]->getComponentID() << " " << describe (controls[j]->getBounds());
}

// A host may impose another size; the same rules then give smaller or larger boxes, never
// negative ones, never outside the window.
TEST (KelmReverbEditor, AnotherSizeKeepsEveryControlInsideTheWindow)
{
    EditorRig rig;

    // One size is smaller in both directions, one larger, and the last keeps the full width but
    // loses height. The same editor is resized each time, so a layout must not depend on the size
    // before it.
    for (const auto& [width, height] : { std::pair { 800, 500 }, std::pair { 1400, 900 }, std::pair { 1120, 560 } })
    {
        SCOPED_TRACE (std::to_string (width) + " x " + std::to_string (height));
        rig.editor->setSize (width, height);

        for (auto* c : rig.editor->getChildren())
        {
            EXPECT_TRUE (rig.editor->getLocalBounds().contains (c->getBounds()))
                << c->getComponentID() << " at " << describe (c->getBounds());
        }

        // Only the relation between control and card is checked here, because the table's
        // coordinates are valid at the fixed size alone.
        for (const auto& placement : fixedLayout)
        {
            if (placement.card != nullptr)
            {
                EXPECT_TRUE (rig.child<juce::Component> (placement.card).getBounds().contains (rig.child<juce::Component> (placement.id).getBounds()))
                    << placement.id << " lies outside " << placement.card;
            }
        }
    }

    // A narrow window leaves the preset bar only what the right-hand controls do not take.
    rig.editor->setSize (800, 500);
    // Save has moved left to x 210, where the first preset arrow sits at full size, and is 60 wide
    // instead of 64. No room is left for the arrows and the name, so their widths must be exactly
    // 0, not negative.
    EXPECT_EQ (describe (rig.child<juce::Component> ("saveButton").getBounds()), describe ({ 210, 16, 60, 36 }));

    for (const auto* id : { "presetPrevButton", "presetNameButton", "presetNextButton" })
        EXPECT_EQ (rig.child<juce::Component> (id).getWidth(), 0) << id;
}

//==============================================================================
namespace
{
struct KnobBinding
{
    const char* id;
    // Index into parameterTable, also the argument that rig.parameter and rig.value take.
    int row;
};

// The order matters beyond the loops: the caption test stacks its cut-outs in this order, so
// moving a row changes the picture compared with the reference image. The length also sets the
// lowest number of labels the look test accepts.
const KnobBinding knobBindings[] = {
    { "sizeKnob", ParamIndex::size },
    { "widthKnob", ParamIndex::width },
    { "diffusionKnob", ParamIndex::diffusion },
    { "densityKnob", ParamIndex::density },
    { "decayKnob", ParamIndex::decay },
    { "predelayKnob", ParamIndex::predelay },
    { "attackKnob", ParamIndex::attack },
    { "spreadKnob", ParamIndex::spread },
    { "lowRatioKnob", ParamIndex::ratioLo },
    { "midRatioKnob", ParamIndex::ratioMid },
    { "highRatioKnob", ParamIndex::ratioHi },
    { "lowMidCrossoverKnob", ParamIndex::xoverLo },
    { "midHighCrossoverKnob", ParamIndex::xoverHi },
    { "echoKnob", ParamIndex::echoInt },
    { "echoSizeKnob", ParamIndex::echoSize },
    { "modulationKnob", ParamIndex::modulation },
    { "loCutKnob", ParamIndex::loCut },
    { "hiCutKnob", ParamIndex::hiCut },
    { "dryKnob", ParamIndex::dryDb },
    { "wetKnob", ParamIndex::wetDb },
};

// Host automation arrives on a thread of the host's, not on the message thread.
void setFromHostThread (juce::RangedAudioParameter& parameter, float normalised)
{
    // Joining before returning means the parameter already holds the new value when the caller
    // goes on. The control has not necessarily followed yet, so callers run the message loop until
    // it does.
    std::thread host ([&]
                      { parameter.setValueNotifyingHost (normalised); });
    host.join();
}
} // namespace

TEST (KelmReverbEditor, EachKnobMovesItsParameterAndFollowsTheHost)
{
    EditorRig rig;

    for (const auto& binding : knobBindings)
    {
        SCOPED_TRACE (binding.id);
        auto& slider = rig.child<kui::Knob> (binding.id).getSlider();
        auto& parameter = rig.parameter (binding.row);
        const auto unit = juce::String (" ") + parameterTable[binding.row].unit;

        // Turning the knob a quarter of its travel.
        slider.setValue (slider.proportionOfLengthToValue (0.25), juce::sendNotificationSync);
        // The tolerance is relative with a small absolute floor: a value of 2000 may be off by
        // about 2, while a value of 0 still has 0.000001 to absorb rounding.
        EXPECT_NEAR (rig.value (binding.row), slider.getValue(), 1e-3 * std::abs (slider.getValue()) + 1e-6)
            << "the knob shows " << slider.getValue() << unit << ", the parameter holds " << rig.value (binding.row) << unit;
        // Guards the check above. Were a quarter of the travel the default value, knob and
        // parameter would agree even if the knob moved nothing.
        EXPECT_NE (rig.value (binding.row), parameter.convertFrom0to1 (parameter.getDefaultValue()))
            << "the knob left its parameter at the default";

        // The host sets three quarters.
        setFromHostThread (parameter, 0.75f);
        // The host speaks in the 0 to 1 range while the slider shows real units, so the expected
        // value is converted through the parameter's own range.
        const auto expected = parameter.convertFrom0to1 (0.75f);
        EXPECT_TRUE (kelmtest::runMessageLoopUntil ([&]
                                                    { return std::abs (slider.getValue() - expected) <= 1e-3 * std::abs (expected) + 1e-6; },
                                                    editortest::deliveryTimeoutMs))
            << "the host set " << expected << unit << ", the knob shows " << slider.getValue() << unit;
    }
}

TEST (KelmReverbEditor, SelectorsListTheChoicesAndFollowTheirParameters)
{
    struct Case
    {
        const char* id;
        int row;
        // Expected texts in parameter order: the entry at position i belongs to parameter value i.
        std::vector<const char*> names;
    };

    const Case cases[] = {
        { "roomTypeBox", ParamIndex::type, { std::begin (roomTypeNames), std::end (roomTypeNames) } },
        { "qualityBox", ParamIndex::quality, { std::begin (qualityNames), std::end (qualityNames) } },
    };

    EditorRig rig;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& box = rig.child<juce::ComboBox> (c.id);
        // Must stop the test on a mismatch, since the loop below uses the box's item count to
        // index names.
        ASSERT_EQ (box.getNumItems(), (int) c.names.size());

        for (int i = 0; i < box.getNumItems(); ++i)
        {
            // Item IDs are the parameter value plus one, because JUCE keeps ID 0 for "nothing
            // selected". Value 0 is therefore ID 1, and the last of 13 room types, value 12, is ID
            // 13.
            EXPECT_EQ (box.getItemId (i), i + 1);
            EXPECT_EQ (box.getItemText (i), juce::String (c.names[(size_t) i]));
        }

        EXPECT_EQ (box.getSelectedId(), juce::roundToInt (rig.value (c.row)) + 1) << "the box must show the current value when it opens";

        const auto last = box.getNumItems() - 1;
        box.setSelectedId (last + 1, juce::sendNotificationSync);
        EXPECT_EQ (juce::roundToInt (rig.value (c.row)), last) << "choosing " << c.names[(size_t) last];

        // Normalised 0 is the first choice. The box was just put on the last one, so reaching ID 1
        // takes a real change.
        setFromHostThread (rig.parameter (c.row), 0.0f);
        EXPECT_TRUE (kelmtest::runMessageLoopUntil ([&]
                                                    { return box.getSelectedId() == 1; },
                                                    editortest::deliveryTimeoutMs))
            << "the host chose " << c.names[0] << ", the box shows " << box.getText();
    }
}

TEST (KelmReverbEditor, SwitchesToggleTheirParametersAndFollowTheHost)
{
    struct Case
    {
        const char* id;
        int row;
    };

    const Case cases[] = {
        { "precisionToggle", ParamIndex::precision },
        { "dryToggle", ParamIndex::dryOn },
        { "wetToggle", ParamIndex::wetOn },
    };

    EditorRig rig;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& toggle = rig.child<juce::ToggleButton> (c.id);
        auto& parameter = rig.parameter (c.row);

        // Each pass has the host set the opposite state first, so the click has something to
        // change. With on true the host sends 0, the toggle goes off, and the click must bring the
        // parameter to 0.5 or more; with on false all of it is reversed.
        for (const bool on : { true, false })
        {
            setFromHostThread (parameter, on ? 0.0f : 1.0f);
            // The toggle has to show the host's state before the click, because a click flips what
            // the button shows. Clicking too early would flip the old state.
            EXPECT_TRUE (kelmtest::runMessageLoopUntil ([&]
                                                        { return toggle.getToggleState() == ! on; },
                                                        editortest::deliveryTimeoutMs))
                << "the host switched it " << (on ? "off" : "on");

            // triggerClick only posts a message, so nothing has happened yet when it returns; the
            // loop below delivers it.
            toggle.triggerClick();
            EXPECT_TRUE (kelmtest::runMessageLoopUntil ([&]
                                                        { return (parameter.getValue() >= 0.5f) == on; },
                                                        editortest::deliveryTimeoutMs))
                << "a click must switch it " << (on ? "on" : "off");

            if (on && c.row == ParamIndex::precision)
            {
                EXPECT_EQ (KelmReverbProcessor::engineValueFor (c.row, rig.value (c.row)), 64.0) << "on means 64-bit processing";
            }
        }
    }
}

//==============================================================================
namespace
{
// Counts what the host is told about one parameter.
class HostView final : public juce::AudioProcessorParameter::Listener
{
public:
    // Listens for exactly as long as the object lives, so the parameter must outlive it. Creating
    // one after the setup steps leaves their changes out of the counts.
    explicit HostView (juce::AudioProcessorParameter& p) :
        parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    // The conditional picks which of the two counters is incremented, so an unfinished gesture
    // shows up as begun being greater than ended.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    juce::AudioProcessorParameter& parameter;
    int changes = 0, begun = 0, ended = 0;
};
} // namespace

TEST (KelmReverbEditor, RoomTypeArrowsStepOnceAndWrapAtBothEnds)
{
    struct Case
    {
        int from;
        const char* arrow;
        int to;
    };

    // Values run from 0 to 12, so the first two cases cross the ends and the last two take an
    // ordinary step in each direction. Starting from 5 shows that the arrows move by one and do
    // not simply jump to an end.
    const Case cases[] = {
        { 12, "roomTypeNextButton", 0 },
        { 0, "roomTypePrevButton", 12 },
        { 5, "roomTypeNextButton", 6 },
        { 5, "roomTypePrevButton", 4 },
    };

    EditorRig rig;
    auto& box = rig.child<juce::ComboBox> ("roomTypeBox");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.arrow) + " from room type " + std::to_string (c.from));
        // Set before the HostView exists, otherwise this change would be counted along with the
        // click's.
        rig.setValue (ParamIndex::type, (float) c.from);

        HostView host (rig.parameter (ParamIndex::type));
        rig.child<juce::Button> (c.arrow).triggerClick();
        // Waits for the end of the gesture, the last thing a complete step reports, so the value
        // change made inside it has been counted by then.
        ASSERT_TRUE (kelmtest::runMessageLoopUntil ([&]
                                                    { return host.ended > 0; },
                                                    editortest::deliveryTimeoutMs))
            << "the click did nothing";

        EXPECT_EQ (juce::roundToInt (rig.value (ParamIndex::type)), c.to);
        EXPECT_EQ (host.begun, 1) << "one click is one gesture";
        EXPECT_EQ (host.ended, 1);
        EXPECT_EQ (host.changes, 1);
        // Read without another wait: the box must already have followed when the gesture ends.
        EXPECT_EQ (box.getSelectedId(), c.to + 1) << "the box shows " << box.getText();
    }
}

//==============================================================================

// The host closes the editor while the user is still dragging: every gesture begun must
// end, or a host in touch-automation mode keeps writing the parameter as touched.
TEST (KelmReverbEditor, ClosingItInTheMiddleOfADragEndsTheGesture)
{
    struct Case
    {
        const char* what;
        const char* id;
        // Where the mouse goes down, relative to the component that receives the event. A negative
        // x is a marker for "work it out from the crossover frequency", not a position.
        juce::Point<float> press;
        juce::Point<float> dragTo;
    };

    const Case cases[] = {
        { "a band of the tone view", "toneView", { 250.0f, 100.0f }, { 250.0f, 60.0f } },
        { "a crossover of the tone view", "toneView", { -1.0f, 100.0f }, { 280.0f, 100.0f } },
        { "the impulse view", "impulseView", { 200.0f, 120.0f }, { 260.0f, 120.0f } },
        { "the decay knob", "decayKnob", { 72.0f, 90.0f }, { 72.0f, 40.0f } },
        { "the wet knob", "wetKnob", { 50.0f, 60.0f }, { 50.0f, 30.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh rig for each case, because the case ends by closing the editor.
        EditorRig rig;
        HostGestureLog log;
        rig.processor.addListener (&log);

        auto* target = &rig.child<juce::Component> (c.id);

        // A kui::Knob wraps the slider that handles the mouse, so the events go to the slider
        // itself.
        if (auto* knob = dynamic_cast<kui::Knob*> (target))
            target = &knob->getSlider();

        auto press = c.press;

        // On the low crossover's line, wherever the start preset puts it.
        if (press.x < 0.0f)
        {
            const auto frequency = rig.value (ParamIndex::xoverLo);
            // Logarithmic scale from 20 Hz to 20 kHz, a ratio of 1000, with 10 pixels left free at
            // each side. In a view 396 wide, 376 are usable: 200 Hz is a third of the way, so x is
            // about 125.3 + 10 = 135.3; 20 Hz falls on 10 and 20 kHz on 386.
            press.x = (float) (std::log (frequency / 20.0) / std::log (1000.0)) * (float) (target->getWidth() - 20) + 10.0f;
        }

        target->mouseDown (probes::mouseEvent (*target, press, press));
        // No mouseUp follows, so the drag is still under way when the editor closes.
        target->mouseDrag (probes::mouseEvent (*target, c.dragTo, press));
        ASSERT_EQ (log.events.size(), 1u) << "the press began no gesture";

        // The log must still be attached here, since closing is what has to produce the end event.
        rig.close();
        rig.processor.removeListener (&log);

        // The parameter's name is taken from the begin event, so the table need not say which one
        // a press touches. The full comparison then requires the end to name the same parameter
        // and allows no third event.
        const auto id = log.events[0].substr (std::string ("begin ").size());
        EXPECT_EQ (log.events, (std::vector<std::string> { "begin " + id, "end " + id }));
    }
}

// The editor polls the preset name every 100 ms, the meters their peaks and the tone view
// its parameters every 33 ms, the impulse view the processor's values every 50 ms.
TEST (KelmReverbEditor, ItsTimersRunAtTheirPeriods)
{
    struct Case
    {
        // Null stands for the editor itself, which is not one of its own children.
        const char* id;
        int periodMs;
    };

    const Case cases[] = { { nullptr, 100 }, { "inputMeter", 33 }, { "outputMeter", 33 }, { "toneView", 33 }, { "impulseView", kui::ImpulseView::pollPeriodMs } };

    EditorRig rig;

    for (const auto& c : cases)
    {
        auto* timer = dynamic_cast<juce::Timer*> (c.id == nullptr ? rig.editor.get() : &rig.child<juce::Component> (c.id));
        // The cast goes from the component to its juce::Timer base, and gives null if the class
        // has none. A timer that is not running reports an interval of 0, so it fails the period
        // check as well.
        ASSERT_NE (timer, nullptr) << (c.id == nullptr ? "the editor" : c.id) << " has no timer";
        EXPECT_EQ (timer->getTimerInterval(), c.periodMs) << (c.id == nullptr ? "the editor" : c.id) << ": period in ms";
    }
}

//==============================================================================
namespace
{
// Cut-outs of the editor's picture, stacked one below the other into one image: what the
// whole-editor comparison is too coarse to see (a letter, a caption, a thin outline).
juce::Image montage (const juce::Image& source, const std::vector<juce::Rectangle<int>>& areas)
{
    // The result is as wide as the widest area and as high as all of them together: six title
    // bands of 180 by 38 give 180 by 228. Narrower areas leave transparent pixels at their right.
    int width = 0, height = 0;

    for (const auto& area : areas)
    {
        width = std::max (width, area.getWidth());
        height += area.getHeight();
    }

    juce::Image out (juce::Image::ARGB, width, height, true);
    juce::Graphics g (out);
    int y = 0;

    for (const auto& area : areas)
    {
        g.drawImageAt (source.getClippedImage (area), 0, y);
        y += area.getHeight();
    }

    return out;
}

// Every pixel within 4 per channel: lettering differs by whole strokes.
constexpr kelmtest::ImageTolerance exactly { 4, 0.0 };
} // namespace

TEST (KelmReverbEditor, HeaderCardTitlesAndKnobCaptionsReadAsApproved)
{
    EditorRig rig;
    // One render serves all the cut-outs. None of them touches the impulse view or the preset
    // name, so there is no need to wait for either to appear.
    const auto picture = kelmtest::renderComponent (*rig.editor);

    // The product lettering and the version badge.
    EXPECT_TRUE (kelmtest::matchesReference (picture.getClippedImage ({ 64, 12, 130, 44 }), "ui/reference/editor_header_title.png", exactly));

    // Each card's title band, above everything placed in the card.
    std::vector<juce::Rectangle<int>> titles;
    for (const auto* id : { "spaceCard", "timeCard", "toneCard", "characterCard", "filterCard", "outputCard" })
        titles.push_back (rig.child<juce::Component> (id).getBounds().withSize (180, 38).translated (8, 2));

    EXPECT_TRUE (kelmtest::matchesReference (montage (picture, titles), "ui/reference/editor_card_titles.png", exactly));

    // Each knob's caption band, in member order.
    std::vector<juce::Rectangle<int>> captions;
    for (const auto& binding : knobBindings)
        captions.push_back (rig.child<juce::Component> (binding.id).getBounds().withHeight (18));

    EXPECT_TRUE (kelmtest::matchesReference (montage (picture, captions), "ui/reference/editor_knob_captions.png", exactly));
}

//==============================================================================
TEST (KelmReverbEditor, PresetArrowsWrapThroughFactoryAndUserPresetsInListOrder)
{
    EditorRig rig;
    auto& presets = rig.processor.presetManager;
    const auto userFile = [&] (const char* name)
    { return rig.home.userPresetFolder().getChildFile (juce::String (name) + ".kelmpreset"); };

    // Checks the selected index first and the name on the button second, since the button catches
    // up with the preset manager later. The expected index must be a valid entry, because it is
    // also used to look up the name.
    const auto click = [&] (const char* id, int expected, const char* what)
    {
        rig.child<juce::Button> (id).triggerClick();
        EXPECT_TRUE (kelmtest::runMessageLoopUntil ([&]
                                                    { return presets.getCurrentIndex() == expected; },
                                                    editortest::deliveryTimeoutMs))
            << what << ": expected entry " << expected << ", got " << presets.getCurrentIndex();
        EXPECT_TRUE (rig.showsPresetName (presets.getEntries()[(size_t) expected]->name)) << what;
    };

    // Four user presets after the factory ones.
    for (const auto* name : { "A", "B", "C", "D" })
        editortest::writePresetFile (userFile (name), name, 2.0);

    presets.rescanUserPresets();
    // User presets follow the factory ones, so A sits at factoryCount and D at factoryCount + 3.
    const auto factoryCount = presets.getFirstUserIndex();
    const auto count = (int) presets.getEntries().size();
    ASSERT_EQ (count, factoryCount + 4);

    ASSERT_TRUE (presets.selectIndex (0));
    click ("presetPrevButton", count - 1, "previous on the first entry goes to the last user preset");
    click ("presetNextButton", 0, "next on the last entry goes to the first");
    click ("presetNextButton", 1, "next");
    click ("presetPrevButton", 0, "previous");

    // The last user preset is current when three of them disappear: the current index then
    // lies beyond the end of the rescanned list, and the arrows still land inside it.
    struct Beyond
    {
        const char* arrow;
        int step;
    };

    for (const auto& c : { Beyond { "presetNextButton", +1 }, Beyond { "presetPrevButton", -1 } })
    {
        SCOPED_TRACE (c.arrow);

        // Writes the files anew in each pass, because the pass before deleted them; A stays
        // throughout.
        for (const auto* name : { "B", "C", "D" })
            editortest::writePresetFile (userFile (name), name, 2.0);

        presets.rescanUserPresets();
        ASSERT_TRUE (presets.selectIndex (factoryCount + 3));

        for (const auto* name : { "B", "C", "D" })
            ASSERT_TRUE (userFile (name).deleteFile());

        presets.rescanUserPresets();
        const auto n = (int) presets.getEntries().size();
        const auto current = presets.getCurrentIndex();
        ASSERT_EQ (n, factoryCount + 1);
        // Confirms that the rescan left the index beyond the list. If it had been pulled back
        // inside, the click would only repeat the ordinary steps above.
        ASSERT_GE (current, n);

        // The step is added before wrapping. With 10 factory presets n is 11 and an index left at
        // 13 goes to 14 % 11 = 3 for next and 12 % 11 = 1 for previous.
        click (c.arrow, (current + c.step) % n, "from beyond the end");
    }
}

TEST (KelmReverbEditor, NameButtonShowsTheCurrentPresetHoweverItWasChosen)
{
    EditorRig rig;
    auto& presets = rig.processor.presetManager;
    ASSERT_TRUE (rig.showsPresetName (PresetManager::signaturePresetName));

    // Chosen while the editor is open (as from the menu, which selects by index).
    ASSERT_TRUE (presets.selectByName (PresetManager::defaultPresetName));
    EXPECT_TRUE (rig.showsPresetName (PresetManager::defaultPresetName));

    // Chosen while the editor is closed: the new editor shows it after its first tick, and
    // is blank before it.
    rig.close();
    const auto& other = *presets.getEntries()[5];
    // Selected between close and open, so the new editor can learn of it only by reading the
    // manager, not by hearing of a change.
    ASSERT_TRUE (presets.selectIndex (5));
    rig.open();
    EXPECT_EQ (rig.presetNameShown(), "");
    EXPECT_TRUE (rig.showsPresetName (other.name));

    // Restored by the host with the plug-in state.
    juce::MemoryBlock state;
    ASSERT_TRUE (presets.selectByName (PresetManager::defaultPresetName));
    rig.processor.getStateInformation (state);
    ASSERT_TRUE (presets.selectIndex (5));
    // Waits until the other preset is on the button, so that the default name seen after the
    // restore must come from the restored state and not from the earlier selection.
    ASSERT_TRUE (rig.showsPresetName (other.name));
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (rig.showsPresetName (PresetManager::defaultPresetName));
}

//==============================================================================
// The shared kui look reaches every child, including the parts that controls build for
// themselves (a knob's value box, a combo box's text), also when something else had become
// JUCE's default look by the time the editor was made.
TEST (KelmReverbEditor, EveryChildDrawsWithTheKuiLook)
{
    for (const bool foreignDefault : { false, true })
    {
        SCOPED_TRACE (foreignDefault ? "another look is the default" : "the kui look is the default");

        // Holds the shared look for the whole pass, as a second open editor would, and gives the
        // address that every child's look is compared with.
        kui::ScopedDefaultLookAndFeel otherEditor;
        juce::LookAndFeel_V4 foreign;

        if (foreignDefault)
            juce::LookAndFeel::setDefaultLookAndFeel (&foreign);

        {
            // The inner scope closes the editor before the default look is changed back.
            EditorRig rig;
            std::vector<juce::Component*> all;
            collectDescendants (*rig.editor, all);

            int labels = 0;

            for (auto* c : all)
            {
                EXPECT_EQ (&c->getLookAndFeel(), &otherEditor.get()) << c->getComponentID() << " (" << typeid (*c).name() << ")";

                if (auto* label = dynamic_cast<juce::Label*> (c))
                {
                    ++labels;
                    EXPECT_EQ (label->getFont().getTypefacePtr(), kui::embeddedTypeface())
                        << "a text box in " << c->getParentComponent()->getComponentID() << " draws in another face";
                }
            }

            // At least 20 knob labels and 2 combo box labels, 22 in all. Without this the font
            // check would pass unnoticed if the cast found no labels.
            EXPECT_GE (labels, (int) std::size (knobBindings) + 2) << "the knobs' value boxes and the two combo boxes' texts";
        }

        // Must come before the end of the pass, where the local foreign look is destroyed, so that
        // JUCE's default does not refer to it any longer.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Typefaces are cached for the whole process, and some may have been looked up while the
    // foreign look was the default; emptying the cache keeps them out of later tests.
    juce::Typeface::clearTypefaceCache();
}
