#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/CatalogueRecords.h"
#include "ui/ProductComponent.h"

//==============================================================================
/** Receives the actions of every row of the product list. */
class ProductListListener
{
public:
    virtual ~ProductListListener() = default;

    /** An action of a row, with the row's event id and arguments. */
    virtual void componentEvent (int eventId, const juce::Array<juce::var>& arguments) = 0;
};

//==============================================================================
/**
    The scrolling table of products, one row per record.

    The records and the two display flags may be set from the job engine's thread, each under
    its own lock; rows read them when the table refreshes them on the message thread. Every
    action of a row is forwarded to the list's listeners.
*/
class ProductList : public juce::Component,
                    public juce::TableListBoxModel,
                    public juce::KeyListener,
                    public ProductComponentListener,
                    public juce::Button::Listener
{
public:
    //==============================================================================
    /** The table's cell: holds one product row that fills it. */
    class TableComponent : public juce::Component
    {
    public:
        TableComponent();

        ProductComponent& getProductComponent() noexcept { return productComponent; }

        void resized() override;

    private:
        ProductComponent productComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableComponent)
    };

    //==============================================================================
    static constexpr int productsColumnId = 1;
    static constexpr int rowHeight = 100;

    ProductList();
    ~ProductList() override;

    //==============================================================================
    void addListener (ProductListListener* listener);
    void removeListener (ProductListListener* listener);

    /** Replaces the records; any thread. Tell the table to update its content afterwards. */
    void setProducts (const juce::Array<ProductRecord>& records);

    /** The records in display order. Hold getProductLock() while touching them. */
    juce::Array<ProductRecord>& getProducts() noexcept { return products; }
    juce::CriticalSection& getProductLock() noexcept { return productLock; }

    /** The flags rows show from their next refresh; any thread. */
    void setOnline (bool isOnline);
    bool isOnline() const;
    void setBetaEnabled (bool isEnabled);
    bool isBetaEnabled() const;

    juce::TableListBox& getTable() noexcept { return table; }

    //==============================================================================
    /** A record's rank in the list: its product's list weight, plus one when a newer release exists. */
    static int productOrderScore (const ProductRecord& record);

    /** Puts records into the list's order: higher scores first, equal scores keep their order. */
    static void sortIntoProductOrder (juce::Array<ProductRecord>& records);

    //==============================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void backgroundClicked (const juce::MouseEvent& event) override;
    int getColumnAutoSizeWidth (int columnId) override;

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;

    void componentEvent (int eventId, const juce::Array<juce::var>& arguments) override;
    void buttonClicked (juce::Button* button) override;

    void resized() override;

private:
    //==============================================================================
    ProductRecord productAt (int rowNumber) const;

    juce::ListenerList<ProductListListener> listeners;

    mutable juce::CriticalSection onlineLock;
    bool online = false;

    mutable juce::CriticalSection betaLock;
    bool betaEnabled = false;

    mutable juce::CriticalSection productLock;
    juce::Array<ProductRecord> products;

    // Last, so that it and its rows go first.
    juce::TableListBox table;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductList)
};
