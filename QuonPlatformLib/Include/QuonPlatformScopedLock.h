#pragma once
// Holds one mutex for a scope. With a finite time-out the lock may fail: callers check IsLocked
// before touching the guarded data, and the destructor unlocks only a lock that was taken.

#include "QuonPlatformBaseMutex.h"

namespace Quon {
namespace Platform {

class ScopedLock {
public:
    explicit ScopedLock(BaseMutex& mutex, std::uint32_t timeoutMs = kInfiniteTimeout)
        : m_pMutex(&mutex), m_locked(mutex.Lock(timeoutMs))
    {
    }
    ~ScopedLock()
    {
        if (m_locked)
            m_pMutex->Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    bool IsLocked() const { return m_locked; }

private:
    BaseMutex* m_pMutex;
    bool m_locked;
};

} // namespace Platform
} // namespace Quon
