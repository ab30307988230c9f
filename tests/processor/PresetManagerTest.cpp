/*
 * Runs PresetManager against real files in a temporary music folder and a real set of parameters,
 * covering menus, list order, selection, stepping, saving, loading and the refusal of bad input.
 * The fixture builds its manager on first use, so a test can put files on disk first and have them
 * found when the manager is made. Snapshots taken before and after an operation show that a
 * refused one changed nothing, while a HostRecorder shows which parameter changes reached the host
 * and in what order. Tests that alter files behind a live manager rely on its list staying as it
 * was until a rescan, or drop the manager so that the next call builds a new one.
 */
#include "processor/PresetManager.h"
#include "processor/KelmReverbProcessor.h"
#include "processor/ParameterTable.h"
#include "processor/SafeXml.h"
#include "support/ParameterHost.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace
{
// Factory entries fill indices 0 to 36 of the list, so this is also the index of the first user
// entry.
constexpr int numFactoryPresets = 37;

// Everything a failed operation must leave as it was.
struct Snapshot
{
    // One value per table row in the parameter's own unit, compared exactly, so a refused
    // operation may not shift a value by even a rounding step.
    std::array<float, numParameters> values {};
    juce::String currentName;
    int currentIndex = 0;
    // One text per entry, filled by snapshot(). User entries carry their full path, so two files
    // with the same name and category still differ.
    juce::StringArray list;

    // The values are compared as floats, and NaN is not equal to itself, so a NaN in a snapshot
    // makes the comparison fail even if nothing changed.
    bool operator== (const Snapshot& other) const
    {
        return values == other.values && currentName == other.currentName && currentIndex == other.currentIndex && list == other.list;
    }
};

// GoogleTest finds this operator through the type's namespace and uses it when EXPECT_EQ on two
// snapshots fails. Just the size of the list is printed: if name, index, count and values all look
// alike in a failure, the difference lies in the text of an entry.
std::ostream& operator<< (std::ostream& os, const Snapshot& s)
{
    os << "current \"" << s.currentName << "\" at " << s.currentIndex << ", " << s.list.size() << " entries, values";

    for (auto v : s.values)
        os << ' ' << v;

    return os;
}

// Records what a host hears: every value change and the gesture around it.
class HostRecorder final : public juce::AudioProcessorListener
{
public:
    // Recording starts here, so whatever a test does to the processor before it makes the recorder
    // is not in the events.
    explicit HostRecorder (juce::AudioProcessor& p) :
        processor (p) { processor.addListener (this); }

    // The processor keeps a plain pointer to its listeners, so it must outlive the recorder and
    // must forget it before it goes.
    ~HostRecorder() override { processor.removeListener (this); }

    // The new value is dropped. Tests compare the order of events and read the resulting values
    // from the host afterwards.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { record ("change", index); }
    // The base class demands this override. Changes that are not parameter changes are left out of
    // the events.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { record ("begin", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { record ("end", index); }

    // One gesture per parameter, in table order.
    static std::vector<std::string> gesturesFor (int firstRow, int lastRow)
    {
        // Both end rows are included, so rows 0 to 1 give begin, change, end for row 0 and the
        // same three for row 1: six entries.
        std::vector<std::string> expected;

        for (int i = firstRow; i <= lastRow; ++i)
            for (auto* what : { "begin", "change", "end" })
                expected.push_back (std::string (what) + " " + parameterTable[i].id);

        return expected;
    }

    // Entries read like "change decay", the kind of event and the id from the table. No lock
    // guards the vector, so the recorder suits changes made on the test's own thread.
    std::vector<std::string> events;

private:
    // The host's parameter index serves directly as a table row, which holds as long as the
    // processor registers its parameters in table order.
    void record (const char* what, int index) { events.push_back (std::string (what) + " " + parameterTable[index].id); }

    juce::AudioProcessor& processor;
};

// A flat copy of what the tests look at in a menu item. Text and flags are copied, but the
// sub-menu is not, so the menu that was read must stay alive for as long as subMenu is followed.
struct MenuItem
{
    juce::String text;
    int id = 0;
    bool enabled = false;
    bool ticked = false;
    bool separator = false;
    // Not owned, and null for an item that opens no sub-menu.
    const juce::PopupMenu* subMenu = nullptr;
};

// Copies one level of the menu. To look inside a sub-menu, call this again on the item's subMenu.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;

    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // called. An empty menu gives an empty vector.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.text, item.itemID, item.isEnabled, item.isTicked, item.isSeparator, item.subMenu.get() });
    }

    return items;
}

// Renders a menu level for failure messages, with sub-menus in brackets and separators as dashes,
// for example "Default, [Drums], ---".
juce::String describe (const std::vector<MenuItem>& items)
{
    juce::StringArray texts;

    for (const auto& item : items)
        texts.add (item.separator ? juce::String ("---") : (item.subMenu != nullptr ? "[" + item.text + "]" : item.text));

    return texts.joinIntoString (", ");
}

// The result points into one static string that the next call overwrites, so use or copy it before
// calling again. Name and decay are pasted in without escaping and must hold no quotes, ampersands
// or angle brackets. The text gives the output rows too, from dry_db to wet_on, so loading it sets
// more parameters than a factory preset does.
const char* fullPreset (const char* name, const char* decay)
{
    static std::string text;
    text = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"") + name + "\" type=\"4\" decay=\"" + decay
           + "\" size=\"12\" diffusion=\"33\" density=\"44\" attack=\"55\" spread=\"66\" predelay=\"77\" ratio_lo=\"0.5\""
             " ratio_mid=\"2\" ratio_hi=\"3\" xover_lo=\"300\" xover_hi=\"3000\" width=\"90\" modulation=\"20\" echo_int=\"30\""
             " echo_size=\"200\" locut=\"100\" hicut=\"8000\" quality=\"2\" precision=\"64\" dry_db=\"-6\" wet_db=\"-9\""
             " dry_on=\"0\" wet_on=\"1\"/>\n";
    return text.c_str();
}

// GoogleTest makes a new fixture object for each test, so the manager and the parameter values of
// one test do not carry over to the next.
class PresetManagerTest : public ::testing::Test
{
protected:
    // The path is spelled out here rather than asked of the manager, so a change to the folder
    // layout makes tests fail.
    juce::File presetFolder() const { return music.folder.getChildFile ("Kelm/KelmReverb/Presets"); }

    // Writes straight to disk past the manager. A file written before the first manager() call is
    // in place when the manager is built. One written later changes the disk but not the list that
    // already exists.
    juce::File writeFile (const juce::String& relativePath, const juce::String& text) const
    {
        auto file = presetFolder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        // The flags and the "\n" give UTF-8 text without a byte order mark and with LF line ends,
        // where JUCE's default is CR LF. The check is EXPECT because a fatal ASSERT can't be used
        // in a function that returns a value.
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\n")) << file.getFullPathName();
        return file;
    }

    // File name and name attribute are independent. By default the file says "Hall" inside
    // whatever it is called, and the list still shows the file's own name.
    juce::File writePreset (const juce::String& relativePath, const juce::String& name = "Hall", const juce::String& decay = "3.5") const
    {
        return writeFile (relativePath, fullPreset (name.toRawUTF8(), decay.toRawUTF8()));
    }

