/*
 * Checks a single product row from the outside: which optional children it shows for each mix of
 * install state, release, beta, local package and online flag, the texts it writes, the events and
 * page addresses its clicks produce, its change-log tooltip, and its layout and painting. Each
 * test builds a ProductRecord with the local record helper and feeds it through updateProduct (row
 * index, record, online, beta enabled). It then reads children by name through RowInspection or
 * clicks them through OnScreen. Click tests share one fixture whose listener and openPage hook
 * capture every event and address, with the service addresses set to a loopback host.
 */
#include <gtest/gtest.h>

#include "service/ServiceAddresses.h"
#include "tests/ui/OnScreen.h"
#include "tests/ui/RowInspection.h"
#include "ui/ProductComponent.h"

namespace
{
constexpr int withPages = 0;    // Vapourline Reverb: support and product pages, no change-log page
constexpr int withoutPages = 5; // Frostgate Expander: no pages at all

// Turns each event into "id:arguments" text and tags every argument as bool, int or other, so a
// whole click sequence can be compared as one joined string; for example, an install click on
// product 3 without beta becomes "7:int 3,bool 0".
struct RecordingListener : public ProductComponentListener
{
    void componentEvent (int eventId, const juce::Array<juce::var>& arguments) override
    {
        events.add (juce::String (eventId) + ":" + describe (arguments));
    }

    static juce::String describe (const juce::Array<juce::var>& arguments)
    {
        juce::StringArray parts;
        for (auto& a : arguments)
            parts.add ((a.isBool() ? "bool " : a.isInt() ? "int " : "other ") + a.toString());
        return parts.joinIntoString (",");
    }

    juce::StringArray events;
};

// Sets only the fields these tests vary and leaves everything else at ProductRecord's defaults;
// packageRevision stays 0 unless a case models a local package, as OnlyALocalPackage does with 3.
ProductRecord record (int productId, bool installed, int installedRevision, int released, int beta,
                      int packageRevision = 0)
{
    ProductRecord r;
    r.productId = productId;
    r.installed = installed;
    r.installedRevision = installedRevision;
    r.released.revision = released;
    r.beta.revision = beta;
    r.packageRevision = packageRevision;
    return r;
}

// The date is the same in every entry because no expectation reads it; os and kind are compared
// exactly, as the lowercase "linux" entry in the tooltip test shows.
ChangeLogEntry entry (int revision, const juce::String& os, const juce::String& kind, const juce::String& text)
{
    return { revision, "2024-01-01", os, kind, text };
}
} // namespace

