/*
 * Builds the plug-in's window, lays it out and turns clicks into parameter changes or preset
 * manager calls. The constructor adds the controls as direct children of the editor and ties them
 * to parameters through attachments, so values flow between control and parameter without passing
 * through this class. resized() places the cards first and then reads their bounds back to place
 * the controls over them. Preset actions run asynchronously: a menu, chooser or dialog returns its
 * result to a handler, which calls the preset manager and on failure opens a window that says why.
 * A timer copies the current preset name onto its button, so no preset action has to update that
 * button itself.
 */
#include "ui/KelmReverbEditor.h"

#include "processor/KelmReverbProcessor.h"
#include "processor/ParameterTable.h"
#include "processor/SafeXml.h"
#include "ui/Drawing.h"
#include "ui/FileManager.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/PresetFileProblem.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
// The pixel sums in resized() are made for this size: of the 1120 pixels of width, 40 go to side
// margins, 320 and 300 to the outer columns and 32 to the gaps, which leaves 428 for the middle.
constexpr int editorWidth = 1120;
constexpr int editorHeight = 680;
constexpr int namePollPeriodMs = 100;

// These share one result range with the presets, whose ids start at PresetManager::firstMenuItemId
// and are tested first, so both must stay below that value. Neither may be 0, which JUCE reports
// for a menu closed without a choice.
constexpr int loadPresetFileItemId = 1;
constexpr int showUserPresetFolderItemId = 2;

// Cancel shares 0 with the result JUCE gives a modal component that is dismissed without a button,
// so both end the same way: nothing is saved.
constexpr int saveResult = 1;
constexpr int cancelResult = 0;

constexpr const char* nameFieldName = "name";

juce::String idOf (int row) { return parameterIdAt (row); }

// The content area of a card: below its 40-pixel title, 16 pixels in from the sides.
juce::Rectangle<int> cardContentArea (const juce::Component& card)
{
    const auto b = card.getBounds();
    // The 56 is the 40-pixel title plus 16 pixels at the bottom. A card of 320 × 300 gives 288 ×
    // 244; one smaller than its margins gives an empty area instead of a negative size.
    return { b.getX() + 16, b.getY() + 40, std::max (0, b.getWidth() - 32), std::max (0, b.getHeight() - 56) };
}

// Item i of n in a grid of the given column count; positions multiply before they divide,
// so the cells tile the area without drifting.
void layoutGrid (const std::vector<juce::Component*>& items, juce::Rectangle<int> area, int columns)
{
    const auto n = (int) items.size();

    // With no items the row count below would be 0 and the cell height would divide by it.
    if (n == 0)
        return;

    // Rounds up, so a partly filled last row still gets its height: 5 items in 2 columns make (5 +
    // 1) / 2 = 3 rows.
    const auto rows = (n + columns - 1) / columns;
    const auto cellWidth = std::max (0, area.getWidth() / columns);
    const auto cellHeight = std::max (0, area.getHeight() / rows);

    for (int i = 0; i < n; ++i)
    {
        // With 5 columns in 396 pixels the offsets are 0, 79, 158, 237 and 316. The cell width is
        // rounded down to 79, so neighbours can leave a spare pixel between them but do not
        // overlap.
        const auto x = area.getX() + (i % columns) * area.getWidth() / columns;
        const auto y = area.getY() + (i / columns) * area.getHeight() / rows;
        items[(size_t) i]->setBounds (x, y, cellWidth, cellHeight);
    }
}

// The file a preset of this name goes to, built the way the preset manager builds it: the
// name is appended to the folder's path, because juce::File::getChildFile would read a
// leading '~' as a home folder.
juce::File presetFileFor (const juce::File& folder, const juce::String& legalName)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + legalName + PresetManager::fileExtension);
}
} // namespace

