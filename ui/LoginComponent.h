#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The sign-in band between the header and the product list: user name and password
    fields, a sign-in button, a remember-me tick and a link to the lost-password page.

    The fields, the sign-in button and the tick keep only their own state: nothing in the
    manager reads them. The link opens its page in the browser.
*/
class LoginComponent : public juce::Component, public juce::Button::Listener
{
public:
    LoginComponent();
    ~LoginComponent() override;

    /** The character shown for each typed character of the password. */
    static constexpr juce::juce_wchar passwordCharacter = 0x2022;

    static constexpr juce::uint32 linkColour = 0xff5fa6db;
    static constexpr juce::uint32 edgeLineColour = 0xffe1e1e1;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    //==============================================================================
    juce::TextEditor usernameTextEditor { "usernameTextEditor" };
    juce::TextEditor passwordTextEditor { "passwordTextEditor", passwordCharacter };
    juce::HyperlinkButton forgotPasswordLink { "forgot password", juce::URL() };
    juce::TextButton signInButton { "signInButton" };
    juce::ToggleButton rememberToggle { "new toggle button" };
    juce::Image background; // decoded when first drawn: at start-up the agreement covers the panel
    bool backgroundLoaded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginComponent)
};
