#include "processor/PresetManager.h"

#include "KelmPresetData.h"
#include "processor/NumberText.h"
#include "processor/ParameterTable.h"
#include "processor/SafeXml.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace
{
constexpr const char* presetTag = "Preset";
constexpr const char* nameAttribute = "name";
constexpr const char* categoryAttribute = "category";
constexpr const char* presetWildcard = "*.kelmpreset";

// Factory children and preset files alike: the tag is matched without regard to case.
bool isPresetElement (const juce::XmlElement& element)
{
    return element.getTagName().equalsIgnoreCase (presetTag);
}

bool isSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// True when the whole text, white space around it aside, is one decimal number: a sign,
// digits with at most one point (at least one digit), and an exponent with digits. The
// number reader alone would take the leading number of any text, so "0x10" and "3abc"
// would load as 0 and 3, and a text with none at all as 0.
bool isDecimalNumber (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (isSpace (*p))
        ++p;

    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;

    for (; p.isDigit(); ++p)
        ++digits;

    if (*p == '.')
        for (++p; p.isDigit(); ++p)
            ++digits;

    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        if (! p.isDigit())
            return false;

        while (p.isDigit())
            ++p;
    }

    while (isSpace (*p))
        ++p;

    return *p == 0;
}

// A text that is no number ("abc", "", "0x10") or reads as NaN or infinity ("nan", "inf",
// "1e999") is no value at all: the attribute counts as missing.
std::optional<double> readValue (const juce::XmlElement& preset, const char* id)
{
    if (! preset.hasAttribute (id))
        return {};

    const auto text = preset.getStringAttribute (id);

    if (! isDecimalNumber (text))
        return {};

    const auto value = safeDoubleValue (text);

    if (! std::isfinite (value))
        return {};

    return value;
}

// juce::File::getChildFile takes a name that starts with '~' for an absolute path: on
// Linux "~x.kelmpreset" means the home folder of a user "x.kelmpreset", or, when there is
// no such user, a file in the current directory. A preset name may well start with '~'.
juce::File childOf (const juce::File& folder, const juce::String& fileName)
{
    const juce::File child (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);

    if (child.getParentDirectory() != folder || child.getFileName() != fileName)
        return {};

    return child;
}

// JUCE's own temporary file for a target "x.kelmpreset" is "x_temp1a2b3c4d.kelmpreset",
// which a crash would leave behind as a preset in the list. This name never matches the
// preset wildcard.
juce::File temporaryFileFor (const juce::File& target)
{
    juce::Random random;

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto candidate = childOf (target.getParentDirectory(),
                                        "." + target.getFileName() + ".tmp" + juce::String::toHexString (random.nextInt()));

        if (candidate != juce::File() && ! candidate.exists() && ! candidate.isSymbolicLink())
            return candidate;
    }

    return {};
}

// Written in full to a temporary file first, then renamed over the target, so a failed
// write leaves an existing preset intact.
bool writeAtomically (const juce::XmlElement& preset, const juce::File& target)
{
    const auto temporary = temporaryFileFor (target);

    if (temporary == juce::File())
        return false;

    juce::TemporaryFile scratch (target, temporary);

    {
        juce::FileOutputStream out (scratch.getFile());

        if (! out.openedOk())
            return false;

        preset.writeTo (out, juce::XmlElement::TextFormat());
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return scratch.overwriteTargetFileWithTemporary();
}

std::string realPathOf (const juce::File& folder)
{
    std::error_code error;
    const auto real = std::filesystem::canonical (std::filesystem::u8path (folder.getFullPathName().toStdString()), error);
    return error ? folder.getFullPathName().toStdString() : real.u8string();
}

// The preset files in the folder and its sub-folders. Folder links are followed (a user
// may link a synced folder in), but each real folder is read once, so a link to a parent
// folder ends there; depth and counts are capped against folders that never end.
std::vector<juce::File> findPresetFiles (const juce::File& folder)
{
    std::vector<juce::File> found;
    std::set<std::string> visited;
    std::vector<std::pair<juce::File, int>> pending { { folder, 0 } };
    int examined = 0;

    while (! pending.empty())
    {
        const auto [directory, depth] = pending.back();
        pending.pop_back();

        if (! visited.insert (realPathOf (directory)).second)
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFilesAndDirectories))
        {
            if (++examined > PresetManager::maxScannedFolderEntries)
                return found;

            const auto file = entry.getFile();

            if (entry.isDirectory())
            {
                if (depth < PresetManager::maxFolderDepth)
                    pending.emplace_back (file, depth + 1);
            }
            else if (file.getFileName().matchesWildcard (presetWildcard, ! juce::File::areFileNamesCaseSensitive())
                     && SafeXml::isRegularFile (file))
            {
                found.push_back (file);
            }
        }
    }

    return found;
}

