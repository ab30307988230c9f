#include "tests/ui/EditorRig.h"
#include "tests/ui/FakeFileManager.h"
#include "ui/Fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <typeinfo>
#include <utility>

// The editor in a real window, with its menu, file chooser and save dialog, which all need
// a display. ctest runs these on a virtual one (ui.EditorOnDesktop); without a display they
// are skipped.
using editortest::deliveryTimeoutMs;

namespace
{
bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

#define SKIP_WITHOUT_DISPLAY() \
    if (! haveDisplay())       \
    GTEST_SKIP() << "needs a display; ctest runs it on a virtual one as ui.EditorOnDesktop"

// A host installs its own handler for X errors: Xlib's default one ends the process at the
// first. On a display without a window manager JUCE's windows read and set window-manager
// properties whose atoms nobody has made (BadAtom, too many to print). JUCE's own
// applications install a handler that logs and goes on, and so does this test, as the host.
void tolerateXErrors()
{
    struct ErrorEvent // XErrorEvent's layout
    {
        int type;
        void* display;
        unsigned long resourceId;
        unsigned long serial;
        unsigned char errorCode, requestCode, minorCode;
    };

    using Handler = int (*) (void*, ErrorEvent*);
    using SetHandler = Handler (*) (Handler);

    static const bool installed = []
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        auto* set = x11 != nullptr ? reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")) : nullptr;

        if (set != nullptr)
            set ([] (void*, ErrorEvent* e)
                 {
                     constexpr unsigned char badAtom = 5;

                     if (e->errorCode != badAtom)
                         std::fprintf (stderr, "X error %d on request %d ignored\n", (int) e->errorCode, (int) e->requestCode);

                     return 0; });

        return set != nullptr;
    }();

    ASSERT_TRUE (installed) << "no X error handler could be installed";
}

// The editor in a window of its own at the top left of the screen, the way a host shows it,
// with the pointer parked outside it so that nothing is drawn as hovered.
struct DesktopRig : editortest::EditorRig
{
    DesktopRig() { show(); }

    void show()
    {
        tolerateXErrors();
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
    }

    void reopen()
    {
        open();
        show();
    }

    juce::Component& button (const char* id) { return child<juce::Component> (id); }

    // A click with the mouse gives the button the keyboard focus too; JUCE's menus close
    // themselves when no window of the process has it.
    void click (const char* id)
    {
        auto& button = child<juce::Button> (id);
        button.grabKeyboardFocus();
        button.triggerClick();
    }
};

// A key typed into the window, delivered the way the window's peer delivers the keyboard.
void press (juce::Component& window, int keyCode)
{
    ASSERT_NE (window.getPeer(), nullptr);
    window.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
}

juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
            return c;

    return nullptr;
}

juce::Component* waitForMenu()
{
    juce::Component* menu = nullptr;
    kelmtest::runMessageLoopUntil ([&]
                                   { return (menu = openMenuWindow()) != nullptr; },
                                   deliveryTimeoutMs);
    return menu;
}

template <typename WindowType>
WindowType* modalWindow()
{
    return dynamic_cast<WindowType*> (juce::Component::getCurrentlyModalComponent());
}

template <typename WindowType>
WindowType* waitForModal()
{
    WindowType* window = nullptr;
    kelmtest::runMessageLoopUntil ([&]
                                   { return (window = modalWindow<WindowType>()) != nullptr; },
                                   deliveryTimeoutMs);
    return window;
}

bool nothingModalLeft()
{
    return kelmtest::runMessageLoopUntil ([]
                                          { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0
                                                   && openMenuWindow() == nullptr; },
                                          deliveryTimeoutMs);
}

// The window as the X server shows it, through ImageMagick's import. The file is written
// in a folder of this process's own, then copied to where it is kept, so that test runs side
// by side never read each other's half-written files.
juce::Image captureWindow (juce::Component& window, const juce::File& keptAs)
{
    TemporaryFolder scratch;
    const auto file = scratch.folder.getChildFile ("window.png");
    const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) window.getWindowHandle());
    juce::ChildProcess import;

    if (! import.start (juce::StringArray { "import", "-window", id, file.getFullPathName() }, 0)
        || ! import.waitForProcessToFinish (30000) || import.getExitCode() != 0)
        return {};

    keptAs.getParentDirectory().createDirectory();
    file.copyFileTo (keptAs);
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

