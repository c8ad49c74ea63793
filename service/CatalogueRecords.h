#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** One channel's answer of the revision query. A revision below 1 means there is none. */
struct RevisionInfo
{
    int revision = 0;
    juce::String checksum; // MD5, 32 lower-case hexadecimal digits
    juce::String downloadUrl;
    juce::int64 fetchedAt = 0; // seconds since the Unix epoch; 0 when not from the service
};

/** One change of a product, from its change log. */
struct ChangeLogEntry
{
    int revision = 0;
    juce::String date;
    juce::String operatingSystem;
    juce::String kind; // "fix", "new", "change" or "remove"
    juce::String text;
};

/** One product as the refresh builds it. */
struct ProductRecord
{
    int productId = 0;
    bool installed = false;
    int installedRevision = 0;
    int packageRevision = 0;
    RevisionInfo released;
    RevisionInfo beta;
    juce::Array<ChangeLogEntry> changeLog;
};

/** The manager's own newest released revision on the service. */
struct ManagerUpdateInfo
{
    int revision = 0;
    juce::String checksum;
    juce::String downloadUrl;
};

//==============================================================================
/** One row of the built-in product table. Page addresses are paths on the company's web
    site (see ServiceAddresses::pageAddress); an empty text means the product has no such page.
*/
struct ProductTableRow
{
    const char* code; // four upper-case letters or digits; names the product to the service
    const char* displayName;
    const char* changeLogPage; // web-site path, may be empty
    const char* supportPage;   // web-site path, may be empty
    const char* productPage;   // web-site path, may be empty
    int listWeight;            // 0 or 1; rank in the product order of the list
    bool hasChangeLog;         // the change log is fetched for this product
    const char* imageFile;     // file name of the product's image resource; empty for the generic image
    bool lighterOverlay;       // the product button uses the lighter pair of hover overlays
};

/** The company's products, indexed by productId. */
struct ProductTable
{
    static constexpr int numProducts = 16;

    /** The row of a productId, or nullptr outside 0 to 15. */
    static const ProductTableRow* find (int productId) noexcept;

    /** The row of a valid productId. */
    static const ProductTableRow& getRow (int productId) noexcept;

    /** The productId whose code is exactly the given text, or -1. */
    static int findCode (const juce::String& code) noexcept;
};
