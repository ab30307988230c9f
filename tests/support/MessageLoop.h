#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own message-queue pump (defined in juce_events for every platform). The shared
// code is built without modal loops, so MessageManager::runDispatchLoopUntil does not
// exist; tests pump the queue through this instead.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kelmtest
{
// Delivers messages (async updates, timer callbacks, callAsync calls) on the calling
// thread, which must be the message thread, for the given time.
inline void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Runs the message loop until the condition holds or the time is up; returns the condition.
template <typename Condition>
bool runMessageLoopUntil (Condition&& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}
} // namespace kelmtest
