/*
 * Hands out Strings tied to this factory and records each one in m_strings. That lets
 * DestroyString accept only pointers it issued, and lets DestroyFactory list those never returned.
 * Vectors are made without being tracked.
 */
#include "DefaultFactory.h"

#include "CorePropertyValue.h"
#include "SdkLog.h"
#include "String.h"
#include "Vector.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace Quon {
namespace CameraSdkC {

IString* DefaultFactory::CreateString()
{
    try {
        auto string = std::make_unique<String>(this);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strings.emplace(string.get(), string.get());
        // Ownership leaves the unique_ptr only after the map entry exists. If emplace throws, the
        // string is deleted and the caller gets null.
        return string.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool DefaultFactory::DestroyString(IString* string)
{
    if (!string) {
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_strings.find(string);
        if (found == m_strings.end()) {
            Log(2, "DefaultFactory: Refusing to destroy a string it does not own (%p)\n",
                static_cast<void*>(string));
            return false;
        }
        m_strings.erase(found);
    }
    // Deleted after the lock is let go, since the lock guards only the map.
    delete string;
    return true;
}

IVector<PropertyValue>* DefaultFactory::CreatePropertyValueVector()
{
    try {
        return new Vector<PropertyValue>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void DefaultFactory::DestroyFactory()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_strings) {
            std::printf("DefaultFactory: Undeleted string: \"%s\"\n", entry.second->Text());
            entry.second->ForgetOwner();
        }
        m_strings.clear();
    }
    std::fflush(stdout);
    // The destructor is private, so this is the only way to end the factory; no member may be
    // touched after this line.
    delete this;
}

} // namespace CameraSdkC
} // namespace Quon