// Each knob finds its parameter by the string id of its row in the parameter table. The last
// argument picks the large style, which Decay alone uses. The body then runs in a fixed order:
// look, children, attachments, click handlers, and last the size, which triggers the first layout.
KelmReverbEditor::KelmReverbEditor (KelmReverbProcessor& p) :
    AudioProcessorEditor (p),
    processorRef (p),
    sizeKnob (p.parameters, idOf (ParamIndex::size), "Size", false),
    widthKnob (p.parameters, idOf (ParamIndex::width), "Width", false),
    diffusionKnob (p.parameters, idOf (ParamIndex::diffusion), "Diffusion", false),
    densityKnob (p.parameters, idOf (ParamIndex::density), "Density", false),
    decayKnob (p.parameters, idOf (ParamIndex::decay), "Decay", true),
    predelayKnob (p.parameters, idOf (ParamIndex::predelay), "Predelay", false),
    attackKnob (p.parameters, idOf (ParamIndex::attack), "Attack", false),
    spreadKnob (p.parameters, idOf (ParamIndex::spread), "Spread", false),
    lowRatioKnob (p.parameters, idOf (ParamIndex::ratioLo), "Low", false),
    midRatioKnob (p.parameters, idOf (ParamIndex::ratioMid), "Mid", false),
    highRatioKnob (p.parameters, idOf (ParamIndex::ratioHi), "High", false),
    lowMidCrossoverKnob (p.parameters, idOf (ParamIndex::xoverLo), "Low / Mid", false),
    midHighCrossoverKnob (p.parameters, idOf (ParamIndex::xoverHi), "Mid / High", false),
    echoKnob (p.parameters, idOf (ParamIndex::echoInt), "Echo", false),
    echoSizeKnob (p.parameters, idOf (ParamIndex::echoSize), "Echo Size", false),
    modulationKnob (p.parameters, idOf (ParamIndex::modulation), "Modulation", false),
    loCutKnob (p.parameters, idOf (ParamIndex::loCut), "Lo Cut", false),
    hiCutKnob (p.parameters, idOf (ParamIndex::hiCut), "Hi Cut", false),
    dryKnob (p.parameters, idOf (ParamIndex::dryDb), "Dry", false),
    wetKnob (p.parameters, idOf (ParamIndex::wetDb), "Wet", false),
    impulseView (p),
    toneView (p.parameters),
    inputMeter (p.inputPeak, "In"),
    outputMeter (p.outputPeak, "Out")
{
    // Children without a look of their own inherit this one from the editor. The destructor has to
    // take it back.
    setLookAndFeel (&lookAndFeel.get());

    // The order is also the stacking order: the cards come first so that they are painted behind
    // the controls, which are their siblings and not their children. A new control belongs after
    // the cards.
    const std::pair<juce::Component*, const char*> children[] = {
        { &spaceCard, "spaceCard" },
        { &timeCard, "timeCard" },
        { &toneCard, "toneCard" },
        { &characterCard, "characterCard" },
        { &filterCard, "filterCard" },
        { &outputCard, "outputCard" },
        { &sizeKnob, "sizeKnob" },
        { &widthKnob, "widthKnob" },
        { &diffusionKnob, "diffusionKnob" },
        { &densityKnob, "densityKnob" },
        { &decayKnob, "decayKnob" },
        { &predelayKnob, "predelayKnob" },
        { &attackKnob, "attackKnob" },
        { &spreadKnob, "spreadKnob" },
        { &lowRatioKnob, "lowRatioKnob" },
        { &midRatioKnob, "midRatioKnob" },
        { &highRatioKnob, "highRatioKnob" },
        { &lowMidCrossoverKnob, "lowMidCrossoverKnob" },
        { &midHighCrossoverKnob, "midHighCrossoverKnob" },
        { &echoKnob, "echoKnob" },
        { &echoSizeKnob, "echoSizeKnob" },
        { &modulationKnob, "modulationKnob" },
        { &loCutKnob, "loCutKnob" },
        { &hiCutKnob, "hiCutKnob" },
        { &dryKnob, "dryKnob" },
        { &wetKnob, "wetKnob" },
        { &impulseView, "impulseView" },
        { &toneView, "toneView" },
        { &inputMeter, "inputMeter" },
        { &outputMeter, "outputMeter" },
        { &roomTypeBox, "roomTypeBox" },
        { &qualityBox, "qualityBox" },
        { &roomTypePrevButton, "roomTypePrevButton" },
        { &roomTypeNextButton, "roomTypeNextButton" },
        { &presetNameButton, "presetNameButton" },
        { &presetPrevButton, "presetPrevButton" },
        { &presetNextButton, "presetNextButton" },
        { &saveButton, "saveButton" },
        { &precisionToggle, "precisionToggle" },
        { &dryToggle, "dryToggle" },
        { &wetToggle, "wetToggle" },
    };

    for (const auto& [child, name] : children)
    {
        child->setComponentID (name);
        addAndMakeVisible (*child);
    }

    // The children were made before they had this parent. Those that build parts of
    // themselves from their look when they are constructed (a combo box's text, a slider's
    // value box) took the default look then, which need not be this one.
    sendLookAndFeelChange();

    auto& state = processorRef.parameters;

    if (auto* type = state.getParameter (idOf (ParamIndex::type)))
    {
        // Item ids start at 1 because a combo box keeps 0 for "nothing selected". The list has to
        // be filled before the attachment is made, since the attachment selects the item for the
        // current value at once.
        roomTypeBox.addItemList (type->getAllValueStrings(), 1);
        roomTypeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, idOf (ParamIndex::type), roomTypeBox);
    }

    if (auto* quality = state.getParameter (idOf (ParamIndex::quality)))
    {
        qualityBox.addItemList (quality->getAllValueStrings(), 1);
        qualityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, idOf (ParamIndex::quality), qualityBox);
    }

    const auto attachToggle = [&state] (int row, juce::Button& button)
    {
        // Stays empty when the parameter does not exist; the button can then still be clicked but
        // is bound to nothing.
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
        if (state.getParameter (idOf (row)) != nullptr)
            attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, idOf (row), button);
        return attachment;
    };

    precisionAttachment = attachToggle (ParamIndex::precision, precisionToggle);
    dryOnAttachment = attachToggle (ParamIndex::dryOn, dryToggle);
    wetOnAttachment = attachToggle (ParamIndex::wetOn, wetToggle);

    // The handlers may capture a plain this, because the buttons are members and cannot outlive
    // the editor. The asynchronous callbacks further down cannot rely on that and use safe
    // pointers.
    roomTypePrevButton.onClick = [this]
    { stepRoomType (-1); };
    roomTypeNextButton.onClick = [this]
    { stepRoomType (+1); };
    presetPrevButton.onClick = [this]
    { processorRef.presetManager.step (-1); };
    presetNextButton.onClick = [this]
    { processorRef.presetManager.step (+1); };
    presetNameButton.onClick = [this]
    { showPresetMenu(); };
    saveButton.onClick = [this]
    { showSaveDialog(); };

    // Calls resized() straight away, so it comes after the children have been set up.
    setSize (editorWidth, editorHeight);
    // The preset button has no text until the first tick, about a tenth of a second after the
    // editor is made.
    startTimer (namePollPeriodMs);

    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        fixedWindowSize = std::make_unique<kui::FixedWindowSize> (*this);
}

