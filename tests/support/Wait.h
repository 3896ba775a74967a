#pragma once
// Waits for a condition in short real steps: a guard against a hang in tests, not a timing.

#include <chrono>
#include <thread>

// True as soon as condition() holds; false when it still does not after timeoutMs. The bound only ends a
// wait for something that never comes, so by default it is far beyond what a busy machine takes.
template <class F> bool WaitUntil(F&& condition, int timeoutMs = 30000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}
