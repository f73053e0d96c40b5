// The SDK's version and the texts that identify this build.

#include "QuonCameraSdk/SdkLogging.h"

#include "OstradBuildRevision.h"

namespace Quon {
namespace CameraSdk {

Version GetSdkVersion()
{
    Version version;
    version.m_major = 2;
    version.m_minor = 0;
    version.m_patch = 28;
    return version;
}

const char* GetSdkBuildCompiler()
{
    return OSTRAD_BUILD_COMPILER;
}

const char* GetSdkBuildDate()
{
    return __DATE__ " " __TIME__;
}

const char* GetSdkBuildHash()
{
    return OSTRAD_BUILD_REVISION;
}

} // namespace CameraSdk
} // namespace Quon
