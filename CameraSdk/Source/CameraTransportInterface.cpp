/*
 * Default Start reports the transport ready; default Deinit does nothing.
 */
#include "CameraTransportInterface.h"

bool CameraTransportInterface::Start()
{
    return true;
}

void CameraTransportInterface::Deinit() {}
