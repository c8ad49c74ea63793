/*
 * Builds the refresh job's product list, one record per product id from 0 up to the table's count.
 * Each record is filled from the installed revision, the local package lookup, both channels'
 * revision queries and the change log. The list goes to the listeners through deliverProducts(),
 * which leaves it empty.
 */
#include "engine/CatalogueRefresh.h"

#include "engine/ChangeLog.h"
#include "engine/RevisionQuery.h"
#include "installer/InstallRecord.h"
#include "installer/LocalPackages.h"

namespace
{
ProductRecord buildRecord (ApplicationManager& engine, int productId)
{
    ProductRecord record;
    record.productId = productId;
    record.installedRevision = readInstalledRevision (productId);
    // A product counts as installed only when a positive revision was read, so a revision of 0
    // means not installed.
    record.installed = record.installedRevision > 0;

    // This asks for the released revision itself, so the query below finds it in the cache.
    findLocalPackage (engine, productId, true, record.packageRevision);

    record.released = queryRevision (engine, productId, Channel::released);
    record.beta = queryRevision (engine, productId, Channel::beta);
    record.changeLog = fetchChangeLog (engine, productId);
    return record;
}
} // namespace

void refreshCatalogue (ApplicationManager& engine)
{
    constexpr auto kind = JobKind::refresh;
    constexpr int numProducts = ProductTable::numProducts;

    engine.reportJobStarted (kind);

    if (! engine.threadShouldExit())
        engine.reportProgress (kind, 0.1f);

    juce::Array<ProductRecord> products;

    for (int productId = 0; productId < numProducts; ++productId)
    {
        if (! engine.threadShouldExit())
            products.add (buildRecord (engine, productId));

        // Progress starts at 0.1 and climbs evenly to 1 over the products; with 4 products, id 0
        // reports 0.1 + 0.9 * 1 / 4 = 0.325. It is reported even after an exit request, when no
        // record is added.
        engine.reportProgress (kind, 0.1f + 0.9f * (float) (productId + 1) / (float) numProducts);
    }

    // After an exit request the partial list is dropped, so listeners always receive either every
    // product or none.
    if (engine.threadShouldExit())
        products.clear();
    else
        engine.reportProgress (kind, 1.0f);

    engine.deliverProducts (products);
}
