// Fuzz target: one PropState from the camera through its reader, and the state it gives through
// the property model, whose property has a descriptor of the state's type beforehand, so that the
// state completes it (or, for a second state, changes it). A read that breaks off and a malformed
// size (ModuleError 0x650003) are fine outcomes. A crash, a hang, a leak, an out-of-bounds
// access, any other exception, a reader that succeeds without leaving the stream at the end of the
// message, a value that holds more bytes than the message, or a model that does not hold the state
// it was given is a finding.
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
        DC::PropertyState state;
        if (DC::ReadPropState(commonHeader, input.Reply(commonHeader), input.WaitObjects(), input.NameLookup(),
                              state) != 0)
            return 0;
        FUZZ_CHECK(input.AtEndOf(commonHeader));
        FUZZ_CHECK(state.value.value.GetSize() + state.value.text.size() <= commonHeader.ReceivedMessageSize());

        FuzzTest::PropertyFuzzOwner owner;
        DC::PropertyModel model(owner);
        model.ApplyPropertyList({state.id});
        model.SetPropertyListRequested(false);
        DC::PropertyDescriptor descriptor;
        descriptor.id = state.id;
        descriptor.type = state.type;
        model.ApplyDescriptor(descriptor);
        model.ApplyState(state);
        model.ApplyState(state);

        DC::PropertyState held;
        const bool usable = state.id != 0 && state.id != 0xFFFFFFFFu && state.type != 0;
        FUZZ_CHECK(model.GetPropertyState(state.id, held) == usable);
        if (usable) {
            FUZZ_CHECK(held.flags == state.flags && held.type == state.type);
            FUZZ_CHECK(held.value.text == state.value.text && held.value.extra == state.value.extra);
            FUZZ_CHECK(held.value.value.GetFlag() == ((state.flags & DC::kStateFlag_NotValid) != 0 ? 1 : 0));
        }
    } catch (const Universal::ModuleError& error) {
        FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData);
    }
    return 0;
}
