#include "CameraSpecification.h"

#include "IString.h"

namespace Quon {
namespace CameraSdkC {

void ReleaseTexts(CameraSpecification& camera)
{
    ReleaseString(camera.m_name);
    ReleaseString(camera.m_serialNumber);
    ReleaseString(camera.m_ipAddress);
}

} // namespace CameraSdkC
} // namespace Quon
