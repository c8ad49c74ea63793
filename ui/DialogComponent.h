#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ComponentEvents.h"

//==============================================================================
/** What the dialog's first button confirms. */
enum class DialogMode
{
    none = -1,
    message = 1,
    uninstallQuestion = 3,
    managerUpdateOffer = 5,
    managerUpdateDone = 6
};

//==============================================================================
/**
    Receives the user's answers from the dialog. The event ids (ComponentEvents) share one
    numbering with the events of the product rows, so one handler can serve both.
*/
class DialogComponentListener
{
public:
    virtual ~DialogComponentListener() = default;

    /** The user answered; eventId says how, arguments carry what the question was about. */
    virtual void componentEvent (int eventId, const juce::Array<juce::var>& arguments) = 0;
};

//==============================================================================
/**
    A message or a question with one or two buttons, drawn as a card over the window.

    showMessage and showQuestion fill it in; the caller makes it visible. A click sends the
    matching event to the listeners and hides the dialog again.
*/
class DialogComponent : public juce::Component, public juce::Button::Listener
{
public:
    DialogComponent();
    ~DialogComponent() override;

    //==============================================================================
    /** A message with a single centred "Okay" button. */
    void showMessage (const juce::String& header, const juce::String& text);

    /** A question; the no button is hidden when noText is empty. The tag comes back with the
        uninstall confirmation. */
    void showQuestion (DialogMode newMode, const juce::String& header, const juce::String& text,
                       const juce::String& yesText, const juce::String& noText, int newTag = 0);

    DialogMode getMode() const noexcept { return mode; }
    int getTag() const noexcept { return tag; }

    void addListener (DialogComponentListener* listener) { listeners.add (listener); }
    void removeListener (DialogComponentListener* listener) { listeners.remove (listener); }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    //==============================================================================
    void showForm (DialogMode newMode, const juce::String& header, const juce::String& text,
                   const juce::String& yesText, const juce::String& noText, bool showNoButton);
    void yesClicked();
    void noClicked();
    void sendEvent (int eventId, const juce::Array<juce::var>& arguments);

    juce::ListenerList<DialogComponentListener> listeners;
    DialogMode mode = DialogMode::none;
    int tag = 0;

    // Counts the forms shown, so that a listener that shows a new one from inside an event
    // does not see it hidden again when the event returns.
    int formsShown = 0;

    juce::Label headerLabel { "headerLabel", "header" };
    juce::Label messageLabel { "messageLabel", "text" };
    juce::TextButton yesButton { "yesButton" };
    juce::TextButton noButton { "noButton" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogComponent)
};