TEST (EditorOnDesktop, ShowsInARealWindowAsItsReference)
{
    SKIP_WITHOUT_DISPLAY();

    DesktopRig rig;
    ASSERT_NE (rig.editor->getPeer(), nullptr);
    ASSERT_TRUE (rig.showsPresetName (PresetManager::signaturePresetName));
    ASSERT_TRUE (rig.impulseRendered()) << "the impulse view never showed a render";

    const auto reference = juce::ImageFileFormat::loadFrom (kelmtest::testSourceFile ("ui/reference/editor.png"));
    const auto screenshot = kelmtest::testOutputFile ("ui/editor_on_desktop.png");
    juce::Image shown;

    // The window repaints asynchronously after the render: capture until it shows it.
    kelmtest::runMessageLoopUntil ([&]
                                   {
                                       shown = captureWindow (*rig.editor, screenshot);
                                       return shown.isValid() && kelmtest::compareImages (reference, shown, 4).differingPixels == 0; },
                                   deliveryTimeoutMs);

    ASSERT_TRUE (shown.isValid()) << "no screenshot of the window could be taken";
    EXPECT_EQ (shown.getWidth(), 1120);
    EXPECT_EQ (shown.getHeight(), 680);
    EXPECT_TRUE (kelmtest::matchesReference (shown, "ui/reference/editor.png")) << "screenshot: " << screenshot.getFullPathName();
}

//==============================================================================
namespace
{
// The kui look draws it, and its fonts resolve to the embedded face.
void expectKuiLook (juce::Component& window, const char* what)
{
    auto& look = window.getLookAndFeel();
    EXPECT_NE (dynamic_cast<kui::LookAndFeel*> (&look), nullptr) << what << " is drawn with another look";
    EXPECT_EQ (look.getPopupMenuFont().getTypefacePtr(), kui::embeddedTypeface()) << what;
    EXPECT_EQ (look.getAlertWindowMessageFont().getTypefacePtr(), kui::embeddedTypeface()) << what;
}

juce::String textBlocksOf (juce::AlertWindow& dialog)
{
    juce::StringArray blocks;
    auto* field = dialog.getTextEditor ("name");

    for (auto* c : dialog.getChildren())
        if (auto* text = dynamic_cast<juce::TextEditor*> (c); text != nullptr && text != field)
            blocks.add (text->getText());

    return blocks.joinIntoString ("\n");
}

juce::StringArray presetFilesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        names.add (entry.getFile().getRelativePathFrom (folder));

    names.sort (false);
    return names;
}

// The names the menu lists under its "User" sub-menu.
juce::StringArray userMenuNames (const PresetManager& presets)
{
    juce::StringArray names;
    const auto menu = presets.buildMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "User" && it.getItem().subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator user (*it.getItem().subMenu); user.next();)
                names.add (user.getItem().text);

    return names;
}

juce::FileBrowserComponent* browserIn (juce::Component& chooser)
{
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&chooser))
        return browser;

    for (auto* c : chooser.getChildren())
        if (auto* browser = browserIn (*c))
            return browser;

    return nullptr;
}

juce::Button* buttonIn (juce::Component& parent, const juce::String& text)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (c); button != nullptr && button->getButtonText() == text)
            return button;

        if (auto* button = buttonIn (*c, text))
            return button;
    }

    return nullptr;
}

juce::FileChooserDialogBox* openFileChooser (DesktopRig& rig)
{
    rig.click ("presetNameButton");
    auto* menu = waitForMenu();

    if (menu == nullptr)
        return nullptr;

    // The item above the last.
    press (*menu, juce::KeyPress::upKey);
    press (*menu, juce::KeyPress::upKey);
    press (*menu, juce::KeyPress::returnKey);
    return waitForModal<juce::FileChooserDialogBox>();
}

juce::AlertWindow* openSaveDialog (DesktopRig& rig)
{
    rig.click ("saveButton");
    return waitForModal<juce::AlertWindow>();
}
} // namespace

