/*
 * Drives the main window through a scripted engine and checks how each job kind reaches the
 * screen: the progress overlay while it runs, then the dialog or refresh its result calls for.
 * Each result is reported on a later tick and only once. A job either finishes before tick()
 * reports it or is held by its script until released, so a test can look at the overlay mid-job.
 * Further tests cover the overlay's title, transfer line, smoothed fraction and creep, cancelling
 * a refresh, how handed-over products are completed and ordered, and the beta setting.
 */
#include "settings/SettingsStore.h"
#include "tests/ui/ScriptedWindowFixture.h"

namespace
{
// A positive installedRevision also marks the record installed. So record (2, 10, 12) is product
// 2, installed at revision 10, with release 12 available. record (7) is neither installed nor
// released.
ProductRecord record (int productId, int installedRevision = 0, int released = 0)
{
    ProductRecord r;
    r.productId = productId;
    r.installed = installedRevision > 0;
    r.installedRevision = installedRevision;
    r.released.revision = released;
    return r;
}

// Reduces records to ids and joins them with commas, so a list compares as one string such as
// "2,9,7" and a failure prints readably.
juce::Array<int> idsOf (const juce::Array<ProductRecord>& records)
{
    juce::Array<int> ids;
    for (auto& r : records)
        ids.add (r.productId);
    return ids;
}

juce::String describe (const juce::Array<int>& ids)
{
    juce::StringArray parts;
    for (auto id : ids)
        parts.add (juce::String (id));
    return parts.joinIntoString (",");
}
} // namespace

//==============================================================================
class JobRoutingTest : public ScriptedWindowTest
{
protected:
    /** The colour of the overlay at an angle (degrees clockwise from twelve o'clock), half-way out on the disc. */
    juce::Colour pieColourAt (float degrees)
    {
        auto image = UiTest::render (progress());
        auto area = ProgressComponent::getPieArea (progress().getWidth(), progress().getHeight());
        auto radius = area.getWidth() * 0.47f; // beyond the logo, inside the disc
        auto angle = juce::degreesToRadians (degrees);
        // Screen y grows downwards, hence the negated cosine: 0 degrees lands straight above the
        // centre and 90 lands to its right. With the shown fraction near 0.2357, the sector spans
        // about 0.2357 times 360, or 85 degrees, so 45 falls inside it and 315 outside.
        auto point = area.getCentre() + juce::Point<float> (radius * std::sin (angle), -radius * std::cos (angle));
        return image.getPixelAt ((int) point.x, (int) point.y);
    }

    /** Runs one job through the scripted engine and reports it on the next tick. */
    void runAndReport (JobKind kind, const juce::Array<juce::var>& arguments)
    {
        main->getEngine()->startJob (kind, arguments);
        // Waiting for the engine first means the job has already finished, so this one tick
        // reports its result.
        waitForEngine();
        tick();
    }
};