KelmReverbEditor::~KelmReverbEditor()
{
    // The base class is destroyed after the lookAndFeel member, so the editor lets go of the look
    // while it still exists.
    setLookAndFeel (nullptr);

    // Closing them ends their modal state; their callbacks then find the editor gone.
    if (presetMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    // The safe pointer is null once JUCE has deleted the dialog, so it is not deleted twice. The
    // same holds for the message window below.
    if (auto* dialog = saveDialog.getComponent())
        delete dialog;

    if (auto* message = messageWindow.getComponent())
        delete message;

    presetFileChooser.reset();
}

//==============================================================================
void KelmReverbEditor::paint (juce::Graphics& g)
{
    using juce::Colour;
    using juce::Justification;
    using Box = juce::Rectangle<float>;

    g.fillAll (Colour (kui::Palette::background));

    kui::drawLogo (g, Box (20.0f, 14.0f, 40.0f, 40.0f));

    g.setColour (Colour (kui::Palette::text));
    g.setFont (kui::font (24.0f, 700));
    g.drawText ("KELM", Box (70.0f, 14.0f, 80.0f, 24.0f), Justification::centredLeft, true);

    g.setColour (Colour (kui::Palette::gradientHigh));
    g.setFont (kui::font (15.0f, 500));
    g.drawText ("Reverb", Box (70.0f, 36.0f, 120.0f, 18.0f), Justification::centredLeft, true);

    // The badge's outline and text keep the gradientHigh colour set for "Reverb" above; a colour
    // change in between would alter them too.
    const Box badge (128.0f, 38.0f, 50.0f, 16.0f);
    g.drawRoundedRectangle (badge, 8.0f, 1.0f);
    g.setFont (kui::font (10.5f, 600));
    g.drawText ("v1.0.3", badge, Justification::centred, true);

    // The pointer is empty when the editor runs in a host.
    if (fixedWindowSize != nullptr)
        fixedWindowSize->contentPainted();
}

// Works by cutting strips: each removeFrom call shrinks the rectangle and returns the piece, so
// the order of the calls decides what lands where. The cards must have their bounds before
// cardContentArea() is called, because it reads them. Card and control bounds need no conversion,
// as both are relative to the editor.
void KelmReverbEditor::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    // Header: title, then the controls from the right; the preset bar takes what is left.
    auto header = juce::Rectangle<int> (0, 0, width, std::min (height, 68)).reduced (20, 16);
    // At full size the header starts as 1080 × 36. Taking 190 for the title, 76 and 10 for
    // precision, 140 for quality and a gap of 284 leaves 380 pixels for the preset bar.
    header.removeFromLeft (190);
    precisionToggle.setBounds (header.removeFromRight (76).reduced (0, 4));
    header.removeFromRight (10);
    qualityBox.setBounds (header.removeFromRight (140));
    header.removeFromRight (284);

    // The cap of 480 matters only for a header with more room; the bar is then centred in it. With
    // 380 pixels left the bar takes them all and the centring offset is 0.
    const auto barWidth = std::min (header.getWidth(), 480);
    auto bar = juce::Rectangle<int> (header.getX() + (header.getWidth() - barWidth) / 2, header.getY(), barWidth, header.getHeight());
    saveButton.setBounds (bar.removeFromRight (64));
    bar.removeFromRight (8);
    presetPrevButton.setBounds (bar.removeFromLeft (36));
    // Taken from the right after the save button and its gap, so it ends up to the left of them.
    // The name button gets the middle: 380 - 64 - 8 - 36 - 36 = 236, less 6 on each side.
    presetNextButton.setBounds (bar.removeFromRight (36));
    presetNameButton.setBounds (bar.reduced (6, 0));

    // Body: three columns.
    auto body = getLocalBounds().withTrimmedTop (72).withTrimmedBottom (20).reduced (20, 0);
    // At full size the body is 1080 × 588, split into 320, 428 and 300 with gaps of 16. The last
    // card in each column takes the height that remains: 272 for Time, 322 for Tone and 236 for
    // Output.
    auto left = body.removeFromLeft (320);
    body.removeFromLeft (16);
    auto right = body.removeFromRight (300);
    body.removeFromRight (16);
    auto middle = body;

    spaceCard.setBounds (left.removeFromTop (300));
    left.removeFromTop (16);
    timeCard.setBounds (left);

    impulseView.setBounds (middle.removeFromTop (250));
    middle.removeFromTop (16);
    toneCard.setBounds (middle);

    characterCard.setBounds (right.removeFromTop (160));
    right.removeFromTop (16);
    filterCard.setBounds (right.removeFromTop (160));
    right.removeFromTop (16);
    outputCard.setBounds (right);

    // Space: the room-type row above a 2 × 2 grid.
    {
        // From 288 × 244, the row and its gap take 42 pixels, which leaves 202 for the grid: four
        // cells of 144 × 101.
        auto area = cardContentArea (spaceCard);
        auto row = area.removeFromTop (34);
        roomTypePrevButton.setBounds (row.removeFromLeft (34));
        roomTypeNextButton.setBounds (row.removeFromRight (34));
        roomTypeBox.setBounds (row.reduced (6, 0));
        area.removeFromTop (8);
        layoutGrid ({ &sizeKnob, &widthKnob, &diffusionKnob, &densityKnob }, area, 2);
    }

    // Time: the large decay knob on the left, three knobs on the right.
    {
        auto area = cardContentArea (timeCard);
        // The half is worked out before the strip is cut, so decay gets 144 of 288 pixels.
        // Predelay then takes the upper half of the rest, and attack and spread share the lower
        // half at 72 pixels each.
        decayKnob.setBounds (area.removeFromLeft (area.getWidth() / 2).reduced (0, 10));
        predelayKnob.setBounds (area.removeFromTop (area.getHeight() / 2));
        attackKnob.setBounds (area.removeFromLeft (area.getWidth() / 2));
        spreadKnob.setBounds (area);
    }

    // Tone: the tone view above a row of five knobs.
    {
        auto area = cardContentArea (toneCard);
        // The knobs are cut from the bottom first so that the tone view takes whatever height is
        // left, 148 of 266 pixels at full size.
        layoutGrid ({ &lowRatioKnob, &midRatioKnob, &highRatioKnob, &lowMidCrossoverKnob, &midHighCrossoverKnob }, area.removeFromBottom (110), 5);
        area.removeFromBottom (8);
        toneView.setBounds (area);
    }

    layoutGrid ({ &echoKnob, &echoSizeKnob, &modulationKnob }, cardContentArea (characterCard), 3);
    layoutGrid ({ &loCutKnob, &hiCutKnob }, cardContentArea (filterCard), 2);

    // Output: meters on the right, the switches below the two level knobs.
    {
        auto area = cardContentArea (outputCard);
        // The 58 pixels are two meters of 26 with a gap of 6.
        auto meters = area.removeFromRight (58);
        inputMeter.setBounds (meters.removeFromLeft (26));
        meters.removeFromLeft (6);
        outputMeter.setBounds (meters);
        area.removeFromRight (8);

        auto switches = area.removeFromBottom (24);
        // After this cut, switches itself is the right half. Its halves match the two columns of
        // the knob grid below, 101 pixels each at full size, so each switch sits centred under its
        // knob.
        const auto leftHalf = switches.removeFromLeft (switches.getWidth() / 2);
        dryToggle.setBounds (leftHalf.withSizeKeepingCentre (56, 22));
        wetToggle.setBounds (switches.withSizeKeepingCentre (56, 22));

        layoutGrid ({ &dryKnob, &wetKnob }, area, 2);
    }
}