    // Built on first use and then kept. After presets.reset() the next call makes a new manager
    // over the files as they are by then. The host's values stay as they are through this, which
    // SavingNeverDestroysAnotherPreset relies on when it sets decay before the manager exists.
    PresetManager& manager()
    {
        if (presets == nullptr)
            presets = std::make_unique<PresetManager> (host.parameters, music.folder);

        return *presets;
    }

    // Takes the value in the parameter's own unit, such as 2.5 for seconds, and converts it to the
    // 0 to 1 scale that setValueNotifyingHost expects.
    void setValue (int index, float value) { host.parameter (index).setValueNotifyingHost (host.parameter (index).convertTo0to1 (value)); }

    // Goes through manager(), so the first snapshot in a test may be what builds the manager.
    Snapshot snapshot()
    {
        Snapshot s;

        for (int i = 0; i < numParameters; ++i)
            s.values[(size_t) i] = host.rawValue (i);

        s.currentName = manager().getCurrentName();
        s.currentIndex = manager().getCurrentIndex();

        // Factory entries have no path to show. A user file A directly in the preset folder reads
        // "/A @" and its path, since its category is empty.
        for (const auto& entry : manager().getEntries())
            s.list.add (entry->category + "/" + entry->name + (entry->isFactory ? "" : " @" + entry->file.getFullPathName()));

        return s;
    }

    // Starts at the first user index, so factory entries drop out. The category is the innermost
    // folder, so Pads/Deep/Wide.kelmpreset reads "Deep/Wide", and a file directly in the preset
    // folder reads as its bare name.
    juce::StringArray userNames()
    {
        juce::StringArray names;
        const auto& entries = manager().getEntries();

        for (auto i = (size_t) manager().getFirstUserIndex(); i < entries.size(); ++i)
            names.add (entries[i]->category.isEmpty() ? entries[i]->name : entries[i]->category + "/" + entries[i]->name);

        return names;
    }

    // Compares paths, not contents. The -1 for a file that is not listed is an index selectIndex
    // refuses, so a test that passes it on fails there.
    int indexOfFile (const juce::File& file)
    {
        const auto& entries = manager().getEntries();

        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->file == file)
                return (int) i;

        return -1;
    }

    // Members are destroyed in reverse order, so the manager, declared last, goes before the
    // parameters and the folder it was built on. Keep it last.
    TemporaryFolder music;
    ParameterHost host;
    std::unique_ptr<PresetManager> presets;
};

//==============================================================================
TEST_F (PresetManagerTest, MenuWithoutUserPresets)
{
    // The menu is kept in a local because the copied items point into its sub-menus. The nine
    // items are Default, six factory categories, a separator and the line that stands in for user
    // presets.
    const auto menu = manager().buildMenu();
    const auto items = itemsOf (menu);

    // Fatal, because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ (items.size(), 9u) << describe (items);
    EXPECT_EQ (items[0].text, "Default");
    EXPECT_EQ (items[0].id, PresetManager::firstMenuItemId);
    EXPECT_TRUE (items[0].ticked) << "the current entry is ticked";

    const char* categories[] = { "Creative", "Drums", "Instruments", "Signature", "Spaces", "Vocals" };

    for (int c = 0; c < 6; ++c)
    {
        // The + 1 steps over Default, which sits at the top level as item 0.
        const auto& item = items[(size_t) c + 1];
        EXPECT_EQ (item.text, categories[c]);
        ASSERT_NE (item.subMenu, nullptr) << categories[c];

        // Each sub-menu holds its category's entries in list order, with their own ids.
        std::vector<MenuItem> expected;
        // The expected items come from the manager's own list, so this checks that menu and list
        // agree. An entry's id is firstMenuItemId plus its index in the whole list, not its place
        // in the sub-menu.
        const auto& entries = manager().getEntries();

        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->category == categories[c])
                expected.push_back ({ entries[i]->name, PresetManager::firstMenuItemId + (int) i, true, false });

        const auto actual = itemsOf (*item.subMenu);
        ASSERT_EQ (actual.size(), expected.size()) << categories[c] << ": " << describe (actual);

        for (size_t i = 0; i < actual.size(); ++i)
        {
            EXPECT_EQ (actual[i].text, expected[i].text);
            EXPECT_EQ (actual[i].id, expected[i].id) << actual[i].text;
            EXPECT_TRUE (actual[i].enabled);
            EXPECT_FALSE (actual[i].ticked);
        }
    }

    EXPECT_TRUE (items[7].separator);
    EXPECT_EQ (items[8].text, "User presets: none yet");
    EXPECT_EQ (items[8].id, PresetManager::noUserPresetsItemId);
    EXPECT_FALSE (items[8].enabled);
    EXPECT_FALSE (items[8].ticked);
}

TEST_F (PresetManagerTest, MenuWithUserPresetsInFoldersAndDirectly)
{
    writePreset ("Loose.kelmpreset");
    writePreset ("Pads/Deep/Wide.kelmpreset");
    writePreset ("Deep/Narrow.kelmpreset");
    writePreset ("Vocals/Mine.kelmpreset");
    // Must not be listed. For an ordinary file the ending decides and not the content: other tests
    // expect a damaged .kelmpreset file in the list.
    writeFile ("Notes.txt", "not a preset");

    // The folder path order: Deep/Narrow, Loose, Pads/Deep/Wide, Vocals/Mine.
    EXPECT_EQ (userNames().joinIntoString (", "), "Deep/Narrow, Loose, Deep/Wide, Vocals/Mine");

    // By the order above, first is Deep/Narrow, first + 1 is Loose and first + 2 is Deep/Wide. The
    // menu groups them differently, but each id still follows from the list index.
    const auto first = manager().getFirstUserIndex();
    ASSERT_TRUE (manager().selectIndex (first + 2));

    const auto menu = manager().buildMenu();
    const auto items = itemsOf (menu);
    ASSERT_EQ (items.size(), 9u) << describe (items);
    EXPECT_TRUE (items[7].separator);
    EXPECT_EQ (items[8].text, "User");
    ASSERT_NE (items[8].subMenu, nullptr);

    // Uncategorised first, then the category sub-menus in character order; folders of the
    // same name at different depths share one sub-menu, and a user "Vocals" stays apart
    // from the factory one.
    const auto user = itemsOf (*items[8].subMenu);
    ASSERT_EQ (user.size(), 3u) << describe (user);
    EXPECT_EQ (user[0].text, "Loose");
    EXPECT_EQ (user[0].id, PresetManager::firstMenuItemId + first + 1);
    EXPECT_EQ (user[1].text, "Deep");
    EXPECT_EQ (user[2].text, "Vocals");

    const auto deep = itemsOf (*user[1].subMenu);
    ASSERT_EQ (deep.size(), 2u) << describe (deep);
    EXPECT_EQ (deep[0].text, "Narrow");
    EXPECT_EQ (deep[0].id, PresetManager::firstMenuItemId + first);
    EXPECT_FALSE (deep[0].ticked);
    EXPECT_EQ (deep[1].text, "Wide");
    EXPECT_EQ (deep[1].id, PresetManager::firstMenuItemId + first + 2);
    EXPECT_TRUE (deep[1].ticked) << "the selected user entry is ticked";

    EXPECT_FALSE (items[0].ticked) << "Default is no longer current";
    // Merging by category name alone would have put the user's Mine in here and made it eight.
    EXPECT_EQ (itemsOf (*items[6].subMenu).size(), 7u) << "factory Vocals unchanged";
}

