#pragma once

#include "processor/KelmReverbProcessor.h"
#include "support/ImageCompare.h"
#include "support/MessageLoop.h"
#include "support/TemporaryFolder.h"
#include "ui/ImpulseView.h"
#include "ui/KelmReverbEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace editortest
{
// Generous bounds for what the message loop or the impulse worker has to deliver, so that
// a fault fails the test instead of hanging it; nothing asserts how fast anything is.
constexpr int deliveryTimeoutMs = 10000;
constexpr int renderTimeoutMs = 60000;

// Points HOME at a fresh folder for as long as it lives, so that the processor's preset
// manager finds its user presets below it (JUCE reads the music folder through HOME).
class ScopedHome final
{
public:
    ScopedHome()
    {
        if (const char* home = std::getenv ("HOME"))
            previous = home;

        setenv ("HOME", folder.folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous)
            setenv ("HOME", previous->c_str(), 1);
        else
            unsetenv ("HOME");
    }

    juce::File userPresetFolder() const { return folder.folder.getChildFile ("Music/Kelm/KelmReverb/Presets"); }

    TemporaryFolder folder;

private:
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};

// A processor with its own user preset folder, and its editor made the way a host makes it.
struct EditorRig
{
    EditorRig() { open(); }
    ~EditorRig() { close(); }

    void open()
    {
        editor.reset (processor.createEditor());
        ASSERT_NE (dynamic_cast<KelmReverbEditor*> (editor.get()), nullptr) << "createEditor must make the KelmReverb editor";
    }

    void close() { editor.reset(); }

    juce::RangedAudioParameter& parameter (int index) { return *processor.parameters.getParameter (parameterIdAt (index)); }

    // The value the parameter holds, in its own units.
    float value (int index) { return processor.rawValues[(size_t) index]->load(); }

    void setValue (int index, float v) { parameter (index).setValueNotifyingHost (parameter (index).convertTo0to1 (v)); }

    template <typename ComponentType>
    ComponentType& child (const juce::String& id)
    {
        auto* found = dynamic_cast<ComponentType*> (editor->findChildWithID (id));

        if (found == nullptr)
            throw std::runtime_error (("the editor has no child \"" + id + "\" of the expected type").toStdString());

        return *found;
    }

    juce::String presetNameShown() { return child<juce::TextButton> ("presetNameButton").getButtonText(); }

    // The editor's timer copies the current preset name into the button.
    bool showsPresetName (const juce::String& name)
    {
        return kelmtest::runMessageLoopUntil ([&]
                                              { return presetNameShown() == name; },
                                              deliveryTimeoutMs);
    }

    // The impulse view draws an empty picture until its worker has handed over a render.
    bool impulseRendered()
    {
        auto& view = child<kui::ImpulseView> ("impulseView");
        const auto empty = [&]
        {
            juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
            juce::Graphics g (image);
            kui::ImpulseView::drawPicture (g, (float) view.getWidth(), (float) view.getHeight(), {});
            return image;
        }();

        return kelmtest::runMessageLoopUntil ([&]
                                              { return kelmtest::compareImages (empty, kelmtest::renderComponent (view), 0).differingPixels > 0; },
                                              renderTimeoutMs);
    }

    ScopedHome home;
    KelmReverbProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// A user preset file as the preset manager writes one, with the given name attribute.
inline void writePresetFile (const juce::File& file, const juce::String& name, double decay)
{
    file.getParentDirectory().createDirectory();
    juce::XmlElement preset ("Preset");
    preset.setAttribute ("name", name);

    for (int i = 0; i < numParameters; ++i)
        preset.setAttribute (parameterTable[i].id, parameterTable[i].defaultValue);

    preset.setAttribute ("decay", decay);
    preset.setAttribute ("dry_db", -100.0);
    preset.setAttribute ("precision", 64.0);
    ASSERT_TRUE (preset.writeTo (file)) << file.getFullPathName();
}
} // namespace editortest
