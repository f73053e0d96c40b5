#pragma once
// A recursive mutex with time-outs: the owning thread may lock it again and must unlock it as
// often. Time-outs are in milliseconds; 0xFFFFFFFF waits without limit.

#include "QuonPlatformBaseWaitObject.h"

#include <cstdint>

namespace Quon {
namespace Platform {

constexpr std::uint32_t kInfiniteTimeout = 0xFFFFFFFFu;

class BaseMutex : public BaseWaitObject {
public:
    // True when the lock is held on return.
    virtual bool Lock(std::uint32_t timeoutMs) = 0;
    // Lock without waiting.
    virtual bool TryLock() = 0;
    // Releases one level of ownership.
    virtual void Unlock() = 0;
};

} // namespace Platform
} // namespace Quon
