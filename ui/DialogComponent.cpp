/*
 * A panel with a header, a message and one or two buttons. showMessage and showQuestion fill it
 * and set a mode, and the mode decides which event the yes button sends through componentEvent to
 * the listeners. After a click the panel hides itself, but only if it still exists and no listener
 * has shown a new form in the meantime; the formsShown counter and a SafePointer make that check
 * possible.
 */
#include "ui/DialogComponent.h"

#include "ui/OverlayPanel.h"

namespace
{
void setUpLabel (juce::Label& label, float fontHeight)
{
    label.setFont (juce::Font (fontHeight, juce::Font::plain));
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}
} // namespace

DialogComponent::DialogComponent()
{
    setUpLabel (headerLabel, 30.0f);
    addAndMakeVisible (headerLabel);

    setUpLabel (messageLabel, 20.0f);
    addAndMakeVisible (messageLabel);

    yesButton.setButtonText ("Yes");
    yesButton.addListener (this);
    addAndMakeVisible (yesButton);

    noButton.setButtonText ("No");
    noButton.addListener (this);
    addAndMakeVisible (noButton);

    setSize (600, 400);
}

DialogComponent::~DialogComponent()
{
    yesButton.removeListener (this);
    noButton.removeListener (this);
}

//==============================================================================
void DialogComponent::showMessage (const juce::String& header, const juce::String& text)
{
    // A message has only the single button; the "Cancel" text is set, but its button stays hidden.
    showForm (DialogMode::message, header, text, "Okay", "Cancel", false);
}

void DialogComponent::showQuestion (DialogMode newMode, const juce::String& header, const juce::String& text,
                                    const juce::String& yesText, const juce::String& noText, int newTag)
{
    // The tag travels as the argument of uninstallConfirmed when the question is answered yes.
    tag = newTag;
    // An empty no text hides the second button, leaving one centred button.
    showForm (newMode, header, text, yesText, noText, noText.isNotEmpty());
}

void DialogComponent::showForm (DialogMode newMode, const juce::String& header, const juce::String& text,
                                const juce::String& yesText, const juce::String& noText, bool showNoButton)
{
    // Counts every form, so that a click handler can tell when a listener has put up a new form
    // during its event.
    ++formsShown;

    headerLabel.setText (header, juce::dontSendNotification);
    messageLabel.setText (text, juce::dontSendNotification);
    yesButton.setButtonText (yesText);
    noButton.setButtonText (noText);
    noButton.setVisible (showNoButton);
    mode = newMode;

    // Called directly because hiding or showing the no button changes where the yes button goes.
    resized();
}

//==============================================================================
void DialogComponent::paint (juce::Graphics& g)
{
    OverlayPanel::paint (g, getWidth(), getHeight());
}

void DialogComponent::resized()
{
    // At the default 600 width: contentWidth 400 and buttonWidth 400 - 2 * 133 = 134, giving two
    // buttons at x 166 and 300 or a single one at 233, which are centred around 300 either way.
    const auto contentWidth = juce::jmax (0, getWidth() - 200);
    const auto buttonWidth = contentWidth - 2 * (contentWidth / 3);

    headerLabel.setBounds (100, 100, contentWidth, 30);
    messageLabel.setBounds (100, 130, contentWidth, 180);

    if (noButton.isVisible())
    {
        yesButton.setBounds (100 + contentWidth / 6, 370, buttonWidth, 30);
        noButton.setBounds (yesButton.getRight(), 370, buttonWidth, 30);
    }
    else
    {
        yesButton.setBounds (100 + contentWidth / 3, 370, buttonWidth, 30);
    }
}

void DialogComponent::buttonClicked (juce::Button* button)
{
    if (button == &yesButton)
        yesClicked();
    else if (button == &noButton)
        noClicked();
}

//==============================================================================
void DialogComponent::yesClicked()
{
    // A listener may delete this panel while handling the event; the SafePointer then becomes
    // null.
    const juce::Component::SafePointer<DialogComponent> safeThis (this);
    const auto form = formsShown;

    switch (mode)
    {
        case DialogMode::message:
            sendEvent (ComponentEvents::dismissed, {});
            break;
        case DialogMode::uninstallQuestion:
            sendEvent (ComponentEvents::uninstallConfirmed, { tag });
            break;
        case DialogMode::managerUpdateOffer:
            sendEvent (ComponentEvents::downloadConfirmed, {});
            break;
        case DialogMode::managerUpdateDone:
            sendEvent (ComponentEvents::quitConfirmed, {});
            break;
        case DialogMode::none:
            break;
    }

    // If the handler deleted the panel or showed another form, the panel is left as the handler
    // set it.
    if (safeThis == nullptr || form != formsShown)
        return;

    mode = DialogMode::none;
    setVisible (false);
}

void DialogComponent::noClicked()
{
    const juce::Component::SafePointer<DialogComponent> safeThis (this);
    const auto form = formsShown;

    // Cleared before the event, so a form shown by a listener keeps its own mode.
    mode = DialogMode::none;
    sendEvent (ComponentEvents::dismissed, {});

    if (safeThis != nullptr && form == formsShown)
        setVisible (false);
}

void DialogComponent::sendEvent (int eventId, const juce::Array<juce::var>& arguments)
{
    // GCC 12 takes the list's self-registering iterator for a dangling pointer.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdangling-pointer")
    listeners.call ([&] (DialogComponentListener& l) { l.componentEvent (eventId, arguments); });
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}
