#pragma once

#include "ui/Card.h"
#include "ui/FixedWindowSize.h"
#include "ui/ImpulseView.h"
#include "ui/Knob.h"
#include "ui/Meter.h"
#include "ui/ScopedDefaultLookAndFeel.h"
#include "ui/ToneView.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KelmReverbProcessor;

// The processor's window: a header with the mark, the preset bar, quality and precision,
// and six cards of controls beside the impulse and tone displays and the meters. Every
// control is bound to the processor's parameters or its preset manager, so the editor
// holds no state of its own and can be closed and rebuilt at any time.
//
// Every child carries its member name as its component ID.
class KelmReverbEditor final : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit KelmReverbEditor (KelmReverbProcessor& processor);
    ~KelmReverbEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    void stepRoomType (int step);

    void showPresetMenu();
    void handlePresetMenuResult (int result);
    void handleChosenPresetFile (const juce::FileChooser& chooser);
    void showSaveDialog();
    void showSaveDialog (const juce::String& name, const juce::String& problem);
    void handleSaveDialogResult (int result);
    juce::String whySaveFailed (const juce::String& typedName) const;
    void showUserPresetFolder();
    void showMessage (const juce::String& title, const juce::String& message, const juce::String& detail);

    KelmReverbProcessor& processorRef;

    // Declared before every component: it has to outlive them all.
    kui::ScopedDefaultLookAndFeel lookAndFeel;

    kui::Card spaceCard { "Space" };
    kui::Card timeCard { "Time" };
    kui::Card toneCard { "Tone" };
    kui::Card characterCard { "Character" };
    kui::Card filterCard { "Filter" };
    kui::Card outputCard { "Output" };

    kui::Knob sizeKnob;
    kui::Knob widthKnob;
    kui::Knob diffusionKnob;
    kui::Knob densityKnob;
    kui::Knob decayKnob;
    kui::Knob predelayKnob;
    kui::Knob attackKnob;
    kui::Knob spreadKnob;
    kui::Knob lowRatioKnob;
    kui::Knob midRatioKnob;
    kui::Knob highRatioKnob;
    kui::Knob lowMidCrossoverKnob;
    kui::Knob midHighCrossoverKnob;
    kui::Knob echoKnob;
    kui::Knob echoSizeKnob;
    kui::Knob modulationKnob;
    kui::Knob loCutKnob;
    kui::Knob hiCutKnob;
    kui::Knob dryKnob;
    kui::Knob wetKnob;

    juce::ComboBox roomTypeBox { juce::String() };
    juce::ComboBox qualityBox { juce::String() };

    juce::TextButton roomTypePrevButton { "<" };
    juce::TextButton roomTypeNextButton { ">" };
    juce::TextButton presetNameButton;
    juce::TextButton presetPrevButton { "<" };
    juce::TextButton presetNextButton { ">" };
    juce::TextButton saveButton { "Save" };

    juce::ToggleButton precisionToggle { "64-bit" };
    juce::ToggleButton dryToggle { "Dry" };
    juce::ToggleButton wetToggle { "Wet" };

    kui::ImpulseView impulseView;
    kui::ToneView toneView;
    kui::Meter inputMeter;
    kui::Meter outputMeter;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> roomTypeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> qualityAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> precisionAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> dryOnAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> wetOnAttachment;

    // A menu follows its button only while the mouse moves over it: one that is open when
    // the editor closes is dismissed with it.
    bool presetMenuOpen = false;

    // The open save dialog, if any. JUCE deletes it when it is dismissed; the editor
    // deletes it itself when it closes first, so that no dialog outlives its editor.
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;

    // The last file chooser, open or finished. Owned here rather than by its own callback,
    // so that closing the editor closes it too: a chooser left open would outlive the
    // plug-in, and JUCE cannot tear down a chooser that is still open at shutdown.
    std::unique_ptr<juce::FileChooser> presetFileChooser;

    // The open message about a load or a folder that failed, if any; closed with the editor
    // like the save dialog.
    juce::Component::SafePointer<juce::AlertWindow> messageWindow;

    // In the standalone application, the window that holds the editor keeps the editor's
    // size: the layout is made for it. Empty in a host, whose window is the host's.
    std::unique_ptr<kui::FixedWindowSize> fixedWindowSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmReverbEditor)
};
