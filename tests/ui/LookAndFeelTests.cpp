#include "tests/ui/UiTestSupport.h"
#include "ui/Artwork.h"
#include "ui/TitleBarButton.h"

namespace
{
bool isDark (juce::Colour c)
{
    return c.getAlpha() >= 0x80 && c.getBrightness() < 0.5f;
}

/** The x range of the dark pixels of a row, or (-1, -1). */
juce::Range<int> darkSpan (const juce::Image& image, int y)
{
    int first = -1, last = -1;

    for (int x = 0; x < image.getWidth(); ++x)
    {
        if (isDark (image.getPixelAt (x, y)))
        {
            if (first < 0)
                first = x;

            last = x;
        }
    }

    return { first, last };
}
} // namespace

//==============================================================================
TEST_F (LookAndFeelTest, EveryRequestedFontIsSetInTheRegularTypeface)
{
    const juce::Font requests[] = { juce::Font(), juce::Font ("Courier New", 20.0f, juce::Font::bold),
                                    juce::Font ("Serif", 9.0f, juce::Font::italic | juce::Font::underlined),
                                    juce::Font (30.0f, juce::Font::plain).withTypefaceStyle ("Regular") };

    for (auto& font : requests)
    {
        SCOPED_TRACE (font.getTypefaceName().toStdString());

        auto direct = lookAndFeel.getTypefaceForFont (font);
        ASSERT_NE (direct, nullptr);
        EXPECT_EQ (direct->getName(), "Open Sans");
        EXPECT_EQ (direct->getStyle(), "Regular");

        // Fonts that components create resolve through the default look and feel.
        auto resolved = font.getTypefacePtr();
        ASSERT_NE (resolved, nullptr);
        EXPECT_EQ (resolved->getName(), "Open Sans");
        EXPECT_EQ (resolved->getStyle(), "Regular");
    }
}

TEST_F (LookAndFeelTest, LabelsIgnoreTheirFontNameButProductNamesUseTheDisplayFontThreePixelsLarger)
{
    auto makeLabel = [] (const juce::String& name, const juce::Font& font)
    {
        auto label = std::make_unique<juce::Label> (name, "Hazefield EQ");
        label->setFont (font);
        label->setSize (200, 30);
        return label;
    };

    auto serif = makeLabel ("a", juce::Font ("Serif", 20.0f, juce::Font::bold));
    auto mono = makeLabel ("b", juce::Font ("Monospace", 20.0f, juce::Font::italic));
    auto product = makeLabel ("productNameLabel", juce::Font (20.0f));

    EXPECT_TRUE (UiTest::samePixels (UiTest::render (*serif), UiTest::render (*mono)));

    auto expected = UiTest::draw (200, 30,
                                  [&] (juce::Graphics& g)
                                  {
                                      const auto font = juce::Font (Artwork::displayTypeface()).withHeight (23.0f);
                                      const auto area =
                                          product->getBorderSize().subtractedFrom (product->getLocalBounds());
                                      g.setColour (juce::Colour (0xff14181a));
                                      g.setFont (font);
                                      g.drawFittedText (product->getText(), area, product->getJustificationType(), 1,
                                                        product->getMinimumHorizontalScale());
                                  });

    auto productImage = UiTest::render (*product);
    EXPECT_TRUE (UiTest::samePixels (productImage, expected));
    EXPECT_FALSE (UiTest::samePixels (productImage, UiTest::render (*serif)));
}

TEST_F (LookAndFeelTest, ButtonTextIsBoldAndFourPixelsSmallerThanTheButtonUpToSixteen)
{
    const struct
    {
        int buttonHeight;
        float fontHeight;
    } cases[] = { { 20, 16.0f }, { 14, 10.0f }, { 40, 16.0f } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.buttonHeight);

        auto font = lookAndFeel.getButtonTextFont (c.buttonHeight);
        EXPECT_FLOAT_EQ (font.getHeight(), c.fontHeight);
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), "Bold");

        juce::TextButton button ("b");
        button.setButtonText ("Go on");
        button.setSize (100, c.buttonHeight);

        auto drawn = UiTest::draw (100, c.buttonHeight,
                                   [&] (juce::Graphics& g) { lookAndFeel.drawButtonText (g, button, false, false); });
        auto expected =
            UiTest::draw (100, c.buttonHeight,
                          [&] (juce::Graphics& g)
                          {
                              g.setColour (juce::Colours::white);
                              g.setFont (juce::Font (Artwork::boldTypeface()).withHeight (c.fontHeight));
                              g.drawFittedText ("Go on", 2, 0, 96, c.buttonHeight, juce::Justification::centred, 2);
                          });

        EXPECT_TRUE (UiTest::samePixels (drawn, expected));
    }
}

