#pragma once
// A waitable event over an unnamed Windows event, created not signalled: manual reset unless the
// constructor asks for auto reset (one released waiter then clears it). Copies share one kernel
// event through a duplicated handle; each object owns and closes its own handle. Failures are
// reported as internal errors, never thrown.

#include "QuonPlatformBaseEventCondition.h"

namespace Quon {
namespace Platform {

class EventCondition_Win : public BaseEventCondition, public BaseWinHandle {
public:
    explicit EventCondition_Win(bool autoReset = false);
    EventCondition_Win(const EventCondition_Win& other);
    EventCondition_Win& operator=(const EventCondition_Win& other);
    ~EventCondition_Win() override;

    // A wait of 0 ms: true when signalled (which, for an auto-reset event, clears it).
    bool IsSet() override;
    void Set() override;
    void Reset() override;
    void* GetHandle() const override { return m_hEvent; }

private:
    static void* Duplicate(void* handle);
    void Close();

    void* m_hEvent;
};

} // namespace Platform
} // namespace Quon
