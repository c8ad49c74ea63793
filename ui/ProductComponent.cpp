/*
 * Builds and fills one row of the product list. The constructor creates the picture button, labels
 * and action buttons. updateProduct takes a record, looks its product up in ProductTable and, from
 * the installed, released, beta and package revisions, decides which children show and what they
 * say. Clicks come back through buttonClicked: install, update, beta and uninstall become events
 * for the registered listeners via sendEvent, while the picture and the two links open a page
 * through the replaceable openPage. Install and uninstall share bounds in resized, and so do beta
 * and update; updateProduct never shows both of either pair.
 */
#include "ui/ProductComponent.h"

#include "service/ServiceAddresses.h"
#include "service/ServicePlatform.h"
#include "ui/Artwork.h"

namespace
{
namespace RowColours
{
const juce::Colour linkBackground { 0x00bbbbff }; // transparent: the look and feel underlines on hover
const juce::Colour linkText { 0xff5fa6db };
const juce::Colour actionBackground { 0xff5fa6d8 };
const juce::Colour newerBackground { 0xff43cb85 };
const juce::Colour greyText { 0xff575757 };
const juce::Colour newerText { 0xff3b9430 };

// The grey band behind the name label, which paint draws down to that label's bottom and edges
// with bandLine at top and bottom.
const juce::Colour band { 0xffededed };
const juce::Colour bandLine { 0xffe1e1e1 };
const juce::Colour shadow { 0x25bababa };
// Filled and outlined 5 pixels around the product button, so the picture sits inside a frame.
const juce::Colour imageFrame { 0xffe9e9e9 };
const juce::Colour imageFrameOutline { 0xffd9d9d9 };
} // namespace RowColours

/** Hover and pressed overlays of the product button: a product's own image darkens, and the
    lighter images darken less. */
struct OverlayPair
{
    // A default-constructed pair holds transparent black, which updateImage uses for products
    // without their own image file, so hovering and pressing then darken nothing.
    juce::Colour over, down;
};

// Once the tooltip text is longer than this, no further entry is added; the test comes before each
// append, so the final text can exceed it by one entry plus the closing dots.
constexpr int changeLogTooltipLimit = 499;

void setUpLabel (juce::Label& label, const juce::String& name, const juce::String& text, juce::Colour colour,
                 juce::Justification justification, const juce::Font& font)
{
    label.setName (name);
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, colour);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
}

// The on and off text colours are set alike, so a button's text does not change colour with its
// toggle state.
void setUpButton (juce::TextButton& button, const juce::String& name, const juce::String& text,
                  const juce::String& tooltip, juce::Colour background, juce::Colour textColour)
{
    button.setName (name);
    button.setButtonText (text);
    button.setTooltip (tooltip);
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::textColourOffId, textColour);
    button.setColour (juce::TextButton::textColourOnId, textColour);
}

juce::Font regularFont (float height)
{
    return juce::Font (height, juce::Font::plain).withTypefaceStyle ("Regular");
}

// Turns a page path from the product table into the full address that ServiceAddresses builds for
// it.
juce::String pageAddressOf (const char* path)
{
    return ServiceAddresses::get().pageAddress (path);
}
} // namespace

