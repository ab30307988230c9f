#pragma once

#include <juce_core/juce_core.h>

// Parses XML that comes from outside (state blocks, preset files) without following
// external references and without letting deep nesting exhaust the stack.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);