// Needs a file system that keeps Room and room apart. On one that ignores case the second file
// would overwrite the first and the list would be one entry short.
TEST_F (PresetManagerTest, NaturalOrderAndExactNames)
{
    // The name goes into the attribute as well as the file name. A save onto a file that holds a
    // preset of another name is refused, so the two saves below need them to agree.
    for (const auto* name : { "Hall 10", "hall 2", "Bright", "Room", "room" })
        writePreset (juce::String (name) + ".kelmpreset", name);

    // Digits by value, letters without regard to case; names that differ only in case
    // are two files here, listed in a fixed order.
    EXPECT_EQ (userNames().joinIntoString (", "), "Bright, hall 2, Hall 10, Room, room");

    for (const auto* name : { "Room", "room" })
    {
        ASSERT_TRUE (manager().saveUserPreset (name));
        EXPECT_EQ (manager().getEntries()[(size_t) manager().getCurrentIndex()]->file.getFullPathName(),
                   presetFolder().getChildFile (juce::String (name) + ".kelmpreset").getFullPathName())
            << "saving " << name << " selects its own file";
    }

    // Both saves replaced a file that was already there, so the count has not grown.
    EXPECT_EQ (userNames().size(), 5);
}

TEST_F (PresetManagerTest, SelectionAndStepping)
{
    writePreset ("A.kelmpreset");
    writePreset ("B.kelmpreset");
    // This local reference hides the fixture's pointer of the same name for the rest of the test.
    auto& presets = manager();
    // Two user files after 37 factory presets make 39 entries, so last is 38.
    const auto last = (int) presets.getEntries().size() - 1;
    ASSERT_EQ (last, numFactoryPresets + 1);

    EXPECT_FALSE (presets.selectIndex (-1));
    EXPECT_FALSE (presets.selectIndex (last + 1));
    EXPECT_FALSE (presets.selectByName ("silk plate")) << "names match exactly";
    EXPECT_EQ (presets.getCurrentIndex(), 0);

    // Steps wrap round the list's 39 entries in both directions. A step of 39 from 3 comes back to
    // 3. The last row steps by -79 from 3, which gives -76, and two rounds of 39 added make 2. The
    // plain C++ remainder of -76 by 39 is -37, so a negative sum needs bringing back into range.
    const struct
    {
        int from;
        int delta;
        int to;
    } steps[] = {
        { last, 1, 0 },
        { 0, -1, last },
        { 5, 1, 6 },
        { 5, -1, 4 },
        { 3, last + 1, 3 },
        { 3, -(last + 1) * 2 - 1, 2 },
    };

    for (const auto& s : steps)
    {
        ASSERT_TRUE (presets.selectIndex (s.from));
        presets.step (s.delta);
        EXPECT_EQ (presets.getCurrentIndex(), s.to) << "from " << s.from << " by " << s.delta;
        EXPECT_EQ (presets.getCurrentName(), presets.getEntries()[(size_t) s.to]->name);
    }

    ASSERT_TRUE (presets.selectByName ("Gated Punch"));
    EXPECT_EQ (presets.getCurrentIndex(), 10);

    // A loaded file leaves the tick where it was and stepping goes on from there.
    const auto outside = music.folder.getChildFile ("Outside.kelmpreset");
    ASSERT_TRUE (outside.replaceWithText (fullPreset ("From Outside", "4.5")));
    ASSERT_TRUE (presets.loadFromFile (outside));
    EXPECT_EQ (presets.getCurrentName(), "From Outside");
    EXPECT_EQ (presets.getCurrentIndex(), 10);
    EXPECT_EQ ((int) presets.getEntries().size(), last + 1) << "a loaded file is not listed";

    bool ticked = false;

    // The temporary menu lives until the outer itemsOf has copied the Drums items, and the loop
    // then reads copied text and flags. Following item.subMenu in the loop body would reach into a
    // menu that is gone. Index 2 is Drums, after Default and Creative.
    for (const auto& item : itemsOf (*itemsOf (presets.buildMenu())[2].subMenu))
        ticked = ticked || (item.ticked && item.text == "Gated Punch");

    EXPECT_TRUE (ticked) << "the Drums sub-menu still ticks Gated Punch";

    presets.step (1);
    EXPECT_EQ (presets.getCurrentIndex(), 11);
    EXPECT_EQ (presets.getCurrentName(), "Kick Space");
}

// The files A to E sit at first to first + 4, and just A and D can be loaded: B and E are damaged
// and C is deleted. A step of 1 from A therefore tries B and C and stops at D, at first + 3.
TEST_F (PresetManagerTest, SteppingMovesPastFilesThatFailToLoad)
{
    const auto a = writePreset ("A.kelmpreset", "A", "2.5");
    writeFile ("B.kelmpreset", "not a preset");
    const auto vanished = writePreset ("C.kelmpreset", "C", "4");
    writePreset ("D.kelmpreset", "D", "6.5");
    writeFile ("E.kelmpreset", "<Other name=\"E\" decay=\"9\"/>");

    auto& presets = manager();
    ASSERT_EQ (userNames().joinIntoString (", "), "A, B, C, D, E");
    // Deleted after userNames() has built the list, so C still has an entry that stepping comes
    // across.
    ASSERT_TRUE (vanished.deleteFile());

    const auto first = indexOfFile (a);
    const auto last = (int) presets.getEntries().size() - 1;

    const struct
    {
        const char* what;
        int from;
        int delta;
        int to;
        // Tells which preset was really loaded: 2.5 belongs to A, 6.5 to D and 1.8 to the Default
        // entry at index 0.
        float decay; // s
    } steps[] = {
        { "forward past a damaged and a vanished file", first, 1, first + 3, 6.5f },
        { "forward past the last file, round to the start", first + 3, 1, 0, 1.8f },
        { "back round the end, past the last file", 0, -1, first + 3, 6.5f },
        { "back past a vanished and a damaged file", first + 3, -1, first, 2.5f },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        ASSERT_TRUE (presets.selectIndex (s.from));
        // Made after the starting entry is selected, whose own gestures would otherwise be counted
        // with those of the step.
        HostRecorder recorder (host);
        presets.step (s.delta);

        EXPECT_EQ (presets.getCurrentIndex(), s.to);
        EXPECT_EQ (presets.getCurrentName(), presets.getEntries()[(size_t) s.to]->name);
        EXPECT_NEAR (host.rawValue (ParamIndex::decay), s.decay, 1e-4) << "decay in s";
        // A user file here sets the rows up to wetOn, while a factory preset stops at precision.
        // Values sent from a file that failed on the way would show up as extra events.
        EXPECT_EQ (recorder.events, HostRecorder::gesturesFor (0, s.to >= first ? ParamIndex::wetOn : ParamIndex::precision))
            << "only the preset that loads reaches the host";
    }

    // The current entry itself broke after it was selected: stepping goes on from it.
    const auto e = presetFolder().getChildFile ("E.kelmpreset");
    // E gets valid content just long enough to be selected, since a damaged file can't become the
    // current entry. There is no rescan in between, so last is still its index.
    ASSERT_TRUE (e.replaceWithText (fullPreset ("E", "8")));
    ASSERT_TRUE (presets.selectIndex (last));
    ASSERT_TRUE (e.replaceWithText ("damaged"));
    presets.step (-1);
    EXPECT_EQ (presets.getCurrentIndex(), first + 3);
    EXPECT_NEAR (host.rawValue (ParamIndex::decay), 6.5f, 1e-4) << "decay in s";
}

