/*
 * Tests the image comparison on a generated gradient with small squares painted over it, so the
 * number of differing pixels is known in advance. The first test checks the counts of
 * compareImages, the second runs matchesReference on files in a temporary folder and looks for the
 * images it leaves behind.
 */
#include "support/ImageCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// 64 x 48 gives the 3072 pixels that the expected messages below mention.
juce::Image gradientImage()
{
    juce::Image image (juce::Image::ARGB, 64, 48, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::darkorange, 0.0f, 0.0f, juce::Colours::navy, 64.0f, 48.0f, false));
    g.fillAll();
    return image;
}

juce::Image withSquare (juce::Image image, int size, juce::Colour colour)
{
    // juce::Image shares its pixels between copies, so without createCopy the square would also be
    // painted into the caller's image.
    image = image.createCopy();
    juce::Graphics g (image);
    g.setColour (colour);
    g.fillRect (10, 10, size, size);
    return image;
}
} // namespace

TEST (ImageCompare, CountsOnlyDifferencesBeyondTheTolerance)
{
    const auto reference = gradientImage();

    struct Case
    {
        const char* what;
        juce::Image actual;
        int differing;
    };

    // Each colour is more than the tolerance of 12 away from the gradient around (10, 10), so
    // every painted pixel counts: 5 x 5 gives 25.
    const Case cases[] = {
        { "identical", reference.createCopy(), 0 },
        { "one red pixel", withSquare (reference, 1, juce::Colours::red), 1 },
        { "a 5 x 5 white square", withSquare (reference, 5, juce::Colours::white), 25 },
    };

    for (const auto& c : cases)
    {
        const auto difference = kelmtest::compareImages (reference, c.actual, 12);
        EXPECT_TRUE (difference.sizesMatch) << c.what;
        EXPECT_EQ (difference.differingPixels, c.differing) << c.what;
        EXPECT_EQ (difference.diff.getWidth(), reference.getWidth()) << c.what;
    }

    EXPECT_FALSE (kelmtest::compareImages (reference, reference.rescaled (32, 24), 12).sizesMatch);
}

TEST (ImageCompare, MismatchFailsAndWritesTheImagesToLookAt)
{
    // In update mode matchesReference overwrites the reference and passes, so the failures
    // expected below could not occur.
    if (const auto* update = std::getenv ("KELM_UPDATE_REFERENCES"); update != nullptr && juce::String (update) == "1")
        GTEST_SKIP() << "references are being regenerated";

    // TemporaryFile only picks an unused name and creates nothing; the name serves as a folder
    // here.
    const juce::TemporaryFile folder;
    const auto referenceFile = folder.getFile().getChildFile ("sample.png");
    referenceFile.getParentDirectory().createDirectory();
    {
        // The inner scope closes the stream, so the file is complete before it is read back.
        juce::FileOutputStream stream (referenceFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (gradientImage(), stream));
    }

    // An absolute path makes the source and the output file the same, so the images written on
    // failure land beside sample.png.
    const auto path = referenceFile.getFullPathName();
    EXPECT_TRUE (kelmtest::matchesReference (gradientImage(), path));
    EXPECT_TRUE (kelmtest::matchesReference (withSquare (gradientImage(), 1, juce::Colours::red), path)) << "1 pixel of 3072 is within 0.2 %";

    // 8 x 8 = 64 of 3072 pixels is about 2.1 %, well above the default limit of 0.1 %.
    const auto failed = kelmtest::matchesReference (withSquare (gradientImage(), 8, juce::Colours::white), path);
    EXPECT_FALSE (failed);
    EXPECT_TRUE (juce::String (failed.message()).contains ("64 of 3072 pixels")) << failed.message();

    for (const auto* suffix : { "sample.actual.png", "sample.expected.png", "sample.diff.png" })
        EXPECT_TRUE (referenceFile.getSiblingFile (suffix).existsAsFile()) << suffix << " was not written";

    const auto missing = kelmtest::matchesReference (gradientImage(), folder.getFile().getChildFile ("absent.png").getFullPathName());
    EXPECT_FALSE (missing);
    EXPECT_TRUE (folder.getFile().getChildFile ("absent.actual.png").existsAsFile());

    // The folder has files in it by now, so it has to be removed with its contents.
    folder.getFile().deleteRecursively();
}
