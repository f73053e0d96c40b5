#pragma once
// Win32Posix: the process's table of Winsock sockets. It owns one reference to each open
// SocketObject under its SOCKET value; a call takes its own reference for as long as it runs, so
// closesocket can drop the table's reference while another thread still works on the socket.
// SOCKET values are never reused.

#include "Win32PosixSocketObject.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class SocketTable {
public:
    static SocketTable& Instance();

    uintptr_t Insert(std::shared_ptr<SocketObject> socket);
    // Null when the value is not an open socket.
    std::shared_ptr<SocketObject> Find(uintptr_t handle) const;
    std::shared_ptr<SocketObject> Remove(uintptr_t handle);

private:
    SocketTable() = default;

    mutable std::mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<SocketObject>> m_sockets;
    uintptr_t m_nextHandle = 0x100;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
