/*
 * Checks the product list that hosts product rows in one table column: the table's setup, when
 * records and online or beta flags reach the rows, how cells are made and reused, how row actions
 * fan out to list listeners, its key and click selection handling, and its sort order. The fixture
 * gives the list a fixed size. show() stores records with setProducts and then calls
 * updateContent, the step that actually pushes them into row components. rowAt digs the
 * ProductComponent out of a table cell. Clicks and key presses go through OnScreen.
 */
#include <gtest/gtest.h>

#include "tests/ui/OnScreen.h"
#include "tests/ui/RowInspection.h"
#include "ui/ProductList.h"

namespace
{
// Leaves beta and package revisions at their defaults; the beta test sets beta.revision itself.
ProductRecord record (int productId, bool installed, int installedRevision, int released)
{
    ProductRecord r;
    r.productId = productId;
    r.installed = installed;
    r.installedRevision = installedRevision;
    r.released.revision = released;
    return r;
}

/** Writes what it hears into a log shared with other listeners, so the order shows. */
struct LoggingListener : public ProductListListener
{
    // log is held by reference, so it must outlive the listener; each test keeps both on its own
    // stack.
    LoggingListener (const juce::String& n, juce::StringArray& l) : name (n), log (l) {}

    void componentEvent (int eventId, const juce::Array<juce::var>& arguments) override
    {
        juce::StringArray parts;
        for (auto& a : arguments)
            parts.add (a.toString());

        // Arguments print without type tags, so an install of product 2 logs as "7:2,0".
        log.add (name + " " + juce::String (eventId) + ":" + parts.joinIntoString (","));
    }

    juce::String name;
    juce::StringArray& log;
};
} // namespace

//==============================================================================
/** The list at the size the main window gives it, with rows in it. */
class ProductListTest : public ::testing::Test
{
protected:
    ProductListTest() { list.setBounds (0, 0, 600, 545); }

    // Both steps are needed: setProducts alone leaves the rows as they were until updateContent
    // runs.
    void show (const juce::Array<ProductRecord>& records)
    {
        list.setProducts (records);
        list.getTable().updateContent();
    }

    // Returns nullptr where the table has no cell, such as before updateContent or past the last
    // record.
    ProductComponent* rowAt (int row)
    {
        auto* cell = dynamic_cast<ProductList::TableComponent*> (
            list.getTable().getCellComponent (ProductList::productsColumnId, row));
        return cell != nullptr ? &cell->getProductComponent() : nullptr;
    }

    ProductList list;
};

TEST_F (ProductListTest, IsOneHeaderlessColumnOfHundredPixelRowsBesideAScrollBar)
{
    auto& table = list.getTable();
    show ({ record (0, false, 0, 1) });

    EXPECT_EQ (table.getHeader().getNumColumns (true), 1);
    EXPECT_EQ (table.getHeader().getColumnName (ProductList::productsColumnId), "Products");
    EXPECT_EQ (table.getHeaderHeight(), 0);
    EXPECT_EQ (table.getRowHeight(), 100);
    EXPECT_TRUE (table.getVerticalScrollBar().isVisible()); // even with nothing to scroll

    auto* row = rowAt (0);
    ASSERT_NE (row, nullptr);
    // The row fills the list's width minus the scroll bar, which is always shown.
    EXPECT_EQ (row->getWidth(), 600 - list.getLookAndFeel().getDefaultScrollbarWidth());
    EXPECT_EQ (row->getHeight(), 100);
}

TEST_F (ProductListTest, RecordsAndFlagsShowOnlyOnceTheTableUpdatesItsContent)
{
    EXPECT_EQ (list.getTable().getNumRows(), 0);
    EXPECT_EQ (rowAt (0), nullptr);

    list.setProducts ({ record (3, false, 0, 2), record (0, true, 4, 4) });
    // Still no cell, because setProducts alone does not touch the table.
    EXPECT_EQ (rowAt (0), nullptr);

    list.getTable().updateContent();
    ASSERT_NE (rowAt (1), nullptr);
    // Product 3 lands in row 0 and product 0 in row 1, so rows keep the order given to
    // setProducts.
    EXPECT_EQ (RowInspection::label (*rowAt (0), "productNameLabel").getText(), "Cloudcast Delay");
    EXPECT_EQ (RowInspection::label (*rowAt (1), "productNameLabel").getText(), "Vapourline Reverb");
    EXPECT_EQ (rowAt (1)->getRowIndex(), 1);
    EXPECT_FALSE (RowInspection::button (*rowAt (1), "manualButton").isVisible());

    // The flag reads back at once, but like new records it reaches the rows only at the next
    // updateContent.
    list.setOnline (true);
    EXPECT_TRUE (list.isOnline());
    EXPECT_FALSE (RowInspection::button (*rowAt (1), "manualButton").isVisible());
    list.getTable().updateContent();
    EXPECT_TRUE (RowInspection::button (*rowAt (1), "manualButton").isVisible());

    // An empty list leaves no rows and no cells.
    show ({});
    EXPECT_EQ (list.getTable().getNumRows(), 0);
    EXPECT_EQ (rowAt (0), nullptr);
}