TEST_F (PresetManagerTest, EachParameterIsOneGestureInTableOrder)
{
    const auto file = writePreset ("Full.kelmpreset");
    auto& presets = manager();

    {
        // The braces end this recorder before the next one registers, so each holds the events of
        // one selection.
        HostRecorder recorder (host);
        ASSERT_TRUE (presets.selectByName ("Silk Plate"));
        EXPECT_EQ (recorder.events, HostRecorder::gesturesFor (0, ParamIndex::precision)) << "a factory preset leaves the four output rows alone";
    }

    {
        HostRecorder recorder (host);
        ASSERT_TRUE (presets.selectIndex (indexOfFile (file)));
        EXPECT_EQ (recorder.events, HostRecorder::gesturesFor (0, ParamIndex::wetOn));
    }

    EXPECT_NEAR (host.rawValue (ParamIndex::decay), 3.5f, 1e-4) << "decay in s";
    EXPECT_NEAR (host.rawValue (ParamIndex::dryDb), -6.0f, 1e-4) << "dry in dB";
    EXPECT_NEAR (host.rawValue (ParamIndex::wetDb), -9.0f, 1e-4) << "wet in dB";
    EXPECT_EQ (host.rawValue (ParamIndex::dryOn), 0.0f);
    // The file gives precision in bits, and its 64 becomes the parameter value 1.
    EXPECT_EQ (host.rawValue (ParamIndex::precision), 1.0f) << "64-bit";
    EXPECT_EQ (host.rawValue (ParamIndex::quality), 2.0f);
}

// The cases mark out what counts as a number. The whole text must be a decimal number, with white
// space allowed around it. 1e999 overflows a double to infinity and counts as missing, while 1e300
// is a finite double, merely too large for a float, and ends up at the limit of the range: 40 s
// for decay, and -100 dB for its negative in dry_db.
TEST_F (PresetManagerTest, ValueTexts)
{
    // JUCE reads these texts as NaN or infinity; such a value counts as missing.
    EXPECT_TRUE (std::isnan (juce::String ("nan").getDoubleValue()));
    EXPECT_TRUE (std::isinf (juce::String ("inf").getDoubleValue()));
    EXPECT_TRUE (std::isinf (juce::String ("-Infinity").getDoubleValue()));

    // Missing values follow two rules. Decay and precision fall back to fixed values, 1.8 s and
    // 32-bit, whereas dry_db, an output row, keeps what it had before the load, here -12 dB. Most
    // rows give both kinds and so check both rules at once.
    const struct
    {
        const char* what;
        const char* attributes;
        float decay; // s
        float dryDb; // dB; -12 is the value before the load
        // The file states bits and the nearer of 32 and 64 is taken. 48 lies halfway and goes up
        // to 64-bit, 47 goes down.
        float precision; // parameter value: 1 is 64-bit
    } cases[] = {
        { "plain values", "decay=\"2.5\" dry_db=\"-3\" precision=\"64\"", 2.5f, -3.0f, 1.0f },
        { "values as JUCE writes them", "decay=\"2.5\" dry_db=\"-3.0\" precision=\"64.0\"", 2.5f, -3.0f, 1.0f },
        { "NaN is missing", "decay=\"nan\" dry_db=\"NaN\" precision=\"nan\"", 1.8f, -12.0f, 0.0f },
        { "infinity is missing", "decay=\"inf\" dry_db=\"-inf\" precision=\"inf\"", 1.8f, -12.0f, 0.0f },
        { "overflow is infinity", "decay=\"1e999\" dry_db=\"1e999\"", 1.8f, -12.0f, 0.0f },
        { "beyond float snaps to the range", "decay=\"1e300\" dry_db=\"-1e300\"", 40.0f, -100.0f, 0.0f },
        { "a word is missing", "decay=\"slow\" dry_db=\"loud\" precision=\"high\"", 1.8f, -12.0f, 0.0f },
        { "an empty text is missing", "decay=\"\" dry_db=\"\" precision=\"\"", 1.8f, -12.0f, 0.0f },
        { "white space alone is missing", "decay=\"   \" dry_db=\"\t\" precision=\" \"", 1.8f, -12.0f, 0.0f },
        { "a hexadecimal text is missing", "decay=\"0x10\" dry_db=\"0x10\" precision=\"0x40\"", 1.8f, -12.0f, 0.0f },
        { "a number with more after it is missing", "decay=\"3abc\" dry_db=\"-3 dB\" precision=\"64-bit\"", 1.8f, -12.0f, 0.0f },
        { "a sign or point alone is missing", "decay=\"-\" dry_db=\".\" precision=\"+\"", 1.8f, -12.0f, 0.0f },
        { "an exponent without digits is missing", "decay=\"3e\" dry_db=\"-3e+\"", 1.8f, -12.0f, 0.0f },
        { "white space around a number", "decay=\" 2.5 \" dry_db=\"\t-3\" precision=\" 64\"", 2.5f, -3.0f, 1.0f },
        { "every form of a decimal number", "decay=\"+.25e1\" dry_db=\"-3.\" precision=\"6.4E+1\"", 2.5f, -3.0f, 1.0f },
        { "precision 48 is 64-bit", "precision=\"48\"", 1.8f, -12.0f, 1.0f },
        { "precision 47 is 32-bit", "precision=\"47\"", 1.8f, -12.0f, 0.0f },
        { "precision 32 is 32-bit", "precision=\"32\"", 1.8f, -12.0f, 0.0f },
        { "names are case-sensitive", "Decay=\"9\" DRY_DB=\"0\" Precision=\"64\"", 1.8f, -12.0f, 0.0f },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both values are set afresh for each case, and to something a fallback would not give.
        // Precision starts at 1, so a case that expects 0 shows that the load really reset it.
        setValue (ParamIndex::dryDb, -12.0f);
        setValue (ParamIndex::precision, 1.0f);

        const auto file = music.folder.getChildFile ("value" + juce::String (n++) + ".kelmpreset");
        ASSERT_TRUE (file.replaceWithText (juce::String ("<Preset name=\"v\" ") + c.attributes + "/>"));
        ASSERT_TRUE (manager().loadFromFile (file));

        EXPECT_NEAR (host.rawValue (ParamIndex::decay), c.decay, 1e-4) << "decay in s";
        EXPECT_NEAR (host.rawValue (ParamIndex::dryDb), c.dryDb, 1e-4) << "dry in dB";
        EXPECT_EQ (host.rawValue (ParamIndex::precision), c.precision) << "precision";

        for (int i = 0; i < numParameters; ++i)
            EXPECT_TRUE (std::isfinite (host.rawValue (i))) << parameterTable[i].id;
    }
}

