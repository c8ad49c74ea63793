#include "ui/Artwork.h"

// Until the resources are compiled in, every picture is missing and the fonts are JUCE's
// defaults; callers already cope with that.
namespace Artwork
{
juce::Image productImage (int) { return genericProductImage(); }
juce::Image genericProductImage() { return {}; }
juce::Image headerLogo() { return {}; }
juce::Image onlineBadge() { return {}; }
juce::Image offlineBadge() { return {}; }
juce::Image signInBackground() { return {}; }
std::unique_ptr<juce::Drawable> companyLogo() { return {}; }
juce::String agreementText() { return {}; }
juce::Typeface::Ptr regularTypeface() { return {}; }
juce::Typeface::Ptr boldTypeface() { return {}; }
juce::Typeface::Ptr displayTypeface() { return {}; }
} // namespace Artwork
