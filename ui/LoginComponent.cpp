#include "ui/LoginComponent.h"

#include "service/ServiceAddresses.h"
#include "ui/Artwork.h"

namespace
{
void setUpField (juce::TextEditor& editor, const juce::String& tooltip)
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setReadOnly (false);
    editor.setScrollbarsShown (false);
    editor.setCaretVisible (true);
    editor.setPopupMenuEnabled (true);
    editor.setTooltip (tooltip);

    // The band gives each field little more than a line of height; centring the text keeps
    // typed text and the password hint on the same line.
    editor.setJustification (juce::Justification::centredLeft);
    editor.setIndents (4, 0);
}
} // namespace

LoginComponent::LoginComponent()
{
    setUpField (usernameTextEditor, "enter your username");
    usernameTextEditor.setText ("username", false);
    addAndMakeVisible (usernameTextEditor);

    // A password field never shows what was typed. Its word "password" is a hint drawn only
    // while the field is empty, in the colour of typed text so both fields look alike.
    setUpField (passwordTextEditor, "enter your password");
    passwordTextEditor.setTextToShowWhenEmpty ("password",
                                               passwordTextEditor.findColour (juce::TextEditor::textColourId));
    addAndMakeVisible (passwordTextEditor);

    const auto lostPasswordPage = ServiceAddresses::get().pageAddress ("/my-account/lost-password/");
    forgotPasswordLink.setURL (juce::URL (lostPasswordPage));
    forgotPasswordLink.setTooltip (lostPasswordPage);
    forgotPasswordLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (linkColour));
    addAndMakeVisible (forgotPasswordLink);

    signInButton.setButtonText ("Sign In");
    signInButton.addListener (this);
    addAndMakeVisible (signInButton);

    rememberToggle.setButtonText ("remember me");
    rememberToggle.setTooltip ("automatic sign in on next startup");
    rememberToggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    rememberToggle.addListener (this);
    addAndMakeVisible (rememberToggle);

    setSize (550, 90);
}

LoginComponent::~LoginComponent()
{
    signInButton.removeListener (this);
    rememberToggle.removeListener (this);
}

//==============================================================================
void LoginComponent::paint (juce::Graphics& g)
{
    if (! backgroundLoaded)
    {
        background = Artwork::signInBackground();
        backgroundLoaded = true;
    }

    if (background.isValid())
    {
        g.setTiledImageFill (background, 0, 0, 1.0f);
        g.fillAll();
    }

    g.setColour (juce::Colour (edgeLineColour));
    g.fillRect (0, 0, getWidth(), 1);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void LoginComponent::resized()
{
    const auto fieldWidth = getWidth() <= 30 ? 0 : juce::jmax (0, (getWidth() - 30) / 2 - 20);
    const auto rows = juce::jmax (0, getHeight() - 30);
    const auto rowStep = rows / 3;
    const auto fieldHeight = rows - 2 * rowStep;

    usernameTextEditor.setBounds (15, 15, fieldWidth, fieldHeight);
    passwordTextEditor.setBounds (usernameTextEditor.getRight(), 15, fieldWidth, fieldHeight);
    signInButton.setBounds (15, 15 + rowStep, fieldWidth, fieldHeight);
    rememberToggle.setBounds (15 + fieldWidth, 15 + rowStep, fieldWidth, fieldHeight);
    forgotPasswordLink.setBounds (15 + fieldWidth, 15 + 2 * rowStep, fieldWidth, 20);
}

void LoginComponent::buttonClicked (juce::Button*)
{
    // Nothing in the manager acts on signing in; the tick keeps its own state.
}