//==============================================================================
TEST_F (JobRoutingTest, EveryFinishedJobKindShowsItsOwnResult)
{
    struct Case
    {
        const char* name;
        JobKind kind;
        juce::Array<juce::var> arguments;
        bool succeeds;
        const char* error;
        int managerRevision;
        DialogMode mode; // none: no dialog, a refresh follows instead
        juce::String header, text, yesText;
        bool noButtonShown;
    };

    // Each case names the dialog its result must open, or DialogMode::none when a refresh must
    // follow instead. Success follows the script's result, not its error text. An uninstall that
    // succeeds with an error still says "Removed". A failed check shows nothing even with revision
    // 500. Revision 400 is offered as an update; 399 is not.
    const Case cases[] = {
        { "install done",
          JobKind::install,
          { 3, false },
          true,
          "",
          0,
          DialogMode::message,
          "Installation",
          "Finished installing " + nameOf (3),
          "Okay",
          false },
        { "install failed",
          JobKind::install,
          { 3, true },
          false,
          "Package checksum did not match",
          0,
          DialogMode::message,
          "Installation failed !",
          "Package checksum did not match",
          "Okay",
          false },
        { "install without a product",
          JobKind::install,
          {},
          true,
          "",
          0,
          DialogMode::message,
          "Installation failed !",
          ApplicationManager::noProductText,
          "Okay",
          false },
        { "uninstall, even with files left",
          JobKind::uninstall,
          { 5 },
          true,
          "Could not remove a file",
          0,
          DialogMode::message,
          "Installation",
          "Removed " + nameOf (5),
          "Okay",
          false },
        { "a newer manager",
          JobKind::checkManagerUpdate,
          {},
          true,
          "",
          400,
          DialogMode::managerUpdateOffer,
          "Update",
          "A new version is available.\nWould you like to download to your desktop?",
          "Download",
          true },
        { "the same manager", JobKind::checkManagerUpdate, {}, true, "", 399, DialogMode::none, {}, {}, {}, false },
        { "a failed check", JobKind::checkManagerUpdate, {}, false, "", 500, DialogMode::none, {}, {}, {}, false },
        { "download done",
          JobKind::downloadManagerUpdate,
          {},
          true,
          "",
          400,
          DialogMode::managerUpdateDone,
          "Download done",
          "The new version is saved on the desktop.\nPlease install it.",
          "Quit",
          false },
        { "download failed",
          JobKind::downloadManagerUpdate,
          {},
          false,
          "Download failed! no stream available.",
          400,
          DialogMode::message,
          "Download failed !",
          "Download failed! no stream available.",
          "Okay",
          false },
    };

    startAndSettle();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedJobBodies::Script script;
        script.result = c.succeeds;
        script.error = c.error;
        bodies->setScript (c.kind, script);
        bodies->setManagerUpdate (c.managerRevision);
        // Counted before the run, so each case checks only the refreshes its own result causes.
        const auto refreshesBefore = bodies->countCalls ("refresh");

        runAndReport (c.kind, c.arguments);

        EXPECT_EQ (main->getJobProgress (c.kind), 0.0f); // reported once only

        if (c.mode == DialogMode::none)
        {
            // With no dialog, the refresh runs as a job, so it is counted only after settle().
            EXPECT_FALSE (dialog().isVisible());
            settle();
            EXPECT_EQ (bodies->countCalls ("refresh"), refreshesBefore + 1);
            continue;
        }

        EXPECT_TRUE (dialog().isVisible());
        EXPECT_EQ (dialog().getMode(), c.mode);
        EXPECT_EQ (dialogHeader(), c.header);
        EXPECT_EQ (dialogText(), c.text);
        EXPECT_EQ (yesButton().getButtonText(), c.yesText);
        EXPECT_EQ (noButton().isVisible(), c.noButtonShown);

        // A second tick has nothing more to report.
        dialog().setVisible (false);
        // Hiding the dialog and ticking again shows that the result is not reported twice: the
        // dialog stays hidden and no refresh starts.
        tick();
        EXPECT_FALSE (dialog().isVisible());
        EXPECT_EQ (bodies->countCalls ("refresh"), refreshesBefore);
    }
}

