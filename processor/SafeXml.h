#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Parsing XML that comes from outside the program: preset files from anywhere, host state
// blocks. JUCE's parser resolves a DOCTYPE's external references against the file system
// (it will happily read /dev/zero or wait on a FIFO) and recurses once per element level,
// so deep nesting overflows the stack. Text is therefore checked by a cheap, strict scan
// before JUCE sees it, and files are read as bounded text, never handed to the parser.
namespace SafeXml
{
// A preset is a few hundred bytes, a host state a few kilobytes.
inline constexpr std::size_t maxDocumentBytes = 1024 * 1024;

// Element levels, the root counting as 1: a preset has 1, the factory document and a
// host state 2.
inline constexpr int maxElementDepth = 8;

// True when the text holds no DOCTYPE or other declaration, nests elements no deeper
// than maxDepth and is written in the plain subset of XML that JUCE's writer produces, so
// that the scan and JUCE's parser cannot disagree on where elements begin and end.
// Anything else (markup inside a tag, '<' in an attribute value, an entity other than the
// five predefined ones or a character reference, a processing instruction inside the
// document element) is refused rather than guessed at.
bool isAcceptable (const juce::String& text, int maxDepth = maxElementDepth);

// The document element of acceptable text, or null; also null when an element carries an
// attribute twice. A character reference to a UTF-16 surrogate half reads as U+FFFD.
std::unique_ptr<juce::XmlElement> parseText (const juce::String& text, int maxDepth = maxElementDepth);

// True when the bytes are well-formed UTF-8: every character in its shortest form, no
// UTF-16 surrogate and nothing above U+10FFFF. A zero byte counts as a character here.
bool isValidUtf8 (const char* bytes, std::size_t numBytes);

// UTF-8 bytes, a leading byte-order mark allowed. Refuses more than maxBytes, bytes that
// are not well-formed UTF-8 (isValidUtf8) and embedded zero bytes.
std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data,
                                             std::size_t numBytes,
                                             std::size_t maxBytes = maxDocumentBytes,
                                             int maxDepth = maxElementDepth);

// True for a regular file, or a symbolic link to one; false for folders, FIFOs, devices
// and sockets, which must never be opened: opening a FIFO blocks, reading a device may
// not end.
bool isRegularFile (const juce::File& file);

// Reads a regular, non-empty file of at most maxBytes as text and parses it.
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file,
                                             std::size_t maxBytes = maxDocumentBytes,
                                             int maxDepth = maxElementDepth);
} // namespace SafeXml
