#pragma once
// ObjectFactory: makes the IStrings and value vectors that the C-style core hands out, and
// takes the strings back. The Sdk keeps the registered factory; DestroyFactory ends it.

#include "IVector.h"

namespace Quon {
namespace CameraSdkC {

class IString;
struct PropertyValue;

class ObjectFactory {
public:
    // Null when no string can be made.
    virtual IString* CreateString() = 0;
    // Takes back a string this factory made; null is accepted and does nothing.
    virtual bool DestroyString(IString* string) = 0;
    // A new empty vector of core values; the caller owns it.
    virtual IVector<PropertyValue>* CreatePropertyValueVector() = 0;
    // Ends the factory; it must not be used afterwards.
    virtual void DestroyFactory() = 0;

protected:
    virtual ~ObjectFactory() = default;
};

} // namespace CameraSdkC
} // namespace Quon