//==============================================================================
TEST_F (PresetManagerTest, SaveNamesAndFiles)
{
    const struct
    {
        const char* typed;
        const char* fileName; // nullptr: refused
        const char* storedName;
    } cases[] = {
        { "  Big Room \t", "Big Room", "Big Room" },
        { "a:b", "ab", "a:b" },
        { "Lead \"Vox\" <1>?", "Lead Vox 1", "Lead \"Vox\" <1>?" },
        { "../Escape", "..Escape", "../Escape" },
        { "~Tilde", "~Tilde", "~Tilde" },
        { "~", "~", "~" },
        { "Line\nBreak", "LineBreak", "Line\nBreak" },
        { "Tab\tand\rReturn", "TabandReturn", "Tab\tand\rReturn" },
        { "Bell\x07 Escape\x1b Delete\x7f", "Bell Escape Delete", "Bell\x07 Escape\x1b Delete\x7f" },
        { "Next\xc2\x85Line", "NextLine", "Next\xc2\x85Line" },
        { "Caf\xc3\xa9", "Caf\xc3\xa9", "Caf\xc3\xa9" },
        { "", nullptr, nullptr },
        { "   ", nullptr, nullptr },
        { ":/\\?*", nullptr, nullptr },
        { "\x01\x02\x03", nullptr, nullptr },
    };

    int written = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto before = snapshot();
        // Decoded explicitly as UTF-8, because some names hold bytes above 0x7f and the plain
        // const char* constructor of juce::String is meant for ASCII.
        const auto saved = manager().saveUserPreset (juce::String::fromUTF8 (c.typed));

        if (c.fileName == nullptr)
        {
            EXPECT_FALSE (saved);
            EXPECT_EQ (snapshot(), before);
            continue;
        }

        ASSERT_TRUE (saved);
        ++written;
        const auto fileName = juce::String::fromUTF8 (c.fileName);
        const auto storedName = juce::String::fromUTF8 (c.storedName);
        // JUCE takes a child path that starts with ~ for an absolute one. The "./" in front keeps
        // "~Tilde" a name inside the preset folder.
        const auto file = presetFolder().getChildFile (juce::String ("./") + fileName + ".kelmpreset");
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_EQ (file.getParentDirectory(), presetFolder());
        EXPECT_EQ (PresetManager::legalFileNameFor (juce::String::fromUTF8 (c.typed)), fileName);

        // Read with JUCE's parser and not through the manager, to see what the file itself holds.
        // Quotes, line breaks and control characters in the name must come back from the attribute
        // unchanged.
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("name"), storedName);

        EXPECT_EQ (manager().getCurrentName(), storedName);
        const auto index = manager().getCurrentIndex();
        EXPECT_EQ (index, indexOfFile (file));
        // Current name and list name may differ: after saving "a:b" the current name is "a:b" and
        // the entry is called "ab".
        EXPECT_EQ (manager().getEntries()[(size_t) index]->name, fileName) << "the list names the entry by its file";
    }

    // The accepted cases all have different file names, so there is one file for each. Hidden
    // files are counted as well, so a left-over whose name starts with a dot would show.
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), written) << "no temporary file is left";

    // The second range runs from delete, 0x7f, to 0x9f and so includes the next-line character
    // 0x85 used in one of the names.
    for (const auto& entry : manager().getEntries())
        for (auto c : entry->name)
            EXPECT_FALSE (c < 0x20 || (c >= 0x7f && c < 0xa0)) << "control character " << (int) c << " in the listed name " << entry->name;

    // These are the names JUCE could read as paths of their own, so a save that passed them on
    // bare might write outside the preset folder.
    for (const auto* stray : { "~Tilde.kelmpreset", "~.kelmpreset" })
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String ("./") + stray).exists())
            << stray << " written to the current directory";
}

// A name can reach the manager as text that is not well-formed UTF-8: a host's program
// name with a lone UTF-16 surrogate becomes an encoded surrogate in a juce::String. A file
// of that name and with that name inside would be refused at every later load.
TEST_F (PresetManagerTest, SaveRefusesANameThatIsNoValidText)
{
    // None of these is valid UTF-8: the surrogate U+D800 in three bytes, a slash in the two-byte
    // form c0 af, and 0x110000, the first value past the end of Unicode.
    const char* const names[] = {
        "Lone \xed\xa0\x80 surrogate",
        "Overlong \xc0\xaf slash",
        "Beyond \xf4\x90\x80\x80 Unicode",
    };

    for (auto* bytes : names)
    {
        // Just the ASCII word before the first space goes into the trace, so the failure message
        // stays readable text.
        SCOPED_TRACE (std::string (bytes).substr (0, std::string (bytes).find (' ')));
        const juce::String name { juce::CharPointer_UTF8 (bytes) };
        const auto before = snapshot();
        EXPECT_FALSE (manager().saveUserPreset (name));
        EXPECT_EQ (snapshot(), before);
        EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 0) << "nothing written";
    }

    // Names from a host's UTF-16 text: a proper pair is a character, a lone half is not.
    using Utf16 = juce::CharPointer_UTF16::CharType;
    // The high half 0xd83c and the low half 0xdfb9 make one character: 0x10000 + 0x3c * 0x400 +
    // 0x3b9 = 0x1f3b9.
    const Utf16 pair[] = { (Utf16) 'A', (Utf16) 0xd83c, (Utf16) 0xdfb9, 0 };
    EXPECT_TRUE (manager().saveUserPreset (juce::String (juce::CharPointer_UTF16 (pair))));

    const Utf16 lone[] = { (Utf16) 'A', (Utf16) 0xd83c, (Utf16) 'B', 0 };
    // Taken after the save above succeeded, so the refused name must leave that new preset current
    // and listed.
    const auto before = snapshot();
    EXPECT_FALSE (manager().saveUserPreset (juce::String (juce::CharPointer_UTF16 (lone))));
    EXPECT_EQ (snapshot(), before);
}

// A host names the program in UTF-16; a lone surrogate half in it must not make a state
// that is refused when the project is opened again.
TEST_F (PresetManagerTest, AHostsProgramNameWithALoneSurrogateStaysValidText)
{
    using Utf16 = juce::CharPointer_UTF16::CharType;
    // Covers both kinds of orphan: 0xd83c is a high half with B after it, and 0xdfb9 a low half
    // with no high half before it.
    const Utf16 lone[] = { (Utf16) 'A', (Utf16) 0xd83c, (Utf16) 'B', (Utf16) 0xdfb9, 0 };
    const auto replacement = juce::String::charToString (0xfffd);
    const auto expected = "A" + replacement + "B" + replacement;

    // A save refuses such a name, but setCurrentName accepts it and puts U+FFFD in place of each
    // lone half.
    manager().setCurrentName (juce::String (juce::CharPointer_UTF16 (lone)));
    const auto name = manager().getCurrentName();
    EXPECT_TRUE (SafeXml::isValidUtf8 (name.toRawUTF8(), name.getNumBytesAsUTF8()));
    EXPECT_EQ (name, expected) << "each lone half shows as the replacement character";

    KelmReverbProcessor original;
    original.changeProgramName (0, juce::String (juce::CharPointer_UTF16 (lone)));
    juce::MemoryBlock state;
    original.getStateInformation (state);

    KelmReverbProcessor reopened;
    // A marker: if the state were refused, this name would still be there and the check below
    // would fail.
    reopened.changeProgramName (0, "Before");
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reopened.getProgramName (0), expected) << "the saved state was refused";
}