// Natural order of the full paths, letters without regard to case and digit runs by
// value; paths that compare equal that way ("Hall", "hall") by their exact text, so the
// list never depends on the order the folder was read in.
bool comesBefore (const juce::File& a, const juce::File& b)
{
    const auto& pathA = a.getFullPathName();
    const auto& pathB = b.getFullPathName();
    const auto natural = pathA.compareNatural (pathB, false);

    if (natural != 0)
        return natural < 0;

    return pathA.compare (pathB) < 0;
}

// A host's UTF-16 program name with a lone surrogate half arrives as a juce::String that
// holds no valid UTF-8; kept like that, it would be saved in the state and make the whole
// state unreadable. Each character that is no Unicode scalar value becomes U+FFFD.
juce::String asValidText (const juce::String& name)
{
    if (SafeXml::isValidUtf8 (name.toRawUTF8(), name.getNumBytesAsUTF8()))
        return name;

    juce::String text;
    text.preallocateBytes (name.getNumBytesAsUTF8());

    for (auto c : name)
        text += (c >= 0xd800 && c <= 0xdfff) || (juce::uint32) c > 0x10ffff ? (juce::juce_wchar) 0xfffd : c;

    return text;
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterState, const juce::File& musicFolderToUse) :
    parameters (parameterState),
    musicFolder (musicFolderToUse)
{
    if (auto document = juce::parseXML (getFactoryDocument().toString()))
    {
        for (auto* child : document->getChildIterator())
        {
            if (! isPresetElement (*child))
                continue;

            auto entry = std::make_unique<PresetEntry>();
            entry->category = child->getStringAttribute (categoryAttribute);
            entry->name = child->getStringAttribute (nameAttribute);
            entry->isFactory = true;
            entry->xml = std::make_unique<juce::XmlElement> (*child);
            entries.push_back (std::move (entry));
        }
    }

    firstUserIndex = (int) entries.size();
    rescanUserPresets();
}

juce::MemoryBlock PresetManager::getFactoryDocument()
{
    return juce::MemoryBlock (KelmPresetData::FactoryPresets_xml, (size_t) KelmPresetData::FactoryPresets_xmlSize);
}

juce::File PresetManager::platformMusicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

juce::File PresetManager::userPresetFolder()
{
    return userPresetFolder (platformMusicFolder());
}

juce::File PresetManager::userPresetFolder (const juce::File& musicFolderToUse)
{
    // Without a music folder the relative path would land under the file system root or
    // the current directory.
    if (musicFolderToUse == juce::File())
        return {};

    auto folder = musicFolderToUse.getChildFile ("Kelm/KelmReverb/Presets");

    // A folder that cannot be made simply holds no presets, and saving into it fails.
    folder.createDirectory();
    return folder;
}

juce::File PresetManager::getUserPresetFolder() const
{
    return userPresetFolder (musicFolder);
}