//==============================================================================
ProductComponent::ProductComponent()
{
    // Set before updateImage below, which looks this id up in the product table; updateProduct
    // later replaces the whole record.
    product.productId = -1;

    // The default handler; a caller may replace it, and showPage skips the call when it is empty.
    openPage = [] (const juce::String& address) { juce::URL (address).launchInDefaultBrowser(); };

    productButton.setName ("productButton");
    productButton.setButtonText ("new button");
    productButton.setTooltip ("Show me the product details");

    setUpLabel (productNameLabel, "productNameLabel", "PRODUCT NAME", juce::Colours::black,
                juce::Justification::centredLeft, juce::Font (18.0f));

    setUpButton (manualButton, "manualButton", "manual", "show me how to use this product", RowColours::linkBackground,
                 RowColours::linkText);
    setUpButton (changelogButton, "changelogButton", "change log", "show me the latest changes",
                 RowColours::linkBackground, RowColours::linkText);
    setUpButton (installButton, "installButton", "install", "download and install this product",
                 RowColours::actionBackground, juce::Colours::white);
    setUpButton (uninstallButton, "uninstallButton", "uninstall", "remove any installed files for this product",
                 RowColours::actionBackground, juce::Colours::white);

    setUpLabel (revisionLabel, "revisionLabel", "r123", RowColours::greyText, juce::Justification::centredRight,
                regularFont (14.0f));
    setUpLabel (noPackageLabel, "noPackageLabel", "no package available", RowColours::greyText,
                juce::Justification::centredRight, regularFont (12.0f));

    setUpButton (betaButton, "betaButton", "install BETA", "download and install the BETA version of this product",
                 RowColours::newerBackground, juce::Colours::white);
    setUpButton (updateButton, "updateButton", "update", "download and install this product",
                 RowColours::newerBackground, juce::Colours::white);

    // Shares the revision label's name: it continues that label's status text on the line below.
    setUpLabel (updateLabel, "revisionLabel", "new version is available r456", RowColours::newerText,
                juce::Justification::centredRight, regularFont (14.0f));

    // All eleven children start visible; updateProduct later hides those that do not apply to the
    // product.
    for (auto* child : std::initializer_list<juce::Component*> {
             &productButton, &productNameLabel, &manualButton, &changelogButton, &installButton, &uninstallButton,
             &revisionLabel, &noPackageLabel, &betaButton, &updateButton, &updateLabel })
        addAndMakeVisible (child);

    // Every button, including the picture, reports to buttonClicked; the labels get no listener.
    for (auto* button :
         std::initializer_list<juce::Button*> { &productButton, &manualButton, &changelogButton, &installButton,
                                                &uninstallButton, &betaButton, &updateButton })
        button->addListener (this);

    updateImage();
    setSize (650, 120);
}

ProductComponent::~ProductComponent() = default;

//==============================================================================
void ProductComponent::updateProduct (int newRowIndex, const ProductRecord& record, bool online, bool betaEnabled)
{
    // The row keeps its own copy, so buttonClicked and updateImage work from it after the caller's
    // record is gone.
    rowIndex = newRowIndex;
    product = record;

    // Null when the product is not in the table; the name and all three addresses are then empty,
    // which hides both links and makes a click on the picture open nothing.
    const auto* row = ProductTable::find (product.productId);
    const int installedRevision = product.installedRevision;
    const int releasedRevision = product.released.revision;
    const int betaRevision = product.beta.revision;
    const int packageRevision = product.packageRevision;

    updateImage();
    productNameLabel.setText (row != nullptr ? row->displayName : "", juce::dontSendNotification);

    productPage = row != nullptr ? pageAddressOf (row->productPage) : juce::String();
    changeLogPage = row != nullptr ? pageAddressOf (row->changeLogPage) : juce::String();
    supportPage = row != nullptr ? pageAddressOf (row->supportPage) : juce::String();

    manualButton.setVisible (online && supportPage.isNotEmpty());
    changelogButton.setVisible (online && changeLogPage.isNotEmpty());

    // Install shows for a product not installed that has a release or a package; uninstall shows
    // exactly when it is installed, so the two never meet in their shared bounds.
    installButton.setVisible (! product.installed && (releasedRevision >= 1 || packageRevision > 0));
    uninstallButton.setVisible (product.installed);

    // Offline the service was not asked, so its released revision of 0 says nothing and
    // would make every installed revision look like a beta: there only a known, older release
    // means one. Online, a product whose service offers no release (only a beta) is a beta.
    juce::String revisionText;
    // Example: online, installed r120 with released r110 reads "installed BETA r120"; installed
    // r120 with released r0 also reads as a beta online, but offline reads "installed r120".
    if (installedRevision >= 1)
    {
        const bool newerThanRelease = (online || releasedRevision >= 1) && releasedRevision < installedRevision;
        revisionText =
            "installed " + juce::String (newerThanRelease ? "BETA " : "") + "r" + juce::String (installedRevision);
    }
    revisionLabel.setText (revisionText, juce::dontSendNotification);

    // A beta that the user has not opted in to is no package for them.
    const bool betaOnOffer = betaEnabled && betaRevision >= 1;
    // Install needs a release or a package, and this label needs neither plus no beta on offer, so
    // the two never show together although the label's bounds run under the install slot.
    noPackageLabel.setVisible (releasedRevision < 1 && ! betaOnOffer && ! product.installed && packageRevision < 1);

    // Example: beta enabled, installed r100, released r110 and beta r120 shows the beta button;
    // with released r120 or higher the beta is not offered and the update path below applies.
    betaButton.setVisible (betaEnabled && betaRevision > installedRevision && releasedRevision < betaRevision);

    if (betaButton.isVisible())
    {
        updateButton.setVisible (false);
        updateLabel.setText ("new BETA available r" + juce::String (betaRevision), juce::dontSendNotification);
    }
    else
    {
        // Example: installed r100, released r100 and package r105 shows the update button, while
        // the update label stays empty because it compares only the release.
        updateButton.setVisible (product.installed
                                 && (releasedRevision > installedRevision || packageRevision > installedRevision));

        const auto newVersionText = "new version available r" + juce::String (releasedRevision);

        // A non-empty revision line means an installed revision is shown, so the offer goes on the
        // line below; otherwise the offered release takes the revision line itself, e.g. "new
        // version available r110", and the update line is cleared.
        if (revisionLabel.getText().isNotEmpty())
        {
            updateLabel.setText (installedRevision < releasedRevision ? newVersionText : juce::String(),
                                 juce::dontSendNotification);
        }
        else
        {
            revisionLabel.setText (releasedRevision >= 1 ? newVersionText : juce::String(), juce::dontSendNotification);
            updateLabel.setText ({}, juce::dontSendNotification);
        }
    }

    changelogButton.setTooltip (buildChangeLogTooltip (product, betaEnabled));

    resized();
}