TEST_F (PresetManagerTest, ASavedPresetRecallsEveryValue)
{
    // Values of every size JUCE writes a double in, the smallest in exponent form.
    const std::pair<int, float> moved[] = {
        { ParamIndex::type, 9 },
        { ParamIndex::decay, 0.2000001f },
        { ParamIndex::size, 59.99f },
        { ParamIndex::diffusion, 1.0e-6f },
        { ParamIndex::density, 33.333f },
        { ParamIndex::attack, 100 },
        { ParamIndex::spread, 0.5f },
        { ParamIndex::predelay, 3.0e-5f },
        { ParamIndex::ratioLo, 0.1f },
        { ParamIndex::ratioMid, 4.9f },
        { ParamIndex::ratioHi, 0.7f },
        { ParamIndex::xoverLo, 21.5f },
        { ParamIndex::xoverHi, 15999.5f },
        { ParamIndex::width, 0 },
        { ParamIndex::modulation, 99.9f },
        { ParamIndex::echoInt, 12.5f },
        { ParamIndex::echoSize, 750 },
        { ParamIndex::loCut, 9999.9f },
        { ParamIndex::hiCut, 200 },
        { ParamIndex::quality, 0 },
        { ParamIndex::precision, 1 },
        { ParamIndex::dryDb, -99.5f },
        { ParamIndex::wetDb, 5.99f },
        { ParamIndex::dryOn, 0 },
        { ParamIndex::wetOn, 0 },
    };

    for (const auto& [index, value] : moved)
        setValue (index, value);

    // The reference is what the host holds after setValue, not the numbers in the table, because
    // the trip to the 0 to 1 scale and back may change the last digits.
    std::array<float, numParameters> saved {};

    for (int i = 0; i < numParameters; ++i)
        saved[(size_t) i] = host.rawValue (i);

    ASSERT_TRUE (manager().saveUserPreset ("Every Value"));
    const auto index = manager().getCurrentIndex();
    ASSERT_TRUE (manager().selectByName ("Default"));
    // Selecting Default leaves the four output rows alone, so they are moved away from the saved
    // values by hand. Otherwise a recall that ignored them would still pass.
    setValue (ParamIndex::dryDb, 0);
    setValue (ParamIndex::wetDb, 0);
    setValue (ParamIndex::dryOn, 1);
    setValue (ParamIndex::wetOn, 1);
    ASSERT_TRUE (manager().selectIndex (index));

    // Compared exactly, so the text in the file has to carry enough digits to give back the same
    // float.
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (host.rawValue (i), saved[(size_t) i]) << parameterTable[i].id << " in " << parameterTable[i].unit << " as saved";
}

TEST_F (PresetManagerTest, SaveWritesTheFileFormat)
{
    const std::pair<int, float> moved[] = {
        { ParamIndex::type, 7 },
        { ParamIndex::decay, 2.5f },
        { ParamIndex::ratioMid, 1.7f },
        { ParamIndex::hiCut, 9000 },
        { ParamIndex::dryDb, -7.5f },
        { ParamIndex::dryOn, 0 },
    };

    for (const auto& [index, value] : moved)
        setValue (index, value);

    // The parameter value 0 must be written as 32 and 1 as 64. Both rounds save under one name, so
    // the second replaces the file of the first.
    for (const float precision : { 0.0f, 1.0f })
    {
        setValue (ParamIndex::precision, precision);
        ASSERT_TRUE (manager().saveUserPreset ("Format"));

        const auto file = presetFolder().getChildFile ("Format.kelmpreset");
        const auto text = file.loadFileAsString();

        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
        // Once each CR LF pair is taken out, a CR or LF that is left must have stood alone.
        EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends with CR LF";
        // The XML declaration takes one line, so more than three in all means the element itself
        // runs over at least three.
        EXPECT_GT (juce::StringArray::fromLines (text.trim()).size(), 3) << "long attribute lists wrap";

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Preset");
        EXPECT_EQ (xml->getNumChildElements(), 0);
        // The name comes first and then one attribute for each table row in table order, which is
        // why the lookup below uses i + 1.
        ASSERT_EQ (xml->getNumAttributes(), 1 + numParameters);
        EXPECT_EQ (xml->getAttributeName (0), "name");
        EXPECT_FALSE (xml->hasAttribute ("category"));

        for (int i = 0; i < numParameters; ++i)
        {
            EXPECT_EQ (xml->getAttributeName (i + 1), parameterTable[i].id);

            // The text is read as a double and narrowed to float, which must give the very value
            // the host holds. Precision is the exception, being written in bits.
            const auto written = xml->getStringAttribute (parameterTable[i].id).getDoubleValue();

            if (i == ParamIndex::precision)
                EXPECT_EQ (written, precision > 0.5f ? 64.0 : 32.0) << "precision in bits";
            else
                EXPECT_EQ ((float) written, host.rawValue (i)) << parameterTable[i].id << " in " << parameterTable[i].unit << " reads back exactly";
        }
    }
}

// The second name differs just by outer spaces, which are trimmed, so it means the same preset and
// the same file.
TEST_F (PresetManagerTest, SavingTheSamePresetAgainReplacesIt)
{
    setValue (ParamIndex::decay, 2.0f);
    ASSERT_TRUE (manager().saveUserPreset ("Plate"));
    setValue (ParamIndex::decay, 6.0f);
    ASSERT_TRUE (manager().saveUserPreset (" Plate "));

    EXPECT_EQ (userNames(), juce::StringArray ("Plate"));
    EXPECT_EQ (manager().getCurrentIndex(), numFactoryPresets);

    // Moves decay away from 6 s, so the check after the recall can't pass on the value left from
    // the save.
    setValue (ParamIndex::decay, 1.0f);
    ASSERT_TRUE (manager().selectIndex (numFactoryPresets));
    EXPECT_NEAR (host.rawValue (ParamIndex::decay), 6.0f, 1e-4) << "decay in s after recalling the replaced file";
}

TEST_F (PresetManagerTest, SavingNeverDestroysAnotherPreset)
{
    // "ab" and "a:b" both lead to ab.kelmpreset, so two different presets can want one file. The
    // save goes ahead if the file there holds no preset, or one of exactly the same name, where a
    // preset without a name attribute goes by its file name. So over a file named "a:b" inside,
    // saving "a:b" replaces it and saving "ab" is refused.
    const struct
    {
        const char* what;
        const char* existing; // text of ab.kelmpreset
        const char* name; // saved under
        bool replaces;
    } cases[] = {
        { "another preset's file", "<Preset name=\"a:b\" decay=\"9\"/>", "ab", false },
        { "the same preset's file", "<Preset name=\"a:b\" decay=\"9\"/>", "a:b", true },
        { "a preset named by its file", "<Preset decay=\"9\"/>", "ab", true },
        { "a preset named by its file, other name", "<Preset decay=\"9\"/>", "a:b", false },
        { "names differ in case", "<Preset name=\"AB\" decay=\"9\"/>", "ab", false },
        { "a file that is no XML", "garbage", "a:b", true },
        { "an XML file of another kind", "<Other name=\"x\"/>", "ab", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with a new manager, so the current name and list of the case before do
        // not carry over.
        presets.reset();
        const auto file = writeFile ("ab.kelmpreset", c.existing);
        // Differs from the 9 in the existing presets, so the decay in the file tells whether the
        // save wrote it.
        setValue (ParamIndex::decay, 3.0f);
        const auto before = snapshot();

        EXPECT_EQ (manager().saveUserPreset (c.name), c.replaces);

        if (c.replaces)
        {
            const auto xml = juce::parseXML (file);
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getStringAttribute ("name"), c.name);
            EXPECT_NEAR (xml->getDoubleAttribute ("decay"), 3.0, 1e-4) << "decay in s";
        }
        else
        {
            EXPECT_EQ (file.loadFileAsString(), c.existing) << "the other preset is intact";
            EXPECT_EQ (snapshot(), before);
        }

        EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left";
    }
}

