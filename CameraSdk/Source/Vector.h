#pragma once
// Vector: the IVector for elements that hold IStrings (camera list records, core property
// values). It owns what it holds: push_back stores a copy of the element with copies of its
// texts, get hands out such a copy, and the elements release their texts as they go (clear,
// release_elements, the destructor). The caller keeps, and releases, its own.

#include "VectorSimple.h"

namespace Quon {
namespace CameraSdkC {

template <typename T>
class Vector : public VectorSimple<T> {
public:
    Vector() = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;

    // The elements are worth nothing without their texts, so they go too.
    void release_elements() override { this->clear(); }
};

} // namespace CameraSdkC
} // namespace Quon
