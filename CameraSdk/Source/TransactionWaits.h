#pragma once
// TransactionWaits: the listeners of the property transactions that wait on one camera, so
// that closing the camera ends their waits. Ending is for good: a transaction that starts to
// wait on the camera after its close, or is about to wait when the close comes, does not wait.
// Shared by the camera's implementation and the transactions that run on it.

#include <cstdint>
#include <mutex>
#include <set>

namespace Quon {
namespace CameraSdk {

class TransactionWaits {
public:
    TransactionWaits() = default;
    TransactionWaits(const TransactionWaits&) = delete;
    TransactionWaits& operator=(const TransactionWaits&) = delete;

    // False, keeping nothing, when the waits have ended already.
    bool Add(std::uint32_t listenerId);
    void Remove(std::uint32_t listenerId);
    // Ends the wait of every listener kept, and of every later one.
    void EndAll();

private:
    std::mutex m_mutex;
    bool m_ended = false;
    std::set<std::uint32_t> m_listenerIds;
};

} // namespace CameraSdk
} // namespace Quon
