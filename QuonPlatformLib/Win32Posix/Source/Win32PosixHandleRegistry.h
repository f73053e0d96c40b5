#pragma once
// Win32Posix internal: a table of objects by handle value, for the handles that are not kernel
// handles (sockets, windows, WinUSB interfaces, device information sets). It owns one reference
// to each object; a caller keeps its own reference for as long as it uses one, so an object can
// be removed while another thread still works with it. Values are multiples of four from a base
// and never reused.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

template <class T>
class HandleRegistry {
public:
    explicit HandleRegistry(uintptr_t firstValue) : m_nextValue(firstValue) {}

    uintptr_t Insert(std::shared_ptr<T> object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uintptr_t value = m_nextValue;
        m_nextValue += 4;
        m_objects.emplace(value, std::move(object));
        return value;
    }

    // Null when the value names no object.
    std::shared_ptr<T> Find(uintptr_t value) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_objects.find(value);
        return found != m_objects.end() ? found->second : nullptr;
    }

    // The removed object, or null when the value names none.
    std::shared_ptr<T> Remove(uintptr_t value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_objects.find(value);
        if (found == m_objects.end())
            return nullptr;
        std::shared_ptr<T> removed = std::move(found->second);
        m_objects.erase(found);
        return removed;
    }

    // Removes every object for which `predicate` holds; returns them.
    template <class Predicate>
    std::vector<std::shared_ptr<T>> RemoveIf(Predicate predicate)
    {
        std::vector<std::shared_ptr<T>> removed;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_objects.begin(); it != m_objects.end();) {
            if (predicate(*it->second)) {
                removed.push_back(std::move(it->second));
                it = m_objects.erase(it);
            } else {
                ++it;
            }
        }
        return removed;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<T>> m_objects;
    uintptr_t m_nextValue;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
