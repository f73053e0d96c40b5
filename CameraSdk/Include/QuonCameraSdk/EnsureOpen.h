#pragma once
// Opening the SDK. The SDK opens once per process, on the first call that lists or opens a
// camera or uses notifications, and closes at process exit; it cannot be opened again after
// that. A client may call EnsureOpen to open it early and see a failure at a place of its
// choosing.

#include "OstradExport.h"

namespace Quon {
namespace CameraSdk {

// Opens the SDK unless it is open; throws an SdkException when that fails (a later call tries
// again).
OSTRAD_API void EnsureOpen();

} // namespace CameraSdk
} // namespace Quon
