/*
 * Shows a running job's progress as a pie on a black disc inside an overlay card, with a title, an
 * optional download line and a cancel button. setProgress clamps the fraction, stores it with the
 * job kind and rebuilds the pie path under the lock, which the getters, the creep accessors, paint
 * and resized also take. resized lays out the labels and rebuilds the pie for the new size, and
 * paint draws the disc, the pie and a logo loaded on first draw. setTransfer fills or hides the
 * download line, and a click on cancel is passed to every listener.
 */
#include "ui/ProgressComponent.h"

#include "core/NumberText.h"
#include "ui/Artwork.h"
#include "ui/OverlayPanel.h"

namespace
{
constexpr juce::int64 kilobyte = 1024, megabyte = 1024 * 1024;

// Below one megabyte per second the rate is shown in whole KB, so 512000 gives 500 KB/s. Below ten
// megabytes it is shown in MB with one decimal, so 2621440 gives 2.5 MB/s. Higher rates are
// rounded to whole MB and grouped by withThousands.
juce::String rateText (double bytesPerSecond)
{
    if (bytesPerSecond < (double) megabyte)
        return withThousands (juce::roundToInt (bytesPerSecond / (double) kilobyte)) + " KB/s";

    if (bytesPerSecond < 10.0 * (double) megabyte)
        return juce::String (bytesPerSecond / (double) megabyte, 1) + " MB/s";

    return withThousands ((juce::int64) std::llround (bytesPerSecond / (double) megabyte)) + " MB/s";
}
} // namespace

