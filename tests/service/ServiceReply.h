#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** What a juce::URL client got back from one GET request. */
struct ServiceReply
{
    bool opened = false; // a stream opened: a status line and headers arrived
    int status = 0;
    juce::MemoryBlock body;

    juce::String text() const { return body.toString(); }

    /** Fetches an address the way the program does, with a connection time-out. */
    static ServiceReply fetch (const juce::URL& address, int timeOutMs = 10000)
    {
        ServiceReply reply;
        auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                           .withConnectionTimeoutMs (timeOutMs)
                           .withStatusCode (&reply.status);

        if (auto stream = address.createInputStream (options))
        {
            reply.opened = true;
            stream->readIntoMemoryBlock (reply.body);
        }

        return reply;
    }
};