// Polling catches every change of name, whether it came from the arrows, the menu, a file, a save
// or from outside the editor.
void KelmReverbEditor::timerCallback()
{
    const auto name = processorRef.presetManager.getCurrentName();

    if (presetNameButton.getButtonText() != name)
        presetNameButton.setButtonText (name);
}

//==============================================================================
void KelmReverbEditor::stepRoomType (int step)
{
    // Sets the parameter and not the combo box; the box follows through its attachment.
    auto* parameter = processorRef.parameters.getParameter (idOf (ParamIndex::type));

    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    // The parameter's value is normalised to 0..1, so it is mapped back through the range to a
    // whole room-type index before stepping.
    const auto current = juce::roundToInt (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()))));
    // Adding numRoomTypes keeps the sum from going negative, as % would keep the minus sign. With
    // 4 types, stepping back from 0 gives (0 - 1 + 4) % 4 = 3, and stepping on from 3 gives 0.
    // This holds for steps down to -numRoomTypes.
    const auto next = (current + step + numRoomTypes) % numRoomTypes;

    // The gesture calls must stay paired around the change: they tell the host where a user's edit
    // starts and ends, which it needs for recording automation.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) next)));
    parameter->endChangeGesture();
}

//==============================================================================
// Menus, choosers and dialogs answer after the click handler has returned, possibly after
// the host has closed the editor: every callback holds a safe pointer to the editor, made
// here on the message thread, and does nothing once the editor is gone.

