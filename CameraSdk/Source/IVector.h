#pragma once
// IVector: a list that crosses the C-style core as an interface object (property ids, camera
// list records, core property values). Used by one thread at a time, the call that owns it.

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

template <typename T>
class IVector {
public:
    virtual void clear() = 0;
    // Grows the capacity to at least count elements; false when that fails.
    virtual bool reserve(std::uint32_t count) = 0;
    // Appends a copy of the element; false when that fails.
    virtual bool push_back(const T& element) = 0;
    virtual std::uint32_t size() const = 0;
    // The element at index, or null when index is negative or not below size().
    virtual T* at(std::int32_t index) = 0;
    // Copies the element at index out; false when index is negative or not below size().
    virtual bool get(std::int32_t index, T& element) const = 0;
    // Releases what the elements own (their texts).
    virtual void release_elements() = 0;
    virtual ~IVector() = default;
};

} // namespace CameraSdkC
} // namespace Quon
