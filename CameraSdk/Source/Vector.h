#pragma once
// Vector: the IVector for elements that hold IStrings (camera list records, core property
// values). The vector owns the elements' texts: push_back takes them over from the given
// element, and clear, release_elements and the destructor release them and remove the elements. The element type
// provides ReleaseTexts(T&) and HandOverTexts(const T&).

#include "VectorSimple.h"

namespace Quon {
namespace CameraSdkC {

template <typename T>
class Vector : public VectorSimple<T> {
public:
    Vector() = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    ~Vector() override { clear(); }

    void clear() override
    {
        for (T& element : this->m_elements) {
            try {
                ReleaseTexts(element);
            } catch (...) {
            }
        }
        this->m_elements.clear();
    }

    bool push_back(const T& element) override
    {
        if (!VectorSimple<T>::push_back(element)) {
            return false;
        }
        HandOverTexts(element);
        return true;
    }

    // The elements are worth nothing without their texts, so they go too.
    void release_elements() override { clear(); }
};

} // namespace CameraSdkC
} // namespace Quon
