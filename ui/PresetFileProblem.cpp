/*
 * Repeats the loading checks one at a time, returning a message at the first that fails.
 */
#include "ui/PresetFileProblem.h"

#include "processor/SafeXml.h"

namespace kui
{
juce::String presetFileProblem (const juce::File& file)
{
    const auto quoted = "\"" + file.getFileName() + "\"";

    if (! SafeXml::isRegularFile (file))
        return quoted + " cannot be read: it is not a regular file.";

    const auto size = file.getSize();

    if ((juce::uint64) size > (juce::uint64) SafeXml::maxDocumentBytes)
        return quoted + " is too large to be a preset file.";

    // Tested separately because parseFile's null result alone could not tell an unreadable file
    // from one with the wrong content.
    if (! juce::FileInputStream (file).openedOk())
        return quoted + " cannot be read.";

    const auto document = SafeXml::parseFile (file);

    if (document == nullptr || ! document->getTagName().equalsIgnoreCase ("Preset"))
        return quoted + " is not a preset file.";

    return {};
}
} // namespace kui
