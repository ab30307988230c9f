// What a host saves must hold every parameter's live value, whatever state was restored
// before: a project reopened in a fresh instance must sound as it did when it was saved.

#include "processor/KelmReverbProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Wraps an XML literal in the binary form a host hands back. The parse result is dereferenced at
// once, so the text must be well-formed XML; it may still lack parameters or hold values that are
// no numbers.
juce::MemoryBlock stateBlock (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// Reads the live value in the parameter's own units (attack at 100 %, decay in seconds), not the
// normalised 0 to 1 that setValueNotifyingHost takes.
float valueOf (KelmReverbProcessor& p, int index) { return p.rawValues[(size_t) index]->load(); }

struct PartialState
{
    // Becomes the test's name suffix after everything but lowercase letters and spaces is dropped,
    // so two entries must still differ after that.
    const char* what;
    const char* xml;
};

// States that leave parameters out: from an older version, edited by hand, or with a value
// that is no number (which keeps the present value).
const PartialState partialStates[] = {
    { "one parameter", R"(<KelmReverb presetName="Old"><PARAM id="precision" value="1"/></KelmReverb>)" },
    { "no parameters", R"(<KelmReverb presetName="Empty"/>)" },
    { "a value that is no number", R"(<KelmReverb><PARAM id="decay" value="long"/><PARAM id="size" value="30"/></KelmReverb>)" },
};

// The plain TESTs further down use this name only as a suite name and do not derive from the
// class. The parameterised suite is registered as PartialStates/SavedState, so the two do not
// collide.
class SavedState : public ::testing::TestWithParam<PartialState>
{
};
} // namespace

// Runs defaults, a first save, a partial restore and a second save on one processor, then compares
// the second save with the values live at that moment. The order matters: the restore has to fall
// between two saves for the case to be covered.
TEST_P (SavedState, AfterAPartialRestoreHoldsEveryLiveValue)
{
    KelmReverbProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // The user returns every control to its default (the processor starts elsewhere, on
    // its signature preset).
    for (int i = 0; i < numParameters; ++i)
    {
        // Both getDefaultValue and setValueNotifyingHost work in normalised 0 to 1, so no
        // conversion is needed.
        auto& parameter = *processor.parameters.getParameter (parameterIdAt (i));
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
    }

    // The host saved the project once already (an autosave, say).
    juce::MemoryBlock autosave;
    // The block itself is not read again. The call is made for what a save may leave behind in the
    // processor, which the partial restore then meets.
    processor.getStateInformation (autosave);

    const auto partial = stateBlock (GetParam().xml);
    processor.setStateInformation (partial.getData(), (int) partial.getSize());

    // Taken after the restore and before the second save, so the expectation is what the processor
    // really holds. The test does not prescribe what a left-out parameter becomes, only that the
    // save agrees with it.
    float live[numParameters];
    for (int i = 0; i < numParameters; ++i)
        live[i] = valueOf (processor, i);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    // Stops the test here, as xml is dereferenced below.
    ASSERT_NE (xml, nullptr);

    for (int i = 0; i < numParameters; ++i)
    {
        const auto* param = xml->getChildByAttribute ("id", parameterIdAt (i));
        ASSERT_NE (param, nullptr) << parameterIdAt (i);
        // Finding the id is not enough: an element with an id but no value would pass the lookup
        // above.
        EXPECT_TRUE (param->hasAttribute ("value")) << parameterIdAt (i) << " was saved without its value";
    }

    // The proof that matters: a fresh instance restored from it has the same values.
    KelmReverbProcessor reopened;
    // This instance starts on the signature preset, not on the values of the first one, so
    // wherever the two differ, equality can only come through the saved block. The comparison is
    // exact: the text must give back the very same float.
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (valueOf (reopened, i), live[i]) << parameterIdAt (i) << " (" << parameterTable[i].unit << ")";
}

INSTANTIATE_TEST_SUITE_P (PartialStates,
                          SavedState,
                          ::testing::ValuesIn (partialStates),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, and they must be unique. "one parameter" becomes
                              // "one_parameter".
                              auto name = juce::String (info.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });

//==============================================================================
namespace
{
// A pair of states that must have the same effect. The test restores each into its own processor
// and compares the two, so an expected result is written as a state and not as a list of values.
struct HostileState
{
    const char* what;
    const char* xml;
    // The same state with only what a state may carry: the preset name and the first PARAM
    // of each parameter, its value a finite number in range or "present" (a value that is no
    // number keeps the present one).
    const char* clean;
};

// Some outcomes to know before adding a case: the first duplicate wins (decay 2, then 30, gives
// 2), ids are case-sensitive (DECAY is ignored), and only direct PARAM children of the root count.
// Finite numbers out of range clamp, so type 99 gives 12 and dry_on -5 gives 0. A huge exponent
// counts as no number and keeps the present value, while 1e-99999999999 is merely tiny and ends at
// 2 for size.
const HostileState hostileStates[] = {
    { "other tags with ids",
      R"(<KelmReverb presetName="A"><P id="precision" value="nan"/><P id="type" value="nan"/><P id="decay" value="nan"/><P id="dry_on" value="nan"/><P id="size" value="1e99999999999"/></KelmReverb>)",
      R"(<KelmReverb presetName="A"/>)" },
    { "another tag with a valid value",
      R"(<KelmReverb presetName="B"><Junk id="quality" value="0"/><PARAM id="size" value="30"/></KelmReverb>)",
      R"(<KelmReverb presetName="B"><PARAM id="size" value="30"/></KelmReverb>)" },
    { "unknown ids and a param without id",
      R"(<KelmReverb><PARAM id="gone" value="1"/><PARAM value="3"/><PARAM id="DECAY" value="9"/><PARAM id="decay" value="4"/></KelmReverb>)",
      R"(<KelmReverb><PARAM id="decay" value="4"/></KelmReverb>)" },
    { "duplicate ids",
      R"(<KelmReverb><PARAM id="decay" value="2"/><PARAM id="decay" value="30"/><PARAM id="type" value="3"/><PARAM id="type" value="nan"/></KelmReverb>)",
      R"(<KelmReverb><PARAM id="decay" value="2"/><PARAM id="type" value="3"/></KelmReverb>)" },
    { "not a number",
      R"(<KelmReverb><PARAM id="type" value="nan"/><PARAM id="quality" value="NaN"/><PARAM id="precision" value="nan"/><PARAM id="dry_on" value="nan"/><PARAM id="decay" value="nan"/></KelmReverb>)",
      R"(<KelmReverb><PARAM id="type" value="present"/><PARAM id="quality" value="present"/><PARAM id="precision" value="present"/><PARAM id="dry_on" value="present"/><PARAM id="decay" value="present"/></KelmReverb>)" },
    { "infinities",
      R"(<KelmReverb><PARAM id="wet_on" value="inf"/><PARAM id="size" value="-inf"/><PARAM id="quality" value="Infinity"/><PARAM id="width" value="90"/></KelmReverb>)",
      R"(<KelmReverb><PARAM id="wet_on" value="present"/><PARAM id="size" value="present"/><PARAM id="quality" value="present"/><PARAM id="width" value="90"/></KelmReverb>)" },
    { "exponents of many digits",
      R"(<KelmReverb><PARAM id="decay" value="1e99999999999"/><PARAM id="precision" value="-1e99999999999"/><PARAM id="size" value="1e-99999999999"/></KelmReverb>)",
      R"(<KelmReverb><PARAM id="decay" value="present"/><PARAM id="precision" value="present"/><PARAM id="size" value="2"/></KelmReverb>)" },
    { "empty and text values",
      R"(<KelmReverb><PARAM id="decay" value=""/><PARAM id="type" value="Hall"/><PARAM id="wet_on" value="yes"/><PARAM id="size"/><PARAM id="width" value="0x10"/></KelmReverb>)",
      R"(<KelmReverb><PARAM id="decay" value="present"/><PARAM id="type" value="present"/><PARAM id="wet_on" value="present"/><PARAM id="size" value="present"/><PARAM id="width" value="present"/></KelmReverb>)" },
    { "attributes on the root",
      R"(<KelmReverb presetName="R" version="9" decay="30" id="quality" value="2"><PARAM id="spread" value="20"/></KelmReverb>)",
      R"(<KelmReverb presetName="R"><PARAM id="spread" value="20"/></KelmReverb>)" },
    { "nested children and extra attributes",
      R"(<KelmReverb><PARAM id="decay" value="4" extra="1"><PARAM id="size" value="3"/></PARAM><Group><PARAM id="width" value="10"/></Group></KelmReverb>)",
      R"(<KelmReverb><PARAM id="decay" value="4"/></KelmReverb>)" },
    { "numbers beyond the ranges",
      R"(<KelmReverb><PARAM id="attack" value="1e308"/><PARAM id="type" value="99"/><PARAM id="dry_on" value="-5"/><PARAM id="precision" value="64"/><PARAM id="hicut" value="1.7976931348623157e308"/></KelmReverb>)",
      R"(<KelmReverb><PARAM id="attack" value="100"/><PARAM id="type" value="12"/><PARAM id="dry_on" value="0"/><PARAM id="precision" value="1"/><PARAM id="hicut" value="20000"/></KelmReverb>)" },
};

// A processor whose values are away from both the defaults and the signature preset, so
// that a value taken from anywhere but the state would show.
std::unique_ptr<KelmReverbProcessor> movedProcessor()
{
    auto p = std::make_unique<KelmReverbProcessor>();
    for (int i = 0; i < numParameters; ++i)
    {
        auto& parameter = *p->parameters.getParameter (parameterIdAt (i));
        // A toggle is flipped, 1 to 0 or 0 to 1, because 0.37 could land on the position it
        // already has. The rest go to 0.37 of their normalised range. The result is the same on
        // each call, so two moved processors start out equal.
        parameter.setValueNotifyingHost (parameterKinds[i] == Toggle ? 1.0f - std::round (parameter.getValue()) : 0.37f);
    }
    return p;
}

// Loads a state into p, first replacing each "present" with the value p holds at that moment. That
// must happen before setStateInformation, which may change those values.
void restore (KelmReverbProcessor& p, const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    // Visits only direct children of the root. An element marked "present" needs a known id, since
    // getRawParameterValue returns null for an unknown one and the result is dereferenced.
    for (auto* param : xml->getChildIterator())
        if (param->getStringAttribute ("value") == "present")
            param->setAttribute ("value", p.parameters.getRawParameterValue (param->getStringAttribute ("id"))->load());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
    // Runs a pending asynchronous update on this thread instead of waiting for the message loop,
    // so callers can read the outcome right away.
    p.handleUpdateNowIfNeeded();
}

class HostileStateBlock : public ::testing::TestWithParam<HostileState>
{
};
} // namespace

