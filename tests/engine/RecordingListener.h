/*
 * Records every callback the engine makes: progress reports, product deliveries and transfer
 * changes. Each record is stored under one mutex, because callbacks arrive on the worker thread
 * while tests read from their own thread. Getters return copies. valuesFor filters the stored
 * pairs down to one job kind.
 */
#pragma once

#include "engine/ApplicationManager.h"

#include <mutex>

/** Records every report of the engine. */
class RecordingListener : public ApplicationManagerListener
{
public:
    void jobProgressChanged (int jobKind, float progress) override
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            reports.push_back ({ (JobKind) jobKind, progress });
        }

        /* Called after the lock is released, so onReport may call the getters without deadlocking
           on the non-recursive mutex. */
        if (onReport)
            onReport ((JobKind) jobKind, progress);
    }

    void productsUpdated (juce::Array<ProductRecord>& products) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        /* The size is taken before the swap. Because lastProducts is cleared first, the swap
           leaves the engine's array empty. */
        deliveries.push_back (products.size());
        lastProducts.clear();
        lastProducts.swapWith (products);
    }

    void jobTransferChanged (int jobKind, const TransferStatus& status) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        transfers.push_back ({ (JobKind) jobKind, status });
    }

    std::vector<TransferStatus> transfersFor (JobKind kind) { return valuesFor (kind, transfers); }

    std::vector<float> reportsFor (JobKind kind) { return valuesFor (kind, reports); }

    template <typename Value>
    std::vector<Value> valuesFor (JobKind kind, const std::vector<std::pair<JobKind, Value>>& list)
    {
        /* Takes the lock itself, so it must not be called while the lock is already held. */
        std::lock_guard<std::mutex> lock (mutex);
        std::vector<Value> values;

        for (auto& [k, v] : list)
            if (k == kind)
                values.push_back (v);

        return values;
    }

    std::vector<std::pair<JobKind, float>> getReports()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return reports;
    }

    std::vector<int> getDeliveries()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return deliveries;
    }

    juce::Array<ProductRecord> getLastProducts()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return lastProducts;
    }

    /** Called on the worker with every report, after it was recorded. */
    std::function<void (JobKind, float)> onReport;

private:
    std::mutex mutex;
    juce::Array<ProductRecord> lastProducts;
    std::vector<std::pair<JobKind, float>> reports;
    std::vector<int> deliveries;
    std::vector<std::pair<JobKind, TransferStatus>> transfers;
};
