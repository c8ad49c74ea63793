#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The pictures, fonts and texts compiled into the program.

    Images are decoded once through JUCE's image cache; a missing resource gives an invalid
    image or an empty text, never a crash.
*/
namespace Artwork
{
/** The product's own 70 by 70 image, or the generic one for products without an image
    and for ids outside the product table. */
juce::Image productImage (int productId);

/** The generic 70 by 70 product image. */
juce::Image genericProductImage();

/** The company's 125 by 18 header logo. */
juce::Image headerLogo();

/** The 28 by 28 online (dark) and offline (red) badges. */
juce::Image onlineBadge();
juce::Image offlineBadge();

/** The 500 by 495 sign-in background. */
juce::Image signInBackground();

/** The company's logo, a 1024 by 1024 drawing. */
std::unique_ptr<juce::Drawable> companyLogo();

/** The program's icon, the drawing the desktop entry's icons are rendered from, drawn into a
    square of each given size; sizes from 16 up serve window lists and task bars. */
juce::Array<juce::Image> appIcons (const juce::Array<int>& sizes);

/** The end-user agreement. */
juce::String agreementText();

/** The program's typefaces. */
juce::Typeface::Ptr regularTypeface(); // Open Sans Regular
juce::Typeface::Ptr boldTypeface();    // Open Sans Bold
juce::Typeface::Ptr displayTypeface(); // Quicksand Medium
} // namespace Artwork
