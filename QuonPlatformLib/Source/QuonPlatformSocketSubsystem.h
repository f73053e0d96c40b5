#pragma once
// The process's Windows-sockets start-up: done once, on first need, and never shut down
// explicitly (sockets may still be closed by destructors at exit).

namespace Quon {
namespace Platform {

class SocketSubsystem {
public:
    // Starts sockets on the first call; throws "not initialized" when they could not start.
    static void Require();
};

} // namespace Platform
} // namespace Quon