TEST (EditorOnDesktop, PresetMenuSelectsAPresetAndTheNameFollows)
{
    SKIP_WITHOUT_DISPLAY();

    DesktopRig rig;
    auto& presets = rig.processor.presetManager;
    ASSERT_TRUE (rig.showsPresetName (PresetManager::signaturePresetName));

    rig.click ("presetNameButton");
    auto* menu = waitForMenu();
    ASSERT_NE (menu, nullptr) << "the name button opened no menu";
    expectKuiLook (*menu, "the preset menu");
    EXPECT_TRUE (menu->getScreenBounds().getY() >= rig.button ("presetNameButton").getScreenBounds().getBottom() - 1)
        << "the menu opens below the name button";

    // The first item of the list is the "Default" preset.
    ASSERT_EQ (presets.getEntries()[0]->name, PresetManager::defaultPresetName);
    press (*menu, juce::KeyPress::downKey);
    press (*menu, juce::KeyPress::returnKey);

    EXPECT_TRUE (rig.showsPresetName (PresetManager::defaultPresetName));
    EXPECT_EQ (presets.getCurrentIndex(), 0);
    EXPECT_TRUE (nothingModalLeft());
}

TEST (EditorOnDesktop, ShowUserPresetFolderHandsTheFolderToTheFileManager)
{
    SKIP_WITHOUT_DISPLAY();

    DesktopRig rig;
    editortest::FakeFileManager fileManager;

    rig.click ("presetNameButton");
    auto* menu = waitForMenu();
    ASSERT_NE (menu, nullptr);

    // The last item.
    press (*menu, juce::KeyPress::upKey);
    press (*menu, juce::KeyPress::returnKey);

    const auto arguments = fileManager.waitForArguments (deliveryTimeoutMs);
    ASSERT_TRUE (arguments.has_value()) << "no file manager was started";
    EXPECT_EQ (arguments->joinIntoString ("|"), rig.home.userPresetFolder().getFullPathName());
}

TEST (EditorOnDesktop, LoadPresetFileOpensTheUserFolderAndLoadsTheChosenFile)
{
    SKIP_WITHOUT_DISPLAY();

    DesktopRig rig;
    const auto file = rig.home.userPresetFolder().getChildFile ("Big Room.kelmpreset");
    editortest::writePresetFile (file, "Cathedral Night", 12.5);
    ASSERT_TRUE (rig.home.userPresetFolder().getChildFile ("notes.txt").replaceWithText ("not a preset"));

    auto* chooser = openFileChooser (rig);
    ASSERT_NE (chooser, nullptr) << "no file chooser opened";
    EXPECT_EQ (chooser->getName(), "Load preset");
    expectKuiLook (*chooser, "the file chooser");

    auto* browser = browserIn (*chooser);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), rig.home.userPresetFolder());
    EXPECT_TRUE (browser->isFileSuitable (file));
    EXPECT_FALSE (browser->isFileSuitable (rig.home.userPresetFolder().getChildFile ("notes.txt"))) << "it lists only preset files";

    browser->setFileName (file.getFileName());
    auto* open = buttonIn (*chooser, "Open");
    ASSERT_NE (open, nullptr);
    open->triggerClick();

    EXPECT_TRUE (rig.showsPresetName ("Cathedral Night")) << "a loaded file shows its name attribute";
    EXPECT_FLOAT_EQ (rig.value (ParamIndex::decay), 12.5f) << "decay in s";
    EXPECT_TRUE (nothingModalLeft());
}

