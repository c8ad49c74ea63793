#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/CatalogueRecords.h"
#include "ui/ComponentEvents.h"

//==============================================================================
/** Receives the actions of a product row. */
class ProductComponentListener
{
public:
    virtual ~ProductComponentListener() = default;

    /** An action with its event id (ComponentEvents) and arguments (integers as int, flags as bool). */
    virtual void componentEvent (int eventId, const juce::Array<juce::var>& arguments) = 0;
};

//==============================================================================
/**
    One row of the product list: the product's picture and name, its installed revision,
    the newer revision on offer, the actions that apply and links to its web pages.

    The row keeps its own copy of the record it shows; the list hands it a new one whenever
    the table reuses the row.
*/
class ProductComponent : public juce::Component, public juce::Button::Listener
{
public:
    ProductComponent();
    ~ProductComponent() override;

    //==============================================================================
    /** Shows a product: decides which children are visible and what they say. */
    void updateProduct (int rowIndex, const ProductRecord& record, bool online, bool betaEnabled);

    void addListener (ProductComponentListener* listener);
    void removeListener (ProductComponentListener* listener);

    /** The record the row shows, and the table row it was last updated for. */
    const ProductRecord& getProduct() const noexcept { return product; }
    int getRowIndex() const noexcept { return rowIndex; }

    /** The tooltip that summarises a record's recent changes; empty without change-log entries. */
    static juce::String buildChangeLogTooltip (const ProductRecord& record, bool betaEnabled);

    /** Opens a web page; an empty address is never passed. Opens the default browser unless replaced. */
    std::function<void (const juce::String& address)> openPage;

    //==============================================================================
    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    //==============================================================================
    void sendEvent (int eventId, const juce::Array<juce::var>& arguments);
    void showPage (const juce::String& address);
    void updateImage();

    juce::ListenerList<ProductComponentListener> listeners;

    ProductRecord product;
    int rowIndex = 0;
    juce::String productPage, changeLogPage, supportPage;

    juce::ImageButton productButton;
    juce::Label productNameLabel;
    juce::TextButton manualButton, changelogButton, installButton, uninstallButton;
    juce::Label revisionLabel, noPackageLabel;
    juce::TextButton betaButton, updateButton;
    juce::Label updateLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductComponent)
};