TEST_P (HostileStateBlock, RestoresAsItsParametersAloneWouldAndSavesOnlyThem)
{
    const auto& c = GetParam();
    // Both start from identical values; otherwise "present" would mean something different in each
    // and the comparisons below would fail.
    auto hostile = movedProcessor();
    auto clean = movedProcessor();
    restore (*hostile, c.xml);
    restore (*clean, c.clean);

    EXPECT_EQ (hostile->presetManager.getCurrentName(), clean->presetManager.getCurrentName());
    for (int i = 0; i < numParameters; ++i)
    {
        const auto value = valueOf (*hostile, i);
        // Equality with the clean processor would not catch the same infinity in both, so
        // finiteness is checked on its own.
        EXPECT_TRUE (std::isfinite (value)) << parameterIdAt (i) << " is " << value;
        EXPECT_EQ (value, valueOf (*clean, i)) << parameterIdAt (i) << " (" << parameterTable[i].unit << ")";
    }

    juce::MemoryBlock saved;
    hostile->getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    // Whatever else the root carried, such as version or decay in "attributes on the root", must
    // not be saved again. The name must be there even if the restored state had none.
    EXPECT_EQ (xml->getNumAttributes(), 1) << "root attributes: " << xml->toString (juce::XmlElement::TextFormat().singleLine());
    EXPECT_TRUE (xml->hasAttribute ("presetName"));
    // With the checks below that no id is unknown or repeated, this count proves that each
    // parameter is saved exactly once.
    ASSERT_EQ (xml->getNumChildElements(), numParameters) << xml->toString (juce::XmlElement::TextFormat().singleLine());

    bool seen[numParameters] {};
    for (const auto* param : xml->getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        const auto index = [&]
        {
            for (int i = 0; i < numParameters; ++i)
                if (id == parameterTable[i].id)
                    return i;
            return -1;
        }();

        EXPECT_EQ (param->getTagName(), "PARAM");
        // Just id and value: the extra="1" of the nested case must not survive into the save.
        EXPECT_EQ (param->getNumAttributes(), 2) << id;
        // Has to stop the test, since -1 would index outside seen, and the range lookup below
        // needs a known id.
        ASSERT_GE (index, 0) << "an unknown id \"" << id << "\" was saved";
        EXPECT_FALSE (seen[index]) << id << " was saved twice";
        seen[index] = true;

        const auto text = param->getStringAttribute ("value");
        const auto number = text.getDoubleValue();
        const auto& range = hostile->parameters.getParameter (id)->getNormalisableRange();
        // getDoubleValue reads a leading number and ignores what follows, so the characters are
        // checked too. That also rules out "nan" and "inf" as text.
        EXPECT_TRUE (text.containsOnly ("0123456789+-.e") && std::isfinite (number)) << id << " saved as \"" << text << "\"";
        // Narrowed to float first, because the range ends and the live values are floats. Both
        // ends are allowed.
        EXPECT_TRUE ((float) number >= range.start && (float) number <= range.end) << id << " saved as " << text << ", outside " << range.start << ".." << range.end;
        EXPECT_EQ ((float) number, valueOf (*hostile, index)) << id << " saved as " << text << " while it is " << valueOf (*hostile, index);
    }

    // And the two save the very same bytes.
    juce::MemoryBlock cleanSaved;
    clean->getStateInformation (cleanSaved);
    // Stricter than the checks above: the order of the elements and the spelling of each number
    // must match as well.
    EXPECT_EQ (saved, cleanSaved);
}

