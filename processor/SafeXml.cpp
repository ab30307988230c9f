#include "processor/SafeXml.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace SafeXml
{
namespace
{
// Walks the text once, the way JUCE's parser would, but without recursion. The rules are
// deliberately narrower than JUCE's: wherever JUCE would skip something (white space,
// comments, entities) the scan accepts only forms whose extent both sides agree on, so an
// accepted text has exactly the element structure the scan saw.
class StructureScan final
{
public:
    StructureScan (const juce::String& text, int depthLimit) :
        p (text.getCharPointer()),
        maxDepth (depthLimit) {}

    bool isAcceptable()
    {
        if (! skipProlog())
            return false;

        int depth = 0;

        switch (readStartTag())
        {
            case Tag::refused:
                return false;
            case Tag::selfClosing:
                return maxDepth >= 1;
            case Tag::open:
                depth = 1;
                break;
        }

        if (depth > maxDepth)
            return false;

        // JUCE stops reading once the root element is closed; so does the scan.
        while (depth > 0)
        {
            const auto c = *p;

            if (c == 0)
                return false;

            if (c == '&')
            {
                if (! skipEntity())
                    return false;

                continue;
            }

            if (c != '<')
            {
                ++p;
                continue;
            }

            if (startsWith ("<!--"))
            {
                p += 4;

                if (! skipPast ("-->"))
                    return false;

                continue;
            }

            if (startsWith ("<![CDATA["))
            {
                p += 9;

                if (! skipPast ("]]>"))
                    return false;

                continue;
            }

            // A DOCTYPE or any other declaration.
            if (startsWith ("<!"))
                return false;

            // A processing instruction inside an element: JUCE's parser skips it as white
            // space, rolls back to it to read text, and loops there forever when text
            // follows it. JUCE never writes one there.
            if (startsWith ("<?"))
                return false;

            if (startsWith ("</"))
            {
                // JUCE ends the element at the first '>', whatever the name says.
                if (! skipPast (">"))
                    return false;

                --depth;
                continue;
            }

            switch (readStartTag())
            {
                case Tag::refused:
                    return false;
                case Tag::selfClosing:
                    break;
                case Tag::open:
                    if (++depth > maxDepth)
                        return false;
                    break;
            }
        }

        return true;
    }

private:
    enum class Tag
    {
        refused,
        open,
        selfClosing
    };

    static bool isNameChar (juce::juce_wchar c) noexcept
    {
        // A subset of JUCE's identifier characters: anything else in a tag is refused.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static bool isSpace (juce::juce_wchar c) noexcept
    {
        // White space in every locale; JUCE's test depends on the locale's iswspace.
        return c == ' ' || (c >= 9 && c <= 13);
    }

    bool startsWith (const char* ascii) const noexcept
    {
        auto q = p;

        for (; *ascii != 0; ++ascii, ++q)
            if (*q != (juce::juce_wchar) (unsigned char) *ascii)
                return false;

        return true;
    }

    bool startsWithIgnoringCase (juce::String::CharPointerType q, const char* ascii) const noexcept
    {
        for (; *ascii != 0; ++ascii, ++q)
            if (*q >= 128 || juce::CharacterFunctions::toLowerCase (*q) != (juce::juce_wchar) (unsigned char) *ascii)
                return false;

        return true;
    }

    bool skipPast (const char* terminator) noexcept
    {
        const auto length = (int) std::strlen (terminator);

        for (; *p != 0; ++p)
        {
            if (startsWith (terminator))
            {
                p += length;
                return true;
            }
        }

        return false;
    }

    void skipSpace() noexcept
    {
        while (isSpace (*p))
            ++p;
    }

    bool skipProlog() noexcept
    {
        for (;;)
        {
            skipSpace();

            if (startsWith ("<!--"))
            {
                p += 4;

                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;

                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                // The root element must follow; a DOCTYPE, text or the end are refused.
                return *p == '<' && isNameChar (p[1]);
            }
        }
    }

    // Only the five predefined entities and character references: their extent is the
    // same for JUCE and for the scan. JUCE resolves any other name through the DTD, and
    // reads a malformed reference past its end (and past a closing quote).
    bool skipEntity() noexcept
    {
        auto q = p + 1;

        for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (q, name))
            {
                p = q + (int) std::strlen (name);
                return true;
            }
        }

        if (*q != '#')
            return false;

        ++q;
        const bool hex = (*q == 'x' || *q == 'X');

        if (hex)
            ++q;

        juce::int64 code = 0;
        int digits = 0;

        for (;; ++q)
        {
            const auto c = *q;

            if (c == ';')
                break;

            const int value = hex ? juce::CharacterFunctions::getHexDigitValue (c)
                                  : ((c >= '0' && c <= '9') ? (int) (c - '0') : -1);

            if (value < 0 || ++digits > (hex ? 8 : 12))
                return false;

            code = code * (hex ? 16 : 10) + value;
        }

        // A reference to a UTF-16 surrogate half passes: parseText replaces it before the
        // parser sees it.
        if (digits == 0 || code == 0 || code > 0x10ffff)
            return false;

        p = q + 1;
        return true;
    }

    // At '<': a start tag with its attributes, all values quoted and free of '<'.
    Tag readStartTag() noexcept
    {
        ++p;

        if (! isNameChar (*p))
            return Tag::refused;

        while (isNameChar (*p))
            ++p;

        for (;;)
        {
            skipSpace();
            const auto c = *p;

            if (c == '/')
            {
                if (p[1] != '>')
                    return Tag::refused;

                p += 2;
                return Tag::selfClosing;
            }

            if (c == '>')
            {
                ++p;
                return Tag::open;
            }

            if (! isNameChar (c))
                return Tag::refused;

            while (isNameChar (*p))
                ++p;

            skipSpace();

            if (*p != '=')
                return Tag::refused;

            ++p;
            skipSpace();

            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return Tag::refused;

            ++p;

            for (;;)
            {
                const auto v = *p;

                if (v == quote)
                {
                    ++p;
                    break;
                }

                if (v == 0 || v == '<')
                    return Tag::refused;

                if (v == '&')
                {
                    if (! skipEntity())
                        return Tag::refused;

                    continue;
                }

                ++p;
            }
        }
    }

    juce::String::CharPointerType p;
    const int maxDepth;
};
} // namespace