//==============================================================================
TEST (EditorOnDesktop, SaveDialogSavesTheTrimmedNameAsAUserPreset)
{
    SKIP_WITHOUT_DISPLAY();

    DesktopRig rig;
    auto& presets = rig.processor.presetManager;
    rig.setValue (ParamIndex::decay, 7.5f);

    auto* dialog = openSaveDialog (rig);
    ASSERT_NE (dialog, nullptr) << "Save opened no dialog";
    expectKuiLook (*dialog, "the save dialog");
    EXPECT_EQ (dialog->getName(), "Save preset");
    ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), PresetManager::signaturePresetName) << "it offers the current name";
    EXPECT_EQ (dialog->getTextEditor ("name")->getFont().getTypefacePtr(), kui::embeddedTypeface());

    dialog->getTextEditor ("name")->setText ("  My Hall  ");
    press (*dialog, juce::KeyPress::returnKey);

    EXPECT_TRUE (rig.showsPresetName ("My Hall"));
    EXPECT_TRUE (nothingModalLeft()) << "a save that worked closes the dialog";
    EXPECT_EQ (presetFilesIn (rig.home.userPresetFolder()).joinIntoString ("|"), "My Hall.kelmpreset");
    EXPECT_EQ (userMenuNames (presets).joinIntoString ("|"), "My Hall");
    ASSERT_GE (presets.getCurrentIndex(), presets.getFirstUserIndex());
    EXPECT_EQ (presets.getEntries()[(size_t) presets.getCurrentIndex()]->name, "My Hall") << "the saved preset becomes the current entry";

    // Saving it again under its own name replaces it, without asking.
    rig.setValue (ParamIndex::decay, 3.25f);
    dialog = openSaveDialog (rig);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My Hall");
    press (*dialog, juce::KeyPress::returnKey);
    EXPECT_TRUE (nothingModalLeft()) << "replacing its own file is a save that worked";

    const auto saved = juce::parseXML (rig.home.userPresetFolder().getChildFile ("My Hall.kelmpreset"));
    ASSERT_NE (saved, nullptr);
    EXPECT_NEAR (saved->getDoubleAttribute ("decay"), 3.25, 1e-4) << "decay in s";
    EXPECT_EQ (presetFilesIn (rig.home.userPresetFolder()).joinIntoString ("|"), "My Hall.kelmpreset");
}

TEST (EditorOnDesktop, EscapeClosesTheSaveDialogAndSavesNothing)
{
    SKIP_WITHOUT_DISPLAY();

    DesktopRig rig;
    ASSERT_TRUE (rig.showsPresetName (PresetManager::signaturePresetName));

    auto* dialog = openSaveDialog (rig);
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Never Saved");
    press (*dialog, juce::KeyPress::escapeKey);

    EXPECT_TRUE (nothingModalLeft());
    EXPECT_TRUE (presetFilesIn (rig.home.userPresetFolder()).isEmpty()) << presetFilesIn (rig.home.userPresetFolder()).joinIntoString (", ");
    kelmtest::runMessageLoop (250);
    EXPECT_EQ (rig.presetNameShown(), PresetManager::signaturePresetName);
}

// A save that fails does not close the dialog as if it had saved: it comes back with what
// was typed and a line that says why.
TEST (EditorOnDesktop, AFailedSaveReopensTheDialogWithTheNameAndTheReason)
{
    SKIP_WITHOUT_DISPLAY();

    struct Case
    {
        const char* what;
        const char* typed;
        const char* reasonMentions;
    };

    const Case cases[] = {
        { "an empty name", "   ", "name" },
        { "a name that is no file name", "///", "cannot be used as a file name" },
        { "a name of control characters only", "\x01\x02", "cannot be used as a file name" },
        { "a name whose file holds another preset", "ab", "\"a:b\"" },
        { "a user preset folder that cannot be made", "Fine Name", "could not be created" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DesktopRig rig;
        const auto folder = rig.home.userPresetFolder();

        // "a:b" is stored as "ab.kelmpreset": typing "ab" would overwrite another preset.
        editortest::writePresetFile (folder.getChildFile ("ab.kelmpreset"), "a:b", 4.0);

        if (juce::String (c.typed) == "Fine Name")
        {
            ASSERT_TRUE (folder.deleteRecursively());
            ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));
        }

        const auto filesBefore = folder.isDirectory() ? presetFilesIn (folder) : juce::StringArray();
        ASSERT_TRUE (rig.showsPresetName (PresetManager::signaturePresetName));

        auto* dialog = openSaveDialog (rig);
        ASSERT_NE (dialog, nullptr);
        dialog->getTextEditor ("name")->setText (c.typed);
        press (*dialog, juce::KeyPress::returnKey);

        auto* again = waitForModal<juce::AlertWindow>();
        kelmtest::runMessageLoopUntil ([&]
                                       { return (again = modalWindow<juce::AlertWindow>()) != nullptr && again != dialog; },
                                       deliveryTimeoutMs);
        ASSERT_NE (again, nullptr) << "the dialog closed as if it had saved";
        EXPECT_EQ (again->getTextEditorContents ("name"), c.typed) << "the typed name must come back as typed";
        EXPECT_TRUE (textBlocksOf (*again).contains (c.reasonMentions)) << "the reason given: " << textBlocksOf (*again);

        EXPECT_EQ ((folder.isDirectory() ? presetFilesIn (folder) : juce::StringArray()).joinIntoString ("|"), filesBefore.joinIntoString ("|"));
        EXPECT_EQ (rig.processor.presetManager.getCurrentName(), PresetManager::signaturePresetName);

        press (*again, juce::KeyPress::escapeKey);
        EXPECT_TRUE (nothingModalLeft());
    }
}

