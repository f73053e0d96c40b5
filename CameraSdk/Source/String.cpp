/*
 * Implements the IString text object on top of std::string. Set replaces the text, and Text and
 * Length read it. Release hands the string back to the factory recorded as its owner. CopyString
 * makes a copy for a new holder through that same factory.
 */
#include "String.h"

#include "ObjectFactory.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace Quon {
namespace CameraSdkC {

bool String::Set(const char* data, std::uint32_t length)
{
    // A null pointer or a zero length empties the string and returns false, so an empty text can
    // never be set with a true result.
    if (!data || length == 0) {
        clear();
        return false;
    }
    try {
        assign(data, length);
        return true;
    } catch (const std::exception&) {
        clear();
        return false;
    }
}

const char* String::Text() const
{
    return c_str();
}

std::uint32_t String::Length() const
{
    return static_cast<std::uint32_t>(size());
}

void String::Release()
{
    if (ObjectFactory* owner = m_owner.load()) {
        owner->DestroyString(this);
    }
}

IString* CopyString(const IString* source)
{
    if (!source) {
        return nullptr;
    }
    const auto* string = dynamic_cast<const String*>(source);
    if (!string) {
        throw std::invalid_argument("A text of an unknown kind cannot be copied");
    }
    ObjectFactory* owner = string->Owner();
    if (!owner) {
        return const_cast<String*>(string);
    }
    IString* copy = owner->CreateString();
    if (!copy) {
        throw std::bad_alloc();
    }
    copy->Set(string->Text(), string->Length());
    return copy;
}

} // namespace CameraSdkC
} // namespace Quon