void ProductComponent::addListener (ProductComponentListener* listener)
{
    listeners.add (listener);
}

void ProductComponent::removeListener (ProductComponentListener* listener)
{
    listeners.remove (listener);
}

juce::String ProductComponent::buildChangeLogTooltip (const ProductRecord& record, bool betaEnabled)
{
    // With entries but none that qualify, the result is the heading followed by the dots.
    if (record.changeLog.isEmpty())
        return {};

    juce::String text ("Recent changes:\n");

    for (auto& entry : record.changeLog)
    {
        // Only entries for this build's platform count, and entries newer than the release only
        // for users who opted in to betas; example, released r110 without betas keeps r105 and
        // r110 but drops r115.
        const bool qualifies = entry.operatingSystem == ServicePlatform::token
                               && (betaEnabled || entry.revision <= record.released.revision);

        if (! qualifies)
            continue;

        if (text.length() > changeLogTooltipLimit)
            break;

        text << "r" << entry.revision << " " << entry.kind << ": " << entry.text << "\n";
    }

    return text + "...";
}

//==============================================================================
void ProductComponent::buttonClicked (juce::Button* button)
{
    // Read from the stored copy, so a click acts on the product shown when the row was last
    // updated.
    const int productId = product.productId;

    // Install and update both ask for the released version (false) and the beta button for the
    // beta (true); the picture and the two links open pages instead of sending events.
    if (button == &uninstallButton)
        sendEvent (ComponentEvents::uninstallRequested, { productId });
    else if (button == &installButton || button == &updateButton)
        sendEvent (ComponentEvents::installRequested, { productId, false });
    else if (button == &betaButton)
        sendEvent (ComponentEvents::installRequested, { productId, true });
    else if (button == &productButton)
        showPage (productPage);
    else if (button == &manualButton)
        showPage (supportPage);
    else if (button == &changelogButton)
        showPage (changeLogPage);
}

