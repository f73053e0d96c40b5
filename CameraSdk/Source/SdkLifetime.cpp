#include "SdkLifetime.h"

#include "QuonCameraSdk/EnsureOpen.h"
#include "ProcessTermination.h"
#include "SdkCore.h"
#include "SdkLog.h"
#include "ThrowOnError.h"

namespace Quon {
namespace CameraSdk {

SdkLifetime::SdkLifetime()
{
    CameraSdkC::Log(5, "Sdk: Opening SDK & register default factory\n");
    ThrowOnError(CameraSdkC::OpenSdk());
    ThrowOnError(CameraSdkC::RegisterDefaultFactory());
}

SdkLifetime::~SdkLifetime()
{
    if (IsProcessTerminating())
        return;
    CameraSdkC::Log(5, "Sdk: Closing SDK\n");
    CameraSdkC::CloseSdk(false);
}

void EnsureOpen()
{
    // Constructed once, under the language's guard for local statics; when the constructor
    // throws, the next call tries again. Destroyed at process exit.
    static SdkLifetime lifetime;
}

} // namespace CameraSdk
} // namespace Quon
