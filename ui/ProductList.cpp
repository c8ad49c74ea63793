/*
 * Shows product records as a one-column table whose every cell holds a ProductComponent, and
 * passes those rows' events on to its own listeners. The records, the online flag and the beta
 * flag each sit under their own lock; the table's model callbacks read them through those locks to
 * count rows and to fill each reused row. sortIntoProductOrder is a separate static step for
 * callers, and setProducts keeps the records in the order given.
 */
#include "ui/ProductList.h"

#include <algorithm>

//==============================================================================
ProductList::TableComponent::TableComponent()
{
    addAndMakeVisible (productComponent);
}

void ProductList::TableComponent::resized()
{
    // The row component fills the whole cell, so the product row decides everything the cell
    // shows.
    productComponent.setBounds (0, 0, getWidth(), getHeight());
}

//==============================================================================
ProductList::ProductList()
{
    table.setModel (this);
    table.addKeyListener (this);

    // One column holds the whole row; it is never sorted or resized by the user.
    table.getHeader().addColumn ("Products", productsColumnId, 100, 100, -1,
                                 juce::TableHeaderComponent::visible | juce::TableHeaderComponent::draggable
                                     | juce::TableHeaderComponent::appearsOnColumnMenu
                                     | juce::TableHeaderComponent::sortable);
    table.getHeader().setVisible (false);
    // With zero header height the rows take all the space.
    table.setHeaderHeight (0);

    table.setRowHeight (rowHeight);
    // The scrollbar always takes its width, which getColumnAutoSizeWidth subtracts so the single
    // column never runs under it.
    table.getVerticalScrollBar().setAutoHide (false);

    addAndMakeVisible (table);
}

ProductList::~ProductList()
{
    // Detached before the table member goes, so the table makes no model or key callbacks into a
    // list being torn down.
    table.removeKeyListener (this);
    table.setModel (nullptr);
}

//==============================================================================
void ProductList::addListener (ProductListListener* listener)
{
    listeners.add (listener);
}

void ProductList::removeListener (ProductListListener* listener)
{
    listeners.remove (listener);
}

void ProductList::setProducts (const juce::Array<ProductRecord>& records)
{
    const juce::ScopedLock sl (productLock);
    products = records;
}

void ProductList::setOnline (bool isOnline)
{
    const juce::ScopedLock sl (onlineLock);
    online = isOnline;
}

bool ProductList::isOnline() const
{
    const juce::ScopedLock sl (onlineLock);
    return online;
}

void ProductList::setBetaEnabled (bool isEnabled)
{
    const juce::ScopedLock sl (betaLock);
    betaEnabled = isEnabled;
}

bool ProductList::isBetaEnabled() const
{
    const juce::ScopedLock sl (betaLock);
    return betaEnabled;
}

//==============================================================================
int ProductList::productOrderScore (const ProductRecord& record)
{
    const auto* row = ProductTable::find (record.productId);
    const int weight = row != nullptr ? row->listWeight : 0;

    // Higher scores list first, and a product installed below its release gains one point: weight
    // 5 with installed r100 and released r110 scores 6, above an up-to-date product of weight 5;
    // products missing from the table weigh 0.
    return weight + (record.installedRevision < record.released.revision ? 1 : 0);
}

void ProductList::sortIntoProductOrder (juce::Array<ProductRecord>& records)
{
    // Stable, so that rows of equal rank do not swap places from one refresh to the next.
    std::stable_sort (records.begin(), records.end(),
                      [] (const ProductRecord& a, const ProductRecord& b)
                      { return productOrderScore (a) > productOrderScore (b); });
}

//==============================================================================
int ProductList::getNumRows()
{
    const juce::ScopedLock sl (productLock);
    return products.size();
}

void ProductList::paintRowBackground (juce::Graphics& g, int, int, int, bool)
{
    // Selection is not shown.
    g.fillAll (juce::Colours::white);
}

void ProductList::paintCell (juce::Graphics& g, int, int, int width, int height, bool)
{
    g.setColour (juce::Colour (0x33000000));
    g.fillRect (width - 1, 0, 1, height);
}

juce::Component* ProductList::refreshComponentForCell (int rowNumber, int columnId, bool,
                                                       juce::Component* existingComponentToUpdate)
{
    // Any other column gets no component, and whatever component it had is deleted.
    if (columnId != productsColumnId)
    {
        delete existingComponentToUpdate;
        return nullptr;
    }

    // A TableComponent passed back by the table is reused; anything else is deleted and replaced,
    // and only a new row adds this list as its listener, so each row is registered once.
    auto* cell = dynamic_cast<TableComponent*> (existingComponentToUpdate);

    if (cell == nullptr)
    {
        delete existingComponentToUpdate;
        cell = new TableComponent();
        cell->getProductComponent().addListener (this);
    }

    // Copy under the locks, update without them: a row's update may take a while.
    cell->getProductComponent().updateProduct (rowNumber, productAt (rowNumber), isOnline(), isBetaEnabled());
    return cell;
}

void ProductList::backgroundClicked (const juce::MouseEvent&)
{
    table.deselectAllRows();
}

int ProductList::getColumnAutoSizeWidth (int)
{
    return getWidth() - getLookAndFeel().getDefaultScrollbarWidth();
}

//==============================================================================
bool ProductList::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // The selection is invisible, so moving it with the arrows would only confuse.
    if (originatingComponent != &table)
        return false;

    // The arrows are swallowed only while a row is really selected; with no selection, or for keys
    // from other components, this returns false.
    const int lastSelected = table.getLastRowSelected();
    const bool hasSelection = lastSelected >= 0 && table.isRowSelected (lastSelected);
    const int keyCode = key.getKeyCode();

    return hasSelection && (keyCode == juce::KeyPress::upKey || keyCode == juce::KeyPress::downKey);
}

bool ProductList::keyStateChanged (bool, juce::Component*)
{
    return false;
}

//==============================================================================
// GCC takes the listener list's iterator, which unlinks itself when it goes, for a dangling pointer.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdangling-pointer")
void ProductList::componentEvent (int eventId, const juce::Array<juce::var>& arguments)
{
    // Passes a row's event id and arguments unchanged to every list listener.
    listeners.call ([&] (ProductListListener& l) { l.componentEvent (eventId, arguments); });
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void ProductList::buttonClicked (juce::Button*)
{
}

void ProductList::resized()
{
    table.setBounds (getLocalBounds());
    // Re-fits the single column to the new width through getColumnAutoSizeWidth.
    table.autoSizeAllColumns();
}

//==============================================================================
ProductRecord ProductList::productAt (int rowNumber) const
{
    // Returns a copy under the lock, so the caller can update a row after the lock is released.
    const juce::ScopedLock sl (productLock);

    // A row the table still shows after the records shrank gets an empty record.
    return juce::isPositiveAndBelow (rowNumber, products.size()) ? products.getReference (rowNumber) : ProductRecord {};
}
