#include "processor/SafeXml.h"

namespace
{
constexpr int maximumDepth = 16;

// A cheap scan ahead of JUCE's recursive parser: counts element nesting, ignoring
// comments, processing instructions and end tags.
bool nestsDeeperThan (const juce::String& text, int limit)
{
    int depth = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '<')
            continue;

        auto next = p + 1;
        if (*next == '/')
            --depth;
        else if (*next != '?' && *next != '!')
        {
            // An element; a self-closing one opens no level.
            auto q = next;
            while (! q.isEmpty() && *q != '>')
                ++q;
            if (q.isEmpty())
                return false;
            if (*(q - 1) != '/' && ++depth > limit)
                return true;
        }
    }
    return false;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return nullptr;
    if (nestsDeeperThan (text, maximumDepth))
        return nullptr;
    return juce::parseXML (text);
}
