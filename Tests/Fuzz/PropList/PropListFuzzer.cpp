// Fuzz target: one PropList from the camera through its reader, and the ids it gives through the
// property model, which holds three complete properties beforehand so that keeping, moving and
// removing them all run. A read that breaks off and a malformed size (ModuleError 0x650003) are
// fine outcomes. A crash, a hang, a leak, an out-of-bounds access, any other exception, a reader
// that succeeds without leaving the stream at the end of the message or with another number of
// ids than announced, or a model whose properties are not the list's ids in the list's order
// (zeros and later copies dropped) is a finding.
//
// Input (see FuzzChannelInput.h for bytes 0-3):
//   byte 4      bit 0: the reply is read from the channel whole first and parsed from memory, as
//               the agent does with replies of usual size
//   bytes 5...  the camera's bytes: the message, common header first; class and type are not forced

#include "DeviceControlFuzzSupport.h"

#include <set>

using namespace Quon;
namespace DC = Vrex::DeviceControl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::DeviceControlFuzzInput input(data, size);
    FuzzTest::PropertyFuzzOwner owner;
    DC::PropertyModel model(owner);
    FuzzTest::AddCompleteProperties(model, {1, 2, 3});
    try {
        Vrex::CommonMessageHeader commonHeader;
        if (!input.ReadCommonHeader(commonHeader))
            return 0;
        std::vector<std::uint32_t> ids;
        if (DC::ReadPropList(commonHeader, input.Reply(commonHeader), input.WaitObjects(), ids) != 0)
            return 0;
        FUZZ_CHECK(input.AtEndOf(commonHeader));
        model.ApplyPropertyList(ids);
        model.SetPropertyListRequested(false);

        std::vector<std::uint32_t> listed;
        std::set<std::uint32_t> seen;
        for (const std::uint32_t id : ids) {
            if (id != 0 && seen.insert(id).second)
                listed.push_back(id);
        }
        std::vector<std::uint32_t> missing;
        model.FindMissing(&missing);
        const std::vector<std::uint32_t> complete = model.GetPropertyIds();
        std::size_t nextMissing = 0;
        std::size_t nextComplete = 0;
        for (const std::uint32_t id : listed) {
            if (nextComplete < complete.size() && complete[nextComplete] == id)
                ++nextComplete;
            else {
                FUZZ_CHECK(nextMissing < missing.size() && missing[nextMissing] == id);
                ++nextMissing;
            }
        }
        FUZZ_CHECK(nextMissing == missing.size() && nextComplete == complete.size());
    } catch (const Universal::ModuleError& error) {
        FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData);
    }
    return 0;
}
