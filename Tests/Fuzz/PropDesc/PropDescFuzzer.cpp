// Fuzz target: one PropDesc from the camera through its reader (header, attribute records and
// texts), and the descriptor it gives through the property model, followed by a state of the same
// type, so that sorting the attributes into the value list, default, range and word runs and the
// property completes. A read that breaks off and a malformed size (ModuleError 0x650003) are fine
// outcomes. A crash, a hang, a leak, an out-of-bounds access, any other exception, a reader that
// succeeds without leaving the stream at the end of the message, or a model that does not hold
// what it was given is a finding.
//
// Input: see DeviceControlFuzzSupport.h.

#include "DeviceControlFuzzSupport.h"

using namespace Quon;
namespace DC = Vrex::DeviceControl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::DeviceControlFuzzInput input(data, size);
    try {
        Vrex::CommonMessageHeader commonHeader;
        if (!input.ReadCommonHeader(commonHeader))
            return 0;
        DC::PropertyDescriptor descriptor;
        if (DC::ReadPropDesc(commonHeader, input.Reply(commonHeader), input.WaitObjects(), input.NameLookup(),
                             descriptor) != 0)
            return 0;
        FUZZ_CHECK(input.AtEndOf(commonHeader));

        FuzzTest::PropertyFuzzOwner owner;
        DC::PropertyModel model(owner);
        model.ApplyPropertyList({descriptor.id});
        model.SetPropertyListRequested(false);
        model.ApplyDescriptor(descriptor);
        DC::PropertyState state;
        state.id = descriptor.id;
        state.type = descriptor.type;
        model.ApplyState(state);

        DC::PropertyDescriptor held;
        const bool usable = descriptor.id != 0 && descriptor.id != 0xFFFFFFFFu && descriptor.type != 0;
        FUZZ_CHECK(model.GetPropertyDescriptor(descriptor.id, held) == usable);
        if (usable) {
            FUZZ_CHECK(held.attributes == descriptor.attributes);
            FUZZ_CHECK(held.texts == descriptor.texts);
            FUZZ_CHECK(held.valueList.size() <= held.attributes.size());
            for (const DC::ValueEntry& entry : held.valueList)
                FUZZ_CHECK(entry.value.GetType() == held.type);
        }
    } catch (const Universal::ModuleError& error) {
        FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData);
    }
    return 0;
}