//==============================================================================
/** A row's state in, and what a person sees of it out. */
struct RowCase
{
    const char* name;
    ProductRecord product;
    // Passed unchanged as updateProduct's third and fourth arguments.
    bool online, betaEnabled;
    const char* visible; // the optional children that show, in child order
    // Expected text of the first revisionLabel child (the installed revision) and of the second
    // (the offered update); an empty string means that label shows no text.
    const char* revisionText;
    const char* updateText;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo (const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProductRowStates : public ::testing::TestWithParam<RowCase>
{
};

// The case's record replaces one that showed uninstall, beta and a change log at row 7, so a child
// or text that the second update leaves over from the first makes the expectations fail; the
// checks on row index and installedRevision confirm that the second record took over.
TEST_P (ProductRowStates, ShowTheActionsAndTextsThatApply)
{
    const auto& c = GetParam();
    ProductComponent row;
    row.setSize (600, 100);

    // Rows are reused for other products, so start from a row that showed everything else.
    auto busy = record (withPages, true, 3, 4, 9, 5);
    busy.changeLog.add (entry (3, "LINUX", "fix", "old"));
    // Passing the opposite online flag means every case also checks that a change of online state
    // is applied on reuse.
    row.updateProduct (7, busy, ! c.online, true);

    row.updateProduct (2, c.product, c.online, c.betaEnabled);

    // Names come back space-separated in child order, so "uninstallButton updateButton" would not
    // match those two names swapped.
    EXPECT_EQ (RowInspection::visibleOptionalChildren (row), juce::String (c.visible));
    EXPECT_EQ (RowInspection::label (row, "revisionLabel").getText(), juce::String (c.revisionText));
    EXPECT_EQ (RowInspection::label (row, "revisionLabel", 1).getText(), juce::String (c.updateText));
    EXPECT_EQ (RowInspection::label (row, "productNameLabel").getText(), "Vapourline Reverb");
    EXPECT_EQ (row.getRowIndex(), 2);
    EXPECT_EQ (row.getProduct().installedRevision, c.product.installedRevision);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (
    EdgeCases, ProductRowStates,
    ::testing::Values (
        RowCase { "NothingToOffer", record (withPages, false, 0, 0, 0), false, false,
                  "noPackageLabel", "", "" },
        RowCase { "NotInstalledWithARelease", record (withPages, false, 0, 15, 0), false, false,
                  "installButton", "new version available r15", "" },
        RowCase { "OnlyALocalPackage", record (withPages, false, 0, 0, 0, 3), false, false,
                  "installButton", "", "" },
        RowCase { "InstalledWithANewerRelease", record (withPages, true, 10, 12, 0), false, false,
                  "uninstallButton updateButton", "installed r10", "new version available r12" },
        RowCase { "InstalledAboveTheRelease", record (withPages, true, 12, 10, 0), false, false,
                  "uninstallButton", "installed BETA r12", "" },
        RowCase { "NewerLocalPackage", record (withPages, true, 10, 10, 0, 11), false, false,
                  "uninstallButton updateButton", "installed r10", "" },
        RowCase { "BetaOffered", record (withPages, true, 10, 12, 14), false, true,
                  "uninstallButton betaButton", "installed r10", "new BETA available r14" },
        RowCase { "BetaNotOptedIn", record (withPages, true, 10, 12, 14), false, false,
                  "uninstallButton updateButton", "installed r10", "new version available r12" },
        RowCase { "BetaOfANewProduct", record (withPages, false, 0, 0, 5), false, true,
                  "betaButton", "", "new BETA available r5" },
        // A beta the user did not opt in to is no package for them.
        RowCase { "OnlyABetaNotOptedIn", record (withPages, false, 0, 0, 5), false, false,
                  "noPackageLabel", "", "" },
        // Offline the service is not asked, so an installed product is not a beta for lack of a release.
        RowCase { "InstalledWhileOffline", record (withPages, true, 10, 0, 0), false, false,
                  "uninstallButton", "installed r10", "" },
        // Online, a product whose service offers only a beta was installed from that beta.
        RowCase { "InstalledBetaOnlyProductOnline", record (withPages, true, 3, 0, 3), true, false,
                  "manualButton uninstallButton", "installed BETA r3", "" },
        RowCase { "InstalledBetaOnlyProductWithANewerBeta", record (withPages, true, 3, 0, 4), true, true,
                  "manualButton uninstallButton betaButton", "installed BETA r3", "new BETA available r4" },
        RowCase { "OnlineShowsTheManual", record (withPages, true, 10, 10, 0), true, false,
                  "manualButton uninstallButton", "installed r10", "" }),
    [] (const auto& info) { return std::string (info.param.name); });
// clang-format on

//==============================================================================
TEST (ProductRow, AProductOutsideTheTableShowsNoNameNoPagesAndStillWorks)
{
    ProductComponent row;
    row.setSize (600, 100);
    // Product 42 lies outside the product table, so the name label stays empty, yet online with
    // release 7 and nothing installed, the row still offers install.
    row.updateProduct (0, record (42, false, 0, 7, 0), true, false);

    EXPECT_EQ (RowInspection::label (row, "productNameLabel").getText(), "");
    EXPECT_EQ (RowInspection::visibleOptionalChildren (row), "installButton");

    // No picture is available for it: painting must still work.
    auto image = row.createComponentSnapshot (row.getLocalBounds());
    // The snapshot has the row's full width, which shows painting ran to the end without a
    // picture.
    EXPECT_EQ (image.getWidth(), 600);
}

TEST (ProductRow, TheLinkButtonsShowOnlyOnlineAndOnlyForPagesTheProductHas)
{
    ProductComponent row;
    row.setSize (600, 100);

    // Online is true here, so the hidden manual button is due to product 5 having no pages, not to
    // the row being offline.
    row.updateProduct (0, record (withoutPages, false, 0, 7, 0), true, false);
    EXPECT_FALSE (RowInspection::button (row, "manualButton").isVisible());
    EXPECT_FALSE (RowInspection::button (row, "changelogButton").isVisible());

    // The product with pages gets the manual button, but the change-log button stays hidden
    // because that product has no change-log page.
    row.updateProduct (0, record (withPages, false, 0, 7, 0), true, false);
    EXPECT_TRUE (RowInspection::button (row, "manualButton").isVisible());
    EXPECT_FALSE (RowInspection::button (row, "changelogButton").isVisible()); // no product has a change-log page

    // The same product offline hides the manual button again, so both a page and the online state
    // are required.
    row.updateProduct (0, record (withPages, false, 0, 7, 0), false, false);
    EXPECT_FALSE (RowInspection::button (row, "manualButton").isVisible());
}

//==============================================================================
/** A row on screen, clicked like a person would click it. */
class ProductRowClicks : public ::testing::Test
{
protected:
    // Every click test shares this wiring: the listener captures action events and openPage
    // captures addresses instead of opening them, so one test can show that actions send no
    // addresses and links send no events.
    ProductRowClicks()
    {
        row.setSize (600, 100);
        row.addListener (&listener);
        row.openPage = [this] (const juce::String& address) { openedPages.add (address); };
    }

    ProductComponent row;
    RecordingListener listener;
    juce::StringArray openedPages;
    // Gives the page addresses a known base, so the expected addresses can be written in full, for
    // example ".../site/products/vapourline".
    ScopedServiceAddresses addresses { { "http://127.0.0.1:9", "http://127.0.0.1:9/site" } };
};

TEST_F (ProductRowClicks, ActionButtonsSendTheirEventsWithTheProductId)
{
    OnScreen screen (row);

    // Offline, beta enabled, not installed, release 12 and beta 14 offered: install and beta show
    // together; both send id 7 with product 3, install with bool 0 and beta with bool 1.
    row.updateProduct (0, record (3, false, 0, 12, 14), false, true);
    screen.click (RowInspection::button (row, "installButton"));
    screen.click (RowInspection::button (row, "betaButton"));

    // Installed r10 below release 12 with no beta shows update, which sends the same id 7 with
    // bool 0 as install does, while uninstall sends id 5 with only the product id.
    row.updateProduct (0, record (4, true, 10, 12, 0), false, true);
    screen.click (RowInspection::button (row, "updateButton"));
    screen.click (RowInspection::button (row, "uninstallButton"));

    EXPECT_EQ (listener.events.joinIntoString ("|"), "7:int 3,bool 0|7:int 3,bool 1|7:int 4,bool 0|5:int 4");
    EXPECT_TRUE (openedPages.isEmpty());
}

TEST_F (ProductRowClicks, ThePictureAndTheManualOpenTheProductsPagesAndEmptyPagesOpenNothing)
{
    OnScreen screen (row);

    // Online, so the manual button shows; the picture opens the products page and the manual opens
    // the support page, both under the site address.
    row.updateProduct (0, record (withPages, false, 0, 12, 0), true, false);
    screen.click (RowInspection::button (row, "productButton"));
    screen.click (RowInspection::button (row, "manualButton"));

    row.updateProduct (0, record (withoutPages, false, 0, 12, 0), true, false);
    // Product 5 has no pages, so this click adds nothing, and openedPages ends with two entries.
    screen.click (RowInspection::button (row, "productButton"));

    EXPECT_EQ (openedPages, juce::StringArray ({ "http://127.0.0.1:9/site/products/vapourline",
                                                 "http://127.0.0.1:9/site/support/vapourline" }));
    // Link clicks never reach the listeners.
    EXPECT_TRUE (listener.events.isEmpty());
}

TEST_F (ProductRowClicks, EveryListenerHearsAnActionAndARemovedOneNoLonger)
{
    RecordingListener second;
    // The repeated add gives no extra delivery: second ends with one event per click, two in all.
    row.addListener (&second);
    row.addListener (&second);
    OnScreen screen (row);

    row.updateProduct (0, record (6, true, 2, 2, 0), false, false);
    screen.click (RowInspection::button (row, "uninstallButton"));
    // From here on only second hears clicks, so listener keeps its single event.
    row.removeListener (&listener);
    screen.click (RowInspection::button (row, "uninstallButton"));

    EXPECT_EQ (listener.events, juce::StringArray ({ "5:int 6" }));
    EXPECT_EQ (second.events, juce::StringArray ({ "5:int 6", "5:int 6" }));
}

//==============================================================================
TEST (ProductRowTooltip, IsEmptyWithoutChangesAndOtherwiseEndsInAnEllipsis)
{
    auto r = record (withPages, true, 10, 12, 0);
    // With no entries at all the tooltip is empty, not a bare heading.
    EXPECT_EQ (ProductComponent::buildChangeLogTooltip (r, true), "");

    // Entries of other systems never show, the macOS builds' included, but their presence
    // still gives a tooltip.
    r.changeLog.add (entry (11, "WIN", "fix", "windows only"));
    r.changeLog.add (entry (11, "OSX", "fix", "macOS only"));
    // Entries exist but none are for this system, so only the heading and the closing ellipsis
    // show.
    EXPECT_EQ (ProductComponent::buildChangeLogTooltip (r, true), "Recent changes:\n...");

    r.changeLog.add (entry (12, "LINUX", "new", "Sidechain input"));
    r.changeLog.add (entry (13, "LINUX", "fix", "Beta crash on load"));
    r.changeLog.add (entry (9, "LINUX", "remove", "Old presets"));
    // This lowercase "linux" entry never shows, so the system match is case-sensitive.
    r.changeLog.add (entry (9, "linux", "change", "wrong case"));

    // Installed r10, released r12: without beta, r13 is dropped because it is above the release,
    // while r9, below the installed revision, still shows; entries keep the order they were added
    // in, so r9 comes last.
    EXPECT_EQ (ProductComponent::buildChangeLogTooltip (r, false),
               "Recent changes:\nr12 new: Sidechain input\nr9 remove: Old presets\n...");
    // With beta on, r13 is kept, in its added place between r12 and r9.
    EXPECT_EQ (ProductComponent::buildChangeLogTooltip (r, true),
               "Recent changes:\nr12 new: Sidechain input\nr13 fix: Beta crash on load\nr9 remove: Old presets\n...");
}

TEST (ProductRowTooltip, StopsGrowingOnceTheTextPassed499Characters)
{
    struct Case
    {
        int firstTextLength;
        bool secondShows;
    };

    // "Recent changes:\n" (16) + "r1 fix: " (8) + text + "\n" (1): 474 characters of text make 499 exactly.
    for (auto c : { Case { 474, true }, Case { 475, false } })
    {
        auto r = record (withPages, true, 1, 5, 0);
        // Only the first entry's length changes between the two cases, so whether the second line
        // appears depends only on where the first line ends.
        r.changeLog.add (entry (1, "LINUX", "fix", juce::String::repeatedString ("x", c.firstTextLength)));
        r.changeLog.add (entry (2, "LINUX", "fix", "second"));
        r.changeLog.add (entry (3, "LINUX", "fix", "third"));

        const auto tooltip = ProductComponent::buildChangeLogTooltip (r, false);

        SCOPED_TRACE (c.firstTextLength);
        EXPECT_EQ (tooltip.contains ("r2 fix: second\n"), c.secondShows);
        // Even when the second entry fits, its 15-character line "r2 ...: second\n" brings the
        // text from 499 to 514, past the limit, so the third never appears.
        EXPECT_FALSE (tooltip.contains ("third"));
        EXPECT_TRUE (tooltip.endsWith ("\n..."));
    }
}

TEST (ProductRowTooltip, IsWhatTheChangeLogButtonShowsAndFollowsTheBetaFlag)
{
    ProductComponent row;
    // Installed and released are both r10 and beta is r11, so the r11 entry belongs only to the
    // beta and shows only when beta is enabled.
    auto r = record (withPages, true, 10, 10, 11);
    r.changeLog.add (entry (11, "LINUX", "new", "Beta feature"));
    // Taken once and read after each update, so every expectation sees the same child's current
    // tooltip.
    auto& changeLog = RowInspection::button (row, "changelogButton");

    row.updateProduct (0, r, true, true);
    EXPECT_EQ (changeLog.getTooltip(), "Recent changes:\nr11 new: Beta feature\n...");

    row.updateProduct (0, r, true, false);
    EXPECT_EQ (changeLog.getTooltip(), "Recent changes:\n...");

    // A fresh record without entries clears the tooltip that the previous update set.
    row.updateProduct (0, record (withPages, true, 10, 10, 11), true, false);
    EXPECT_EQ (changeLog.getTooltip(), "");
}

//==============================================================================
TEST (ProductRowLayout, PlacesItsChildrenForTheCellSizeAndNeverNegativeWidths)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> picture, name, manual, changeLog, install, revision, noPackage, beta, update;
    };

    // At width 600, install sits at 600 - 100 = 500 and the revision label at 500 - 200 = 300; at
    // width 50 the same arithmetic gives -50 and -250, and the name, manual and change-log widths
    // stop at 0 instead of going negative. The picture is centred vertically: (100 - 70) / 2 = 15
    // and (120 - 70) / 2 = 25.
    const Case cases[] = {
        { 600,
          100,
          { 10, 15, 70, 70 },
          { 90, 0, 170, 30 },
          { 100, 35, 85, 22 },
          { 100, 57, 85, 22 },
          { 500, 53, 100, 22 },
          { 300, 53, 200, 22 },
          { 400, 53, 200, 22 },
          { 500, 75, 100, 22 },
          { 300, 75, 200, 22 } },
        { 50,
          120,
          { 10, 25, 70, 70 },
          { 90, 0, 0, 30 },
          { 100, 35, 0, 22 },
          { 100, 57, 0, 22 },
          { -50, 53, 100, 22 },
          { -250, 53, 200, 22 },
          { -150, 53, 200, 22 },
          { -50, 75, 100, 22 },
          { -250, 75, 200, 22 } },
    };

    for (auto& c : cases)
    {
        ProductComponent row;
        row.setSize (c.width, c.height);
        SCOPED_TRACE (c.width);

        EXPECT_EQ (RowInspection::button (row, "productButton").getBounds(), c.picture);
        EXPECT_EQ (RowInspection::label (row, "productNameLabel").getBounds(), c.name);
        EXPECT_EQ (RowInspection::button (row, "manualButton").getBounds(), c.manual);
        EXPECT_EQ (RowInspection::button (row, "changelogButton").getBounds(), c.changeLog);
        EXPECT_EQ (RowInspection::button (row, "installButton").getBounds(), c.install);
        // Install and uninstall share one place, as do beta and update; none of the row-state
        // cases shows both of a pair at once.
        EXPECT_EQ (RowInspection::button (row, "uninstallButton").getBounds(), c.install);
        EXPECT_EQ (RowInspection::label (row, "revisionLabel").getBounds(), c.revision);
        EXPECT_EQ (RowInspection::label (row, "noPackageLabel").getBounds(), c.noPackage);
        EXPECT_EQ (RowInspection::button (row, "betaButton").getBounds(), c.beta);
        EXPECT_EQ (RowInspection::button (row, "updateButton").getBounds(), c.beta);
        EXPECT_EQ (RowInspection::label (row, "revisionLabel", 1).getBounds(), c.update);
    }
}

TEST (ProductRowLayout, PaintsTheGreyBandAndTheFrameAroundThePicture)
{
    ProductComponent row;
    row.setSize (600, 100);
    // Product 5, offline and with nothing to offer, so no link buttons are visible.
    row.updateProduct (0, record (withoutPages, false, 0, 0, 0), false, false);

    const auto image = row.createComponentSnapshot (row.getLocalBounds());

    // Sampled at x 400, right of the picture, down through the band that covers the name label's
    // 30 rows; the frame is sampled left of the picture, which starts at x 10.
    EXPECT_EQ (image.getPixelAt (400, 0), juce::Colour (0xffe1e1e1));  // top line
    EXPECT_EQ (image.getPixelAt (400, 15), juce::Colour (0xffededed)); // band
    EXPECT_EQ (image.getPixelAt (400, 29), juce::Colour (0xffe1e1e1)); // band's bottom line
    EXPECT_LT (image.getPixelAt (400, 31).getBrightness(), 1.0f);      // the shadow under it
    EXPECT_EQ (image.getPixelAt (400, 45), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (5, 50), juce::Colour (0xffd9d9d9)); // frame outline
    EXPECT_EQ (image.getPixelAt (8, 50), juce::Colour (0xffe9e9e9)); // frame
}
