#pragma once
// PropertyTransaction: sets a property and waits until the camera has changed the
// specifications of the given properties (or until they pass the caller's test). Made by
// Camera::BeginSetProperty; the camera and the value must outlive it.
//
// A wait ends with NotificationTimeoutExc when its time runs out (one time-out for the whole
// wait, 0 meaning no limit), with CameraNotOpenExc when the camera is closed meanwhile, and
// with SdkNotOpenExc when the SDK closes.

#include "OstradExport.h"
#include "PropertySpecification.h"
#include "PropertyValue.h"

#include <functional>
#include <vector>

namespace Quon {
namespace CameraSdk {

class Camera;

class OSTRAD_API PropertyTransaction {
public:
    using SpecificationTest = std::function<bool(const PropertySpecification&)>;

    PropertyTransaction(Camera& camera, unsigned int propertyId, const PropertyValue& value);

    // Sets the value, then waits for one change of the property's specification.
    void AndWaitFor(unsigned int propertyId, unsigned int timeoutMs);
    // Sets the value, then waits until the property's specification passes the test after a
    // change. With skipIfSatisfied, a specification that passes already before the value is set
    // needs no change.
    void AndWaitFor(unsigned int propertyId, const SpecificationTest& test, bool skipIfSatisfied,
                    unsigned int timeoutMs);
    // As AndWaitFor, until every property of the list has been satisfied once (an empty test
    // is satisfied by any change). Each property counts once, however many changes it sees.
    // Throws std::runtime_error for an empty list, before anything is set.
    void AndWaitForAll(const std::vector<unsigned int>& propertyIds, const SpecificationTest& test,
                       bool skipIfSatisfied, unsigned int timeoutMs);

private:
    Camera* m_camera;
    unsigned int m_propertyId;
    const PropertyValue* m_value;
};

} // namespace CameraSdk
} // namespace Quon
