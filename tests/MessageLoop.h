#pragma once

#include <juce_events/juce_events.h>

/** Runs the message loop until the condition holds; false when it never did in time. */
template <typename Condition>
bool runMessagesUntil (Condition&& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}
