#include "tests/ui/LayoutCheck.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DialogComponent.h"
#include "ui/OverlayPanel.h"
#include "ui/ProgressComponent.h"

//==============================================================================
TEST (OverlayPanelTest, TheCardSitsCentredInTheVeilAndGoesWhenTheOverlayIsTooNarrow)
{
    // Centred across, as far from the top as from the sides, at least as far from the bottom,
    // and wider than tall; a low overlay keeps it inside.
    for (auto [width, height] : { std::pair { 600, 700 }, { 600, 2000 }, { 600, 300 }, { 800, 700 } })
    {
        SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
        const auto card = OverlayPanel::getBounds (width, height);

        EXPECT_FALSE (card.isEmpty());
        EXPECT_EQ (card.getX(), width - card.getRight());
        EXPECT_EQ (card.getY(), card.getX());
        EXPECT_GE (height - card.getBottom(), card.getX());
        EXPECT_LT (card.getHeight(), card.getWidth());
    }

    // Too narrow an overlay shows the veil alone.
    for (auto [width, height] : { std::pair { 189, 700 }, { 100, 50 } })
    {
        const auto card = OverlayPanel::getBounds (width, height);
        EXPECT_EQ (card.getHeight(), 0) << width << "x" << height;
        EXPECT_GE (card.getWidth(), 0) << width << "x" << height;

        auto image = UiTest::draw (width, height, [=] (juce::Graphics& g) { OverlayPanel::paint (g, width, height); });
        int white = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                white += image.getPixelAt (x, y) == juce::Colours::white ? 1 : 0;
        EXPECT_EQ (white, 0) << width << "x" << height;
    }

    auto image = UiTest::draw (600, 700, [] (juce::Graphics& g) { OverlayPanel::paint (g, 600, 700); });

    const auto veil = image.getPixelAt (30, 600); // stored premultiplied, so white comes back a shade off
    EXPECT_EQ (veil.getAlpha(), 0xd8);
    EXPECT_GE (veil.getRed(), 0xfc);
    EXPECT_EQ (image.getPixelAt (300, 300), juce::Colours::white);     // card
    EXPECT_EQ (image.getPixelAt (61, 300), juce::Colour (0xffd3d3d3)); // 3 pixel border
    EXPECT_EQ (image.getPixelAt (62, 300), juce::Colour (0xffd3d3d3));
    EXPECT_EQ (image.getPixelAt (63, 300), juce::Colours::white);
    EXPECT_NE (image.getPixelAt (542, 300), veil); // shadow right of the card
    EXPECT_EQ (image.getPixelAt (546, 300), veil);
}

//==============================================================================
namespace
{
struct RecordedEvent
{
    int id;
    juce::Array<juce::var> arguments;
};

class RecordingListener : public DialogComponentListener
{
public:
    void componentEvent (int eventId, const juce::Array<juce::var>& arguments) override
    {
        events.push_back ({ eventId, arguments });

        if (onEvent)
            onEvent();
    }

    std::vector<RecordedEvent> events;
    std::function<void()> onEvent;
};
} // namespace

class DialogTest : public LookAndFeelTest
{
protected:
    DialogTest()
    {
        dialog.setBounds (0, 0, 600, 700);
        dialog.addListener (&listener);
    }

    juce::Button& button (const char* name)
    {
        auto* b = UiTest::child<juce::Button> (dialog, name);
        jassert (b != nullptr);
        return *b;
    }

    /** What a click on the button ends in. */
    void click (const char* name) { dialog.buttonClicked (&button (name)); }

    DialogComponent dialog;
    RecordingListener listener;
};

