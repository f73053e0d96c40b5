// Fuzz target: the camera's reply to GetDeviceInfo, through the reader that the enumeration agent
// uses, then printed as the agent prints it. A read that breaks off, a malformed size (ModuleError
// 0x650003) and a reply of another kind (0x6500CC) are fine outcomes. A crash, a hang, a leak, an
// out-of-bounds access, any other exception, a reader that does not stop exactly at the end of a
// reply whose end its header names (unless the reads broke off first), a text longer than its
// field allows, or a record changed by a reply that was not read whole is a finding.
//
// Input (see FuzzChannelInput.h for bytes 0-3):
//   bytes 4...  the camera's bytes: the reply, common header first. Its class and type are not
//               forced: a reply of another kind must be read to its end too.

#include "FuzzChannelInput.h"
#include "FuzzMessageEnd.h"

#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexEnumerationReplies.h"

#include <string>

using namespace Quon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool breaksOff = size > 0 && data[0] != 0;
    FuzzTest::FuzzInput input(data, size);
    Test::ByteVectorChannelStream stream;
    FuzzTest::TakeReadBreak(input, stream);
    stream.AddBytes(input.Rest(), input.RestSize());
    const FuzzTest::MessageEnd end(input.Rest(), input.RestSize());

    // A name that no reply below could leave, to see whether the record was touched.
    Vrex::Enumeration::DeviceInfo info;
    info.manufacturerName = "untouched";
    std::uint32_t status;
    try {
        status = Vrex::Enumeration::ReadDeviceInfoReply(stream, {}, Vrex::Enumeration::kReplyTimeoutMs, info);
    } catch (const Universal::ModuleError& error) {
        FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData ||
                   error.GetCode() == Universal::kErrorUnexpectedResult);
        FUZZ_CHECK(std::string(info.manufacturerName.GetString()) == "untouched");
        if (end.IsKnown() && end.IsPresent() && !breaksOff)
            FUZZ_CHECK(stream.ReadOffset() == end.Offset());
        return 0;
    }
    if (status != 0) {
        FUZZ_CHECK(std::string(info.manufacturerName.GetString()) == "untouched");
        return 0;
    }
    FUZZ_CHECK(end.IsKnown() && stream.ReadOffset() == end.Offset());
    FUZZ_CHECK(!info.firmwareVersion.text.IsEmpty() && info.firmwareVersion.text.GetLength() <= 31);
    FUZZ_CHECK(info.manufacturerName.GetLength() <= 31 && info.modelName.GetLength() <= 31);
    FUZZ_CHECK(info.mountInterfaceName.GetLength() <= 31 && info.serialNumber.GetLength() <= 31);
    FUZZ_CHECK(info.additionalDescription.GetLength() <= 79);
    Vrex::Enumeration::LogDeviceInfo(info);
    return 0;
}
