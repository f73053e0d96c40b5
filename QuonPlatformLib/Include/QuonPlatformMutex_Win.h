#pragma once
// A waitable, recursive mutex over an unnamed Windows mutex private to the process. An untimed
// lock that waits longer than 10 seconds posts one deadlock warning and goes on waiting; a mutex
// left by a thread that ended while owning it counts as acquired, after a warning. Failures are
// reported as internal errors, never thrown. The object owns its handle.

#include "QuonPlatformBaseMutex.h"

namespace Quon {
namespace Platform {

class Mutex_Win : public BaseMutex, public BaseWinHandle {
public:
    Mutex_Win();
    ~Mutex_Win() override;
    Mutex_Win(const Mutex_Win&) = delete;
    Mutex_Win& operator=(const Mutex_Win&) = delete;

    bool Lock(std::uint32_t timeoutMs) override;
    bool TryLock() override;
    void Unlock() override;
    void* GetHandle() const override { return m_hMutex; }

private:
    void* m_hMutex;
};

} // namespace Platform
} // namespace Quon
