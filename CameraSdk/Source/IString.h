#pragma once
// IString: a text that crosses the C-style core as an interface object, so that neither side
// depends on the other's string layout. Strings handed out by the core are made by the
// registered ObjectFactory and go back to it through Release().

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

class IString {
public:
    // Replaces the text with length bytes of data; null data or a zero length empties the
    // text and gives false.
    virtual bool Set(const char* data, std::uint32_t length) = 0;
    // Zero-terminated.
    virtual const char* Text() const = 0;
    virtual std::uint32_t Length() const = 0;
    // Hands the string back to the factory that made it; does nothing for strings that no
    // factory made.
    virtual void Release() = 0;
    virtual ~IString() = default;
};

// Releases the string, if there is one, and leaves the pointer null.
inline void ReleaseString(IString*& string)
{
    if (string) {
        string->Release();
        string = nullptr;
    }
}

// As ReleaseString, for destructors: a failure to give the string back is swallowed.
inline void ReleaseStringQuietly(IString*& string) noexcept
{
    try {
        ReleaseString(string);
    } catch (...) {
        string = nullptr;
    }
}

} // namespace CameraSdkC
} // namespace Quon
