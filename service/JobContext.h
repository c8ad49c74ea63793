#pragma once

#include "core/JobKind.h"
#include "service/ServiceCaches.h"
#include "service/TransferStatus.h"

class HttpsClient;

//==============================================================================
/**
    What a job's work needs of the engine that runs it: progress reports, the exit request,
    the online flag and the service's answers that the engine keeps between jobs.

    The service client and the installer take this instead of the engine itself, so they sit
    below it and tests can run them without a worker thread.
*/
class JobContext
{
public:
    /** Text of an install or uninstall posted without a product. */
    static constexpr const char* noProductText = "No product was given.";

    virtual ~JobContext() = default;

    /** Reports progress of a kind, from 0 to 1; 1 means the kind has finished. */
    virtual void reportProgress (JobKind kind, float progress) = 0;

    /** The opening report 0.01, left out once the job was asked to stop. */
    void reportJobStarted (JobKind kind)
    {
        if (! exitRequested())
            reportProgress (kind, 0.01f);
    }

    /** Reports how far a running download has come; a status that is not running ends the
        report. */
    virtual void reportTransfer (JobKind kind, const TransferStatus& status) = 0;

    /** The job should stop as soon as it safely can. */
    virtual bool exitRequested() const = 0;

    /** The HTTPS client of the job's thread: it keeps its connection from one request to the
        next, so only one job may use it at a time. */
    virtual HttpsClient& getHttpsClient() = 0;

    /** The service is reachable, as the latest online check found. */
    virtual bool isOnline() const = 0;

    /** The service's answers kept between jobs. */
    virtual ServiceCaches& getCaches() = 0;

    /** The clock and pause of the service requests. */
    virtual const ServiceClock& getServiceClock() const = 0;

    /** Hands a product list to whoever shows it; the list is empty afterwards. */
    virtual void deliverProducts (juce::Array<ProductRecord>& products) = 0;

    /** The manager's own update answer of the latest complete check. */
    virtual ManagerUpdateInfo getManagerUpdateInfo() const = 0;
    virtual void setManagerUpdateInfo (const ManagerUpdateInfo& info) = 0;
};
