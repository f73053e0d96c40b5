#include "String.h"

#include "ObjectFactory.h"

#include <exception>

namespace Quon {
namespace CameraSdkC {

bool String::Set(const char* data, std::uint32_t length)
{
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

} // namespace CameraSdkC
} // namespace Quon
