#pragma once

#include <cstdint>

// The editor's colours as plain ARGB values; wrap them in juce::Colour where JUCE wants one.
namespace kui::Palette
{
inline constexpr std::uint32_t background = 0xff15120f;
inline constexpr std::uint32_t panel = 0xff100e0b;
inline constexpr std::uint32_t raised = 0xff221e1a;
inline constexpr std::uint32_t line = 0xff322c26;
inline constexpr std::uint32_t mutedText = 0xff9a9188;
inline constexpr std::uint32_t text = 0xffffffff;
inline constexpr std::uint32_t accent = 0xffff5f1f;
inline constexpr std::uint32_t gradientLow = 0xffd9480f;
inline constexpr std::uint32_t gradientHigh = 0xffffb347;
inline constexpr std::uint32_t clip = 0xffff0000;
inline constexpr std::uint32_t transparent = 0x00000000;
} // namespace kui::Palette
