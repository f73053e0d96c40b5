#pragma once
// A channel's offer to take a packet on the pipe's reader thread the moment it has been read,
// before it is handed to the channel's receive thread. A channel uses it to copy Data straight
// into the Reads that wait for it, so that a stream of Data crosses no thread hand-off; every
// packet it does not take goes on to the receive thread as before.
//
// The transport calls the sink with the channel record's mutex held, so that a sink that has
// been removed is never called again: the channel owns the sink and removes it before it goes.

#include "VrexTransportPipeInterface.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

class PacketSinkInterface {
public:
    virtual ~PacketSinkInterface() = default;

    // `packet` (header, payload, padding) lies in the channel's pending receive buffer. True
    // when the sink has taken it: the buffer then stays pending for the channel's next packet.
    // False leaves the packet to the receive thread. A sink that has taken a packet may wait for
    // its channel's reader, as the channel's own threads would, and holds up every channel of the
    // pipe meanwhile; it gives up once an object of `abort` is signalled.
    virtual bool TakePacket(const std::uint8_t* packet, const Transport::WaitObjectList& abort) = 0;
};

} // namespace Vrex
} // namespace Quon
