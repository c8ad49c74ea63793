#include "tests/ui/UiTestSupport.h"
#include "ui/Artwork.h"
#include "ui/EULAComponent.h"
#include "ui/LoginComponent.h"

//==============================================================================
using AgreementTest = LookAndFeelTest;

TEST_F (AgreementTest, ShowsTheAgreementReadOnlyAndHidesItselfOnIAgree)
{
    juce::Component window;
    EULAComponent agreement;
    window.addAndMakeVisible (agreement);
    agreement.setBounds (0, 0, 600, 700);

    auto* editor = UiTest::child<juce::TextEditor> (agreement, "new text editor");
    auto* agree = UiTest::child<juce::Button> (agreement, "new button");
    auto* title = UiTest::child<juce::Label> (agreement, "new label");
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (agree, nullptr);
    ASSERT_NE (title, nullptr);

    EXPECT_EQ (editor->getText(), Artwork::agreementText());
    EXPECT_TRUE (editor->isReadOnly());
    EXPECT_TRUE (editor->isMultiLine());
    EXPECT_EQ (title->getText(), "End User Software Licence Agreement");
    EXPECT_EQ (agree->getButtonText(), "I agree");

    EXPECT_EQ (title->getBounds(), juce::Rectangle<int> (50, 50, 500, 30));
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (70, 100, 460, 490));
    EXPECT_EQ (agree->getBounds(), juce::Rectangle<int> (50, 620, 500, 30));

    agreement.buttonClicked (agree);

    EXPECT_FALSE (agreement.isVisible());
    EXPECT_EQ (window.getNumChildComponents(), 1);
}

TEST_F (AgreementTest, ATinyWindowGivesNoNegativeSizes)
{
    EULAComponent agreement;
    agreement.setBounds (0, 0, 90, 150);

    for (auto* c : agreement.getChildren())
    {
        EXPECT_GE (c->getWidth(), 0) << c->getName();
        EXPECT_GE (c->getHeight(), 0) << c->getName();
    }
}

//==============================================================================
class SignInTest : public LookAndFeelTest
{
protected:
    SignInTest() { signIn.setBounds (0, 0, 550, 90); }

    juce::TextEditor& field (const char* name) { return *UiTest::child<juce::TextEditor> (signIn, name); }

    LoginComponent signIn;
};

TEST_F (SignInTest, ThePasswordFieldNeverShowsWhatWasTyped)
{
    auto& password = field ("passwordTextEditor");
    auto& username = field ("usernameTextEditor");

    EXPECT_EQ (password.getPasswordCharacter(), (juce::juce_wchar) 0x2022);
    EXPECT_EQ (password.getTextToShowWhenEmpty(), "password");
    EXPECT_EQ (username.getText(), "username");

    // Same length, different letters: a masked field draws both alike, a clear one does not.
    auto drawnWith = [] (juce::TextEditor& editor, const juce::String& text)
    {
        editor.setText (text, false);
        return UiTest::render (editor);
    };

    const auto maskedWide = drawnWith (password, "WWWWWW");
    const auto maskedNarrow = drawnWith (password, "iiiiii");
    const auto clearWide = drawnWith (username, "WWWWWW");
    const auto clearNarrow = drawnWith (username, "iiiiii");

    EXPECT_TRUE (UiTest::samePixels (maskedWide, maskedNarrow));
    EXPECT_FALSE (UiTest::samePixels (clearWide, clearNarrow));
    EXPECT_EQ (password.getText(), "iiiiii");
}

TEST_F (SignInTest, FieldsAndButtonsSitInTwoColumnsOfThreeRows)
{
    const struct
    {
        const char* name;
        juce::Rectangle<int> bounds;
    } cases[] = { { "usernameTextEditor", { 15, 15, 240, 20 } },
                  { "passwordTextEditor", { 255, 15, 240, 20 } },
                  { "signInButton", { 15, 35, 240, 20 } },
                  { "new toggle button", { 255, 35, 240, 20 } },
                  { "forgot password", { 255, 55, 240, 20 } } };

    for (auto& c : cases)
    {
        auto* component = UiTest::child<juce::Component> (signIn, c.name);
        ASSERT_NE (component, nullptr) << c.name;
        EXPECT_EQ (component->getBounds(), c.bounds) << c.name;
    }

    signIn.setBounds (0, 0, 20, 10);

    for (auto* c : signIn.getChildren())
        EXPECT_TRUE (c->getBounds().getWidth() >= 0 && c->getBounds().getHeight() >= 0) << c->getName();
}

TEST_F (SignInTest, TheLinkLeadsToTheLostPasswordPageAndSigningInChangesNothing)
{
    auto* link = UiTest::child<juce::HyperlinkButton> (signIn, "forgot password");
    ASSERT_NE (link, nullptr);
    EXPECT_TRUE (link->getURL().toString (false).endsWith ("/my-account/lost-password/"));
    EXPECT_EQ (link->getTooltip(), link->getURL().toString (false));
    EXPECT_EQ (link->findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xff5fa6db));

    auto& password = field ("passwordTextEditor");
    password.setText ("secret", false);

    signIn.buttonClicked (UiTest::child<juce::Button> (signIn, "signInButton"));

    EXPECT_EQ (field ("usernameTextEditor").getText(), "username");
    EXPECT_EQ (password.getText(), "secret");
    EXPECT_TRUE (signIn.isEnabled());
}
