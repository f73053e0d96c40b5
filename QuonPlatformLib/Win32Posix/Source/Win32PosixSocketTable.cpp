#include "Win32PosixSocketTable.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

SocketTable& SocketTable::Instance()
{
    // Never destroyed: threads may still use sockets while the process exits.
    static SocketTable* const table = new SocketTable();
    return *table;
}

uintptr_t SocketTable::Insert(std::shared_ptr<SocketObject> socket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uintptr_t handle = m_nextHandle;
    // Windows socket values are multiples of four.
    m_nextHandle += 4;
    m_sockets.emplace(handle, std::move(socket));
    return handle;
}

std::shared_ptr<SocketObject> SocketTable::Find(uintptr_t handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_sockets.find(handle);
    return found != m_sockets.end() ? found->second : nullptr;
}

std::shared_ptr<SocketObject> SocketTable::Remove(uintptr_t handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_sockets.find(handle);
    if (found == m_sockets.end())
        return nullptr;
    std::shared_ptr<SocketObject> socket = std::move(found->second);
    m_sockets.erase(found);
    return socket;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
