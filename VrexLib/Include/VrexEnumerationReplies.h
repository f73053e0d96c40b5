#pragma once
// Reading the camera's two enumeration replies from a channel stream, and printing what they
// gave to the log. The enumeration agent reads its replies with these after each request; they
// need no thread and no camera, so tests and fuzz targets give them bytes directly.
//
// Each reader takes the reply whole, from its common header to its last byte, so that the
// channel stands at the next message afterwards, and fills the caller's record only when the
// reply was read completely. The camera has `timeoutMs` to begin its reply and, once its common
// header has arrived, `timeoutMs` more for the rest; every read is bounded by that.
//
// Results: 0 when the reply was read; otherwise the status of the read that failed
// (EnumTransferStatus; 2 when the camera ran out of time), with the channel somewhere inside the
// message. Malformed replies throw ModuleError 0x650003 and a reply of another kind ModuleError
// 0x6500CC, both logged; before either is thrown, what remains of the message is read and dropped
// when its size is known (a common header that cannot describe a message leaves the channel
// where it stopped).

#include "VrexChannelStreamInterface.h"
#include "VrexEnumerationChannelDescriptor.h"
#include "VrexEnumerationDeviceInfo.h"
#include "VrexTransportPipeInterface.h"

#include <cstdint>

namespace Quon {
namespace Vrex {
namespace Enumeration {

// How long the camera has to begin a reply, and then to complete it.
constexpr std::uint32_t kReplyTimeoutMs = 10000;

// Reads the reply to GetDeviceInfo into `info`.
std::uint32_t ReadDeviceInfoReply(ChannelStreamInterface& channel, const Transport::WaitObjectList& waitObjects,
                                  std::uint32_t timeoutMs, DeviceInfo& info);

// Reads the reply to GetChannelList and appends its descriptors to `list`. Descriptors whose
// transport type is not `deviceTransportType` (EnumTransportType) cannot be reached over this
// device: each is left out with a warning.
std::uint32_t ReadChannelListReply(ChannelStreamInterface& channel, const Transport::WaitObjectList& waitObjects,
                                   std::uint32_t timeoutMs, std::uint32_t deviceTransportType,
                                   ChannelDescriptorList& list);

// Information lines, one per field or entry, framed by a first and a last line.
void LogDeviceInfo(const DeviceInfo& info);
void LogChannelList(const ChannelDescriptorList& list);

} // namespace Enumeration
} // namespace Vrex
} // namespace Quon
