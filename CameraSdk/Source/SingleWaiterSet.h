#pragma once
// SingleWaiterSet: the ids (cameras, listeners) on which a client thread waits, so that a
// second thread asking to wait on the same id is refused instead of stealing the first one's
// images or events. A Claim holds an id for the length of one wait.
//
// The core keeps its sets for the whole process and never destroys them: a thread woken by the
// close at process exit may still be leaving its wait while static objects are destroyed.

#include <cstdint>
#include <mutex>
#include <set>

namespace Quon {
namespace CameraSdkC {

class SingleWaiterSet {
public:
    // Holds one id of the set from a successful TryClaim until it goes.
    class Claim {
    public:
        Claim(SingleWaiterSet& set, std::uint64_t id);
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim();

        // False when another thread holds the id; the claim then holds nothing.
        bool IsHeld() const { return m_held; }

    private:
        SingleWaiterSet& m_set;
        std::uint64_t m_id;
        bool m_held;
    };

    SingleWaiterSet() = default;
    SingleWaiterSet(const SingleWaiterSet&) = delete;
    SingleWaiterSet& operator=(const SingleWaiterSet&) = delete;

private:
    bool TryAdd(std::uint64_t id);
    void Remove(std::uint64_t id);

    std::mutex m_mutex;
    std::set<std::uint64_t> m_ids;
};

} // namespace CameraSdkC
} // namespace Quon
