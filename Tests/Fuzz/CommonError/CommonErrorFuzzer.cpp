// Fuzz target: one Common error message from the camera, through the handler that every agent
// calls for it: its common header is read and checked as the receive steps do, then the handler
// reads the rest of its header, its text and whatever follows the text. A read that breaks off
// and a malformed size (ModuleError 0x650003) are fine outcomes. A crash, a hang, a leak, an
// out-of-bounds access, any other exception, or a handler that succeeds without leaving the stream
// exactly at the end of the message is a finding.
//
// Input (see FuzzChannelInput.h for bytes 0-3):
//   bytes 4...  the camera's bytes: the message, common header first. Its class and type are not
//               forced to those of a Common error: the handler must be safe whatever it is given.

#include "FuzzChannelInput.h"

#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexMessage.h"

using namespace Quon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::FuzzInput input(data, size);
    Test::ByteVectorChannelStream stream;
    FuzzTest::TakeReadBreak(input, stream);
    stream.AddBytes(input.Rest(), input.RestSize());

    const Vrex::Transport::WaitObjectList waitObjects;
    try {
        Vrex::CommonMessageHeader commonHeader;
        if (Vrex::ReadCommonMessageHeader(commonHeader, stream, waitObjects, Vrex::Transport::kNoTimeout,
                                          L"Vrex ch4 ") != 0)
            return 0;
        if (Vrex::ReadCommonErrorMessage(commonHeader, stream, waitObjects, L"Vrex ch4 ") == 0)
            FUZZ_CHECK(stream.ReadOffset() == commonHeader.ReceivedMessageSize());
    } catch (const Universal::ModuleError& error) {
        FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData);
    }
    return 0;
}