void PresetManager::rescanUserPresets()
{
    entries.resize ((size_t) firstUserIndex);

    const auto folder = getUserPresetFolder();

    if (! folder.isDirectory())
        return;

    auto files = findPresetFiles (folder);

    // A stable sort stays within the range even for names that the natural comparison
    // might order inconsistently. Sorted before the list is cut, so a large folder shows
    // its first presets in menu order, whatever order the file system lists them in.
    std::stable_sort (files.begin(), files.end(), comesBefore);

    if (files.size() > (size_t) maxUserPresets)
        files.resize ((size_t) maxUserPresets);

    for (const auto& file : files)
    {
        auto entry = std::make_unique<PresetEntry>();
        const auto parent = file.getParentDirectory();
        entry->category = parent == folder ? juce::String() : parent.getFileName();
        entry->name = file.getFileNameWithoutExtension();
        entry->isFactory = false;
        entry->file = file;
        entries.push_back (std::move (entry));
    }
}

std::unique_ptr<juce::XmlElement> PresetManager::readUserPreset (const juce::File& file) const
{
    auto preset = SafeXml::parseFile (file);

    if (preset == nullptr || ! isPresetElement (*preset))
        return {};

    return preset;
}

bool PresetManager::selectIndex (int index)
{
    if (index < 0 || index >= (int) entries.size())
        return false;

    const auto& entry = *entries[(size_t) index];
    std::unique_ptr<juce::XmlElement> fromFile;
    const juce::XmlElement* preset = entry.xml.get();

    if (! entry.isFactory)
    {
        fromFile = readUserPreset (entry.file);
        preset = fromFile.get();
    }

    if (preset == nullptr)
        return false;

    applyPreset (*preset);
    currentIndex = index;
    setCurrentName (entry.name);
    return true;
}

// A user file that fails to load (damaged, gone since the last rescan) is passed over in
// the direction of the step, so the arrows never stick on it; when no entry loads at all,
// nothing changes.
void PresetManager::step (int delta)
{
    const auto count = (juce::int64) entries.size();

    if (count == 0)
        return;

    const auto direction = delta < 0 ? -1 : 1;
    auto index = (count + ((juce::int64) currentIndex + delta) % count) % count;

    for (juce::int64 tried = 0; tried < count; ++tried)
    {
        if (selectIndex ((int) index))
            return;

        index = (index + direction + count) % count;
    }
}

bool PresetManager::selectByName (const juce::String& name)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->name == name)
            return selectIndex ((int) i);

    return false;
}

void PresetManager::applyPreset (const juce::XmlElement& preset)
{
    for (int index = 0; index < numParameters; ++index)
    {
        const auto& row = parameterTable[index];
        const auto value = readValue (preset, row.id);

        // The output levels and their switches change only when the preset names them.
        if (index >= ParamIndex::dryDb && ! value.has_value())
            continue;

        auto* parameter = parameters.getParameter (row.id);

        if (parameter == nullptr)
            continue;

        auto v = value.value_or (row.defaultValue);

        if (index == ParamIndex::precision)
            v = v >= 48.0 ? 1.0 : 0.0;

        // A double beyond the float range has no float value; its nearer end snaps to the
        // parameter's range like any other value outside it.
        v = juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, v);

        parameter->beginChangeGesture();
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) v)));
        parameter->endChangeGesture();
    }
}

bool PresetManager::loadFromFile (const juce::File& file)
{
    auto preset = readUserPreset (file);

    if (preset == nullptr)
        return false;

    applyPreset (*preset);
    setCurrentName (preset->hasAttribute (nameAttribute) ? preset->getStringAttribute (nameAttribute)
                                                         : file.getFileNameWithoutExtension());
    return true;
}