//==============================================================================
// The host may close the editor while a menu, the chooser or the save dialog is open. Their
// answers arrive later and must find nothing to touch; the save dialog closes with it.
TEST (EditorOnDesktop, ClosingTheEditorWithTheSaveDialogOpenClosesItAndSavesNothing)
{
    SKIP_WITHOUT_DISPLAY();

    DesktopRig rig;
    auto* dialog = openSaveDialog (rig);
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Orphan");

    juce::Component::SafePointer<juce::AlertWindow> watch (dialog);
    rig.close();

    EXPECT_EQ (watch.getComponent(), nullptr) << "the dialog outlived its editor";
    EXPECT_TRUE (nothingModalLeft());
    EXPECT_TRUE (presetFilesIn (rig.home.userPresetFolder()).isEmpty());

    // A new editor works as before.
    rig.reopen();
    EXPECT_TRUE (rig.showsPresetName (PresetManager::signaturePresetName));
}

TEST (EditorOnDesktop, ClosingTheEditorWithTheMenuOpenLeavesThePresetAlone)
{
    SKIP_WITHOUT_DISPLAY();

    // Alone, the editor's look goes with it; beside another editor of the same process it
    // stays, and so would the menu unless it follows its button.
    for (const bool anotherEditor : { false, true })
    {
        SCOPED_TRACE (anotherEditor ? "beside another editor" : "alone");
        std::optional<kui::ScopedDefaultLookAndFeel> other;
        if (anotherEditor)
            other.emplace();

        DesktopRig rig;
        const auto indexBefore = rig.processor.presetManager.getCurrentIndex();
        rig.click ("presetNameButton");
        auto* menu = waitForMenu();
        ASSERT_NE (menu, nullptr);
        press (*menu, juce::KeyPress::downKey); // "Default" highlighted, not chosen

        rig.close();
        EXPECT_TRUE (nothingModalLeft()) << "the menu stayed open without its editor";
        EXPECT_EQ (rig.processor.presetManager.getCurrentName(), PresetManager::signaturePresetName);
        EXPECT_EQ (rig.processor.presetManager.getCurrentIndex(), indexBefore);
    }
}

TEST (EditorOnDesktop, ClosingTheEditorWithTheFileChooserOpenClosesItAndLoadsNothing)
{
    SKIP_WITHOUT_DISPLAY();

    DesktopRig rig;
    editortest::writePresetFile (rig.home.userPresetFolder().getChildFile ("Late.kelmpreset"), "Late", 20.0);
    const auto decayBefore = rig.value (ParamIndex::decay);

    auto* chooser = openFileChooser (rig);
    ASSERT_NE (chooser, nullptr);
    browserIn (*chooser)->setFileName ("Late.kelmpreset");

    juce::Component::SafePointer<juce::Component> watch (chooser);
    rig.close();

    EXPECT_EQ (watch.getComponent(), nullptr) << "the file chooser outlived its editor";
    EXPECT_TRUE (nothingModalLeft());
    kelmtest::runMessageLoop (250);
    EXPECT_EQ (rig.processor.presetManager.getCurrentName(), PresetManager::signaturePresetName);
    EXPECT_EQ (rig.value (ParamIndex::decay), decayBefore) << "decay in s";
}

