/*
 * Renders components, compares images pixel by pixel and turns the outcome into a GoogleTest
 * result. matchesReference resolves one relative path against both the source and the output
 * folder, loads the reference, passes it with the rendered image to compareImages and judges the
 * share of differing pixels. Files are written only when the check fails or when references are
 * being updated. Both images are brought to ARGB first, because the comparison reads their pixels
 * through raw pointers.
 */
#include "support/ImageCompare.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>

namespace kelmtest
{
namespace
{
juce::Image asArgb (const juce::Image& image)
{
    // An image that is already ARGB is returned as it is and shares its pixels with the caller's,
    // so the result is only to be read.
    return image.getFormat() == juce::Image::ARGB ? image : image.convertedToFormat (juce::Image::ARGB);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file starts at its end, so without the deletion the new
    // PNG would be appended to the old one.
    file.deleteFile();

    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

bool updatingReferences()
{
    // getenv returns null for an unset variable, which has to be ruled out before the string is
    // built. Spaces around the 1 are accepted, any other value leaves updating off.
    const auto* value = std::getenv ("KELM_UPDATE_REFERENCES");
    return value != nullptr && juce::String (value).trim() == "1";
}

juce::File withSuffix (const juce::File& file, const juce::String& suffix)
{
    // With ".actual", knob.png becomes knob.actual.png in the same folder.
    return file.getSiblingFile (file.getFileNameWithoutExtension() + suffix + file.getFileExtension());
}
} // namespace

juce::File testSourceFile (const juce::String& relativePath)
{
    // getChildFile returns an absolute path unchanged, so a caller can also name a file outside
    // the source tree. The same holds for testOutputFile.
    return juce::File (KELM_TEST_SOURCE_DIR).getChildFile (relativePath);
}

juce::File testOutputFile (const juce::String& relativePath)
{
    return juce::File (KELM_TEST_OUTPUT_DIR).getChildFile (relativePath);
}

juce::Image renderComponent (juce::Component& component, float scale)
{
    // The image measures the component's local bounds times the scale, so at scale 1 component
    // coordinates are also pixel coordinates.
    return asArgb (component.createComponentSnapshot (component.getLocalBounds(), true, scale));
}

ImageDifference compareImages (const juce::Image& expectedImage, const juce::Image& actualImage, int channelTolerance)
{
    ImageDifference result;
    const auto expected = asArgb (expectedImage);
    const auto actual = asArgb (actualImage);

    result.sizesMatch = expected.getBounds() == actual.getBounds();

    // Without a common size there is nothing to compare pixel by pixel: the counts stay 0 and diff
    // stays a null image. Callers have to look at sizesMatch before they trust the counts.
    if (! result.sizesMatch)
        return result;

    const auto width = expected.getWidth();
    const auto height = expected.getHeight();
    result.diff = juce::Image (juce::Image::ARGB, width, height, true);

    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData d (result.diff, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto* pe = reinterpret_cast<const juce::PixelARGB*> (e.getPixelPointer (x, y));
            const auto* pa = reinterpret_cast<const juce::PixelARGB*> (a.getPixelPointer (x, y));

            // The channels are widened to int so that the subtraction can go below zero. The pixel
            // is judged by its worst channel, not by a sum, so small deviations in several
            // channels do not add up.
            const auto largest = std::max ({ std::abs ((int) pe->getAlpha() - (int) pa->getAlpha()),
                                             std::abs ((int) pe->getRed() - (int) pa->getRed()),
                                             std::abs ((int) pe->getGreen() - (int) pa->getGreen()),
                                             std::abs ((int) pe->getBlue() - (int) pa->getBlue()) });

            result.largestChannelDifference = std::max (result.largestChannelDifference, largest);

            // A difference equal to the tolerance still passes. Beyond it the red starts at about
            // half strength, so that even slight differences stand out: 13 gives 128 + 6 = 134,
            // and 255 gives 255.
            if (largest > channelTolerance)
            {
                ++result.differingPixels;
                const auto strength = (juce::uint8) std::clamp (128 + largest / 2, 128, 255);
                d.setPixelColour (x, y, juce::Colour (strength, 0, 0));
            }
            else
            {
                // Dividing the sum of three channels by 8 instead of 3 dims the copy: white gives
                // 765 / 8 = 95, darker than any of the red marks.
                const auto grey = (juce::uint8) ((pe->getRed() + pe->getGreen() + pe->getBlue()) / 8);
                d.setPixelColour (x, y, juce::Colour (grey, grey, grey));
            }
        }
    }

    return result;
}

::testing::AssertionResult matchesReference (const juce::Image& actual, const juce::String& referencePath, ImageTolerance tolerance)
{
    const auto referenceFile = testSourceFile (referencePath);
    const auto outputFile = testOutputFile (referencePath);
    const auto actualFile = withSuffix (outputFile, ".actual");

    // Comes before the reference is loaded, so a missing or unreadable one can be created this
    // way.
    if (updatingReferences())
    {
        if (! writePng (actual, referenceFile))
            return ::testing::AssertionFailure() << "could not write the reference " << referenceFile.getFullPathName();

        return ::testing::AssertionSuccess() << "wrote the reference " << referenceFile.getFullPathName();
    }

    // A missing file and one that cannot be decoded both end as an invalid image and take the same
    // branch below.
    const auto reference = referenceFile.existsAsFile() ? juce::ImageFileFormat::loadFrom (referenceFile) : juce::Image();

    if (! reference.isValid())
    {
        writePng (actual, actualFile);
        return ::testing::AssertionFailure() << "no readable reference image " << referenceFile.getFullPathName()
                                             << "; the rendered image is " << actualFile.getFullPathName()
                                             << " (run with KELM_UPDATE_REFERENCES=1 to accept it)";
    }

    const auto difference = compareImages (reference, actual, tolerance.channelTolerance);
    const auto totalPixels = (double) reference.getWidth() * reference.getHeight();
    const auto fraction = totalPixels > 0.0 ? difference.differingPixels / totalPixels : 0.0;

    // sizesMatch has to be part of the test, because a size mismatch leaves differingPixels at 0
    // and the fraction would pass. With the default tolerance an image of 64 x 48 = 3072 pixels
    // may have 3 differing pixels (0.098 %) but not 4 (0.13 %).
    if (difference.sizesMatch && fraction <= tolerance.differingFraction)
        return ::testing::AssertionSuccess();

    writePng (actual, actualFile);
    writePng (reference, withSuffix (outputFile, ".expected"));

    auto failure = ::testing::AssertionFailure();

    if (! difference.sizesMatch)
    {
        failure << "the rendered image is " << actual.getWidth() << " x " << actual.getHeight() << " px, the reference "
                << reference.getWidth() << " x " << reference.getHeight() << " px";
    }
    else
    {
        // Only this branch has a diff image to write; after a size mismatch it is null.
        const auto diffFile = withSuffix (outputFile, ".diff");
        writePng (difference.diff, diffFile);
        failure << difference.differingPixels << " of " << (int) totalPixels << " pixels (" << juce::String (fraction * 100.0, 3)
                << " %, at most " << juce::String (tolerance.differingFraction * 100.0, 3) << " % allowed) differ by more than "
                << tolerance.channelTolerance << " levels in a channel (largest difference " << difference.largestChannelDifference
                << "); diff image " << diffFile.getFullPathName();
    }

    return failure << "; rendered " << actualFile.getFullPathName() << ", reference " << referenceFile.getFullPathName()
                   << " (run with KELM_UPDATE_REFERENCES=1 to accept the new image)";
}
} // namespace kelmtest
