/*
 * Runs SafeXml against inputs it has to read and inputs it has to refuse, at three levels: text
 * already in a string, raw bytes, and files on disk. Two tables drive parameterised tests, one row
 * per test, and each row states the expected verdict. The remaining tests cover rules that need
 * several steps, such as a round trip through JUCE's own writer or a folder of special files.
 * Refusal shows up as a null pointer from the parse functions and as false from the predicates, so
 * the tests check both forms. Everything sits in an unnamed namespace, including the printers
 * GoogleTest finds through the types they take.
 */
#include "processor/SafeXml.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Builds one chain of elements, each inside the previous one, with no siblings. nested (2) gives
// "<a><a></a></a>", so the deepest point equals the argument exactly, which lets the table probe
// the limit and the limit plus one.
juce::String nested (int levels)
{
    // The text is well formed at every depth, at seven characters a level, so nested (200000) can
    // be refused only for its depth and not for a missing close tag.
    return juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels);
}

struct TextCase
{
    // Label used in failure output in place of the text, so it has to be enough to find the row.
    const char* what;
    juce::String text;
    // Expected result of isAcceptable. It also decides whether parseText must return an element or
    // null.
    bool accepted;
};

// Texts JUCE writes and reads, and texts on which JUCE's parser reads outside files, runs
// out of stack, or would see elements where a scan sees an attribute value or a comment.
const TextCase textCases[] = {
    { "preset", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Preset name=\"Hall\" decay=\"2.5\"/>\r\n", true },
    { "preset with comment and processing instruction", "<!-- made by hand --><?pi x?><Preset name=\"a\"></Preset>", true },
    { "single quotes, entities, character references", "<Preset name='a &amp; b &lt;c&gt; &#34;d&#x22; &QUOT;'/>", true },
    { "text, CDATA and comments inside", "<Presets>text &amp; more<![CDATA[<a><a><a>]]><!-- <a><a> --><Preset/></Presets>", true },
    { "markup characters in a value", "<Preset name=\"a > b /> c\"/>", true },
    { "trailing text after the root", "<Preset/>anything <a><a>", true },
    { "nesting at the limit", nested (SafeXml::maxElementDepth), true },
    { "nesting one beyond the limit", nested (SafeXml::maxElementDepth + 1), false },
    { "nesting that overflows the parser's stack", nested (200000), false },
    { "deep nesting of self-closing look-alikes", juce::String::repeatedString ("<a b=\"/>\">", 200000), false },
    { "doctype with a system file", "<!DOCTYPE Preset SYSTEM \"/dev/zero\"><Preset name=\"&x;\"/>", false },
    { "doctype with internal entities", "<!DOCTYPE a [<!ENTITY x \"<a><a>\">]><a>&x;</a>", false },
    { "lower-case doctype", "<!doctype a><a/>", false },
    { "doctype after the root start", "<a><!DOCTYPE a></a>", false },
    { "unknown entity", "<Preset name=\"&nbsp;\"/>", false },
    { "reference that runs past its quote", "<a b=\"&#x\" c=\"><a><a><a>\"></a>", false },
    { "decimal reference with a non-digit", "<a b=\"&#1\"/>", false },
    { "reference to code point zero", "<a b=\"&#0;\"/>", false },
    { "reference beyond Unicode", "<a b=\"&#x110000;\"/>", false },
    { "reference to a UTF-16 high surrogate (read as U+FFFD)", "<a b=\"&#xD800;\"/>", true },
    { "reference to a UTF-16 low surrogate (read as U+FFFD)", "<a b=\"&#57343;\"/>", true },
    { "reference to a surrogate in text (read as U+FFFD)", "<a>&#xdc00;</a>", true },
    { "references just outside the surrogates", "<a b=\"&#xD7FF;&#xE000;\"/>", true },
    { "'<' in a value", "<a b=\"<a>\"/>", false },
    { "processing instruction followed by text inside an element, where JUCE's parser loops forever", "<Preset name=\"m\">a<?xml version=\"1.0\"?>text</Preset>", false },
    { "processing instruction inside an element", "<Preset name=\"m\"><?pi x?></Preset>", false },
    { "comment inside a tag", "<a <!-- \" --> c=\"\"/>", false },
    { "space after '<'", "< a/>", false },
    { "unquoted value", "<a b=c/>", false },
    { "attribute without value", "<a b/>", false },
    { "unterminated tag", "<a b=\"1\"", false },
    { "unterminated root", "<a><b/>", false },
    { "unterminated comment", "<a><!-- </a>", false },
    { "unterminated CDATA", "<a><![CDATA[ </a>", false },
    { "close tag before any start", "</a><a/>", false },
    { "text before the root", "hello <a/>", false },
    { "empty", "", false },
    { "no element", "<?xml version=\"1.0\"?>", false },
};

// The texts run to hundreds of kilobytes: a failure names the case, not the text.
void PrintTo (const TextCase& c, std::ostream* os)
{
    *os << c.what;
}

// Holds no state and only gives TEST_P a parameter type. It needs a name other than SafeXml,
// because GoogleTest fails a suite that mixes plain TEST cases with tests on a fixture class.
class SafeXmlText : public ::testing::TestWithParam<TextCase>
{
};

// Takes each text through the scan alone and then through the full parse, so a row fails if the
// two disagree. For instance, in the repeated <a b="/>"> row the "/>" lies inside quotes: every
// tag opens an element, and a scan that took it for a self-closing tag would count no depth at
// all.
TEST_P (SafeXmlText, AcceptsOnlyWhatParsesTheSameWay)
{
    const auto& c = GetParam();
    // Attaches the label to a failure of either check below.
    SCOPED_TRACE (c.what);

    EXPECT_EQ (SafeXml::isAcceptable (c.text), c.accepted);

    // For an accepted row this also shows that JUCE's parser can read what the scan let through,
    // which the scan's verdict alone does not.
    const auto parsed = SafeXml::parseText (c.text);

    if (c.accepted)
        EXPECT_NE (parsed, nullptr);
    else
        EXPECT_EQ (parsed, nullptr);
}

INSTANTIATE_TEST_SUITE_P (Cases, SafeXmlText, ::testing::ValuesIn (textCases));

TEST (SafeXml, ReadsBackWhatJuceWrites)
{
    juce::XmlElement root ("KelmReverb");
    // Puts both quote characters, markup, line breaks, a tab, a control character and a non-ASCII
    // letter in one value. U+0001 is the demanding one: XML 1.0 forbids it even as a character
    // reference, yet text JUCE writes has to be accepted, so a stricter scan would fail here.
    root.setAttribute ("presetName", juce::String (juce::CharPointer_UTF8 ("Quotes \" ' & <tags> \r\n and \t control \x01 characters, \xc3\xa9")));

    for (int i = 0; i < 25; ++i)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", "p" + juce::String (i));
        param->setAttribute ("value", i * 0.1);
    }

    // Text content is escaped separately from attribute values, so the markup characters are tried
    // there too.
    root.createNewChildElement ("Text")->addTextElement ("a < b & c > d");

    const auto text = root.toString();
    ASSERT_TRUE (SafeXml::isAcceptable (text)) << text;

    const auto parsed = SafeXml::parseText (text);
    ASSERT_NE (parsed, nullptr);
    // The false means attribute order counts as well, so the tree read back has to match in names,
    // values, text and order.
    EXPECT_TRUE (parsed->isEquivalentTo (&root, false));
}

// Earlier versions saved a name holding a lone UTF-16 surrogate half (a host's program name)
// as a reference to it: such a document still reads, the half as U+FFFD, valid UTF-8 again.
TEST (SafeXml, ReadsAReferenceToASurrogateAsTheReplacementCharacter)
{
    // 55356 is 0xD83C, a high half, and 0xDFB9 is a low half. The B between them keeps them from
    // being read as a pair, so each has to become its own U+FFFD. The ordinary references after
    // them must still decode as usual.
    const auto parsed = SafeXml::parseText ("<KelmReverb presetName=\"A&#55356;B&#xDFB9;&#x41;&amp;&#233;\"><PARAM id=\"decay\" value=\"12.5\"/></KelmReverb>");
    ASSERT_NE (parsed, nullptr);

    const auto name = parsed->getStringAttribute ("presetName");
    // EF BF BD is U+FFFD in UTF-8. The literal is split before B and A because both are hex digits
    // and would otherwise be taken into the preceding \x escape.
    EXPECT_EQ (name, juce::String (juce::CharPointer_UTF8 ("A\xef\xbf\xbd" "B\xef\xbf\xbd" "A&\xc3\xa9")));
    EXPECT_TRUE (SafeXml::isValidUtf8 (name.toRawUTF8(), name.getNumBytesAsUTF8()));
    ASSERT_NE (parsed->getChildByName ("PARAM"), nullptr);
    EXPECT_EQ (parsed->getChildByName ("PARAM")->getStringAttribute ("value"), "12.5");
}

