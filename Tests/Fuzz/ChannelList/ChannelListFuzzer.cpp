// Fuzz target: the camera's reply to GetChannelList, through the reader that the enumeration agent
// uses, then printed as the agent prints it. A read that breaks off, a malformed size (ModuleError
// 0x650003) and a reply of another kind (0x6500CC) are fine outcomes. A crash, a hang, a leak, an
// out-of-bounds access, any other exception, a reader that does not stop exactly at the end of a
// reply whose end its header names (unless the reads broke off first), a descriptor of another
// transport than the device's, more descriptors than the reply counts, or a list changed by a
// reply that was not read whole is a finding.
//
// Input (see FuzzChannelInput.h for bytes 0-3):
//   byte 4      the device's transport: USB when even, TCP when odd
//   bytes 5...  the camera's bytes: the reply, common header first. Its class and type are not
//               forced: a reply of another kind must be read to its end too.

#include "FuzzChannelInput.h"
#include "FuzzMessageEnd.h"

#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexEnumerationReplies.h"

using namespace Quon;
using Vrex::Enumeration::ChannelDescriptor;
using Vrex::Enumeration::ChannelDescriptorList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool breaksOff = size > 0 && data[0] != 0;
    FuzzTest::FuzzInput input(data, size);
    Test::ByteVectorChannelStream stream;
    FuzzTest::TakeReadBreak(input, stream);
    const std::uint32_t deviceTransport =
        input.TakeByte() % 2 == 0 ? Vrex::Enumeration::kTransportType_Usb : Vrex::Enumeration::kTransportType_Tcp;
    stream.AddBytes(input.Rest(), input.RestSize());
    const FuzzTest::MessageEnd end(input.Rest(), input.RestSize());

    // An entry that no reply below could give, to see whether the list was touched.
    ChannelDescriptorList list;
    list.emplace_back(new ChannelDescriptor(0xABCDu));
    const auto untouched = [&list] { return list.size() == 1 && list.front()->transportType == 0xABCDu; };
    std::uint32_t status;
    try {
        status = Vrex::Enumeration::ReadChannelListReply(stream, {}, Vrex::Enumeration::kReplyTimeoutMs,
                                                         deviceTransport, list);
    } catch (const Universal::ModuleError& error) {
        FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData ||
                   error.GetCode() == Universal::kErrorUnexpectedResult);
        FUZZ_CHECK(untouched());
        if (end.IsKnown() && end.IsPresent() && !breaksOff)
            FUZZ_CHECK(stream.ReadOffset() == end.Offset());
        return 0;
    }
    if (status != 0) {
        FUZZ_CHECK(untouched());
        return 0;
    }
    FUZZ_CHECK(end.IsKnown() && stream.ReadOffset() == end.Offset());
    // The reply's count is the byte after its common header.
    FUZZ_CHECK(input.RestSize() > 16 && list.size() - 1 <= input.Rest()[16]);
    for (std::size_t i = 1; i < list.size(); ++i)
        FUZZ_CHECK(list[i]->transportType == deviceTransport);
    list.erase(list.begin());
    Vrex::Enumeration::LogChannelList(list);
    return 0;
}
