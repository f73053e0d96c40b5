#pragma once
// A channel's offer to take a packet on the pipe's reader thread the moment it has been read,
// before it is handed to the channel's receive thread. A channel uses it to deliver Data straight
// to its Reads, so that a stream of Data crosses no thread hand-off; every packet it does not
// take goes on to the receive thread as before.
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
    // False leaves the packet to the receive thread. The sink may wait for its channel's reader,
    // holding up every channel of the pipe meanwhile, as a channel without a reader does; it gives
    // up at once when an object of `abort` is signalled.
    virtual bool TakePacket(const std::uint8_t* packet, const Transport::WaitObjectList& abort) = 0;
};

} // namespace Vrex
} // namespace Quon