TEST_F (ProductListTest, ABetaFlagSetFromAnotherThreadReachesTheRowsOnTheirNextRefresh)
{
    auto beta = record (1, true, 10, 12);
    beta.beta.revision = 14;
    show ({ beta });

    // The flag is written on another thread and polled here until it reads true; the row still
    // changes only when updateContent runs on the test's thread.
    juce::Thread::launch ([this] { list.setBetaEnabled (true); });
    while (! list.isBetaEnabled())
        juce::Thread::yield();

    list.getTable().updateContent();
    EXPECT_TRUE (RowInspection::button (*rowAt (0), "betaButton").isVisible());
}

TEST_F (ProductListTest, ACellPastTheRecordsShowsAnEmptyRecordAndOnlyTheProductsColumnHasCells)
{
    list.setProducts ({ record (9, true, 3, 5) });

    // Row 4 is past the single record, so the cell shows a default record, with id 0, not
    // installed and every revision zero.
    std::unique_ptr<juce::Component> cell (
        list.refreshComponentForCell (4, ProductList::productsColumnId, false, nullptr));
    auto* tableCell = dynamic_cast<ProductList::TableComponent*> (cell.get());
    ASSERT_NE (tableCell, nullptr);
    const auto& shown = tableCell->getProductComponent().getProduct();
    EXPECT_EQ (shown.productId, 0);
    EXPECT_FALSE (shown.installed);
    EXPECT_EQ (shown.installedRevision + shown.released.revision + shown.beta.revision + shown.packageRevision, 0);

    // The same cell is reused for another row.
    EXPECT_EQ (list.refreshComponentForCell (0, ProductList::productsColumnId, false, cell.get()), cell.get());
    // Reusing the cell for row 0 refills it with product 9's record.
    EXPECT_EQ (tableCell->getProductComponent().getProduct().productId, 9);

    // Any other column gets no cell; one it had is deleted.
    juce::Component::SafePointer<juce::Component> watched (cell.get());
    // cell.release() hands ownership to refreshComponentForCell, which deletes the cell for column
    // 2; the SafePointer going null confirms the deletion without touching freed memory.
    EXPECT_EQ (list.refreshComponentForCell (0, 2, false, cell.release()), nullptr);
    EXPECT_EQ (watched.getComponent(), nullptr);
}

//==============================================================================
TEST_F (ProductListTest, RowActionsReachEveryListenerMostRecentlyAddedFirst)
{
    juce::StringArray log;
    LoggingListener first ("first", log), second ("second", log);
    list.addListener (&first);
    list.addListener (&second);
    // This repeated add changes nothing: first keeps its original place and hears each action
    // once, while second, added after it, hears each action before it.
    list.addListener (&first);

    show ({ record (2, false, 0, 3), record (4, true, 1, 1) });
    OnScreen screen (list);

    screen.click (RowInspection::button (*rowAt (0), "installButton"));
    screen.click (RowInspection::button (*rowAt (1), "uninstallButton"));
    list.removeListener (&second);
    // Only first is left, so the last click logs a single line.
    screen.click (RowInspection::button (*rowAt (1), "uninstallButton"));

    EXPECT_EQ (log, juce::StringArray ({ "second 7:2,0", "first 7:2,0", "second 5:4", "first 5:4", "first 5:4" }));
}

TEST_F (ProductListTest, ArrowKeysDoNotMoveASelectionAndAClickBelowTheRowsClearsIt)
{
    show ({ record (0, false, 0, 1), record (1, false, 0, 1), record (2, false, 0, 1) });
    OnScreen screen (list);
    auto& table = list.getTable();

    table.grabKeyboardFocus();
    ASSERT_TRUE (table.hasKeyboardFocus (false));

    // Without a selection the table handles the arrows as usual.
    EXPECT_TRUE (screen.press (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (table.getLastRowSelected(), 0);

    // With row 1 selected, up and down are consumed (press returns true), yet the selection stays
    // on row 1.
    table.selectRow (1);
    for (auto key : { juce::KeyPress::downKey, juce::KeyPress::upKey })
    {
        EXPECT_TRUE (screen.press (juce::KeyPress (key)));
        EXPECT_EQ (table.getLastRowSelected(), 1);
    }

    // Other keys still work.
    EXPECT_TRUE (screen.press (juce::KeyPress (juce::KeyPress::endKey)));
    EXPECT_EQ (table.getLastRowSelected(), 2);

    // At y 450, below the three 100-pixel rows that end at y 300, the click clears the selection.
    screen.click ({ 300, 450 });
    EXPECT_EQ (table.getNumSelectedRows(), 0);
}

//==============================================================================
TEST (ProductOrder, PutsWeightedProductsAndNewerReleasesFirst)
{
    // Products 0 to 4 weigh 1, the others 0; a newer release adds 1.
    juce::Array<ProductRecord> records { record (7, false, 0, 0),  // 0
                                         record (2, true, 5, 5),   // 1
                                         record (9, false, 0, 3),  // 1: not installed, released
                                         record (0, true, 5, 6),   // 2
                                         record (42, true, 1, 2),  // 1: unknown product, newer release
                                         record (4, true, 8, 6),   // 1: installed above the release
                                         record (6, true, 3, 3) }; // 0

    // Product 0 ranks 2 and comes first; products 2, 9, 42 and 4 rank 1 and keep their input
    // order; 7 and 6 rank 0 and come last.
    ProductList::sortIntoProductOrder (records);

    juce::StringArray ids;
    for (auto& r : records)
        ids.add (juce::String (r.productId));

    // Equal ranks keep the order they came in, so rows do not swap places between refreshes.
    EXPECT_EQ (ids.joinIntoString (" "), "0 2 9 42 4 7 6");
}
