#pragma once
// OneLockGuard: the only way the camera transport takes one of its map mutexes. It keeps a count
// of the guards the calling thread holds and refuses a second one, so that no thread of the
// transport can ever hold two map locks at once and no lock order between them is needed. The
// guard owns nothing but its lock; the mutex belongs to the map it guards.

#include <mutex>

class OneLockGuard {
public:
    // Locks the mutex. Throws std::logic_error "Only one lock may be held by current thread" when
    // the thread holds another guard already; neither the mutex nor the count is taken then.
    explicit OneLockGuard(std::mutex& mutex);
    ~OneLockGuard();
    OneLockGuard(const OneLockGuard&) = delete;
    OneLockGuard& operator=(const OneLockGuard&) = delete;

    // Lets the lock go before the end of the scope; a second call does nothing.
    void Release();
    // The held lock, for waiting on a condition variable that uses the guarded mutex.
    std::unique_lock<std::mutex>& Lock() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};