INSTANTIATE_TEST_SUITE_P (HostileStates,
                          HostileStateBlock,
                          ::testing::ValuesIn (hostileStates),
                          [] (const auto& info)
                          {
                              auto name = juce::String (info.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });

// Covers a restore that leaves the live value unchanged: attack is at 100 already and each given
// number ends there too. The save must then hold 100 and not the text that came in.
TEST (SavedState, ANumberThatClampsToThePresentValueIsSavedAsThatValue)
{
    // 1e308 is finite as a double but too large for a float. 100.000001 rounds to exactly 100 as a
    // float, yet stays different as a double.
    for (const auto* given : { "1e308", "1.7976931348623157e308", "100.000001" })
    {
        KelmReverbProcessor p; // the signature preset has attack at 100 %
        ASSERT_EQ (valueOf (p, ParamIndex::attack), 100.0f);

        const auto xml = juce::String (R"(<KelmReverb><PARAM id="attack" value=")") + given + R"("/></KelmReverb>)";
        restore (p, xml);

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto state = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (state, nullptr);
        const auto* attack = state->getChildByAttribute ("id", "attack");
        ASSERT_NE (attack, nullptr);
        // Compared as doubles on purpose: a saved "100.000001" would equal 100 once narrowed to
        // float.
        EXPECT_EQ (attack->getStringAttribute ("value").getDoubleValue(), 100.0) << "attack, %, given " << given << ", saved as " << attack->getStringAttribute ("value");

        // Restored into a fresh instance, the state gives the same attack.
        KelmReverbProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (valueOf (reopened, ParamIndex::attack), 100.0f) << "attack, %, given " << given;
    }
}

// Earlier versions kept a host's program name as it came, so a lone UTF-16 surrogate half in
// it was saved as JUCE writes it, a character reference to the half. Such a project still
// opens with all its settings; the half reads as U+FFFD.
TEST (SavedState, AProjectWhoseProgramNameHeldALoneSurrogateStillRestores)
{
    using Utf16 = juce::CharPointer_UTF16::CharType;
    // 0xd83c is the first half of a surrogate pair and 'B' cannot be its second half, so it stands
    // alone. The final 0 ends the string.
    const Utf16 lone[] = { (Utf16) 'A', (Utf16) 0xd83c, (Utf16) 'B', 0 };

    juce::XmlElement old ("KelmReverb");
    old.setAttribute ("presetName", juce::String (juce::CharPointer_UTF16 (lone)));
    old.createNewChildElement ("PARAM")->setAttribute ("id", "decay");
    old.getChildByName ("PARAM")->setAttribute ("value", 7.25);
    // Guards the premise: 0xd83c is 55356 in decimal, and without that reference in the text the
    // test would not exercise the old form.
    ASSERT_TRUE (old.toString().contains ("&#55356;")) << old.toString();

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (old, block);

    KelmReverbProcessor p;
    // If decay were 7.25 from the start, the check after the restore would prove nothing. 7.25 is
    // exact in binary, so it can be compared without a tolerance.
    ASSERT_NE (valueOf (p, ParamIndex::decay), 7.25f);
    p.setStateInformation (block.getData(), (int) block.getSize());
    p.handleUpdateNowIfNeeded();

    EXPECT_EQ (valueOf (p, ParamIndex::decay), 7.25f);
    // The bytes ef bf bd are U+FFFD in UTF-8. "B" is a separate literal because B is a hex digit
    // and would otherwise be read as part of the \xbd escape.
    EXPECT_EQ (p.presetManager.getCurrentName(), juce::String (juce::CharPointer_UTF8 ("A\xef\xbf\xbd" "B")));
}
