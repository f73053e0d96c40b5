#pragma once
// Everything a thread can wait on (mutexes, events, threads), and the view of such an object as
// the Windows handle behind it.

namespace Quon {
namespace Platform {

class BaseWaitObject {
public:
    virtual ~BaseWaitObject() = default;
};

class BaseWinHandle {
public:
    // The Windows handle (a HANDLE), or null when there is none.
    virtual void* GetHandle() const = 0;

protected:
    ~BaseWinHandle() = default;
};

} // namespace Platform
} // namespace Quon
