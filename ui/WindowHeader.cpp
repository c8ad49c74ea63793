/*
 * Creates the header's six controls as children of the given content, sends their clicks to one
 * listener and keeps owning pointers to them. partOf maps a clicked button back to a Part by
 * comparing pointers. layOut places the left-hand parts at fixed pixels and the right-hand parts
 * from the content's width, then returns the header's bottom. showTab and showOnline only restyle
 * parts that already exist, and the offline label is added hidden so that showOnline can reveal
 * it.
 */
#include "ui/WindowHeader.h"

#include "ui/Artwork.h"

namespace
{
namespace HeaderColours
{
// The header's text buttons are tabs: no fill, the look and feel underlines the chosen one.
const juce::Colour tabButton { 0x00bbbbff };
const juce::Colour tabButtonOn { 0x004444ff };
const juce::Colour logoOver { 0xff858585 };
const juce::Colour logoDown { 0x95ffffff };
} // namespace HeaderColours

// Black text on a transparent background, set under the TextEditor colour ids.
void setUpHeaderLabel (juce::Label& label, const juce::Font& font)
{
    label.setFont (font);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}

void setUpTabButton (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, HeaderColours::tabButton);
    button.setColour (juce::TextButton::buttonOnColourId, HeaderColours::tabButtonOn);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
}

/** One picture for every state of the button, scaled to fit with its proportions kept. */
void setBadgeImages (juce::ImageButton& button, const juce::Image& image, float normalOpacity, float overOpacity,
                     float downOpacity)
{
    // The false keeps the bounds that layOut gives. The two trues rescale the image with the
    // button and keep its proportions. The empty colours add no overlay tint.
    button.setImages (false, true, true, image, normalOpacity, {}, image, overOpacity, {}, image, downOpacity, {});
}
} // namespace

//==============================================================================
WindowHeader::WindowHeader (juce::Component& content, juce::Button::Listener& listener)
{
    // Shown once the first online check has found the manager offline.
    onlineLabel = std::make_unique<juce::Label> ("onlineLabel", "online");
    setUpHeaderLabel (*onlineLabel, juce::Font (10.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    onlineLabel->setJustificationType (juce::Justification::centred); // under the badge's centre
    // addChildComponent leaves the label invisible until showOnline (false) shows it.
    content.addChildComponent (*onlineLabel);

    const auto logo = Artwork::headerLogo();
    logoButton = std::make_unique<juce::ImageButton> ("logoButton");
    logoButton->setTooltip ("browse to support page");
    logoButton->addListener (&listener);
    // The same image at full opacity in every state; hover and press differ only by their overlay
    // colours.
    logoButton->setImages (false, true, true, logo, 1.0f, {}, logo, 1.0f, HeaderColours::logoOver, logo, 1.0f,
                           HeaderColours::logoDown);
    content.addAndMakeVisible (*logoButton);

    revLabel = std::make_unique<juce::Label> ("revLabel", revisionText);
    setUpHeaderLabel (*revLabel, juce::Font (12.0f));
    content.addAndMakeVisible (*revLabel);

    accountButton = std::make_unique<juce::TextButton>();
    setUpTabButton (*accountButton, "My Account");
    accountButton->addListener (&listener);
    content.addAndMakeVisible (*accountButton);

    settingsButton = std::make_unique<juce::TextButton> ("settingsButton");
    setUpTabButton (*settingsButton, "Settings");
    settingsButton->addListener (&listener);
    content.addAndMakeVisible (*settingsButton);

    onlineButton = std::make_unique<juce::ImageButton> ("onlineButton");
    onlineButton->setTooltip ("toggle online and offline mode");
    onlineButton->addListener (&listener);
    // The badge starts offline at full opacity in every state, so it gives no hover feedback until
    // showOnline restyles it.
    setBadgeImages (*onlineButton, Artwork::offlineBadge(), 1.0f, 1.0f, 1.0f);
    content.addAndMakeVisible (*onlineButton);
}

// Compares pointers only; a null or foreign button falls through to none.
WindowHeader::Part WindowHeader::partOf (const juce::Button* button) const noexcept
{
    if (button == logoButton.get())
        return Part::logo;

    if (button == accountButton.get())
        return Part::accountTab;

    if (button == settingsButton.get())
        return Part::settingsTab;

    if (button == onlineButton.get())
        return Part::onlineBadge;

    return Part::none;
}

int WindowHeader::layOut (int width)
{
    // For a width of 800: the badge sits at x 747, the label spans 722 to 800, "Settings" sits at
    // x 617 and y 17, and "My Account" at x 527. The revision label ends at 40 + 15 = 55, so 65 is
    // returned.
    logoButton->setBounds (25, 22, 125, 18);
    revLabel->setBounds (logoButton->getX() - 4, logoButton->getBottom(), logoButton->getWidth(), 15);
    // Only the right-hand parts depend on the width; the logo and revision stay put.
    onlineButton->setBounds (width - 53, 19, 28, 28);
    onlineLabel->setBounds (width - 78, 47, 78, 15);
    settingsButton->setBounds (onlineButton->getX() - 130, onlineButton->getY() - 2, 90, 32);
    accountButton->setBounds (settingsButton->getX() - 90, settingsButton->getY(), 90, 32);

    return revLabel->getBottom() + 10;
}

int WindowHeader::getBadgeSeparatorX() const
{
    // This is the label's left edge, width − 78 after layOut, so it is only meaningful after
    // layOut has run.
    return onlineLabel->getX();
}

void WindowHeader::showTab (bool settings)
{
    // dontSendNotification marks the tab without calling the listener again.
    accountButton->setToggleState (! settings, juce::dontSendNotification);
    settingsButton->setToggleState (settings, juce::dontSendNotification);
}

void WindowHeader::showOnline (bool online)
{
    // The label is visible only while offline.
    onlineLabel->setVisible (! online);

    if (online)
    {
        onlineButton->setTooltip ("Working online");
        // Both badges fade to 0.75 on hover and to 0.5 when pressed.
        setBadgeImages (*onlineButton, Artwork::onlineBadge(), 1.0f, 0.75f, 0.5f);
    }
    else
    {
        // Resets the text on every switch to offline, before the label is shown.
        prepareOfflineLabel();
        onlineButton->setTooltip ("Working offline");
        setBadgeImages (*onlineButton, Artwork::offlineBadge(), 1.0f, 0.75f, 0.5f);
    }
}

void WindowHeader::prepareOfflineLabel()
{
    onlineLabel->setText ("working offline", juce::dontSendNotification);
}
