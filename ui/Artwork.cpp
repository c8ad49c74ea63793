/*
 * Finds resources compiled into the program by the file name they were built from and turns them
 * into images, drawings, text and typefaces. Each lookup scans the generated resource list from
 * the start. Images go through JUCE's image cache, so a resource is decoded once and later calls
 * reuse it, while the three typefaces are built together the first time any of them is asked for
 * and live in a singleton that JUCE deletes at shutdown. A missing or unreadable resource gives an
 * invalid image, a null pointer or an empty text, and productImage then falls back to the generic
 * image.
 */
#include "ui/Artwork.h"

#include "service/CatalogueRecords.h"
#include "ui/EmbeddedTypeface.h"

#include <MistFoldResources.h>

namespace
{
/** The embedded file that was built from the given file name, or nullptr. */
const char* findResource (const char* fileName, int& size)
{
    // Zeroed first so that callers see a size of 0 whenever nothing matches.
    size = 0;

    // Linear search with an exact, case-sensitive comparison against the names the resources were
    // built from; the first match wins.
    for (int i = 0; i < MistFoldResources::namedResourceListSize; ++i)
        if (std::strcmp (MistFoldResources::originalFilenames[i], fileName) == 0)
            return MistFoldResources::getNamedResource (MistFoldResources::namedResourceList[i], size);

    return nullptr;
}

juce::Image cachedImage (const char* fileName)
{
    int size = 0;

    if (auto* data = findResource (fileName, size))
        return juce::ImageCache::getFromMemory (data, size);

    return {};
}

juce::Typeface::Ptr typefaceFrom (const char* fileName)
{
    int size = 0;

    if (auto* data = findResource (fileName, size))
        return EmbeddedTypeface::fromFontFile (data, (size_t) size);

    return {};
}

//==============================================================================
/** Each typeface is made once, with the first text drawn; JUCE deletes this at shutdown. */
class EmbeddedTypefaces : public juce::DeletedAtShutdown
{
public:
    EmbeddedTypefaces() = default;
    // Clears the singleton's stored pointer, so that a later getInstance builds a new object
    // instead of returning the deleted one.
    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    // Members are built in declaration order when getInstance first creates the object; a font
    // that is missing leaves its pointer null.
    const juce::Typeface::Ptr regular { typefaceFrom ("OpenSans-Regular.ttf") };
    const juce::Typeface::Ptr bold { typefaceFrom ("OpenSans-Bold.ttf") };
    const juce::Typeface::Ptr display { typefaceFrom ("Quicksand-Medium.ttf") };

    // The false lets getInstance create the object again after it has been deleted at shutdown.
    JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)
} // namespace

//==============================================================================
namespace Artwork
{
juce::Image productImage (int productId)
{
    // A row with an empty image name is skipped, and so is a file that decodes to an invalid
    // image; both fall through to the generic picture.
    if (auto* row = ProductTable::find (productId); row != nullptr && row->imageFile[0] != 0)
        if (auto image = cachedImage (row->imageFile); image.isValid())
            return image;

    return genericProductImage();
}

juce::Image genericProductImage()
{
    return cachedImage ("product-generic.png");
}
juce::Image headerLogo()
{
    return cachedImage ("header-logo.png");
}
juce::Image onlineBadge()
{
    return cachedImage ("online-badge.png");
}
juce::Image offlineBadge()
{
    return cachedImage ("offline-badge.png");
}
juce::Image signInBackground()
{
    return cachedImage ("signin-background.jpg");
}

std::unique_ptr<juce::Drawable> companyLogo()
{
    int size = 0;

    if (auto* data = findResource ("company-logo.svg", size))
        return juce::Drawable::createFromImageData (data, (size_t) size);

    return {};
}

juce::Array<juce::Image> appIcons (const juce::Array<int>& sizes)
{
    // The drawing is read once for all the sizes.
    int dataSize = 0;
    auto* data = findResource ("app-icon.svg", dataSize);
    auto drawing = data != nullptr ? juce::Drawable::createFromImageData (data, (size_t) dataSize) : nullptr;
    juce::Array<juce::Image> icons;

    if (drawing == nullptr)
        return icons;

    // The whole drawing, margins included, as the desktop's renderer draws it: its view box,
    // not just the bounds of what is drawn inside.
    auto* composite = dynamic_cast<juce::DrawableComposite*> (drawing.get());
    // Fitting the view box keeps the drawing's own margins; for example, a 100 by 100 content area
    // drawn at size 16 is scaled by 0.16, so a 10-unit margin becomes 1.6 pixels.
    const auto area = composite != nullptr ? composite->getContentArea() : drawing->getDrawableBounds();

    for (auto size : sizes)
    {
        // Sizes of zero or less trip this assertion in debug builds.
        jassert (size > 0);
        // The true clears the new image to transparent, so anything outside the drawing stays
        // see-through.
        juce::Image icon (juce::Image::ARGB, size, size, true);
        juce::Graphics g (icon);
        drawing->draw (g, 1.0f,
                       juce::RectanglePlacement (juce::RectanglePlacement::centred)
                           .getTransformToFit (area, juce::Rectangle<float> ((float) size, (float) size)));
        icons.add (icon);
    }

    return icons;
}

juce::String agreementText()
{
    int size = 0;

    // trimEnd drops trailing blank lines and spaces from the stored text.
    if (auto* data = findResource ("agreement.txt", size))
        return juce::String::fromUTF8 (data, size).trimEnd();

    return {};
}

juce::Typeface::Ptr regularTypeface()
{
    // The first call to any of these three accessors builds all three typefaces at once.
    return EmbeddedTypefaces::getInstance()->regular;
}
juce::Typeface::Ptr boldTypeface()
{
    return EmbeddedTypefaces::getInstance()->bold;
}
juce::Typeface::Ptr displayTypeface()
{
    return EmbeddedTypefaces::getInstance()->display;
}
} // namespace Artwork
