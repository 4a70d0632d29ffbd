#pragma once
// The one way the tests wait for something to happen: ask again and again, a short pause apart, until the
// condition holds or the limit has passed. A test states what it waits for, never how long it sleeps.

#include <chrono>
#include <thread>

// True as soon as `condition()` holds; false when it still does not after `limit`.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::chrono::milliseconds pause = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}