TEST_F (DialogTest, EachFormSendsItsEventThenHides)
{
    enum Form
    {
        noForm,
        message,
        uninstall,
        offer,
        done
    };

    const struct
    {
        const char* what;
        Form form;
        const char* clicked;
        int expectedId; // 0: no event
        juce::Array<juce::var> expectedArguments;
    } cases[] = {
        { "message, Okay", message, "yesButton", 10, {} },
        { "uninstall question, Okay", uninstall, "yesButton", 6, { 7 } },
        { "uninstall question, Cancel", uninstall, "noButton", 10, {} },
        { "update offer, Download", offer, "yesButton", 8, {} },
        { "update offer, Cancel", offer, "noButton", 10, {} },
        { "update done, Quit", done, "yesButton", 9, {} },
        { "nothing shown, yes", noForm, "yesButton", 0, {} },
        { "nothing shown, no", noForm, "noButton", 10, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        listener.events.clear();

        switch (c.form)
        {
            case message:
                dialog.showMessage ("Installation", "Finished installing Hazefield EQ");
                break;
            case uninstall:
                dialog.showQuestion (DialogMode::uninstallQuestion, "Uninstall", "Uninstall Hazefield EQ ?", "Okay",
                                     "Cancel", 7);
                break;
            case offer:
                dialog.showQuestion (DialogMode::managerUpdateOffer, "Update", "A new version is available.",
                                     "Download", "Cancel");
                break;
            case done:
                dialog.showQuestion (DialogMode::managerUpdateDone, "Download done", "Please install it.", "Quit", {});
                break;
            case noForm:
                break;
        }

        dialog.setVisible (true);
        click (c.clicked);

        if (c.expectedId == 0)
        {
            EXPECT_TRUE (listener.events.empty());
        }
        else
        {
            ASSERT_EQ (listener.events.size(), 1u);
            EXPECT_EQ (listener.events[0].id, c.expectedId);
            EXPECT_EQ (listener.events[0].arguments, c.expectedArguments);
        }

        EXPECT_FALSE (dialog.isVisible());
        EXPECT_EQ (dialog.getMode(), DialogMode::none);
    }
}

TEST_F (DialogTest, OneButtonFormsCentreTheirButtonAndTwoButtonFormsSplitTheRow)
{
    using namespace LayoutCheck;
    const auto card = OverlayPanel::getBounds (dialog.getWidth(), dialog.getHeight());
    auto& header = *UiTest::child<juce::Label> (dialog, "headerLabel");
    auto& message = *UiTest::child<juce::Label> (dialog, "messageLabel");
    auto& yes = button ("yesButton");
    auto& no = button ("noButton");

    // Every text whole and on the card, the title over the message over the buttons.
    auto expectReadable = [&]
    {
        EXPECT_EQ (problems (dialog, card), "");
        EXPECT_TRUE (above (header, message) && above (message, yes));
    };

    dialog.showMessage ("Installation failed !", "The package could not be verified.");

    EXPECT_EQ (dialog.getMode(), DialogMode::message);
    EXPECT_EQ (yes.getButtonText(), "Okay");
    EXPECT_FALSE (no.isVisible());
    EXPECT_EQ (header.getText(), "Installation failed !");
    EXPECT_LE (std::abs (yes.getBounds().getCentreX() - card.getCentreX()), 1);
    expectReadable();

    dialog.showQuestion (DialogMode::managerUpdateOffer, "Update", "text", "Download", "Cancel");

    EXPECT_TRUE (no.isVisible());
    EXPECT_EQ (no.getButtonText(), "Cancel");
    EXPECT_TRUE (leftOf (yes, no) && onOneLine (yes, no));
    EXPECT_EQ (yes.getWidth(), no.getWidth());
    EXPECT_LE (std::abs (yes.getBounds().getUnion (no.getBounds()).getCentreX() - card.getCentreX()), 1);
    expectReadable();

    dialog.showQuestion (DialogMode::managerUpdateDone, "Download done", "text", "Quit", {});

    EXPECT_FALSE (no.isVisible());
    EXPECT_EQ (yes.getButtonText(), "Quit");
    EXPECT_LE (std::abs (yes.getBounds().getCentreX() - card.getCentreX()), 1);
    expectReadable();
}

TEST_F (DialogTest, AFormShownFromInsideAnEventStaysShown)
{
    // "Okay" on an install result may lead straight to the next message.
    dialog.showMessage ("Installation", "Finished installing Cloudcast Delay");
    dialog.setVisible (true);

    listener.onEvent = [this]
    {
        dialog.showQuestion (DialogMode::uninstallQuestion, "Uninstall", "Uninstall Cloudcast Delay ?", "Okay",
                             "Cancel", 3);
        dialog.setVisible (true);
    };

    click ("yesButton");

    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.getMode(), DialogMode::uninstallQuestion);
    EXPECT_EQ (dialog.getTag(), 3);
}

TEST_F (DialogTest, TheMostRecentlyAddedListenerHearsFirst)
{
    std::vector<int> order;
    RecordingListener first, second;
    first.onEvent = [&] { order.push_back (1); };
    second.onEvent = [&] { order.push_back (2); };

    dialog.removeListener (&listener);
    dialog.addListener (&first);
    dialog.addListener (&second);
    dialog.showMessage ("a", "b");
    click ("yesButton");

    EXPECT_EQ (order, (std::vector<int> { 2, 1 }));
}