TEST_F (PresetManagerTest, SavingIntoAnUnwritablePlaceFails)
{
    // The tests may run as root, for whom permissions do not stop a write: these places
    // cannot hold the file for anyone.
    {
        SCOPED_TRACE ("the preset folder cannot be created: a file is in the way");
        ASSERT_TRUE (music.folder.getChildFile ("Kelm").replaceWithText ("in the way"));
        const auto before = snapshot();
        EXPECT_FALSE (manager().saveUserPreset ("Hall"));
        EXPECT_EQ (snapshot(), before);
        EXPECT_EQ (music.folder.getChildFile ("Kelm").loadFileAsString(), "in the way");
        // Clears the way for the second part, which needs a real folder at this path.
        ASSERT_TRUE (music.folder.getChildFile ("Kelm").deleteFile());
    }

    {
        SCOPED_TRACE ("the target is a folder");
        presets.reset();
        // This also creates the preset folder above it. A directory with the target's name can't
        // be replaced by a file.
        ASSERT_TRUE (presetFolder().getChildFile ("Hall.kelmpreset").createDirectory());
        const auto before = snapshot();
        EXPECT_FALSE (manager().saveUserPreset ("Hall"));
        EXPECT_EQ (snapshot(), before);
        EXPECT_TRUE (presetFolder().getChildFile ("Hall.kelmpreset").isDirectory());
        EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFiles), 0) << "no temporary file is left";
    }
}

TEST_F (PresetManagerTest, ALeftOverTemporaryFileIsNoPreset)
{
    // The first save creates the file and the second replaces it, so the list is checked after
    // both kinds of write.
    ASSERT_TRUE (manager().saveUserPreset ("Hall"));
    ASSERT_TRUE (manager().saveUserPreset ("Hall"));

    // What an interrupted save leaves beside the target.
    writePreset (".Hall.kelmpreset.tmp1a2b3c4d");
    // The file was added behind the manager's back, so it needs a rescan to be considered. Its
    // content is a valid preset, which means the name alone must keep it off the list.
    manager().rescanUserPresets();

    EXPECT_EQ (userNames(), juce::StringArray ("Hall"));
}

//==============================================================================
TEST_F (PresetManagerTest, LoadTakesTheNameFromTheFile)
{
    // Without a name attribute the file name minus its ending is used, while an empty attribute is
    // taken as given. The case of the tag does not matter, unlike that of the attribute names,
    // which ValueTexts shows to count.
    const struct
    {
        const char* what;
        const char* text;
        const char* currentName;
    } cases[] = {
        { "name attribute", "<Preset name=\"Given\" decay=\"2\"/>", "Given" },
        { "empty name attribute", "<Preset name=\"\" decay=\"2\"/>", "" },
        { "no name attribute", "<Preset decay=\"2\"/>", "File Name" },
        { "tag in another case", "<preset name=\"Lower\" decay=\"2\"/>", "Lower" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Set away from the 2 s in the files, so each case proves that its own load took effect.
        setValue (ParamIndex::decay, 5.0f);
        const auto file = music.folder.getChildFile ("File Name.kelmpreset");
        ASSERT_TRUE (file.replaceWithText (c.text));
        ASSERT_TRUE (manager().loadFromFile (file));
        EXPECT_EQ (manager().getCurrentName(), c.currentName);
        EXPECT_NEAR (host.rawValue (ParamIndex::decay), 2.0f, 1e-4) << "decay in s";
    }
}

TEST_F (PresetManagerTest, HostileFilesChangeNothing)
{
    const auto dir = music.folder.getChildFile ("hostile");
    dir.createDirectory();

    auto text = [&dir] (const char* name, const juce::String& content)
    {
        const auto f = dir.getChildFile (name);
        f.replaceWithText (content);
        return f;
    };

    // Writes the bytes exactly as given, for content that is deliberately not valid UTF-8 and so
    // should not pass through a juce::String.
    auto bytes = [&dir] (const char* name, const std::string& content)
    {
        const auto f = dir.getChildFile (name);
        f.replaceWithData (content.data(), content.size());
        return f;
    };

    const auto fifo = dir.getChildFile ("fifo.kelmpreset");
    // Opening a FIFO for reading normally blocks until something opens it for writing, which never
    // happens here. A load that tried would hang the test rather than fail it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto zeroLink = dir.getChildFile ("zero.kelmpreset");
    // The device is the link's target and zeroLink the link that gets made. Reading /dev/zero
    // never reaches an end, and the link hides it behind an ordinary preset name.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zeroLink, true));

    // The files are written while this array is built, so they all exist before the first load.
    // The large one is a valid preset followed by maxDocumentBytes spaces, which puts it over the
    // limit by the length of the element, so its size is what should get it refused.
    const std::pair<const char*, juce::File> cases[] = {
        { "another root element", text ("other.kelmpreset", "<KelmReverb name=\"x\" decay=\"9\"/>") },
        { "a document root holding a preset", text ("wrapped.kelmpreset", "<Presets><Preset name=\"x\" decay=\"9\"/></Presets>") },
        { "a DOCTYPE naming a device", text ("doctype.kelmpreset", "<!DOCTYPE Preset SYSTEM \"/dev/zero\"><Preset name=\"x\" decay=\"&e;\"/>") },
        { "nesting deeper than the parser's stack", text ("deep.kelmpreset", "<Preset name=\"x\">" + juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000) + "</Preset>") },
        { "over the size limit", text ("large.kelmpreset", "<Preset name=\"x\" decay=\"9\"/>" + juce::String::repeatedString (" ", (int) SafeXml::maxDocumentBytes)) },
        { "an overlong form in the name", bytes ("overlong.kelmpreset", "<Preset name=\"a\xc0\xaf" "b\" decay=\"9\"/>") },
        { "a UTF-16 surrogate encoded in the name", bytes ("surrogate.kelmpreset", "<Preset name=\"\xed\xa0\x80\" decay=\"9\"/>") },
        { "not XML", text ("garbage.kelmpreset", "decay = 9") },
        { "empty", text ("empty.kelmpreset", "") },
        { "a FIFO", fifo },
        { "a link to a device", zeroLink },
        { "a device", juce::File ("/dev/zero") },
        { "a folder", dir },
        { "missing", dir.getChildFile ("missing.kelmpreset") },
        { "no file", juce::File() },
    };

    // Starts from an entry other than the first and from a name no entry has, so a failed load
    // that reset either of them would show.
    ASSERT_TRUE (manager().selectByName ("Rap Booth"));
    manager().setCurrentName ("Renamed");

    for (const auto& [what, file] : cases)
    {
        SCOPED_TRACE (what);
        const auto before = snapshot();
        // Catches what equal snapshots would miss: a value that was changed and then put back
        // still leaves events.
        HostRecorder recorder (host);
        EXPECT_FALSE (manager().loadFromFile (file));
        EXPECT_EQ (snapshot(), before);
        EXPECT_TRUE (recorder.events.empty()) << "the host heard " << recorder.events.size() << " events";
    }
}