void KelmReverbEditor::showPresetMenu()
{
    auto menu = processorRef.presetManager.buildMenu();
    menu.addSeparator();
    menu.addItem (loadPresetFileItemId, "Load preset file...", true, false);
    menu.addItem (showUserPresetFolderItemId, "Show user preset folder", true, false);
    // The menu opens outside the editor's own component tree, so it is handed the look directly.
    menu.setLookAndFeel (&lookAndFeel.get());
    // Set before the menu shows and cleared by its callback, which also runs with 0 when the menu
    // is closed without a choice. The destructor relies on it to dismiss menus only while this one
    // is open.
    presetMenuOpen = true;

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetNameButton),
                        [safeThis = SafePointer<KelmReverbEditor> (this)] (int result)
                        {
                            if (safeThis != nullptr)
                            {
                                safeThis->presetMenuOpen = false;
                                safeThis->handlePresetMenuResult (result);
                            }
                        });
}

void KelmReverbEditor::handlePresetMenuResult (int result)
{
    auto& presets = processorRef.presetManager;

    if (result >= PresetManager::firstMenuItemId)
    {
        // Turns the id back into an index: if the first id were 100, a result of 103 would select
        // preset 3.
        presets.selectIndex (result - PresetManager::firstMenuItemId);
    }
    else if (result == showUserPresetFolderItemId)
    {
        showUserPresetFolder();
    }
    else if (result == loadPresetFileItemId)
    {
        // Replaces the chooser of an earlier load. It has to be a member because launchAsync
        // returns at once, and destroying the chooser would close it before the user has answered.
        presetFileChooser = std::make_unique<juce::FileChooser> ("Load preset",
                                                                 presets.getUserPresetFolder(),
                                                                 juce::String ("*") + PresetManager::fileExtension,
                                                                 true,
                                                                 false,
                                                                 nullptr);

        presetFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        [safeThis = SafePointer<KelmReverbEditor> (this)] (const juce::FileChooser& finished)
                                        {
                                            if (safeThis != nullptr)
                                                safeThis->handleChosenPresetFile (finished);
                                        });
    }
}