// An attribute given twice is not XML, and JUCE reads it both ways: an element's lookup and
// a value tree's property take the first, a value tree written back as XML keeps the last.
TEST (SafeXml, RefusesAnAttributeGivenTwice)
{
    // The repeat sits in a different place each time: next to the first on the root, on a later
    // child, and with two other attributes in between. Comparing only neighbouring names, or only
    // the root's, would miss one of them.
    const char* const texts[] = {
        "<PARAM id=\"echo_size\" value=\"400\" value=\"12000\"/>",
        "<KelmReverb><PARAM id=\"a\" value=\"1\"/><PARAM id=\"b\" id=\"c\" value=\"2\"/></KelmReverb>",
        "<Preset name=\"a\" decay=\"2\" size=\"3\" name=\"b\"></Preset>",
    };

    for (auto* text : texts)
        EXPECT_EQ (SafeXml::parseText (text), nullptr) << text;

    // Names have to be unique per element, not per document: b on the inner element must not clash
    // with b on the outer one that is still open.
    EXPECT_NE (SafeXml::parseText ("<a b=\"1\"><a b=\"2\" c=\"3\"/></a>"), nullptr) << "the same name on different elements";
}

TEST (SafeXml, RefusesDamagedOrOversizedBytes)
{
    const juce::String preset ("<Preset name=\"Hall\"/>");
    const auto bytes = preset.toStdString();

    EXPECT_NE (SafeXml::parseUtf8 (bytes.data(), bytes.size()), nullptr);

    const auto withMark = std::string ("\xef\xbb\xbf") + bytes;
    EXPECT_NE (SafeXml::parseUtf8 (withMark.data(), withMark.size()), nullptr) << "a byte-order mark is allowed";

    const auto invalid = std::string ("<Preset name=\"\xff\xfe\"/>");
    EXPECT_EQ (SafeXml::parseUtf8 (invalid.data(), invalid.size()), nullptr) << "invalid UTF-8";

    // The explicit length keeps the bytes after the zero: 18 for the element, 1 for the zero and 3
    // for "<a>". Built from the literal alone, the string would end at the zero and be an ordinary
    // valid document.
    const auto withZero = std::string ("<Preset name=\"a\"/>\0<a>", 22);
    EXPECT_EQ (SafeXml::parseUtf8 (withZero.data(), withZero.size()), nullptr) << "embedded zero byte";

    // The third argument replaces the default size limit. The preset is 21 bytes long, so a limit
    // of 20 refuses it and the next line's limit of 21 accepts it: the limit is inclusive.
    EXPECT_EQ (SafeXml::parseUtf8 (bytes.data(), bytes.size(), bytes.size() - 1), nullptr) << "one byte over the limit";
    EXPECT_NE (SafeXml::parseUtf8 (bytes.data(), bytes.size(), bytes.size()), nullptr) << "exactly at the limit";
    EXPECT_EQ (SafeXml::parseUtf8 (nullptr, 0), nullptr);
}

struct Utf8Case
{
    const char* what;
    std::string bytes;
    bool valid;
};

// Well-formed UTF-8 is exactly what RFC 3629 allows: the shortest form of a code point up
// to U+10FFFF that is not a UTF-16 surrogate. Every other form either decodes to a
// character the text does not show ("/" as C0 AF) or to no character at all.
const Utf8Case utf8Cases[] = {
    { "ASCII", "Hall", true },
    { "two bytes, e acute", "\xc3\xa9", true },
    { "three bytes, euro sign", "\xe2\x82\xac", true },
    { "four bytes, U+10000", "\xf0\x90\x80\x80", true },
    { "the last code point, U+10FFFF", "\xf4\x8f\xbf\xbf", true },
    { "just below the surrogates, U+D7FF", "\xed\x9f\xbf", true },
    { "just above the surrogates, U+E000", "\xee\x80\x80", true },
    { "U+FFFF", "\xef\xbf\xbf", true },
    { "overlong slash in two bytes", "\xc0\xaf", false },
    { "overlong zero in two bytes", "\xc0\x80", false },
    { "overlong U+007F in two bytes", "\xc1\xbf", false },
    { "overlong slash in three bytes", "\xe0\x80\xaf", false },
    { "overlong U+07FF in three bytes", "\xe0\x9f\xbf", false },
    { "overlong slash in four bytes", "\xf0\x80\x80\xaf", false },
    { "overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", false },
    { "high surrogate U+D800", "\xed\xa0\x80", false },
    { "low surrogate U+DFFF", "\xed\xbf\xbf", false },
    { "surrogate pair encoded one by one", "\xed\xa0\xbd\xed\xb8\x80", false },
    { "beyond Unicode, U+110000", "\xf4\x90\x80\x80", false },
    { "lead byte F5", "\xf5\x80\x80\x80", false },
    { "five-byte form", "\xf8\x88\x80\x80\x80", false },
    { "lone continuation byte", "\x80", false },
    { "truncated three-byte sequence", "\xe2\x82", false },
    { "lead byte followed by ASCII", "\xc3(", false },
    { "bytes FE FF", "\xfe\xff", false },
};

