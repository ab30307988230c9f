/*
 * Loads the embedded font data once as a shared typeface and sets the requested height on each
 * font made from a typeface.
 */
#include "ui/Fonts.h"

#include <KelmFontData.h>

namespace kui
{
juce::Typeface::Ptr embeddedTypeface()
{
    // A local static is initialised once, even if two threads make the first call together.
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (KelmFontData::BricolageGrotesque_800ExtraBold_ttf,
                                                 (size_t) KelmFontData::BricolageGrotesque_800ExtraBold_ttfSize);
    return typeface;
}

juce::Font fontWithHeight (juce::Typeface::Ptr typeface, float height)
{
    juce::Font result (typeface);
    result.setHeight (height);
    return result;
}

juce::Font font (float height, int weight)
{
    juce::ignoreUnused (weight);
    return fontWithHeight (embeddedTypeface(), height);
}
} // namespace kui