void KelmReverbEditor::handleChosenPresetFile (const juce::FileChooser& chooser)
{
    const auto file = chooser.getResult();

    // A cancelled chooser returns an empty file, which ends here without a message, as does a file
    // that is gone by now.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    // A file that does not load changes nothing; the user is told why, as after a save
    // that failed, rather than left wondering whether anything happened.
    if (! processorRef.presetManager.loadFromFile (file))
    {
        auto problem = kui::presetFileProblem (file);

        // A file can be refused without presetFileProblem() finding a cause; the message then at
        // least names the file.
        if (problem.isEmpty())
            problem = "\"" + file.getFileName() + "\" could not be loaded.";

        showMessage ("Load preset", "The preset file was not loaded.", problem);
    }
}

void KelmReverbEditor::showUserPresetFolder()
{
    const auto folder = processorRef.presetManager.getUserPresetFolder();

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;

    // Without a file manager that can show it, the user gets the path to open by hand.
    const auto showPath = [safeThis = SafePointer<KelmReverbEditor> (this), folder]
    {
        // The lambda holds the folder by value and the editor by safe pointer, so it may run after
        // this method has returned and even after the editor has closed.
        if (safeThis != nullptr)
            safeThis->showMessage ("User preset folder", "No file manager could show the folder. The user presets are kept in:", folder.getFullPathName());
    };

    if (! kui::openFolderInFileManager (folder, showPath))
        showPath();
}

void KelmReverbEditor::showMessage (const juce::String& title, const juce::String& message, const juce::String& detail)
{
    // At most one message is open at a time; a new one replaces the old.
    if (auto* open = messageWindow.getComponent())
        delete open;

    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel (&lookAndFeel.get());

    // A text block, so that a path can be selected and copied.
    if (detail.isNotEmpty())
        window->addTextBlock (detail);

    // Return and Escape both close the message. Its result is not used.
    window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    messageWindow = window;
    // The last argument makes JUCE delete the window once it is dismissed, so messageWindow only
    // watches it and does not own it.
    window->enterModalState (true, nullptr, true);
}

void KelmReverbEditor::showSaveDialog()
{
    // Offers the current preset's name with no problem text, so that it can be saved again or
    // edited.
    showSaveDialog (processorRef.presetManager.getCurrentName(), {});
}

