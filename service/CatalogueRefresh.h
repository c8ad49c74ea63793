#pragma once

#include "service/JobContext.h"

//==============================================================================
/** What the refresh learns from this machine rather than from the service. */
struct LocalProductState
{
    /** The revision the product's installation record names; 0 when none is installed. */
    std::function<int (int productId)> installedRevision;

    /** The revision of the package that an install would take from the packages folder; 0 when
        there is none. It may ask the service for the released revision itself. */
    std::function<int (int productId)> packageRevision;
};

/**
    The refresh job: builds one record per product (installed revision, newest local
    package, both channels' revisions, recent changes), reports its progress and hands the
    list over with deliverProducts(). After an exit request it stops taking products and
    hands over an empty list.
*/
void refreshCatalogue (JobContext& job, const LocalProductState& local);
