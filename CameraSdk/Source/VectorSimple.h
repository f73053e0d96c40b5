/*
 * Stores elements by value in a std::vector behind the IVector interface. Exceptions that growth
 * can throw become false returns, and every index is bounds-checked.
 */
#pragma once
// VectorSimple: the IVector implementation over a standard vector, for elements that own
// nothing (such as property ids).

#include "IVector.h"

#include <exception>
#include <vector>

namespace Quon {
namespace CameraSdkC {

template <typename T>
class VectorSimple : public IVector<T> {
public:
    void clear() override { m_elements.clear(); }

    bool reserve(std::uint32_t count) override
    {
        try {
            m_elements.reserve(count);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool push_back(const T& element) override
    {
        try {
            m_elements.push_back(element);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    std::uint32_t size() const override { return static_cast<std::uint32_t>(m_elements.size()); }

    T* at(std::int32_t index) override
    {
        // The pointer addresses the stored element; as with any std::vector, a later push_back or
        // reserve that reallocates leaves it dangling.
        return IsValidIndex(index) ? &m_elements[static_cast<std::size_t>(index)] : nullptr;
    }

    bool get(std::int32_t index, T& element) const override
    {
        if (!IsValidIndex(index)) {
            return false;
        }
        try {
            element = m_elements[static_cast<std::size_t>(index)];
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // There is nothing to release, because these elements own nothing.
    void release_elements() override {}

protected:
    bool IsValidIndex(std::int32_t index) const
    {
        // Negative indices fail before the cast, so -1 never becomes a huge unsigned index.
        return index >= 0 && static_cast<std::size_t>(index) < m_elements.size();
    }

    std::vector<T> m_elements;
};

} // namespace CameraSdkC
} // namespace Quon