// Serves both the first attempt and each retry; an empty problem means a first attempt and adds no
// text block.
void KelmReverbEditor::showSaveDialog (const juce::String& name, const juce::String& problem)
{
    if (auto* open = saveDialog.getComponent())
        delete open;

    auto* dialog = new juce::AlertWindow ("Save preset", "Name:", juce::MessageBoxIconType::NoIcon, this);
    dialog->setLookAndFeel (&lookAndFeel.get());
    dialog->addTextEditor (nameFieldName, name, {}, 0);

    // A save that failed comes back with what was typed and why it did not work, rather
    // than closing as if it had saved.
    if (problem.isNotEmpty())
        dialog->addTextBlock (problem);

    dialog->addButton ("Save", saveResult, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", cancelResult, juce::KeyPress (juce::KeyPress::escapeKey));
    // Stored before the dialog becomes modal, because handleSaveDialogResult() finds the dialog
    // through this pointer.
    saveDialog = dialog;

    // Typing goes to the name at once: without this the first button would take the
    // keyboard focus when the dialog's window gains it.
    auto* field = dialog->getTextEditor (nameFieldName);
    // The field cannot be null, as it was added above under the same name. Components with an
    // explicit order come before those without one.
    field->setExplicitFocusOrder (1);
    field->setSelectAllWhenFocused (true);

    // The callback receives the return value of the button pressed. The final true hands deletion
    // of the dialog to JUCE.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safeThis = SafePointer<KelmReverbEditor> (this)] (int result)
                                                                  {
                                                                      if (safeThis != nullptr)
                                                                          safeThis->handleSaveDialogResult (result); }),
                             true);
    // Has to follow enterModalState(), which makes the dialog visible: a component that is not
    // showing cannot take the keyboard focus.
    field->grabKeyboardFocus();
    field->selectAll();
}

void KelmReverbEditor::handleSaveDialogResult (int result)
{
    // JUCE deletes the dialog after this callback; until then it still holds the text.
    auto* dialog = saveDialog.getComponent();
    // Cleared before any retry: showSaveDialog() deletes the dialog it finds here, and this one is
    // still being dismissed by JUCE.
    saveDialog = nullptr;

    if (result != saveResult || dialog == nullptr)
        return;

    const auto typed = dialog->getTextEditorContents (nameFieldName);

    // A failed save opens a new dialog with the text as typed, untrimmed, so the loop goes on
    // until a save works or the user cancels.
    if (! processorRef.presetManager.saveUserPreset (typed))
        showSaveDialog (typed, whySaveFailed (typed));
}

// The preset manager only answers whether a save worked. What went wrong is found out
// afterwards from what can be checked here, in the order the manager checks it.
juce::String KelmReverbEditor::whySaveFailed (const juce::String& typedName) const
{
    // Spaces around the name do not count: "  Hall " is checked as "Hall", and a name of spaces
    // alone counts as empty.
    const auto name = typedName.trim();

    if (name.isEmpty())
        return "Please type a name for the preset.";

    if (! SafeXml::isValidUtf8 (name.toRawUTF8(), name.getNumBytesAsUTF8()))
        return "The name holds characters that are not valid text. Please type it again.";

    // From here on two names matter: legalName decides the file, while name is what gets compared
    // with the name stored inside it.
    const auto legalName = PresetManager::legalFileNameFor (name);

    if (legalName.isEmpty())
        return "\"" + name + "\" cannot be used as a file name. Please choose another name.";

    const auto folder = processorRef.presetManager.getUserPresetFolder();

    if (folder.getFullPathName().isEmpty())
        return "There is no music folder to keep user presets in.";

    if (! folder.isDirectory())
        return "The user preset folder could not be created.";

    const auto target = presetFileFor (folder, legalName);

    // A folder can carry a preset's full file name, extension included, and no file can then be
    // written at that path.
    if (target.isDirectory())
        return "A folder named \"" + target.getFileName() + "\" is in the way. Please choose another name.";

    if (target.existsAsFile())
    {
        // A file that does not parse or has another root tag is not reported as a clash; the
        // checks go on to the causes below.
        if (auto existing = SafeXml::parseFile (target); existing != nullptr && existing->getTagName().equalsIgnoreCase ("Preset"))
        {
            // A preset without a name attribute goes by its file name without the extension.
            const auto storedName = existing->getStringAttribute ("name", target.getFileNameWithoutExtension());

            // Different names can lead to one file: where the file system ignores case, typing
            // "hall" finds the file of "Hall". An equal name is no clash, since that save would
            // replace the preset with itself, so the cause must lie further down.
            if (storedName != name)
                return "The file \"" + target.getFileName() + "\" already holds the preset \"" + storedName
                       + "\". Please choose another name.";
        }
    }

    if (! folder.hasWriteAccess())
        return "The user preset folder cannot be written to.";

    // Reached when none of the checks explains the failure, for example when the disk is full.
    return "The preset file \"" + target.getFileName() + "\" could not be written.";
}
