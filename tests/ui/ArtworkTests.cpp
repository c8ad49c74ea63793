/*
 * Checks the embedded artwork. Each picture has the size the window lays out, products without
 * their own picture and unknown ids fall back to the generic one, and the typefaces, the logo
 * drawable and the agreement text all load. Repeated calls return the same image or typeface,
 * which is why the tests can compare them with ==.
 */
#include <gtest/gtest.h>

#include "service/CatalogueRecords.h"
#include "ui/Artwork.h"

namespace
{
// The mean of every pixel's brightness on juce's 0 to 1 scale, summed as a double.
float averageBrightness (const juce::Image& image)
{
    double sum = 0.0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();

    return (float) (sum / (image.getWidth() * image.getHeight()));
}
} // namespace

TEST (ArtworkTest, PicturesHaveTheSizesTheWindowLaysOut)
{
    const struct
    {
        const char* what;
        juce::Image image;
        int width, height;
    } cases[] = {
        { "header logo", Artwork::headerLogo(), 125, 18 },
        { "online badge", Artwork::onlineBadge(), 28, 28 },
        { "offline badge", Artwork::offlineBadge(), 28, 28 },
        { "generic product", Artwork::genericProductImage(), 70, 70 },
        { "sign-in background", Artwork::signInBackground(), 500, 495 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.image.isValid());
        EXPECT_EQ (c.image.getWidth(), c.width);
        EXPECT_EQ (c.image.getHeight(), c.height);
    }

    // Decoded once: asking again gives the same image, not a copy.
    EXPECT_EQ (Artwork::headerLogo(), Artwork::headerLogo());
}

TEST (ArtworkTest, ProductsWithoutAPictureAndUnknownIdsGetTheGenericOne)
{
    const auto generic = Artwork::genericProductImage();
    juce::Array<juce::Image> own;

    // The range runs from one id below the table to one above it, so unknown ids hit the fallback
    // too.
    for (int id = -1; id <= ProductTable::numProducts; ++id)
    {
        SCOPED_TRACE (id);
        const auto* row = ProductTable::find (id);
        // An empty imageFile string marks a product with no picture of its own.
        const bool hasOwn = row != nullptr && row->imageFile[0] != 0;
        const auto image = Artwork::productImage (id);

        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 70);
        EXPECT_EQ (image.getHeight(), 70);
        // The generic image is returned exactly for the products that have no picture of their
        // own.
        EXPECT_EQ (image == generic, ! hasOwn);

        if (hasOwn)
        {
            EXPECT_FALSE (own.contains (image)) << "two products share a picture";
            own.add (image);

            // The lighter hover overlays are meant for light pictures, the darker ones for dark.
            if (row->lighterOverlay)
                EXPECT_GT (averageBrightness (image), 0.7f);
            else
                EXPECT_LT (averageBrightness (image), 0.55f);
        }
    }

    // Six products have their own picture.
    EXPECT_EQ (own.size(), 6);
}

TEST (ArtworkTest, TypefacesLogoAndAgreementAreEmbedded)
{
    const struct
    {
        juce::Typeface::Ptr typeface;
        const char* name;
        const char* style;
    } faces[] = { { Artwork::regularTypeface(), "Open Sans", "Regular" },
                  { Artwork::boldTypeface(), "Open Sans", "Bold" },
                  { Artwork::displayTypeface(), "Quicksand Medium", "Regular" } };

    for (auto& f : faces)
    {
        ASSERT_NE (f.typeface, nullptr) << f.name;
        EXPECT_EQ (f.typeface->getName(), f.name);
        EXPECT_EQ (f.typeface->getStyle(), f.style);
    }

    EXPECT_EQ (Artwork::regularTypeface(), Artwork::regularTypeface());

    // The progress overlay recolours the logo's black.
    auto logo = Artwork::companyLogo();
    ASSERT_NE (logo, nullptr);
    EXPECT_FALSE (logo->getDrawableBounds().isEmpty());
    EXPECT_TRUE (logo->replaceColour (juce::Colours::black, juce::Colour (0xfff5f5f5)));
    // The first call left no black in the logo, so a second replacement finds nothing to change.
    EXPECT_FALSE (logo->replaceColour (juce::Colours::black, juce::Colours::red));

    const auto agreement = Artwork::agreementText();
    EXPECT_TRUE (agreement.startsWith ("MistFold End User Software Licence Agreement"));
    EXPECT_GT (agreement.length(), 1000);
}