TEST_F (JobRoutingTest, AnInstallShowsThePieThenItsMessageAndOkayRefreshes)
{
    startAndSettle();
    auto& screen = showAndAgree();
    // The script reports a fraction of 0.5 and keeps the worker waiting until release(), so the
    // overlay can be inspected while the job runs.
    bodies->setScript (JobKind::install, { { 0.5f }, true, {}, true });

    // As a row sends it: the list forwards it to the window.
    productList().componentEvent (ComponentEvents::installRequested, { 3, false });
    ASSERT_TRUE (bodies->waitUntilHolding());
    tick();

    EXPECT_TRUE (progress().isVisible());
    EXPECT_EQ (progress().getJobKind(), (int) JobKind::install);
    EXPECT_EQ (progressTitle(), "Installing...");
    EXPECT_FALSE (dialog().isVisible());

    // About a quarter done: the sector runs clockwise from twelve o'clock.
    EXPECT_NEAR (progress().getShownFraction(), 0.2357f, 0.001f);
    // The expected 0.2357 is two thirds of 0.5 to the 1.5th power (0.35355), the first smoothing
    // step from zero.
    EXPECT_EQ (pieColourAt (45.0f), juce::Colour (ProgressComponent::pieColour));
    EXPECT_EQ (pieColourAt (315.0f), juce::Colours::black);

    const auto firstFraction = progress().getShownFraction();
    tick();
    // A second tick with the same report moves the display further towards its target.
    EXPECT_GT (progress().getShownFraction(), firstFraction);

    // The worker still runs: nothing is reported yet, however often the timer ticks.
    bodies->release();
    waitForEngine();
    tick();

    EXPECT_FALSE (progress().isVisible());
    EXPECT_TRUE (dialog().isVisible());
    EXPECT_EQ (dialogHeader(), "Installation");
    EXPECT_EQ (dialogText(), "Finished installing " + nameOf (3));
    // The last recorded call shows the install body ran for product 3 with the row's arguments.
    EXPECT_EQ (bodies->getCalls()[bodies->getCalls().size() - 1], "install 3 released");

    const auto refreshesBefore = bodies->countCalls ("refresh");
    screen.click (yesButton());
    EXPECT_FALSE (dialog().isVisible());
    settle();
    EXPECT_EQ (bodies->countCalls ("refresh"), refreshesBefore + 1);
}

TEST_F (JobRoutingTest, TheUninstallQuestionUninstallsOnlyOnOkay)
{
    startAndSettle();
    auto& screen = showAndAgree();

    main->componentEvent (ComponentEvents::uninstallRequested, { 7 });

    EXPECT_TRUE (dialog().isVisible());
    EXPECT_EQ (dialog().getMode(), DialogMode::uninstallQuestion);
    EXPECT_EQ (dialogHeader(), "Uninstall");
    EXPECT_EQ (dialogText(), "Uninstall " + nameOf (7) + " ?");
    EXPECT_EQ (yesButton().getButtonText(), "Okay");
    EXPECT_EQ (noButton().getButtonText(), "Cancel");

    // "Cancel" refreshes and removes nothing.
    screen.click (noButton());
    settle();
    // Cancel never starts an uninstall; the refresh is the last call made.
    EXPECT_EQ (bodies->countCalls ("uninstall"), 0);
    EXPECT_EQ (bodies->getCalls()[bodies->getCalls().size() - 1], "refresh");

    main->componentEvent (ComponentEvents::uninstallRequested, { 7 });
    // Asked again, Okay starts the uninstall job. Its result appears only after the engine
    // finishes and a tick reports it.
    screen.click (yesButton());
    waitForEngine();
    tick();

    EXPECT_EQ (bodies->getCalls()[bodies->getCalls().size() - 1], "uninstall 7");
    EXPECT_EQ (dialogText(), "Removed " + nameOf (7));

    // A question without a product asks about the first one.
    main->componentEvent (ComponentEvents::uninstallRequested, {});
    EXPECT_EQ (dialogText(), "Uninstall " + nameOf (0) + " ?");
    EXPECT_EQ (dialog().getTag(), 0);
}