TEST_F (PresetManagerTest, AUserEntryThatTurnedHostileOrVanishedChangesNothing)
{
    const auto file = writePreset ("Turns.kelmpreset");
    // Builds the list while the file is still good. The file is changed afterwards without a
    // rescan, so the entry and its index stay valid.
    const auto index = indexOfFile (file);
    ASSERT_GE (index, numFactoryPresets);
    ASSERT_TRUE (manager().selectByName ("Club Stage"));

    const juce::String replacements[] = {
        "<Other name=\"x\" decay=\"9\"/>",
        "<!DOCTYPE Preset SYSTEM \"/dev/zero\"><Preset name=\"x\"/>",
        juce::String::repeatedString ("<Preset>", 100000),
        "",
    };

    for (const auto& replacement : replacements)
    {
        ASSERT_TRUE (file.replaceWithText (replacement));
        const auto before = snapshot();
        // The message is cut to 40 characters because one of the texts is 800,000 characters long.
        EXPECT_FALSE (manager().selectIndex (index)) << replacement.substring (0, 40);
        EXPECT_EQ (snapshot(), before);
    }

    ASSERT_TRUE (file.deleteFile());
    const auto before = snapshot();
    EXPECT_FALSE (manager().selectIndex (index)) << "a deleted file";
    EXPECT_EQ (snapshot(), before) << "the entry stays listed until the next rescan";
}

TEST_F (PresetManagerTest, WithoutAMusicFolderUserPresetsFailCleanly)
{
    const auto root = juce::File ("/Kelm");
    const auto local = juce::File::getCurrentWorkingDirectory().getChildFile ("Kelm");
    // An empty juce::File has an empty path, so a path put together from it could end up under the
    // root or the current directory. Either folder may already exist on the machine, so the test
    // compares with the state before rather than demanding that they are absent.
    const auto rootExisted = root.exists();
    const auto localExisted = local.exists();

    PresetManager homeless (host.parameters, juce::File());
    EXPECT_EQ (homeless.getEntries().size(), (size_t) numFactoryPresets);
    EXPECT_EQ (homeless.getUserPresetFolder(), juce::File());
    EXPECT_EQ (PresetManager::userPresetFolder (juce::File()), juce::File());

    EXPECT_FALSE (homeless.saveUserPreset ("Hall"));
    homeless.rescanUserPresets();
    EXPECT_EQ (homeless.getEntries().size(), (size_t) numFactoryPresets);
    EXPECT_EQ (homeless.getCurrentName(), "Default");

    EXPECT_TRUE (homeless.selectByName ("Silk Plate")) << "factory presets still work";
    EXPECT_EQ (root.exists(), rootExisted) << "nothing made under the file system root";
    EXPECT_EQ (local.exists(), localExisted) << "nothing made in the current directory";
}

TEST_F (PresetManagerTest, TheScanStaysBounded)
{
    writePreset ("Top.kelmpreset");

    // A link back to the preset folder and one to its parent: each real folder is read once.
    ASSERT_TRUE (presetFolder().createSymbolicLink (presetFolder().getChildFile ("Loop"), true));
    // Up leads to the parent and from there into the preset folder a second time. If folders were
    // told apart by path alone, Top would be listed again under another path.
    ASSERT_TRUE (presetFolder().getParentDirectory().createSymbolicLink (presetFolder().getChildFile ("Up"), true));

    // A file in every folder of a chain deeper than the scan goes.
    juce::String path;

    // The path grows with each round, so At1 lies in L1, At2 in L1/L2 and so on, to three levels
    // past the limit.
    for (int level = 1; level <= PresetManager::maxFolderDepth + 3; ++level)
    {
        path << "L" << level << "/";
        writePreset (path + "At" + juce::String (level) + ".kelmpreset");
    }

    // A FIFO and a link to a device are no presets, and are never opened.
    const auto fifo = presetFolder().getChildFile ("Fifo.kelmpreset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (presetFolder().getChildFile ("Zero.kelmpreset"), true));

    juce::StringArray expected;

    // The category is the innermost folder, so the file in L1/L2 reads "L2/At2". The order follows
    // the whole paths: L1/At1 before L1/L2/At2, and Top after everything in L1.
    for (int level = 1; level <= PresetManager::maxFolderDepth; ++level)
        expected.add ("L" + juce::String (level) + "/At" + juce::String (level));

    expected.add ("Top");

    EXPECT_EQ (userNames().joinIntoString (", "), expected.joinIntoString (", "));
}

TEST_F (PresetManagerTest, TheScanStopsAtTheFileLimit)
{
    ASSERT_TRUE (presetFolder().createDirectory());

    // The <= makes one file more than the limit. The files are empty, which is enough because
    // listing does not depend on their content.
    for (int i = 0; i <= PresetManager::maxUserPresets; ++i)
        ASSERT_TRUE (presetFolder().getChildFile ("P" + juce::String (i) + ".kelmpreset").create());

    EXPECT_EQ (userNames().size(), PresetManager::maxUserPresets);
}

// Which presets a large folder shows must not depend on the order the file system lists
// them in: the first ones in menu order are kept.
TEST_F (PresetManagerTest, ALargeFolderKeepsTheFirstPresetsInMenuOrder)
{
    ASSERT_TRUE (presetFolder().createDirectory());
    // Must be larger than maxUserPresets, or nothing would be dropped. It must also share no
    // factor with 7919, or the loop below would repeat some numbers and miss others. The creation
    // order starts 0, 7919, 5838, 3757.
    constexpr int numFiles = 10000;

    // Leading zeros give names of equal length, such as p00042, so menu order is the same as
    // number order.
    auto nameOf = [] (int n)
    { return "p" + juce::String (n).paddedLeft ('0', 5); };

    // Made in a scrambled order: 7919 is prime, so this visits every number once.
    for (int i = 0; i < numFiles; ++i)
        ASSERT_TRUE (presetFolder().getChildFile (nameOf ((i * 7919) % numFiles) + ".kelmpreset").create());

    const auto names = userNames();
    ASSERT_EQ (names.size(), PresetManager::maxUserPresets);

    for (int i = 0; i < names.size(); ++i)
    {
        if (names[i] != nameOf (i))
        {
            ADD_FAILURE() << "entry " << i << " of the list is " << names[i] << ", expected " << nameOf (i);
            // One missing entry shifts all that follow, so further reports would add nothing.
            break;
        }
    }
}

// One thread switches between a short and a long name while the test's own thread reads. Each read
// must give one of the two whole, or "Default", the name before the first write. The different
// lengths and letters make a mixture easy to tell.
TEST_F (PresetManagerTest, CurrentNameIsNeverTorn)
{
    // Called before the thread starts, because building the manager on first use is not guarded
    // against two threads.
    auto& presets = manager();
    const juce::String names[] = { "Short", juce::String::repeatedString ("A much longer preset name ", 8) };
    // Written by one thread and read by the other, which would be a data race with a plain bool.
    std::atomic<bool> done { false };

    std::thread writer ([&]
                        {
                          for (int i = 0; i < 20000; ++i)
                              presets.setCurrentName (names[i % 2]);

                          done = true; });

    // Torn reads are counted and not asserted in the loop. A fatal assertion would return while
    // the thread is still joinable, and destroying such a std::thread ends the program.
    int torn = 0;

    while (! done)
    {
        const auto name = presets.getCurrentName();

        if (name != names[0] && name != names[1] && name != "Default")
            ++torn;
    }

    // The writer uses presets, names and done by reference, so it has to finish before they go out
    // of scope.
    writer.join();
    EXPECT_EQ (torn, 0);
}
} // namespace
