/*
 * Builds one record per product, in productId order, by querying both channels and the change log
 * for each. Progress runs from 0.1 to 1.0, and the list goes to deliverProducts. After an exit
 * request, further products are skipped, but the loop still reports progress, and the list is
 * emptied before it is handed over.
 */
#include "service/CatalogueRefresh.h"

#include "service/ChangeLog.h"
#include "service/RevisionQuery.h"

namespace
{
ProductRecord buildRecord (JobContext& job, const LocalProductState& local, int productId)
{
    ProductRecord record;
    record.productId = productId;
    record.installedRevision = local.installedRevision (productId);
    record.installed = record.installedRevision > 0;

    // This may ask for the released revision itself, so the query below finds it in the cache.
    record.packageRevision = local.packageRevision (productId);

    record.released = queryRevision (job, productId, Channel::released);
    record.beta = queryRevision (job, productId, Channel::beta);
    record.changeLog = fetchChangeLog (job, productId);
    return record;
}
} // namespace

void refreshCatalogue (JobContext& job, const LocalProductState& local)
{
    constexpr auto kind = JobKind::refresh;
    constexpr int numProducts = ProductTable::numProducts;

    job.reportJobStarted (kind);

    if (! job.exitRequested())
        job.reportProgress (kind, 0.1f);

    juce::Array<ProductRecord> products;

    for (int productId = 0; productId < numProducts; ++productId)
    {
        if (! job.exitRequested())
            products.add (buildRecord (job, local, productId));

        // After productId 7 of 16 this reports 0.1 + 0.9 * 8 / 16 = 0.55; the last pass reaches
        // 1.0.
        job.reportProgress (kind, 0.1f + 0.9f * (float) (productId + 1) / (float) numProducts);
    }

    if (job.exitRequested())
        products.clear();
    else
        job.reportProgress (kind, 1.0f);

    job.deliverProducts (products);
}