TEST_F (JobRoutingTest, TheUpdateOfferDownloadsAndQuitEndsTheApplication)
{
    startAndSettle();
    auto& screen = showAndAgree();
    // Revision 412 on offer makes the check's result an update offer.
    bodies->setManagerUpdate (412);

    runAndReport (JobKind::checkManagerUpdate, {});
    ASSERT_EQ (dialog().getMode(), DialogMode::managerUpdateOffer);

    // Download hides the dialog and starts the download job at once, before any tick.
    screen.click (yesButton());
    EXPECT_FALSE (dialog().isVisible());
    waitForEngine();
    EXPECT_EQ (bodies->getCalls()[bodies->getCalls().size() - 1], "downloadManagerUpdate");
    tick();

    ASSERT_EQ (dialog().getMode(), DialogMode::managerUpdateDone);
    EXPECT_FALSE (noButton().isVisible());
    // No stop message has been sent before Quit, so the one seen afterwards comes from that click.
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    screen.click (yesButton());
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F (JobRoutingTest, UnknownEventIdsAreIgnored)
{
    startAndSettle();
    const auto callsBefore = bodies->getCalls();

    // Each of these ids is ignored: no job, body call, dialog or quit may follow.
    for (int id : { -1, 0, 4, 11, 99 })
        main->componentEvent (id, { 3, true });

    EXPECT_FALSE (main->getEngine()->isThreadRunning());
    EXPECT_EQ (bodies->getCalls(), callsBefore);
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F (JobRoutingTest, TwoKindsFinishedTogetherAreReportedOnOneTickTheLaterFormWinning)
{
    startAndSettle();
    // The install is held so that the uninstall and refresh are started behind it. After release,
    // all three finish before the single tick.
    bodies->setScript (JobKind::install, { {}, true, {}, true });
    main->getEngine()->startJob (JobKind::install, { 2, false });
    ASSERT_TRUE (bodies->waitUntilHolding());
    main->getEngine()->startJob (JobKind::uninstall, { 4 });
    main->getEngine()->startJob (JobKind::refresh);
    bodies->release();
    waitForEngine();

    tick();

    // The one tick reports every finished kind, and the dialog shows the uninstall's result rather
    // than the install's.
    EXPECT_TRUE (nothingToReport());
    EXPECT_TRUE (dialog().isVisible());
    EXPECT_EQ (dialogText(), "Removed " + nameOf (4));
}

//==============================================================================
TEST_F (JobRoutingTest, TheOverlayTitleNamesTheRunningKindAndTheLastRunningKindWins)
{
    struct Case
    {
        JobKind kind;
        const char* title;
    };

    const Case cases[] = { { JobKind::refresh, "Refreshing..." },
                           { JobKind::install, "Installing..." },
                           { JobKind::uninstall, "Uninstalling..." },
                           { JobKind::checkManagerUpdate, "Checking for MFM update..." },
                           { JobKind::downloadManagerUpdate, "..." } };

    startAndSettle();

    for (auto& c : cases)
    {
        // Each kind is raised to 0.5 and dropped to 0.0 through jobProgressChanged alone. One tick
        // shows its title, and the next case starts with nothing running.
        main->jobProgressChanged ((int) c.kind, 0.5f);
        tick();
        EXPECT_EQ (progressTitle(), c.title);
        EXPECT_EQ (progress().getJobKind(), (int) c.kind);
        main->jobProgressChanged ((int) c.kind, 0.0f);
    }

    main->jobProgressChanged ((int) JobKind::uninstall, 0.3f);
    main->jobProgressChanged ((int) JobKind::refresh, 0.6f);
    tick();
    // Refresh reported last, yet uninstall is named, so the title does not follow the order of the
    // calls.
    EXPECT_EQ (progressTitle(), "Uninstalling...");

    // Nothing running any more: the overlay goes on the next tick.
    main->jobProgressChanged ((int) JobKind::uninstall, 0.0f);
    main->jobProgressChanged ((int) JobKind::refresh, 0.0f);
    tick();
    EXPECT_FALSE (progress().isVisible());
}

TEST_F (JobRoutingTest, TheOverlayShowsARunningDownloadOfTheShownKindUntilItEnds)
{
    startAndSettle();
    const TransferStatus halfway { 512 * 1024 * 1024, 1024 * 1024 * 1024, 58.0 * 1024 * 1024 };
    // halfway is 512 MiB of 1 GiB at 58 MiB per second. The expected line comes from
    // describeTransfer itself, so this checks routing, not formatting.
    const auto line = ProgressComponent::describeTransfer (halfway);

    for (auto kind : { JobKind::install, JobKind::downloadManagerUpdate })
    {
        main->jobProgressChanged ((int) kind, 0.2f);
        tick();
        EXPECT_EQ (progress().getTransferText(), "") << "no download yet";

        main->jobTransferChanged ((int) kind, halfway);
        tick();
        EXPECT_EQ (progress().getTransferText(), line);

        // The download ends; the job goes on without the line.
        main->jobTransferChanged ((int) kind, {});
        tick();
        EXPECT_EQ (progress().getTransferText(), "");

        // A line left by a job that ended is gone once its result was shown.
        main->jobTransferChanged ((int) kind, halfway);
        main->jobProgressChanged ((int) kind, 0.0f);
        EXPECT_FALSE (main->getJobTransfer (kind).isRunning());
    }
}

TEST_F (JobRoutingTest, TheDisplayIsSmoothedCreepsAndStartsAgainWhenAheadOfANewValue)
{
    startAndSettle();

    struct Tick
    {
        float reported, shown, creep;
    };

    // Two thirds of the way to the reported value's 1.5th power on each tick, plus the creep
    // of the ticks before; a value below the display starts it again from nothing.
    const Tick ticks[] = {
        { 0.25f, 0.0833333f, 0.0006f }, { 0.25f, 0.1116444f, 0.0012f }, { 0.25f, 0.1214259f, 0.0018f },
        { 0.81f, 0.5269765f, 0.0024f }, { 0.81f, 0.6621872f, 0.0030f }, { 0.25f, 0.0860833f, 0.0036f },
    };

    // First row: 0.25 to the 1.5th power is 0.125, and two thirds of the way from zero is
    // 0.0833333. The creep grows by 0.0006 on each tick, and the sixth row, reported below the
    // display, starts again near zero.
    for (size_t i = 0; i < std::size (ticks); ++i)
    {
        SCOPED_TRACE (i);
        main->jobProgressChanged ((int) JobKind::install, ticks[i].reported);
        tick();
        EXPECT_NEAR (progress().getShownFraction(), ticks[i].shown, 1e-5f);
        EXPECT_NEAR (progress().getCreep(), ticks[i].creep, 1e-6f);
    }
}

TEST_F (JobRoutingTest, AJobThatGoesQuietStillFillsThePieButATinyDisplayDoesNotCreep)
{
    startAndSettle();

    main->jobProgressChanged ((int) JobKind::refresh, 0.5f);
    // With 0.5 reported once and never again, 1660 ticks leave the pie just short of full and ten
    // more fill it, so a job that stops reporting still ends with a full pie.
    tick (1660);
    EXPECT_LT (progress().getShownFraction(), 1.0f);
    tick (10);
    EXPECT_EQ (progress().getShownFraction(), 1.0f);

    // A display of at most 0.01 holds the creep at zero.
    main->jobProgressChanged ((int) JobKind::refresh, 0.0f);
    tick();
    main->jobProgressChanged ((int) JobKind::refresh, 0.04f);
    tick (100);
    EXPECT_EQ (progress().getCreep(), 0.0f);
    // 0.008 is 0.04 to the 1.5th power: with no creep, the display settles exactly on the smoothed
    // target.
    EXPECT_NEAR (progress().getShownFraction(), 0.008f, 1e-5f);
}

TEST_F (JobRoutingTest, CancelStopsTheRefreshAndKeepsTheRowsOfTheLastOne)
{
    start();
    // Online, records 0, 1 and 9 are completed with the missing weighted rows 2, 3 and 4, giving
    // the 6 rows checked below.
    bodies->setRecords ({ record (0), record (1), record (9) });
    settle();
    auto& screen = showAndAgree();
    ASSERT_EQ (productList().getTable().getNumRows(), 6); // with the weighted products online

    bodies->setRecords ({ record (12) });
    // The next refresh would hand over only product 12, but it is held at 0.4 and then cancelled.
    bodies->setScript (JobKind::refresh, { { 0.4f }, true, {}, true });
    main->getEngine()->startJob (JobKind::refresh);
    ASSERT_TRUE (bodies->waitUntilHolding());
    tick();
    ASSERT_TRUE (progress().isVisible());

    screen.click (*UiTest::child<juce::Button> (progress(), "cancelButton"));

    // Cancel stops the worker at once. The products of the last finished refresh, 0, 1 and 9, stay
    // in the window and in the list.
    EXPECT_FALSE (main->getEngine()->isThreadRunning());
    EXPECT_EQ (describe (idsOf (main->getProducts())), "0,1,9");
    EXPECT_EQ (productList().getTable().getNumRows(), 6);

    // The stopped refresh never said it ended: its last value stays on show.
    tick();
    EXPECT_TRUE (progress().isVisible());
    EXPECT_EQ (main->getJobProgress (JobKind::refresh), 0.4f);

    // The next refresh runs a normal pass.
    bodies->setScript (JobKind::refresh, {});
    main->getEngine()->startJob (JobKind::refresh);
    // With an empty script the refresh runs through and reports its end, so the overlay goes and
    // product 12 replaces the old records.
    settle();
    EXPECT_FALSE (progress().isVisible());
    EXPECT_EQ (describe (idsOf (main->getProducts())), "12");
}

TEST_F (JobRoutingTest, HandedOverProductsAreCompletedOnlineAndPutIntoOrder)
{
    struct Case
    {
        const char* name;
        bool online;
        juce::Array<ProductRecord> records;
        const char* listed;
    };

    // Rows 0 to 4 carry list weight 1; a newer release adds one more.
    const Case cases[] = {
        { "online", true, { record (7), record (2, 10, 12), record (9, 3, 4) }, "2,9,0,1,3,4,7" },
        { "offline", false, { record (7), record (2, 10, 12), record (9, 3, 4) }, "2,9,7" },
        { "online, nothing handed over", true, {}, "0,1,2,3,4" },
        { "online, all weighted present",
          true,
          { record (4), record (3), record (2), record (1), record (0, 1, 2) },
          "0,4,3,2,1" },
    };

    // In the first case, product 2 has a newer release (12 over installed 10), so weight 2 puts it
    // first. Product 9 also has one and comes next, then the rows 0, 1, 3 and 4 added online, then
    // 7 with no weight. Offline, nothing is added. The last case shows that equal weights keep the
    // handed-over order.
    startAndSettle();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The online state is toggled only when it differs from the case's, and the list must
        // agree before products are handed over.
        if (main->isOnline() != c.online)
            main->updateOnlineState();

        ASSERT_EQ (productList().isOnline(), c.online);

        auto previous = main->getProducts();
        auto handedOver = c.records;
        // productsUpdated swaps: the window takes the handed array's records and leaves its
        // previous ones in it, as the next two checks show.
        main->productsUpdated (handedOver);

        // The window keeps the records as they came and gives back the ones it had.
        EXPECT_EQ (describe (idsOf (main->getProducts())), describe (idsOf (c.records)));
        EXPECT_EQ (describe (idsOf (handedOver)), describe (idsOf (previous)));

        const juce::ScopedLock sl (productList().getProductLock());
        EXPECT_EQ (describe (idsOf (productList().getProducts())), c.listed);
    }
}

TEST_F (JobRoutingTest, TheBetaOptInOfTheSettingsViewReachesTheProductListAtOnce)
{
    startAndSettle();
    auto& screen = showAndAgree();
    screen.click (child<juce::Button> ("settingsButton"));
    ASSERT_FALSE (productList().isBetaEnabled());

    // One click turns the list's beta flag on at once and stores "1" under the setting's key; a
    // second click turns both back.
    screen.click (settings().getBetaToggle());
    EXPECT_TRUE (productList().isBetaEnabled());
    EXPECT_EQ (getSetting (Settings::Keys::betaToggle), "1");

    screen.click (settings().getBetaToggle());
    EXPECT_FALSE (productList().isBetaEnabled());
    EXPECT_EQ (getSetting (Settings::Keys::betaToggle), "0");
}