bool isAcceptable (const juce::String& text, int maxDepth)
{
    return StructureScan (text, maxDepth).isAcceptable();
}

// An attribute given twice makes a document not XML, and JUCE reads such an element two
// ways: its own lookup and a value tree's property take the first value, a value tree
// written back as XML keeps the last, so a restored state would save another value than
// the one in use.
static bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    std::vector<juce::String> names;
    names.reserve ((size_t) element.getNumAttributes());
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.push_back (element.getAttributeName (i));

    std::sort (names.begin(), names.end());
    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

// JUCE writes the code of a reference into the text as it stands, so a reference to a UTF-16
// surrogate half would become the very encoded surrogate that bytes may not hold. JUCE's own
// writer produced such references for a name that held a lone half (a host's program name,
// saved with a project), so they are read as U+FFFD, the replacement character, rather than
// refusing the whole document.
static juce::String withSurrogateReferencesReplaced (const juce::String& text)
{
    if (! text.contains ("&#"))
        return text;

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    auto p = text.getCharPointer();
    auto copiedFrom = p;

    while (! p.isEmpty())
    {
        if (*p != '&' || p[1] != '#')
        {
            ++p;
            continue;
        }

        // A surrogate's reference has four hex or five decimal digits; anything else is left
        // as it is.
        auto q = p + 2;
        const bool hex = (*q == 'x' || *q == 'X');
        if (hex)
            ++q;

        int code = 0, digits = 0;
        for (; digits <= 6; ++q, ++digits)
        {
            const int value = hex ? juce::CharacterFunctions::getHexDigitValue (*q) : ((*q >= '0' && *q <= '9') ? (int) (*q - '0') : -1);
            if (value < 0)
                break;
            code = code * (hex ? 16 : 10) + value;
        }

        if (*q == ';' && digits > 0 && digits <= 6 && code >= 0xd800 && code <= 0xdfff)
        {
            result.appendCharPointer (copiedFrom, p);
            result << "&#xFFFD;";
            copiedFrom = q + 1;
            p = q + 1;
        }
        else
        {
            ++p;
        }
    }

    result.appendCharPointer (copiedFrom);
    return result;
}

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text, int maxDepth)
{
    if (! isAcceptable (text, maxDepth))
        return {};

    auto element = juce::parseXML (withSurrogateReferencesReplaced (text));
    if (element == nullptr || hasRepeatedAttribute (*element))
        return {};

    return element;
}

// JUCE's own check lets overlong forms and encoded surrogates through, and its decoder
// turns them into characters the bytes do not show (C0 AF reads as '/', C0 80 as a zero
// that ends the text). The ranges of each byte follow RFC 3629.
bool isValidUtf8 (const char* bytes, std::size_t numBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        int continuations = 0;
        unsigned char secondLow = 0x80, secondHigh = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            continuations = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            continuations = 2;

            if (lead == 0xe0)
                secondLow = 0xa0; // below: an overlong form of U+0000..U+07FF
            else if (lead == 0xed)
                secondHigh = 0x9f; // above: the surrogates U+D800..U+DFFF
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            continuations = 3;

            if (lead == 0xf0)
                secondLow = 0x90; // below: an overlong form of U+0000..U+FFFF
            else if (lead == 0xf4)
                secondHigh = 0x8f; // above: beyond U+10FFFF
        }
        else
        {
            // A continuation byte without a lead, C0 and C1 (always overlong), F5 to FF.
            return false;
        }

        if (end - p < continuations)
            return false;

        if (*p < secondLow || *p > secondHigh)
            return false;

        for (int i = 1; i < continuations; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += continuations;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, std::size_t numBytes, std::size_t maxBytes, int maxDepth)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxBytes || numBytes > (std::size_t) std::numeric_limits<int>::max())
        return {};

    auto* bytes = static_cast<const char*> (data);

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }

    // A zero byte would end the text early for JUCE and for the scan alike; a preset file
    // never holds one, so the file is treated as damaged.
    if (std::memchr (bytes, 0, numBytes) != nullptr)
        return {};

    if (! isValidUtf8 (bytes, numBytes))
        return {};

    return parseText (juce::String::fromUTF8 (bytes, (int) numBytes), maxDepth);
}

bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, std::size_t maxBytes, int maxDepth)
{
    if (! isRegularFile (file))
        return {};

    const auto size = file.getSize();

    if (size <= 0 || (juce::uint64) size > (juce::uint64) maxBytes)
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    // The file may have grown since its size was read: read one byte more than allowed.
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (juce::pointer_sized_int) maxBytes + 1);

    return parseUtf8 (data.getData(), data.getSize(), maxBytes, maxDepth);
}
} // namespace SafeXml