//==============================================================================
// A file that does not load changes nothing, and the user is told why in one line.
TEST (EditorOnDesktop, AFailedLoadSaysWhyAndChangesNothing)
{
    SKIP_WITHOUT_DISPLAY();

    struct Case
    {
        const char* what;
        const char* fileName;
        const char* reasonMentions;
    };

    const Case cases[] = {
        { "a document with another root", "Other Root.kelmpreset", "is not a preset file" },
        { "broken XML", "Broken.kelmpreset", "is not a preset file" },
        { "a file larger than any preset", "Huge.kelmpreset", "too large" },
        { "a file that cannot be read (a FIFO)", "Pipe.kelmpreset", "cannot be read" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DesktopRig rig;
        const auto folder = rig.home.userPresetFolder();
        const auto file = folder.getChildFile (c.fileName);
        ASSERT_TRUE (folder.createDirectory());

        const juce::String name (c.fileName);

        if (name.startsWith ("Other"))
        {
            ASSERT_TRUE (file.replaceWithText (R"(<Presets><Preset name="Inside" decay="30"/></Presets>)"));
        }
        else if (name.startsWith ("Broken"))
        {
            ASSERT_TRUE (file.replaceWithText (R"(<Preset name="Broken" decay="30")"));
        }
        else if (name.startsWith ("Huge"))
        {
            ASSERT_TRUE (file.replaceWithText (R"(<Preset name="Huge" decay="30" notes=")" + juce::String::repeatedString ("x", 1100 * 1024) + "\"/>"));
        }
        else
        {
            juce::ChildProcess mkfifo;
            ASSERT_TRUE (mkfifo.start (juce::StringArray { "mkfifo", file.getFullPathName() }, 0) && mkfifo.waitForProcessToFinish (10000)
                         && mkfifo.getExitCode() == 0);
        }

        ASSERT_TRUE (rig.showsPresetName (PresetManager::signaturePresetName));
        const auto decayBefore = rig.value (ParamIndex::decay);

        auto* chooser = openFileChooser (rig);
        ASSERT_NE (chooser, nullptr) << "no file chooser opened";
        browserIn (*chooser)->setFileName (file.getFileName());
        auto* open = buttonIn (*chooser, "Open");
        ASSERT_NE (open, nullptr);
        open->triggerClick();

        juce::AlertWindow* message = nullptr;
        kelmtest::runMessageLoopUntil ([&]
                                       { return (message = modalWindow<juce::AlertWindow>()) != nullptr; },
                                       deliveryTimeoutMs);
        ASSERT_NE (message, nullptr) << "the failed load said nothing";
        expectKuiLook (*message, "the message");
        EXPECT_TRUE (textBlocksOf (*message).contains (c.reasonMentions)) << "the reason given: " << textBlocksOf (*message);
        EXPECT_TRUE (textBlocksOf (*message).contains (file.getFileName())) << "the reason given: " << textBlocksOf (*message);

        EXPECT_EQ (rig.value (ParamIndex::decay), decayBefore) << "decay in s";
        EXPECT_EQ (rig.processor.presetManager.getCurrentName(), PresetManager::signaturePresetName);

        press (*message, juce::KeyPress::returnKey);
        EXPECT_TRUE (nothingModalLeft());
    }
}

// Where no file manager can show the folder, the user gets its path to open by hand.
TEST (EditorOnDesktop, ShowUserPresetFolderGivesThePathWhenNoFileManagerCanShowIt)
{
    SKIP_WITHOUT_DISPLAY();

    struct Case
    {
        const char* what;
        int exitStatus;
        editortest::FakeFileManager::Kind kind;
    };

    const Case cases[] = {
        { "xdg-open fails", 3, editortest::FakeFileManager::Kind::present },
        { "no xdg-open on the PATH", 0, editortest::FakeFileManager::Kind::missing },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DesktopRig rig;
        editortest::FakeFileManager fileManager (c.exitStatus, c.kind);

        rig.click ("presetNameButton");
        auto* menu = waitForMenu();
        ASSERT_NE (menu, nullptr);
        press (*menu, juce::KeyPress::upKey);
        press (*menu, juce::KeyPress::returnKey);

        auto* message = waitForModal<juce::AlertWindow>();
        ASSERT_NE (message, nullptr) << "the user was not told where the folder is";
        EXPECT_TRUE (textBlocksOf (*message).contains (rig.home.userPresetFolder().getFullPathName())) << "the message reads: " << textBlocksOf (*message);

        press (*message, juce::KeyPress::escapeKey);
        EXPECT_TRUE (nothingModalLeft());
    }
}

