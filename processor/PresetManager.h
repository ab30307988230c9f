#pragma once

#include "processor/PresetEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>
#include <vector>

// The list of factory and user presets, and the bridge between a preset element and the
// 25 parameters. Everything except the current name's accessors runs on the message
// thread.
class PresetManager final
{
public:
    // The processor starts with this preset; it is looked up by this exact name.
    static constexpr const char* signaturePresetName = "Kelm Signature";
    static constexpr const char* defaultPresetName = "Default";
    static constexpr const char* fileExtension = ".kelmpreset";

    // Menu item ids: entry i has firstMenuItemId + i.
    static constexpr int firstMenuItemId = 1000;
    static constexpr int noUserPresetsItemId = -1;

    // The user folder is outside input (a synced folder, a symlink to anywhere): its scan
    // stays within these bounds. Of the files found, the list keeps the first
    // maxUserPresets in menu order.
    static constexpr int maxFolderDepth = 8;
    static constexpr int maxUserPresets = 4096;
    static constexpr int maxScannedFolderEntries = 65536;

    // musicFolder is the folder the user preset folder lives under; an empty juce::File
    // means the platform could not tell one, and then there are no user presets.
    explicit PresetManager (juce::AudioProcessorValueTreeState& parameterState,
                            const juce::File& musicFolder = platformMusicFolder());

    // The user's music folder as the platform reports it.
    static juce::File platformMusicFolder();

    // The user preset folder below the platform's music folder, created when missing; an
    // empty juce::File when there is no music folder.
    static juce::File userPresetFolder();
    static juce::File userPresetFolder (const juce::File& musicFolder);

    // The file name, without extension, that saveUserPreset gives a preset of this name;
    // empty when the name leaves none.
    static juce::String legalFileNameFor (const juce::String& presetName);

    // The user preset folder of this manager's music folder, created when missing.
    juce::File getUserPresetFolder() const;

    void rescanUserPresets();
    bool selectIndex (int index);
    void step (int delta);
    bool selectByName (const juce::String& name);
    void applyPreset (const juce::XmlElement& preset);
    bool loadFromFile (const juce::File& file);
    bool saveUserPreset (const juce::String& name);
    juce::PopupMenu buildMenu() const;

    // Host threads (state calls, program names) read and assign the name while the
    // message thread selects presets.
    juce::String getCurrentName() const;
    void setCurrentName (const juce::String& name);

    const std::vector<std::unique_ptr<PresetEntry>>& getEntries() const noexcept { return entries; }
    int getFirstUserIndex() const noexcept { return firstUserIndex; }
    int getCurrentIndex() const noexcept { return currentIndex; }

    // The compiled-in factory document, byte for byte.
    static juce::MemoryBlock getFactoryDocument();

private:
    std::unique_ptr<juce::XmlElement> readUserPreset (const juce::File& file) const;
    bool mayReplace (const juce::File& target, const juce::String& newName) const;

    juce::AudioProcessorValueTreeState& parameters;
    std::vector<std::unique_ptr<PresetEntry>> entries;
    int firstUserIndex = 0;
    int currentIndex = 0;
    juce::String currentName { defaultPresetName };

    mutable std::mutex currentNameLock;
    const juce::File musicFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
