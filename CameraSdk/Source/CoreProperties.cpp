#include "CoreProperties.h"

#include "CoreTransportCall.h"
#include "IString.h"
#include "QuonCameraSdk/ErrorCode.h"
#include "Sdk.h"
#include "SdkLog.h"
#include "TypesConversion.h"

#include <cmath>

namespace Quon {
namespace CameraSdkC {

using CameraSdk::PropertyType;

namespace {

// How close a double must come to an entry of the value list to be taken as that entry.
constexpr double kValueListTolerance = 1e-6;

const char* TextOf(const IString* text)
{
    const char* chars = text ? text->Text() : nullptr;
    return chars ? chars : "";
}

// The property's type as the camera gives it; an absent default (type 0) names no type.
bool HasTypeOf(const PropertySpecification& specification, PropertyType type)
{
    return type != PropertyType::Undefined &&
           (type == specification.m_value.m_type || type == specification.m_default.m_type);
}

// Replaces the double by the first entry of the value list that lies within the tolerance, so
// that a value computed by the client still names an entry exactly. A list that mixes types is
// not trusted.
void SnapToValueList(PropertyValue& value, const PropertySpecification& specification)
{
    IVector<PropertyValue>* list = specification.m_valueList;
    const std::uint32_t count = list ? list->size() : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const PropertyValue* entry = list->at(static_cast<std::int32_t>(i));
        if (!entry || entry->m_type != PropertyType::Double) {
            Log(2, "SetProperty discovered an inconsistency in ValueList for property (%d) %s!",
                static_cast<int>(specification.m_id), TextOf(specification.m_name));
            return;
        }
        const double difference = std::fabs(entry->m_double - value.m_double);
        Log(5, "SetProperty abs(Diff): %f\n", difference);
        if (difference < kValueListTolerance) {
            Log(5, "SetProperty adjusting: %f to %f\n", value.m_double, entry->m_double);
            value.m_double = entry->m_double;
            return;
        }
    }
}

} // namespace

int GetPropertyIds(std::uint32_t cameraId, IVector<std::uint32_t>& propertyIds)
{
    return CallTransport("Quon::CameraSdkC::GetPropertyIds", [&](CameraTransportInterface& transport) {
        return transport.GetPropertyIds(cameraId, propertyIds);
    });
}

int GetPropertySpecification(std::uint32_t cameraId, std::uint32_t propertyId,
                             PropertySpecification& specification)
{
    static const char* const kName = "Quon::CameraSdkC::GetPropertySpecification";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    ObjectFactory* factory = sdk->GetFactory();
    if (!factory) {
        // Recorded, so that the exception names the cause rather than an earlier error.
        return SetError(-4, "No object factory has been initialized", kName);
    }
    const int result = sdk->GetTransport().GetProperty(cameraId, propertyId, specification);
    if (result == 0) {
        ProcessGroupLabel(specification, *factory);
    }
    return result;
}

int GetPropertyValue(std::uint32_t cameraId, std::uint32_t propertyId, PropertyValue& value)
{
    static const char* const kName = "Quon::CameraSdkC::GetPropertyValue";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    if (!sdk->GetFactory()) {
        return SetError(-4, "", kName);
    }
    const int result = sdk->GetTransport().GetPropertyValue(cameraId, propertyId, value);
    return result != 0 ? result : SetError(0, "", kName);
}

int HasProperty(std::uint32_t cameraId, std::uint32_t propertyId, bool& has)
{
    return CallTransport("Quon::CameraSdkC::HasProperty", [&](CameraTransportInterface& transport) {
        PropertyValue scratch;
        const int result = transport.GetPropertyValue(cameraId, propertyId, scratch);
        has = result == 0;
        // A property the camera does not have, or that the client cannot see, is an answer, not
        // a failure: the caller reports it in its own words.
        if (result == static_cast<int>(Quon::CameraSdk::ErrorCode::PropertyNotFound) ||
            result == static_cast<int>(Quon::CameraSdk::ErrorCode::PropertyNotInCameraModel)) {
            return SetError(0, "", "Quon::CameraSdkC::HasProperty");
        }
        return result;
    });
}

int SetPropertyValue(std::uint32_t cameraId, std::uint32_t propertyId, PropertyValue& value)
{
    static const char* const kName = "Quon::CameraSdkC::SetPropertyValue";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    if (!sdk->GetFactory()) {
        return SetError(-4, "No object factory has been initialized", kName);
    }
    if (propertyId != kUserLevelSwitchPropertyId) {
        PropertySpecification specification;
        const int result = GetPropertySpecification(cameraId, propertyId, specification);
        if (result != 0) {
            return result;
        }
        if (!HasTypeOf(specification, value.m_type)) {
            return SetError(-23, "PropertyValue is not the same Type as the Property", kName);
        }
        if (value.m_type == PropertyType::Double) {
            SnapToValueList(value, specification);
        }
    }
    return sdk->GetTransport().SetProperty(cameraId, propertyId, value);
}

} // namespace CameraSdkC
} // namespace Quon
