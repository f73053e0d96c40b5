#pragma once
// How the message-layer fuzz targets turn their input into a channel: the first bytes say where
// the channel's reads break off, the rest are the bytes the camera sends.
//
//   byte 0       status of the read that breaks off (EnumTransferStatus, or any other value); 0:
//                none, the reads run to the end of the camera bytes, where the stream returns 4
//                (disconnected), as a lost link does
//   bytes 1-3    offset into the camera bytes (little-endian) at which the reads break off
//   bytes 4...   target options, then the camera bytes

#include "ByteVectorChannelStream.h"
#include "FuzzInput.h"

#include <cstddef>
#include <cstdint>

namespace Quon {
namespace FuzzTest {

// Takes the break-off options (bytes 0-3) from `input` and sets them on `stream`.
inline void TakeReadBreak(FuzzInput& input, Test::ByteVectorChannelStream& stream)
{
    const std::uint8_t status = input.TakeByte();
    std::size_t offset = input.TakeByte();
    offset |= std::size_t{input.TakeByte()} << 8;
    offset |= std::size_t{input.TakeByte()} << 16;
    if (status != 0)
        stream.FailReadsAt(offset, status);
}

} // namespace FuzzTest
} // namespace Quon