ProgressComponent::ProgressComponent()
{
    cancelButton.setButtonText ("cancel");
    cancelButton.addListener (this);
    addAndMakeVisible (cancelButton);

    headerLabel.setFont (juce::Font (18.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    headerLabel.setJustificationType (juce::Justification::centred);
    headerLabel.setEditable (false, false, false);
    headerLabel.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    headerLabel.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (headerLabel);

    transferLabel.setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    transferLabel.setJustificationType (juce::Justification::centred);
    transferLabel.setEditable (false, false, false);
    transferLabel.setColour (juce::Label::textColourId, juce::Colour (transferTextColour));
    transferLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    addChildComponent (transferLabel);

    setSize (600, 400);
}

ProgressComponent::~ProgressComponent()
{
    cancelButton.removeListener (this);
}

//==============================================================================
void ProgressComponent::setProgress (int newJobKind, float fraction, const juce::String& title)
{
    const juce::ScopedLock sl (lock);

    jobKind = newJobKind;
    // A NaN or infinite fraction shows as an empty pie, and anything outside 0 to 1 is clamped, so
    // 1.3 shows as a full disc.
    shownFraction = std::isfinite (fraction) ? juce::jlimit (0.0f, 1.0f, fraction) : 0.0f;

    headerLabel.setFont (headerLabel.getFont().withHeight (30.0f));
    headerLabel.setText (title, juce::dontSendNotification);

    rebuildPie();
    repaint();
}

void ProgressComponent::setTransfer (const TransferStatus& status)
{
    // A finished or idle transfer gives empty text, which hides the line below.
    const auto text = status.isRunning() ? describeTransfer (status) : juce::String();

    if (text != transferLabel.getText())
        transferLabel.setText (text, juce::dontSendNotification);

    transferLabel.setVisible (text.isNotEmpty());
}

juce::String ProgressComponent::describeTransfer (const TransferStatus& status)
{
    // A negative received count is shown as zero.
    auto text = byteSizeText (juce::jmax ((juce::int64) 0, status.received));

    // A total of zero or less counts as unknown and is left out, as is a rate of zero.
    if (status.total > 0)
        text << " of " << byteSizeText (status.total);

    if (status.bytesPerSecond > 0.0)
        text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << rateText (status.bytesPerSecond);

    return text;
}

int ProgressComponent::getJobKind() const
{
    const juce::ScopedLock sl (lock);
    return jobKind;
}

float ProgressComponent::getShownFraction() const
{
    const juce::ScopedLock sl (lock);
    return shownFraction;
}

float ProgressComponent::getCreep() const
{
    const juce::ScopedLock sl (lock);
    return creep;
}

void ProgressComponent::setCreep (float newCreep)
{
    const juce::ScopedLock sl (lock);
    creep = newCreep;
}

juce::Rectangle<float> ProgressComponent::getPieArea (int overlayWidth, int overlayHeight)
{
    const auto card = OverlayPanel::getBounds (overlayWidth, overlayHeight).toFloat();
    // The pie's side is half the card's shorter side, and the square is centred in the card. For a
    // 400 by 300 card the side is 150, placed 125 in from the card's left and 75 down from its
    // top.
    const auto side = juce::jmin (card.getWidth(), card.getHeight()) / 2.0f;

    return { card.getX() + (card.getWidth() - side) / 2.0f, card.getY() + (card.getHeight() - side) / 2.0f, side,
             side };
}

void ProgressComponent::rebuildPie()
{
    // One straight segment per whole degree from twelve o'clock, clockwise, in a unit square.
    // The last point lies on the fraction's own angle, so a full job closes the disc.
    const auto steps = (int) std::floor (shownFraction * 360.0f);

    pie.clear();
    pie.startNewSubPath (0.5f, 0.5f);

    for (int degree = 0; degree <= steps; ++degree)
    {
        const auto angle = juce::degreesToRadians ((float) degree);
        // The y value is flipped because screen y grows downward: degree 0 maps to (0.5, 0) at the
        // top, and degree 90 maps to (1, 0.5) on the right.
        pie.lineTo (0.5f + 0.5f * std::sin (angle), 1.0f - (0.5f + 0.5f * std::cos (angle)));
    }

    pie.closeSubPath();

    const auto area = getPieArea (getWidth(), getHeight());
    // The unit square is scaled to the pie's side first and then moved to the square's corner, so
    // the order of these two steps matters.
    pie.applyTransform (juce::AffineTransform::scale (area.getWidth()).translated (area.getPosition()));
}

//==============================================================================
void ProgressComponent::paint (juce::Graphics& g)
{
    // The card is drawn before the lock is taken, and only the pie drawing below needs the lock.
    OverlayPanel::paint (g, getWidth(), getHeight());

    const juce::ScopedLock sl (lock);
    const auto area = getPieArea (getWidth(), getHeight());

    g.setColour (juce::Colours::black);
    // The disc extends 5 pixels past the pie square on every side.
    g.fillEllipse (area.expanded (5.0f));

    g.setColour (juce::Colour (pieColour));
    g.fillPath (pie);

    // Read when first drawn: the window starts without a job, and reading the drawing took a
    // tenth of the time the window's content took to build.
    if (! logoRead)
    {
        // The flag is set before loading, so a logo that fails to load is not retried on each
        // paint.
        logoRead = true;
        logo = Artwork::companyLogo();

        if (logo != nullptr)
            logo->replaceColour (juce::Colours::black, juce::Colour (logoColour));
    }

    if (logo != nullptr)
    {
        // The logo sits 40 pixels inside the pie square on every side. Its side is clamped at zero
        // when the pie is narrower than 80 pixels.
        const auto logoSide = juce::jmax (0.0f, area.getWidth() - 80.0f);
        logo->drawWithin (g, { area.getX() + 40.0f, area.getY() + 40.0f, logoSide, logoSide },
                          juce::RectanglePlacement::centred, 1.0f);
    }
}

void ProgressComponent::resized()
{
    const auto width = getWidth();
    const auto cardHeight = OverlayPanel::getBounds (width, getHeight()).getHeight();

    // The header is 40 pixels tall. When the card is 20 pixels tall or less, the header height
    // becomes 60 minus the card height.
    headerLabel.setBounds (width / 4, 80, width / 2, cardHeight <= 20 ? 60 - cardHeight : 40);
    cancelButton.setBounds (width / 3, cardHeight + 10, width / 3, 20);

    // Under the disc, above the cancel button.
    const auto card = OverlayPanel::getBounds (width, getHeight());
    const auto discBottom = (int) std::ceil (getPieArea (width, getHeight()).getBottom()) + 5;
    // The line sits 6 pixels below the disc, but never closer than 22 pixels above the cancel
    // button.
    transferLabel.setBounds (card.getX(), juce::jmin (discBottom + 6, cancelButton.getY() - 22), card.getWidth(), 20);

    // The pie follows the overlay's size, not only the next progress report.
    const juce::ScopedLock sl (lock);
    // rebuildPie reads the current size through getPieArea, so it must run after the bounds
    // change.
    rebuildPie();
}

void ProgressComponent::buttonClicked (juce::Button* button)
{
    if (button == &cancelButton)
        listeners.call ([] (ProgressComponentListener& l) { l.progressCancelled(); });
}