void ProductComponent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    // The band ends where the name label ends, so its height follows the 30 pixels given to that
    // label in resized.
    const int bandBottom = productNameLabel.getBottom();

    g.fillAll (juce::Colours::white);

    g.setColour (RowColours::band);
    g.fillRect (0, 0, width, bandBottom);

    g.setColour (RowColours::bandLine);
    g.fillRect (0, 0, width, 1);
    g.fillRect (0, bandBottom - 1, width, 1);

    // A soft shadow under the band.
    g.setGradientFill (juce::ColourGradient::vertical (RowColours::shadow, (float) bandBottom,
                                                       RowColours::shadow.withAlpha ((juce::uint8) 0),
                                                       (float) bandBottom + 10.0f));
    // The gradient ends 10 pixels below the band; the rest of this rectangle takes its end colour,
    // which is fully transparent.
    g.fillRect (0, bandBottom, width, getHeight() - bandBottom);

    // The frame is painted before the children, so the picture button draws over it, leaving the
    // 5-pixel margin visible.
    const auto frame = productButton.getBounds().expanded (5);
    g.setColour (RowColours::imageFrame);
    g.fillRect (frame);
    g.setColour (RowColours::imageFrameOutline);
    g.drawRect (frame, 2);
}

void ProductComponent::resized()
{
    const int width = getWidth();
    const auto nonNegative = [] (int value) { return juce::jmax (0, value); };

    // A 70-pixel square, 10 pixels from the left and centred vertically; at the default height of
    // 120 it sits at y 25.
    productButton.setBounds (10, (getHeight() - 70) / 2, 70, 70);

    const int nameX = productButton.getRight() + 10;
    // The name takes a third of the width right of the picture: at width 650 that is (650 - 90) /
    // 3 = 186 pixels; nonNegative keeps sizes valid in a very narrow row.
    productNameLabel.setBounds (nameX, 0, nonNegative ((width - nameX) / 3), 30);

    manualButton.setBounds (productNameLabel.getX() + 10, productNameLabel.getBottom() + 5,
                            nonNegative (productNameLabel.getWidth() / 2), 22);
    changelogButton.setBounds (manualButton.getX(), manualButton.getBottom(), manualButton.getWidth(),
                               manualButton.getHeight());

    // The action column hugs the right edge, its first slot 23 pixels below the band (y 53) and
    // the second directly under it (y 75).
    installButton.setBounds (width - 100, productNameLabel.getBottom() + 23, 100, 22);
    uninstallButton.setBounds (installButton.getBounds());
    // Both status labels end at the action column's left edge, while noPackageLabel starts 100
    // pixels left and runs under the install slot.
    revisionLabel.setBounds (installButton.getX() - 200, installButton.getY(), 200, 22);
    noPackageLabel.setBounds (installButton.getX() - 100, installButton.getY(), 200, 22);

    betaButton.setBounds (installButton.getX(), installButton.getBottom(), 100, 22);
    updateButton.setBounds (betaButton.getBounds());
    updateLabel.setBounds (updateButton.getX() - 200, updateButton.getY(), 200, 22);
}

//==============================================================================
// GCC takes the listener list's iterator, which unlinks itself when it goes, for a dangling pointer.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdangling-pointer")
void ProductComponent::sendEvent (int eventId, const juce::Array<juce::var>& arguments)
{
    listeners.call ([&] (ProductComponentListener& l) { l.componentEvent (eventId, arguments); });
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void ProductComponent::showPage (const juce::String& address)
{
    // Empty addresses come from products missing from the table or lacking that page; they, like a
    // cleared handler, open nothing.
    if (address.isNotEmpty() && openPage != nullptr)
        openPage (address);
}

void ProductComponent::updateImage()
{
    const auto* row = ProductTable::find (product.productId);
    // Hover and press darken the picture only when the table names an image file, and more lightly
    // when the table marks it lighterOverlay.
    const bool ownImage = row != nullptr && juce::String (row->imageFile).isNotEmpty();
    const auto overlays = ! ownImage            ? OverlayPair {}
                          : row->lighterOverlay ? OverlayPair { juce::Colour (0x40000000), juce::Colour (0x80000000) }
                                                : OverlayPair { juce::Colour (0x7f000000), juce::Colour (0xc2000000) };

    // A missing picture leaves the button empty over its frame but still clickable.
    const auto image = Artwork::productImage (product.productId);
    // One image serves the normal, hover and pressed states at full opacity, each with its own
    // overlay; it rescales with the button and keeps its proportions.
    productButton.setImages (false, true, true, image, 1.0f, {}, image, 1.0f, overlays.over, image, 1.0f,
                             overlays.down);
}