//==============================================================================
TEST_F (LookAndFeelTest, UnderlinesMarkHoveredTransparentButtonsAndToggledButtons)
{
    const struct
    {
        const char* what;
        bool transparent, toggled, hovered, link;
        int lines;
    } cases[] = {
        { "transparent, idle", true, false, false, false, 0 },
        { "transparent, hovered", true, false, true, false, 1 },
        { "transparent, toggled", true, true, false, false, 2 },
        { "transparent, toggled and hovered", true, true, true, false, 2 },
        { "opaque, hovered", false, false, true, false, 0 },
        { "opaque, toggled", false, true, false, false, 2 },
        { "link, hovered", true, false, true, true, 1 },
        { "link, toggled", true, true, false, true, 2 },
    };

    constexpr int width = 120, height = 30;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        juce::TextButton button (c.link ? "manualButton" : "tabButton");
        button.setButtonText ("MANUAL");
        button.setSize (width, height);
        button.setToggleState (c.toggled, juce::dontSendNotification);

        const auto fill = c.transparent ? juce::Colour (0x00ffffff) : juce::Colours::white;
        button.setColour (juce::TextButton::buttonColourId, fill);
        button.setColour (juce::TextButton::buttonOnColourId, fill);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);

        auto image = UiTest::draw (width, height,
                                   [&] (juce::Graphics& g)
                                   { lookAndFeel.drawButtonBackground (g, button, {}, c.hovered, false); });

        const auto first = darkSpan (image, height - 4);
        const auto second = darkSpan (image, height - 3);

        EXPECT_EQ (darkSpan (image, height - 5).getStart(), -1);
        EXPECT_EQ (first.getStart() >= 0, c.lines >= 1);
        EXPECT_EQ (second.getStart() >= 0, c.lines == 2);

        if (c.lines == 0)
            continue;

        const auto textWidth =
            (int) std::ceil (lookAndFeel.getButtonTextFont (height).getStringWidthFloat (button.getButtonText()));
        const auto expectedStart = c.link ? 2 : (width - textWidth) / 2;
        const auto expectedEnd = c.link ? textWidth - 1 : expectedStart + textWidth - 1;

        EXPECT_NEAR (first.getStart(), expectedStart, 1);
        EXPECT_NEAR (first.getEnd(), expectedEnd, 1);
    }
}

TEST_F (LookAndFeelTest, ADisabledButtonHasHalfAlphaFillAndText)
{
    juce::Component parent;
    juce::TextButton button ("b");
    button.setButtonText ("Okay");
    button.setSize (100, 30);
    parent.addAndMakeVisible (button);

    auto fillAlpha = [&]
    {
        auto image = UiTest::draw (
            100, 30, [&] (juce::Graphics& g) { lookAndFeel.drawButtonBackground (g, button, {}, false, false); });
        return image.getPixelAt (50, 3).getAlpha();
    };

    auto strongestTextAlpha = [&]
    {
        auto image =
            UiTest::draw (100, 30, [&] (juce::Graphics& g) { lookAndFeel.drawButtonText (g, button, false, false); });
        juce::uint8 strongest = 0;

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x)
                strongest = juce::jmax (strongest, image.getPixelAt (x, y).getAlpha());

        return strongest;
    };

    EXPECT_EQ (fillAlpha(), 230); // 0.9 of opaque
    EXPECT_EQ (strongestTextAlpha(), 255);

    parent.setEnabled (false); // a disabled parent disables the button too

    EXPECT_EQ (fillAlpha(), 128);
    EXPECT_EQ (strongestTextAlpha(), 128);
}

//==============================================================================
TEST_F (LookAndFeelTest, TitleBarButtonsAreSmallCirclesWhoseSymbolShowsOnlyWhenHovered)
{
    const struct
    {
        int type;
        const char* name;
        juce::uint32 colour;
    } cases[] = { { juce::DocumentWindow::closeButton, "close", 0xffff5d56 },
                  { juce::DocumentWindow::minimiseButton, "minimise", 0xffffbd35 },
                  { juce::DocumentWindow::maximiseButton, "maximise", 0xff00cc4b } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        std::unique_ptr<juce::Button> created (lookAndFeel.createDocumentWindowButton (c.type));
        auto* button = dynamic_cast<TitleBarButton*> (created.get());
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getName(), c.name);

        button->setSize (20, 20);
        auto idle = UiTest::draw (20, 20, [&] (juce::Graphics& g) { button->paintButton (g, false, false); });
        auto hovered = UiTest::draw (20, 20, [&] (juce::Graphics& g) { button->paintButton (g, true, false); });

        // The circle is 12 across in the middle of the button.
        EXPECT_EQ (idle.getPixelAt (10, 10), juce::Colour (c.colour));
        EXPECT_EQ (idle.getPixelAt (10, 3).getAlpha(), 0);
        EXPECT_EQ (idle.getPixelAt (3, 10).getAlpha(), 0);
        EXPECT_GT (idle.getPixelAt (10, 5).getAlpha(), 0);

        // Hovering adds a dark symbol inside the 7 pixel square at the centre, nothing else.
        int changed = 0;

        for (int y = 0; y < 20; ++y)
        {
            for (int x = 0; x < 20; ++x)
            {
                if (idle.getPixelAt (x, y) == hovered.getPixelAt (x, y))
                    continue;

                ++changed;
                EXPECT_TRUE (juce::Rectangle<int> (6, 6, 8, 8).contains (x, y)) << x << "," << y;
                EXPECT_LT (hovered.getPixelAt (x, y).getBrightness(), idle.getPixelAt (x, y).getBrightness());
            }
        }

        EXPECT_GT (changed, 5);
    }

    EXPECT_EQ (lookAndFeel.createDocumentWindowButton (0x40), nullptr);
}

//==============================================================================
TEST_F (LookAndFeelTest, AlertsShowTheirIconBesideTheTextAndWhollyInsideTheWindow)
{
    // Linux has no native message boxes: the clear-cache question and "Authorization Failed"
    // are drawn by this look and feel, and their text must stay readable.
    const std::pair<juce::MessageBoxIconType, juce::uint32> icons[] = {
        { juce::MessageBoxIconType::InfoIcon, MFLookAndFeel::alertIconColour },
        { juce::MessageBoxIconType::QuestionIcon, MFLookAndFeel::alertIconColour },
        { juce::MessageBoxIconType::WarningIcon, MFLookAndFeel::alertWarningColour },
    };

    for (auto& [type, colour] : icons)
    {
        SCOPED_TRACE ((int) type);
        std::unique_ptr<juce::AlertWindow> alert (lookAndFeel.createAlertWindow (
            "MistFold License Manager", "Clear old packages 3 MB", "OK", "Cancel", {}, type, 2, nullptr));
        const auto image = alert->createComponentSnapshot (alert->getLocalBounds());

        // The text starts where the framework leaves the icon's column; the buttons are below.
        int buttonsTop = alert->getHeight();
        for (auto* child : alert->getChildren())
            if (dynamic_cast<juce::TextButton*> (child) != nullptr)
                buttonsTop = juce::jmin (buttonsTop, child->getY());

        juce::Rectangle<int> iconPixels;
        int darkPixelsRightOfTheIcon = 0;

        for (int y = 0; y < buttonsTop; ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);

                if (pixel == juce::Colour (colour))
                    iconPixels =
                        iconPixels.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : iconPixels.getUnion ({ x, y, 1, 1 });
                else if (isDark (pixel) && x >= iconPixels.getRight())
                    ++darkPixelsRightOfTheIcon;
            }
        }

        ASSERT_FALSE (iconPixels.isEmpty()) << "no icon drawn";
        EXPECT_GT (iconPixels.getX(), MFLookAndFeel::alertBorderWidth) << "the icon is cut at the left edge";
        EXPECT_GT (iconPixels.getY(), MFLookAndFeel::alertBorderWidth) << "the icon is cut at the top edge";
        EXPECT_LE (iconPixels.getWidth(), MFLookAndFeel::alertIconSize + 1);
        EXPECT_LT (iconPixels.getRight(), 10 + MFLookAndFeel::alertIconColumnWidth) << "the icon reaches the text";

        // The title and the message are dark text on the alert's white, beside the icon.
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 10, buttonsTop / 2), juce::Colours::white);
        EXPECT_GT (darkPixelsRightOfTheIcon, 100);
    }
}
