#pragma once
// An event: a flag that threads can wait on. EventStatus only reads it; BaseEventCondition also
// sets and resets it.

#include "QuonPlatformBaseWaitObject.h"

namespace Quon {
namespace Platform {

class EventStatus : public BaseWaitObject {
public:
    virtual bool IsSet() = 0;
};

class BaseEventCondition : public EventStatus {
public:
    virtual void Set() = 0;
    virtual void Reset() = 0;
};

} // namespace Platform
} // namespace Quon
