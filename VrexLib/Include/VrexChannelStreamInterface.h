#pragma once
// The byte stream of one open channel as the message layer sees it: blocking reads and writes
// that end early when one of the caller's wait objects is signalled. Channel implements it; the
// message functions take this interface so that they can also run over a byte buffer (tests and
// fuzz targets) without the channel's threads.
//
// Read returns status 0 only when all `size` bytes were read; any other status
// (EnumTransferStatus) may come with fewer. Write returns 0 once all bytes were written.

#include "VrexTransportPipeInterface.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

class ChannelStreamInterface {
public:
    virtual ~ChannelStreamInterface() = default;

    virtual std::int32_t Read(void* buffer, std::uint32_t size, const Transport::WaitObjectList& abort,
                              std::uint32_t* bytesRead, std::uint32_t timeoutMs) = 0;
    virtual std::int32_t Write(const void* data, std::uint32_t size, const Transport::WaitObjectList& abort,
                               std::uint32_t* bytesWritten, std::uint32_t timeoutMs) = 0;
};

} // namespace Vrex
} // namespace Quon
