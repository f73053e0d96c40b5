/*
 * Builds TransferFault values, each naming one kind of fault and, where it applies, the byte count
 * after which it strikes. Every factory starts from FaultOf, which sets the kind and the byte
 * count and leaves the other fields as default construction gives them. Each factory then fills in
 * only the fields its kind uses: the drop mode, the error id and text, an end or begin data id, or
 * a begin class and type.
 */
#include "TransferOptions.h"

#include <utility>

namespace Quon {
namespace Simulator {

namespace {

// Fields not set here keep whatever TransferFault's default construction gives them.
TransferFault FaultOf(EnumTransferFault kind, std::uint64_t afterBytes)
{
    TransferFault fault;
    fault.kind = kind;
    fault.afterBytes = afterBytes;
    return fault;
}

} // namespace

TransferFault TransferFault::DropLink(std::uint64_t afterBytes, EnumDropMode mode)
{
    TransferFault fault = FaultOf(kTransferFault_DropLink, afterBytes);
    fault.dropMode = mode;
    return fault;
}

TransferFault TransferFault::Abort(std::uint64_t afterBytes)
{
    return FaultOf(kTransferFault_Abort, afterBytes);
}

TransferFault TransferFault::Error(std::uint64_t afterBytes, std::uint32_t errorId, std::string text)
{
    TransferFault fault = FaultOf(kTransferFault_Error, afterBytes);
    fault.errorId = errorId;
    // The text is taken by value and moved into the fault, so it is not copied a second time.
    fault.errorText = std::move(text);
    return fault;
}

TransferFault TransferFault::Stall(std::uint64_t afterBytes)
{
    return FaultOf(kTransferFault_Stall, afterBytes);
}

TransferFault TransferFault::OversizeBlock(std::uint64_t afterBytes)
{
    return FaultOf(kTransferFault_OversizeBlock, afterBytes);
}

TransferFault TransferFault::MalformedBlock(std::uint64_t afterBytes)
{
    return FaultOf(kTransferFault_MalformedBlock, afterBytes);
}

// Factories without a byte-count parameter, like this one, give afterBytes the value 0.
TransferFault TransferFault::CrossSubChannel()
{
    return FaultOf(kTransferFault_CrossSubChannel, 0);
}

TransferFault TransferFault::WrongEndId(std::uint32_t endDataId)
{
    TransferFault fault = FaultOf(kTransferFault_WrongEndId, 0);
    fault.endDataId = endDataId;
    return fault;
}

TransferFault TransferFault::UnknownSubChannel()
{
    return FaultOf(kTransferFault_UnknownSubChannel, 0);
}

TransferFault TransferFault::StallInBlock(std::uint64_t afterBytes)
{
    return FaultOf(kTransferFault_StallInBlock, afterBytes);
}

TransferFault TransferFault::BeginCutShort()
{
    return FaultOf(kTransferFault_BeginCutShort, 0);
}

TransferFault TransferFault::DamagedBegin(std::uint8_t beginClass, std::uint8_t beginType)
{
    TransferFault fault = FaultOf(kTransferFault_DamagedBegin, 0);
    fault.beginClass = beginClass;
    fault.beginType = beginType;
    return fault;
}

TransferFault TransferFault::BeginOnUnknownSubChannel()
{
    return FaultOf(kTransferFault_BeginOnUnknownSubChannel, 0);
}

TransferFault TransferFault::WrongBeginId(std::uint32_t beginDataId)
{
    TransferFault fault = FaultOf(kTransferFault_WrongBeginId, 0);
    fault.beginDataId = beginDataId;
    return fault;
}

} // namespace Simulator
} // namespace Quon