// Prints the label, since the bytes may not be printable text. Without this overload GoogleTest
// would dump the raw memory of the struct.
void PrintTo (const Utf8Case& c, std::ostream* os)
{
    *os << c.what;
}

class SafeXmlUtf8 : public ::testing::TestWithParam<Utf8Case>
{
};

// Checks the validator on the bare bytes first, then the same bytes embedded in whole documents,
// so a validator that is right but not applied by parseUtf8 would still fail.
TEST_P (SafeXmlUtf8, AcceptsOnlyWellFormedSequences)
{
    const auto& c = GetParam();

    EXPECT_EQ (SafeXml::isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid);

    // In a value, in text and at the very end of the bytes, where a truncated sequence
    // would run past them.
    for (const auto& document : { "<Preset name=\"" + c.bytes + "\"/>", "<Preset>" + c.bytes + "</Preset>", "<Preset/>" + c.bytes })
    {
        // Placement matters for cut-off sequences. With E2 82 in the attribute, a decoder trusting
        // the lead byte would take the closing quote as the third byte; after the root, there is
        // no third byte within the given size. Valid rows pass there because text after the root
        // is allowed.
        const auto parsed = SafeXml::parseUtf8 (document.data(), document.size());

        if (c.valid)
            EXPECT_NE (parsed, nullptr) << "well-formed UTF-8 refused";
        else
            EXPECT_EQ (parsed, nullptr) << "malformed UTF-8 accepted";
    }
}

INSTANTIATE_TEST_SUITE_P (Sequences, SafeXmlUtf8, ::testing::ValuesIn (utf8Cases));

TEST (SafeXml, OpensOnlyRegularFilesOfBoundedSize)
{
    TemporaryFolder temp;

    const auto preset = temp.folder.getChildFile ("preset.xml");
    ASSERT_TRUE (preset.replaceWithText ("<Preset name=\"Hall\"/>"));
    EXPECT_TRUE (SafeXml::isRegularFile (preset));
    EXPECT_NE (SafeXml::parseFile (preset), nullptr);

    const auto link = temp.folder.getChildFile ("link.xml");
    // The link is the argument and the target is the object, so link.xml points to preset.xml.
    ASSERT_TRUE (preset.createSymbolicLink (link, true));
    EXPECT_NE (SafeXml::parseFile (link), nullptr) << "a link to a regular file is read";

    const auto fifo = temp.folder.getChildFile ("fifo.xml");
    // No process opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test run instead of failing it. The type has to be settled without such an open.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto empty = temp.folder.getChildFile ("empty.xml");
    ASSERT_TRUE (empty.create());

    const auto large = temp.folder.getChildFile ("large.xml");
    // The value alone fills the limit, and the 17 characters of markup around it push the file
    // over. The document is otherwise valid, so size is the only ground for refusal.
    ASSERT_TRUE (large.replaceWithText ("<Preset name=\"" + juce::String::repeatedString ("x", (int) SafeXml::maxDocumentBytes) + "\"/>"));

    const auto zeroLink = temp.folder.getChildFile ("zero.xml");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zeroLink, true));

    const std::pair<const char*, juce::File> refused[] = {
        { "FIFO (opening it would block)", fifo },
        { "device (reading it would never end)", juce::File ("/dev/zero") },
        { "link to a device", zeroLink },
        { "folder", temp.folder },
        { "missing file", temp.folder.getChildFile ("missing.xml") },
        { "empty file", empty },
        { "file over the size limit", large },
        { "no file at all", juce::File() },
    };

    // The label goes into the message because the paths alone would not say which kind of file was
    // wrongly read.
    for (const auto& [what, file] : refused)
        EXPECT_EQ (SafeXml::parseFile (file), nullptr) << what;

    // Asks the predicate directly, since parseFile returning null does not show which check turned
    // the file away.
    EXPECT_FALSE (SafeXml::isRegularFile (fifo));
    EXPECT_FALSE (SafeXml::isRegularFile (juce::File ("/dev/zero")));
}
} // namespace
