#pragma once

#include "service/HttpsClient.h"

//==============================================================================
/** What the program's HTTPS client got back from one GET request, whatever its status. */
struct ServiceReply
{
    bool opened = false; // a status line and headers arrived
    int status = 0;
    juce::MemoryBlock body;
    HttpsClient::Result result;

    juce::String text() const { return body.toString(); }

    /** Fetches an address with a client of its own; the time-out bounds the whole request. */
    static ServiceReply fetch (const juce::URL& address, int timeOutMs = 10000)
    {
        HttpsClient client;
        return fetch (client, address.toString (true), timeOutMs);
    }

    static ServiceReply fetch (HttpsClient& client, const juce::String& address, int timeOutMs = 10000,
                               const juce::StringArray& headers = {})
    {
        ServiceReply reply;
        HttpsClient::Handlers handlers;
        handlers.answered = [&reply] (const HttpsClient::Answer& answer)
        {
            reply.opened = true;
            reply.status = answer.status;
            return true;
        };
        handlers.body = [&reply] (const char* data, size_t size)
        {
            reply.body.append (data, size);
            return true;
        };

        reply.result = client.get (address, { timeOutMs, timeOutMs, 0, 0 }, handlers, headers);
        return reply;
    }
};
