#pragma once
// DefaultFactory: the object factory that the SDK registers when it opens. It tracks every
// string it handed out, and on DestroyFactory reports on the standard output each one that
// never came back.

#include "ObjectFactory.h"

#include <mutex>
#include <map>

namespace Quon {
namespace CameraSdkC {

class String;

class DefaultFactory : public ObjectFactory {
public:
    DefaultFactory() = default;
    DefaultFactory(const DefaultFactory&) = delete;
    DefaultFactory& operator=(const DefaultFactory&) = delete;

    IString* CreateString() override;
    // A string that this factory did not hand out, or that came back already, is refused
    // (false) and left alone, so that nothing is deleted twice.
    bool DestroyString(IString* string) override;
    IVector<PropertyValue>* CreatePropertyValueVector() override;
    // Strings still out stay allocated but forget this factory, so releasing them later does
    // nothing.
    void DestroyFactory() override;

private:
    ~DefaultFactory() override = default;

    std::mutex m_mutex;
    // Keyed by the interface pointer that comes back, so that a foreign pointer is never
    // dereferenced or cast.
    std::map<const IString*, String*> m_strings;
};

} // namespace CameraSdkC
} // namespace Quon