// The target may be replaced when it holds this same preset, or when it holds no preset
// at all; a preset of another name whose file name happens to be the same ("a:b" and "ab")
// must not be lost.
bool PresetManager::mayReplace (const juce::File& target, const juce::String& newName) const
{
    if (target.isDirectory())
        return false;

    const auto existing = readUserPreset (target);

    if (existing == nullptr)
        return true;

    const auto storedName = existing->hasAttribute (nameAttribute) ? existing->getStringAttribute (nameAttribute)
                                                                   : target.getFileNameWithoutExtension();
    return storedName == newName;
}

// Control characters (C0, DEL and C1: a newline from a restored state, say) go the way of
// the characters JUCE removes, before JUCE limits the length.
juce::String PresetManager::legalFileNameFor (const juce::String& presetName)
{
    juce::String printable;
    printable.preallocateBytes (presetName.getNumBytesAsUTF8());

    for (auto c : presetName.trim())
        if (c >= 0x20 && ! (c >= 0x7f && c < 0xa0))
            printable += c;

    return juce::File::createLegalFileName (printable);
}

bool PresetManager::saveUserPreset (const juce::String& name)
{
    const auto trimmedName = name.trim();

    // A juce::String can hold bytes that are no UTF-8 (made from unchecked bytes or from
    // UTF-16 with a lone surrogate): such a name would make a file that no load accepts.
    if (! SafeXml::isValidUtf8 (trimmedName.toRawUTF8(), trimmedName.getNumBytesAsUTF8()))
        return false;

    const auto fileName = legalFileNameFor (trimmedName);

    if (fileName.isEmpty())
        return false;

    juce::XmlElement preset (presetTag);
    preset.setAttribute (nameAttribute, trimmedName);

    for (int index = 0; index < numParameters; ++index)
    {
        const auto& row = parameterTable[index];
        auto* raw = parameters.getRawParameterValue (row.id);

        if (raw == nullptr)
            return false;

        double value = raw->load();

        if (index == ParamIndex::precision)
            value = value >= 0.5 ? 64.0 : 32.0;

        preset.setAttribute (row.id, value);
    }

    const auto folder = getUserPresetFolder();

    if (folder == juce::File())
        return false;

    const auto target = childOf (folder, fileName + fileExtension);

    if (target == juce::File())
        return false;

    if ((target.exists() || target.isSymbolicLink()) && ! mayReplace (target, trimmedName))
        return false;

    if (! writeAtomically (preset, target))
        return false;

    rescanUserPresets();
    setCurrentName (trimmedName);

    for (size_t i = (size_t) firstUserIndex; i < entries.size(); ++i)
        if (entries[i]->file == target)
            currentIndex = (int) i;

    return true;
}

juce::PopupMenu PresetManager::buildMenu() const
{
    juce::PopupMenu menu;
    juce::PopupMenu userMenu;
    std::map<juce::String, juce::PopupMenu> factoryCategories;
    std::map<juce::String, juce::PopupMenu> userCategories;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = *entries[i];
        auto& owner = entry.isFactory ? (entry.category.isEmpty() ? menu : factoryCategories[entry.category])
                                      : (entry.category.isEmpty() ? userMenu : userCategories[entry.category]);
        owner.addItem (firstMenuItemId + (int) i, entry.name, true, (int) i == currentIndex);
    }

    for (auto& [category, subMenu] : factoryCategories)
        menu.addSubMenu (category, subMenu);

    for (auto& [category, subMenu] : userCategories)
        userMenu.addSubMenu (category, subMenu);

    menu.addSeparator();

    if (userMenu.getNumItems() > 0)
        menu.addSubMenu ("User", userMenu);
    else
        menu.addItem (noUserPresetsItemId, "User presets: none yet", false, false);

    return menu;
}

juce::String PresetManager::getCurrentName() const
{
    const std::lock_guard<std::mutex> lock (currentNameLock);
    return currentName;
}

void PresetManager::setCurrentName (const juce::String& name)
{
    const auto text = asValidText (name);
    const std::lock_guard<std::mutex> lock (currentNameLock);
    currentName = text;
}
