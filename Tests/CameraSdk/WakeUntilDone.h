#pragma once
// Ends another thread's wait: calls `wake` until the waiting call has returned. A wake-up reaches
// only a wait in progress, by design, so a single call could come before the thread waits.

#include <chrono>
#include <future>

template <typename T, typename Wake>
T WakeUntilDone(std::future<T>& waiting, Wake wake)
{
    while (waiting.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        wake();
    }
    return waiting.get();
}