// Typing goes to the name as soon as the dialog shows, replacing the offered name.
TEST (EditorOnDesktop, SaveDialogTakesTypingAtOnce)
{
    SKIP_WITHOUT_DISPLAY();

    DesktopRig rig;
    ASSERT_TRUE (rig.showsPresetName (PresetManager::signaturePresetName));

    auto* dialog = openSaveDialog (rig);
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);

    const auto focused = kelmtest::runMessageLoopUntil ([&]
                                                        { return field->hasKeyboardFocus (false); },
                                                        deliveryTimeoutMs);
    auto* focusOwner = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_TRUE (focused) << "the keyboard focus is on " << (focusOwner != nullptr ? typeid (*focusOwner).name() : "nothing");
    EXPECT_EQ (field->getHighlightedText(), PresetManager::signaturePresetName) << "the offered name is selected";

    for (const auto character : juce::String ("Hall B"))
        dialog->getPeer()->handleKeyPress (juce::KeyPress ((int) character, {}, character));

    EXPECT_EQ (field->getText(), "Hall B");

    press (*dialog, juce::KeyPress::returnKey);
    EXPECT_TRUE (rig.showsPresetName ("Hall B"));
    EXPECT_TRUE (nothingModalLeft());
}

//==============================================================================
namespace
{
// The size limits a window's WM_NORMAL_HINTS give, as xprop reads them: "min" and "max",
// each "W x H"; empty where the hints set none.
std::pair<std::string, std::string> sizeLimitsOf (juce::Component& window)
{
    const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) window.getWindowHandle());
    juce::ChildProcess xprop;

    if (! xprop.start (juce::StringArray { "xprop", "-id", id, "WM_NORMAL_HINTS" }))
        return { "xprop could not start", "" };

    const auto lines = juce::StringArray::fromLines (xprop.readAllProcessOutput());
    const auto find = [&] (const char* what)
    {
        for (const auto& line : lines)
            if (line.contains (what))
                return line.fromFirstOccurrenceOf (":", false, false).trim().replace (" by ", " x ").toStdString();

        return std::string();
    };

    return { find ("minimum size"), find ("maximum size") };
}

std::string sizeOf (juce::Component& window) { return std::to_string (window.getWidth()) + " x " + std::to_string (window.getHeight()); }
} // namespace

// JUCE's X11 windows lose the limits of a window that is not resizable at its first move or
// resize, and a window manager then lets the user resize the standalone's window, breaking
// the editor's layout. In the standalone application the editor keeps them in place, also
// when the window changes size because the "input muted" bar comes or goes; in a host the
// window is the host's and is left alone.
TEST (EditorOnDesktop, InTheStandaloneTheWindowKeepsItsSizeLimits)
{
    SKIP_WITHOUT_DISPLAY();

    struct Case
    {
        const char* what;
        juce::AudioProcessor::WrapperType wrapper;
        bool limited;
    };

    const Case cases[] = {
        { "standalone", juce::AudioProcessor::wrapperType_Standalone, true },
        { "VST3 host", juce::AudioProcessor::wrapperType_VST3, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tolerateXErrors();
        editortest::ScopedHome home;

        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        KelmReverbProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (processor.wrapperType, c.wrapper);

        // A window like the standalone's: the editor inside a document window sized to it.
        juce::DocumentWindow window ("KelmReverb", juce::Colours::black, 0, true);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);

        for (const int extraHeight : { 0, 30, 0 })
        {
            SCOPED_TRACE ("bar of " + std::to_string (extraHeight) + " px");
            window.setSize (editor->getWidth(), editor->getHeight() + window.getTitleBarHeight() + extraHeight);
            ASSERT_NE (window.getPeer(), nullptr);

            // A new native window sets its bounds once more when it first paints.
            kelmtest::runMessageLoop (300);

            const auto [minimum, maximum] = sizeLimitsOf (window);

            if (c.limited)
            {
                EXPECT_EQ (minimum, sizeOf (window)) << "minimum size";
                EXPECT_EQ (maximum, sizeOf (window)) << "maximum size";
            }
            else
            {
                EXPECT_EQ (minimum + maximum, "") << "a host's window got limits: min " << minimum << ", max " << maximum;
            }
        }

        window.clearContentComponent();
        editor.reset();
    }
}