//==============================================================================
namespace
{
struct CancelCounter : ProgressComponentListener
{
    void progressCancelled() override { ++count; }
    int count = 0;
};
} // namespace

class ProgressTest : public LookAndFeelTest
{
protected:
    ProgressTest() { progress.setBounds (0, 0, 600, 700); }

    /** The pixel on the pie's circle at the given clockwise angle from twelve o'clock, outside the logo. */
    juce::Colour pixelAtAngle (const juce::Image& image, float degrees)
    {
        const auto area = ProgressComponent::getPieArea (progress.getWidth(), progress.getHeight());
        const auto radius = area.getWidth() * 0.42f;
        const auto angle = juce::degreesToRadians (degrees);

        return image.getPixelAt ((int) std::floor (area.getCentreX() + radius * std::sin (angle)),
                                 (int) std::floor (area.getCentreY() - radius * std::cos (angle)));
    }

    ProgressComponent progress;
    const juce::Colour pie { ProgressComponent::pieColour };
};

TEST_F (ProgressTest, HalfFillsTheRightHalfAndOneFillsTheWholeDisc)
{
    // A disc in the middle of the card.
    const auto area = ProgressComponent::getPieArea (600, 700);
    const auto card = OverlayPanel::getBounds (600, 700).toFloat();
    EXPECT_FLOAT_EQ (area.getWidth(), area.getHeight());
    EXPECT_TRUE (card.contains (area.expanded (5.0f)));
    EXPECT_FLOAT_EQ (area.getCentreX(), card.getCentreX());
    EXPECT_FLOAT_EQ (area.getCentreY(), card.getCentreY());

    progress.setProgress (1, 0.5f, "Installing...");
    auto half = UiTest::render (progress);

    for (float degrees : { 2.0f, 45.0f, 90.0f, 135.0f, 178.0f })
        EXPECT_EQ (pixelAtAngle (half, degrees), pie) << degrees;

    for (float degrees : { 182.0f, 225.0f, 270.0f, 315.0f, 358.0f })
        EXPECT_EQ (pixelAtAngle (half, degrees), juce::Colours::black) << degrees;

    // The sector's edges lie on the vertical through the centre, x = 300: above and below it
    // the column right of that line is pie, the column left of it is not.
    for (int y : { 172, 357 })
    {
        EXPECT_EQ (half.getPixelAt (300, y), pie) << y;
        EXPECT_EQ (half.getPixelAt (299, y), juce::Colours::black) << y;
    }

    progress.setProgress (1, 1.0f, "Installing...");
    auto full = UiTest::render (progress);

    for (float degrees = 0.5f; degrees < 360.0f; degrees += 15.0f)
        EXPECT_EQ (pixelAtAngle (full, degrees), pie) << degrees;

    // No gap is left just before twelve o'clock.
    EXPECT_EQ (full.getPixelAt (299, 172), pie);
    EXPECT_EQ (full.getPixelAt (298, 172), pie);
}

TEST_F (ProgressTest, LessThanOneDegreeShowsNoSectorAndOutOfRangeFractionsAreClamped)
{
    const struct
    {
        float fraction;
        float shown;
        bool anyPie;
    } cases[] = { { 0.0f, 0.0f, false },           { 0.002f, 0.002f, false }, { -0.5f, 0.0f, false },
                  { std::nanf (""), 0.0f, false }, { 3.0f, 1.0f, true },      { 1.5f / 360.0f, 1.5f / 360.0f, true } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.fraction);
        progress.setProgress (0, c.fraction, "Refreshing...");
        EXPECT_FLOAT_EQ (progress.getShownFraction(), c.shown);

        auto image = UiTest::render (progress);
        int piePixels = 0;

        for (int y = 160; y < 370; ++y)
            for (int x = 195; x < 405; ++x)
                piePixels += image.getPixelAt (x, y) == pie ? 1 : 0;

        EXPECT_EQ (piePixels > 0, c.anyPie) << piePixels;
    }
}

