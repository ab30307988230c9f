// A state block's text is bytes from a project file, not a trusted string: broken UTF-8 in
// it must be refused like any other text that is not XML, and nothing may read past it.

#include "processor/KelmReverbProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Must match the number JUCE expects. With a wrong one, blocks would be refused for their header
// and the broken texts never read; ValidUtf8IsRestored would then fail.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// JUCE's framing around the given text bytes: magic, length, text, terminating zero.
juce::MemoryBlock framed (const std::string& text)
{
    // Built by hand because copyXmlToBinary starts from a parsed element and could not carry
    // broken bytes. The header is little-endian on every platform.
    juce::MemoryBlock block;
    const auto magic = juce::ByteOrder::swapIfBigEndian (binaryXmlMagic);
    // Counts the text bytes without the terminating zero, so a text of 10 bytes makes a block of
    // 19.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
    block.append (&magic, 4);
    block.append (&length, 4);
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}

struct BrokenText
{
    const char* what;
    std::string text;
};

// Each text would set decay to 7 and change the name if it were accepted. The lead bytes announce
// more bytes than follow, or are followed by ordinary characters: the \xf4 in the name stands
// right before the closing quote, which a careless decoder would swallow.
const BrokenText brokenTexts[] = {
    { "a lead byte of six at the end", R"(<KelmReverb presetName="Bad"><PARAM id="decay" value="7"/></KelmReverb)"
                                       "\xfd" },
    { "a truncated sequence at the end", R"(<KelmReverb presetName="Bad"><PARAM id="decay" value="7"/></KelmReverb>)"
                                         "\xe2\x82" },
    { "a lead byte in a name", "<KelmReverb presetName=\"B\xf4\"><PARAM id=\"decay\" value=\"7\"/></KelmReverb>" },
    { "lead bytes inside the closing tag", R"(<KelmReverb presetName="Bad"><PARAM id="decay" value="7"/></KelmR)" + std::string (73, '\xfd') + "everb>" },
    { "a lone continuation byte", "<KelmReverb presetName=\"B\x80\"><PARAM id=\"decay\" value=\"7\"/></KelmReverb>" },
};

class StateTextEncoding : public ::testing::TestWithParam<BrokenText>
{
};
} // namespace

// Refusal means that nothing changes: name and decay are noted before the call and must be the
// same after it, with no partial restore.
TEST_P (StateTextEncoding, BrokenUtf8IsIgnored)
{
    KelmReverbProcessor processor;
    const auto nameBefore = processor.presetManager.getCurrentName();
    const auto decayBefore = processor.rawValues[ParamIndex::decay]->load();

    const auto block = framed (GetParam().text);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.presetManager.getCurrentName(), nameBefore);
    EXPECT_EQ (processor.rawValues[ParamIndex::decay]->load(), decayBefore) << "decay, s";
}

// The counterpart to the broken cases: the same framing with valid sequences of two and three
// bytes is accepted, so those are refused for their text and not for their header.
TEST (StateTextEncoding, ValidUtf8IsRestored)
{
    KelmReverbProcessor processor;
    const auto block = framed ("<KelmReverb presetName=\"Caf\xc3\xa9 \xe2\x82\xac\"><PARAM id=\"decay\" value=\"7\"/></KelmReverb>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.presetManager.getCurrentName(), juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x82\xac"));
    EXPECT_FLOAT_EQ (processor.rawValues[ParamIndex::decay]->load(), 7.0f) << "decay, s";
}

INSTANTIATE_TEST_SUITE_P (Encodings,
                          StateTextEncoding,
                          ::testing::ValuesIn (brokenTexts),
                          [] (const auto& info)
                          {
                              auto name = juce::String (info.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });
