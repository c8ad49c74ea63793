/*
 * Google Test cases check the licence agreement screen and the sign-in band while the program's
 * look and feel is the default. Each test finds children by component name through UiTest::child,
 * drives buttons by calling buttonClicked directly, and resizes the component to check its layout.
 * LayoutCheck::problems is expected to return an empty string, and the above, leftOf and onOneLine
 * checks fix the relative placement of the children. UiTest::render and samePixels compare what
 * the editors draw.
 */
#include "tests/ui/LayoutCheck.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Artwork.h"
#include "ui/EULAComponent.h"
#include "ui/LoginComponent.h"

//==============================================================================
using AgreementTest = LookAndFeelTest;

TEST_F (AgreementTest, ShowsTheAgreementReadOnlyAndHidesItselfOnIAgree)
{
    // The agreement gets a parent so that, after it hides itself, the test can see it is still a
    // child of that parent.
    juce::Component window;
    EULAComponent agreement;
    window.addAndMakeVisible (agreement);
    agreement.setBounds (0, 0, 600, 700);

    // ASSERT_NE ends the test at the first child that is not found, so none of the later
    // dereferences runs on a nullptr.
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

    // The title, the text and the button under it, whole and in the window, however tall the
    // window is made; the text takes what the window gains.
    for (int height : { 700, 2000 })
    {
        SCOPED_TRACE (height);
        agreement.setBounds (0, 0, 600, height);

        EXPECT_EQ (LayoutCheck::problems (agreement), "");
        EXPECT_TRUE (LayoutCheck::above (*title, *editor) && LayoutCheck::above (*editor, *agree));
        // The editor must take more than half the height, over 350 pixels at 700 and over 1000 at
        // 2000, so the added height goes to the text.
        EXPECT_GT (editor->getHeight(), height / 2);
    }

    agreement.buttonClicked (agree);

    EXPECT_FALSE (agreement.isVisible());
    EXPECT_EQ (window.getNumChildComponents(), 1);
}

// At 90 by 150 the layout has less room than its fixed parts need, so every child's width and
// height must come out clamped at zero or more.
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
    // Each sign-in test starts from a 550 by 90 band, and a test may resize it.
    SignInTest() { signIn.setBounds (0, 0, 550, 90); }

    // This returns a reference, so the editor with that name must be a direct child of signIn.
    juce::TextEditor& field (const char* name) { return *UiTest::child<juce::TextEditor> (signIn, name); }

    LoginComponent signIn;
};

TEST_F (SignInTest, ThePasswordFieldNeverShowsWhatWasTyped)
{
    auto& password = field ("passwordTextEditor");
    auto& username = field ("usernameTextEditor");

    // The password editor masks with this character and shows "password" only as a hint when it is
    // empty. The username field holds "username" as real text.
    EXPECT_EQ (password.getPasswordCharacter(), (juce::juce_wchar) 0x2022);
    EXPECT_EQ (password.getTextToShowWhenEmpty(), "password");
    EXPECT_EQ (username.getText(), "username");

    // Same length, different letters: a masked field draws both alike, a clear one does not.
    auto drawnWith = [] (juce::TextEditor& editor, const juce::String& text)
    {
        // Passing false sets the text without sending a change notification.
        editor.setText (text, false);
        return UiTest::render (editor);
    };

    const auto maskedWide = drawnWith (password, "WWWWWW");
    const auto maskedNarrow = drawnWith (password, "iiiiii");
    const auto clearWide = drawnWith (username, "WWWWWW");
    const auto clearNarrow = drawnWith (username, "iiiiii");

    // Six W's and six i's draw at different widths unmasked, so the clear renders differ. Masked,
    // both draw six identical mask characters, so their pixels match. The stored text is still
    // "iiiiii", because masking changes only the drawing.
    EXPECT_TRUE (UiTest::samePixels (maskedWide, maskedNarrow));
    EXPECT_FALSE (UiTest::samePixels (clearWide, clearNarrow));
    EXPECT_EQ (password.getText(), "iiiiii");
}

TEST_F (SignInTest, FieldsAndButtonsSitInTwoColumnsOfThreeRowsAndShowWhole)
{
    using namespace LayoutCheck;
    auto& username = field ("usernameTextEditor");
    auto& password = field ("passwordTextEditor");
    auto& signInButton = *UiTest::child<juce::Component> (signIn, "signInButton");
    auto& remember = *UiTest::child<juce::Component> (signIn, "new toggle button");
    auto& forgot = *UiTest::child<juce::Component> (signIn, "forgot password");

    // The band as the window has it, across the window's width.
    signIn.setBounds (0, 0, 600, 90);

    EXPECT_EQ (problems (signIn), "");
    EXPECT_TRUE (leftOf (username, password) && onOneLine (username, password));
    EXPECT_TRUE (leftOf (signInButton, remember) && onOneLine (signInButton, remember));
    EXPECT_TRUE (above (username, signInButton) && above (password, remember) && above (remember, forgot));
    // A difference under 2 pixels counts as the rows of each column starting at the same x.
    EXPECT_LT (std::abs (signInButton.getX() - username.getX()), 2);
    EXPECT_LT (std::abs (remember.getX() - password.getX()), 2);

    // A 20 by 10 band is far below what the children need, yet no child may get a negative size.
    signIn.setBounds (0, 0, 20, 10);

    for (auto* c : signIn.getChildren())
        EXPECT_TRUE (c->getBounds().getWidth() >= 0 && c->getBounds().getHeight() >= 0) << c->getName();
}

TEST_F (SignInTest, TheLinkLeadsToTheLostPasswordPageAndSigningInChangesNothing)
{
    auto* link = UiTest::child<juce::HyperlinkButton> (signIn, "forgot password");
    ASSERT_NE (link, nullptr);
    // The tooltip shows the same URL the link opens.
    EXPECT_TRUE (link->getURL().toString (false).endsWith ("/my-account/lost-password/"));
    EXPECT_EQ (link->getTooltip(), link->getURL().toString (false));
    EXPECT_EQ (link->findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xff5fa6db));

    auto& password = field ("passwordTextEditor");
    password.setText ("secret", false);

    // With a password typed, pressing sign-in leaves both fields and the component's enabled state
    // as they were.
    signIn.buttonClicked (UiTest::child<juce::Button> (signIn, "signInButton"));

    EXPECT_EQ (field ("usernameTextEditor").getText(), "username");
    EXPECT_EQ (password.getText(), "secret");
    EXPECT_TRUE (signIn.isEnabled());
}