TEST_F (ProgressTest, TitleAndCancelAreLaidOutAroundThePieAndThePieFollowsTheSize)
{
    auto* title = UiTest::child<juce::Label> (progress, "headerLabel");
    auto* cancel = UiTest::child<juce::Button> (progress, "cancelButton");
    ASSERT_NE (title, nullptr);
    ASSERT_NE (cancel, nullptr);

    EXPECT_FLOAT_EQ (title->getFont().getHeight(), 18.0f);
    progress.setProgress (4, 0.25f, "Checking for MFM update...");

    EXPECT_EQ (progress.getJobKind(), 4);
    EXPECT_EQ (title->getText(), "Checking for MFM update...");
    EXPECT_FLOAT_EQ (title->getFont().getHeight(), 30.0f);
    EXPECT_EQ (cancel->getButtonText(), "cancel");

    // On the card, whole: the title over the disc, "cancel" under it, both centred.
    const auto card = OverlayPanel::getBounds (600, 700);
    const auto disc = ProgressComponent::getPieArea (600, 700).expanded (5.0f);
    EXPECT_EQ (LayoutCheck::problems (progress, card), "");
    EXPECT_LE ((float) LayoutCheck::shownArea (*title).getBottom(), disc.getY());
    EXPECT_GE ((float) cancel->getY(), disc.getBottom());
    EXPECT_LE (std::abs (title->getBounds().getCentreX() - card.getCentreX()), 1);
    EXPECT_LE (std::abs (cancel->getBounds().getCentreX() - card.getCentreX()), 1);

    // A wider window moves and grows the disc; the pie goes with it at once.
    progress.setBounds (0, 0, 800, 700);
    const auto area = ProgressComponent::getPieArea (800, 700);
    auto image = UiTest::render (progress);
    EXPECT_EQ (image.getPixelAt ((int) (area.getRight() - 8.0f), (int) area.getCentreY() - 5), pie);
    EXPECT_EQ (image.getPixelAt ((int) (area.getX() + 8.0f), (int) area.getCentreY() - 5), juce::Colours::black);
}

TEST_F (ProgressTest, ADownloadShowsItsSizesAndRateUnderThePie)
{
    constexpr juce::int64 kb = 1024, mb = 1024 * 1024;
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    struct Case
    {
        TransferStatus status;
        juce::String text;
    };

    const Case cases[] = {
        { { 412 * mb, 1024 * mb, 58.0 * (double) mb }, "412 MB of 1,024 MB" + dot + "58 MB/s" },
        { { 0, 1024 * mb, 0.0 }, "0 KB of 1,024 MB" },
        { { 300 * kb, 900 * kb, 512.0 * (double) kb }, "300 KB of 900 KB" + dot + "512 KB/s" },
        { { 2 * mb + mb / 2, -1, 3.3 * (double) mb }, "3 MB" + dot + "3.3 MB/s" },
        { { 12345 * mb, 20000 * mb, 1500.0 * (double) mb }, "12,345 MB of 20,000 MB" + dot + "1,500 MB/s" },
    };

    for (auto& c : cases)
        EXPECT_EQ (ProgressComponent::describeTransfer (c.status), c.text);

    auto* line = UiTest::child<juce::Label> (progress, "transferLabel");
    ASSERT_NE (line, nullptr);
    EXPECT_FALSE (line->isVisible());

    progress.setTransfer (cases[0].status);
    EXPECT_TRUE (line->isVisible());
    EXPECT_EQ (progress.getTransferText(), cases[0].text);

    // Whole, on the card, between the disc and the cancel button, the longest line included.
    const auto disc = ProgressComponent::getPieArea (600, 700).expanded (5.0f);
    auto* cancel = UiTest::child<juce::Button> (progress, "cancelButton");
    EXPECT_GE ((float) line->getY(), disc.getBottom());
    EXPECT_LE (line->getBottom(), cancel->getY());
    EXPECT_EQ (LayoutCheck::problems (progress, OverlayPanel::getBounds (600, 700)), "");
    progress.setTransfer (cases[4].status);
    EXPECT_EQ (LayoutCheck::problems (progress, OverlayPanel::getBounds (600, 700)), "");

    progress.setTransfer ({});
    EXPECT_FALSE (line->isVisible());
}

TEST_F (ProgressTest, CancelTellsEveryListenerAndCreepIsKeptForTheWindow)
{
    CancelCounter a, b;
    progress.addListener (&a);
    progress.addListener (&b);

    progress.buttonClicked (UiTest::child<juce::Button> (progress, "cancelButton"));
    progress.buttonClicked (nullptr);

    EXPECT_EQ (a.count, 1);
    EXPECT_EQ (b.count, 1);

    {
        const juce::ScopedLock sl (progress.getLock());
        progress.setCreep (progress.getCreep() + 0.0006f);
        progress.setProgress (1, 0.3f, "Installing..."); // the lock is taken again inside
    }

    EXPECT_FLOAT_EQ (progress.getCreep(), 0.0006f);
}
