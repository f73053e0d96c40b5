#pragma once
// The fixed text tables of module errors: module names by module number and error texts by whole
// module error code. Lookups never fail: unknown codes and modules give the fallback texts.

#include "QuonUniversalWCharString.h"

#include <cstdint>

namespace Quon {
namespace Universal {

// Codes that the libraries raise themselves.
enum EnumModuleErrorCode : std::uint32_t {
    kErrorInvalidParameter = 0x650001,
    kErrorInvalidDataType = 0x650002,
    kErrorInvalidData = 0x650003,
    kErrorOutOfRange = 0x650004,
    kErrorInvalidSize = 0x650005,
    kErrorInvalidIndex = 0x650006,
    kErrorInvalidSyntax = 0x650007,
    kErrorNotImplemented = 0x650064,
    kErrorInvalidRequest = 0x650065,
    kErrorInvalidState = 0x650066,
    kErrorNotSupported = 0x650067,
    kErrorNotAvailable = 0x650068,
    kErrorNotInitialized = 0x650069,
    kErrorAlreadyInitialized = 0x65006A,
    kErrorNotOpen = 0x65006B,
    kErrorAlreadyOpen = 0x65006C,
    kErrorAccessDenied = 0x65006D,
    kErrorNotWritable = 0x65006E,
    kErrorNotReadable = 0x65006F,
    kErrorNotConnected = 0x650070,
    kErrorOutOfMemory = 0x6500C9,
    kErrorUnexpected = 0x6500CA,
    kErrorUnexpectedException = 0x6500CB,
    kErrorUnexpectedResult = 0x6500CC,
    kErrorLimitExceeded = 0x6500CD,
    kErrorNotFound = 0x6500CE,
    kErrorTimeout = 0x6500CF,
    kErrorThreadStartTimeout = 0x670065,
};

// The code-text table's text for a whole module error code, else "Unknown error".
WCharString GetModuleErrorText(std::uint32_t code);
// The module-name table's text for a module number, else "Module error".
WCharString GetModuleNameText(std::uint32_t module);

} // namespace Universal
} // namespace Quon
