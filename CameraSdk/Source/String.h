#pragma once
// String: the IString implementation, a standard string that knows the factory which made it
// (none for strings built on the stack for a single call).

#include "IString.h"

#include <atomic>
#include <string>

namespace Quon {
namespace CameraSdkC {

class ObjectFactory;

class String : public IString, public std::string {
public:
    explicit String(ObjectFactory* owner = nullptr) : m_owner(owner) {}
    String(const String&) = delete;
    String& operator=(const String&) = delete;

    bool Set(const char* data, std::uint32_t length) override;
    const char* Text() const override;
    std::uint32_t Length() const override;
    void Release() override;

    // Called by a factory that goes away while the string is still out: a later Release()
    // must not reach the destroyed factory.
    void ForgetOwner() { m_owner.store(nullptr); }
    // The factory that made the string and takes it back; null for one that no factory made.
    ObjectFactory* Owner() const { return m_owner.load(); }

private:
    std::atomic<ObjectFactory*> m_owner;
};

// A copy of the text for a new holder, who releases it: a new string from the factory that
// made the source, so that it goes back there. A string that no factory made (one built on the
// stack for a single call, or one whose factory has gone) is never released, so the copy is
// that same string, which lives as long as its builder keeps it. Null gives null. Throws
// std::bad_alloc when the factory makes no string, and std::invalid_argument for a string of
// another implementation, which has no factory to copy through.
IString* CopyString(const IString* source);

} // namespace CameraSdkC
} // namespace Quon
