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

private:
    std::atomic<ObjectFactory*> m_owner;
};

} // namespace CameraSdkC
} // namespace Quon
