#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// One row of the preset list. Factory entries keep their own copy of the preset element;
// user entries keep only the file, which is read again at every selection.
struct PresetEntry
{
    // Factory: the element's category. User: empty for a file directly in the user preset
    // folder, else the name of the folder that holds the file.
    juce::String category;

    // Factory: the element's name. User: the file name without its extension.
    juce::String name;

    bool isFactory = false;
    juce::File file;
    std::unique_ptr<juce::XmlElement> xml;
};
