#pragma once
// One link between the simulated camera and a host: a bidirectional byte stream that carries
// the packet stream (a TCP connection, or the bulk pipes of a device on the virtual USB bus).
// The simulator owns each stream; one reader thread reads it, any thread may write under the
// simulator's write lock, and any thread may shut it down.

#include "ChannelDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quon {
namespace Simulator {

enum EnumDropMode {
    kDropMode_Fin, // orderly close: the host reads the end of the stream
    kDropMode_Rst, // abortive close: the host sees a reset
};

struct ConstBuffer {
    const void* data;
    std::size_t size;
};

// Where a link reaches the camera, as a channel list names it.
struct LinkLocation {
    std::uint8_t transportType = 0; // an EnumChannelTransport
    std::uint16_t tcpPort = 0;      // the camera's port, TCP only
    std::uint8_t usbEndpoint = 0;   // the number of the bulk OUT pipe, USB only
};

class ByteStreamInterface {
public:
    virtual ~ByteStreamInterface() = default;

    // Blocks until some bytes arrive and returns how many (at most `capacity`); 0 once the link
    // has ended or has been shut down.
    virtual std::size_t Read(void* buffer, std::size_t capacity) = 0;
    // Writes every byte of the parts, in order, or returns false once the link has ended or has
    // been shut down. A caller serialises its writes.
    virtual bool Write(const ConstBuffer* parts, std::size_t count) = 0;
    // Ends the link the given way and wakes a blocked Read or Write. Safe from any thread, also
    // after Close; the first call decides the mode.
    virtual void Shutdown(EnumDropMode mode) = 0;
    // Releases the link once no Read or Write runs any more.
    virtual void Close() = 0;
    // The peer, for log lines.
    virtual std::string Description() const = 0;
    virtual LinkLocation Location() const = 0;
};

} // namespace Simulator
} // namespace Quon
