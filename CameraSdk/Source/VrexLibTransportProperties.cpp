// The property operations of VrexLibTransport: the id list, a property's specification and value,
// setting a value, and which properties a client sees. Properties of a raised user level stay
// hidden until the client switches them on for the camera with kUserLevelSwitchPropertyId. While
// the camera's device control is down (its channel lost and opened again, or the camera's
// properties not yet described anew) the property calls fail with -17, as its requests do, rather
// than answer as if the camera had no properties.

#include "VrexLibTransport.h"

#include "CoreProperties.h"
#include "CorePropertySpecification.h"
#include "IString.h"
#include "ObjectFactory.h"
#include "OneLockGuard.h"
#include "SdkCore.h"
#include "SdkLog.h"
#include "VrexLibTypeConverter.h"

using Quon::CameraSdkC::Log;
using Quon::CameraSdkC::SetError;
using Quon::Vrex::Camera;
using Quon::Vrex::DeviceControl::Property;

namespace {

// Shared by both not-found outcomes of GetVrexProperty, so a property hidden by its user level
// reads with the same text as one the camera lacks; only the codes differ, -24 for absent and -20
// for hidden.
const char* const kPropertyNotFoundText = "Could not find property with provided id";

// Runs `read` of the camera's properties for the adapter's own use; false when device control is
// down, which nobody needs to hear of here: once it is back, it announces the properties again.
template <typename Read> bool ReadWhileUp(Read read)
{
    // Only a ModuleError with kErrorNotConnected is swallowed. Any other code is rethrown
    // unchanged and any other exception passes through, so a real failure still reaches the caller
    // of the adapter method.
    try {
        read();
        return true;
    } catch (const Quon::Universal::ModuleError& error) {
        if (error.GetCode() != Quon::Universal::kErrorNotConnected) {
            throw;
        }
        return false;
    }
}

} // namespace

// A property of user level 0 is visible without taking the lock. For any other level the camera
// must be in m_cameras with showHidden set, so a camera id missing from the map hides every
// raised-level property. Called from the lookup, listing, setting and notification paths.
bool VrexLibTransport::IsVisible(std::int32_t cameraId, const Property& property)
{
    if (property.descriptor.userLevel == 0) {
        return true;
    }
    OneLockGuard guard(m_camerasMutex);
    const auto found = m_cameras.find(cameraId);
    return found != m_cameras.end() && found->second.showHidden;
}

// Keeps the last level seen per property id, so that a later removal notice can still decide
// whether the client ever saw the property when the camera can no longer describe it. A later call
// for the same id overwrites the entry; a camera not in m_cameras records nothing.
void VrexLibTransport::RememberUserLevel(std::int32_t cameraId, const Property& property)
{
    OneLockGuard guard(m_camerasMutex);
    const auto found = m_cameras.find(cameraId);
    if (found != m_cameras.end()) {
        found->second.userLevels[property.id] = property.descriptor.userLevel;
    }
}

// Seeds the user-level map from the camera's whole list. If device control is down, the read is
// dropped without error and the map stays as it was; the properties are recorded when they are
// announced again.
void VrexLibTransport::RememberUserLevels(Camera& camera, std::int32_t cameraId)
{
    ReadWhileUp([&]() {
        for (const Property& property : camera.GetPropertyList()) {
            RememberUserLevel(cameraId, property);
        }
    });
}

// Shared lookup for GetProperty and GetPropertyValue. A nonzero code from GetCamera is returned as
// it stands; then, inside the device-control guard, the record is fetched into `property` and
// checked for visibility. Returns 0 only for a property that exists and is visible; on -20
// `property` holds the hidden record.
int VrexLibTransport::GetVrexProperty(std::uint32_t cameraId, std::uint32_t propertyId, Property& property)
{
    static const char* const kSource = "VrexLibTransport::GetVrexProperty";
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    return GuardedFunction(Camera::kFunction_DeviceControl, "Error while getting Property",
                           "Internal error while getting Property", [&]() {
        if (!camera->GetProperty(propertyId, property)) {
            return SetError(-24, kPropertyNotFoundText, kSource);
        }
        if (!IsVisible(static_cast<std::int32_t>(cameraId), property)) {
            return SetError(-20, kPropertyNotFoundText, kSource);
        }
        return SetError(0, "", kSource);
    });
}

// Lists the visible ids in the camera's list order. The output is cleared first, so a failed
// push_back leaves the ids added so far in place, and a camera with no visible property yields an
// empty list with code 0.
int VrexLibTransport::GetPropertyIds(std::uint32_t cameraId, Quon::CameraSdkC::IVector<std::uint32_t>& propertyIds)
{
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    return GuardedFunction(Camera::kFunction_DeviceControl, "Error while while getting property list",
                           "Internal error while getting property list", [&]() {
        // The list is copied out before filtering, and IsVisible takes m_camerasMutex once for
        // each property with a raised level.
        const std::list<Property> properties = camera->GetPropertyList();
        propertyIds.clear();
        for (const Property& property : properties) {
            if (IsVisible(static_cast<std::int32_t>(cameraId), property) && !propertyIds.push_back(property.id)) {
                return SetError(-5, "Failed to add a property id to the list", "VrexLibTransport::GetPropertyIds");
            }
        }
        return SetError(0, "", "VrexLibTransport::GetPropertyIds");
    });
}

// Builds the full specification in a fixed order: existence and visibility through
// GetVrexProperty, then the factory, the plain fields, the current value, the default, the range
// and the selection list. Each failure returns at once, so the caller may get a specification with
// only its earlier fields set.
int VrexLibTransport::GetProperty(std::uint32_t cameraId, std::uint32_t propertyId,
                                  Quon::CameraSdkC::PropertySpecification& specification)
{
    static const char* const kSource = "VrexLibTransport::GetProperty";
    Property property;
    if (const int code = GetVrexProperty(cameraId, propertyId, property)) {
        return code;
    }
    Quon::CameraSdkC::ObjectFactory* factory = nullptr;
    if (const int code = Quon::CameraSdkC::GetFactory(factory)) {
        return code;
    }
    const Quon::Vrex::DeviceControl::PropertyDescriptor& descriptor = property.descriptor;
    const char* const name = descriptor.Name().c_str();
    specification.m_id = property.id;
    // The state flags give read-only when kStateFlag_ReadOnly is set and enabled unless
    // kStateFlag_Disabled is set; the descriptor flags give the three display hints below.
    specification.m_readOnly = (property.state.flags & Quon::Vrex::DeviceControl::kStateFlag_ReadOnly) != 0;
    specification.m_enabled = (property.state.flags & Quon::Vrex::DeviceControl::kStateFlag_Disabled) == 0;
    // The protocol's level is translated here; FromVrexUserLevel gives the mapping and the 0 it
    // yields for an unknown level.
    specification.m_userLevel = VrexLibTypeConverter::FromVrexUserLevel(descriptor.userLevel);
    specification.m_selectOnly = (descriptor.flags & Quon::Vrex::DeviceControl::kDescriptorFlag_SelectOnly) != 0;
    specification.m_displayAsHex = (descriptor.flags & Quon::Vrex::DeviceControl::kDescriptorFlag_Hexadecimal) != 0;
    specification.m_refreshRequired =
        (descriptor.flags & Quon::Vrex::DeviceControl::kDescriptorFlag_RefreshRequired) != 0;
    specification.m_displayIndex = descriptor.displayIndex;
    specification.m_name = MakeString(name);
    specification.m_group = MakeString(descriptor.texts[Quon::Vrex::DeviceControl::kText_Group].c_str());
    specification.m_description = MakeString(descriptor.texts[Quon::Vrex::DeviceControl::kText_Description].c_str());
    specification.m_unit = MakeString(descriptor.texts[Quon::Vrex::DeviceControl::kText_Unit].c_str());

    if (const int code =
            VrexLibTypeConverter::FromVrexValueEntry(property.state.value, specification.m_value, false, *factory)) {
        Log(1, "Failed to convert (current) propertyValue for property: %s", name);
        return SetError(code, "Failed to convert (current) value field of PropertySpec", kSource);
    }
    // Passing true lets a descriptor with no default, a value of type 0, come back as an empty
    // value with code 0 instead of a conversion error.
    if (const int code = VrexLibTypeConverter::FromVrexValueEntry(descriptor.defaultValue, specification.m_default,
                                                                  true, *factory)) {
        Log(1, "Failed to convert (default) propertyValue for property: %s", name);
        return SetError(code, "Failed to convert default value field of PropertySpec", kSource);
    }
    // m_rangePresent comes back false with code 0 when either end of the range is missing.
    if (const int code =
            VrexLibTypeConverter::FromVrexRange(descriptor.minimum, descriptor.maximum, specification.m_rangePresent,
                                                specification.m_min, specification.m_max, *factory)) {
        Log(1, "Failed to convert range (min,max) values for property: %s", name);
        return SetError(code, "Failed to convert range value (min,max) field of PropertySpec", kSource);
    }
    // The vector is created even when the descriptor lists no values, so a property without
    // choices gets an empty list rather than null.
    specification.m_valueList = factory->CreatePropertyValueVector();
    if (specification.m_valueList == nullptr) {
        return SetError(-5, "Failed to create the PropertySpec selection list", kSource);
    }
    for (const Quon::Vrex::DeviceControl::ValueEntry& entry : descriptor.valueList) {
        Quon::CameraSdkC::PropertyValue value;
        if (const int code = VrexLibTypeConverter::FromVrexValueEntry(entry, value, false, *factory)) {
            Log(1, "Failed to convert a Vrex selection list value for %s property", name);
            return SetError(code, "Failed to convert a value in the PropertySpec selection list", kSource);
        }
        if (!specification.m_valueList->push_back(value)) {
            return SetError(-5, "Failed to add a value to the PropertySpec selection list", kSource);
        }
    }
    return SetError(0, "", kSource);
}

// The switch id is answered before any property lookup, but only for a camera that GetCamera
// finds. For other ids a conversion failure returns the converter's code, whose error text the
// converter has already set.
int VrexLibTransport::GetPropertyValue(std::uint32_t cameraId, std::uint32_t propertyId,
                                       Quon::CameraSdkC::PropertyValue& value)
{
    static const char* const kSource = "VrexLibTransport::GetPropertyValue";
    if (propertyId == Quon::CameraSdkC::kUserLevelSwitchPropertyId) {
        CameraPtr camera;
        if (const int code = GetCamera(cameraId, camera)) {
            return code;
        }
        // Reads as 0 whatever the switch holds.
        value = Quon::CameraSdkC::PropertyValue();
        value.m_type = Quon::CameraSdk::PropertyType::UInt32;
        value.m_integer = 0;
        value.m_text = MakeString("");
        return SetError(0, "", kSource);
    }
    Property property;
    if (const int code = GetVrexProperty(cameraId, propertyId, property)) {
        return code;
    }
    Quon::CameraSdkC::ObjectFactory* factory = nullptr;
    if (const int code = Quon::CameraSdkC::GetFactory(factory)) {
        return code;
    }
    if (const int code = VrexLibTypeConverter::FromVrexValueEntry(property.state.value, value, false, *factory)) {
        return code;
    }
    return SetError(0, "", kSource);
}

// Handles writes to kUserLevelSwitchPropertyId. Only UInt32 or UInt64 values are taken: any
// m_integer above 0 shows this camera's raised-level properties, and 0 hides them. It touches only
// the camera's entry in m_cameras and posts no events. Example: UInt32 1 sets showHidden, while
// Int32 1 fails with -20.
int VrexLibTransport::SetSdkCameraProperty(std::uint32_t cameraId, const Quon::CameraSdkC::PropertyValue& value)
{
    static const char* const kSource = "VrexLibTransport::SetSdkCameraProperty";
    OneLockGuard guard(m_camerasMutex);
    const auto found = m_cameras.find(static_cast<std::int32_t>(cameraId));
    if (found == m_cameras.end()) {
        // Each exit releases the lock before SetError or Log runs, so neither is called under
        // m_camerasMutex.
        guard.Release();
        return SetError(-10, "The camera is not open", kSource);
    }
    if (value.m_type != Quon::CameraSdk::PropertyType::UInt32 &&
        value.m_type != Quon::CameraSdk::PropertyType::UInt64) {
        guard.Release();
        Log(6, "VrexLibTransport: Incorrect property-type\n");
        return SetError(-20, "", kSource);
    }
    found->second.showHidden = value.m_integer > 0;
    guard.Release();
    return SetError(0, "", kSource);
}

// Writes in steps. The switch id goes to SetSdkCameraProperty. Any other property must exist and
// be visible, with both failures giving -20. Then the protocol type is read, the SDK value is
// converted against it, and only after that is the camera asked to store it.
int VrexLibTransport::SetProperty(std::uint32_t cameraId, std::uint32_t propertyId,
                                  const Quon::CameraSdkC::PropertyValue& value)
{
    static const char* const kSource = "VrexLibTransport::SetProperty";
    if (propertyId == Quon::CameraSdkC::kUserLevelSwitchPropertyId) {
        return SetSdkCameraProperty(cameraId, value);
    }
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    const int found = GuardedFunction(Camera::kFunction_DeviceControl, "Error while finding the property Id",
                                      "Internal error while finding the property Id", [&]() {
        Property property;
        if (!camera->GetProperty(propertyId, property) || !IsVisible(static_cast<std::int32_t>(cameraId), property)) {
            return SetError(-20, "Could not find the provided property Id", kSource);
        }
        return 0;
    });
    if (found != 0) {
        return found;
    }
    std::uint32_t type = 0;
    if (const int code = GuardedFunction(Camera::kFunction_DeviceControl,
                                         "Error while checking the property type value",
                                         "Internal error while checking the property type value", [&]() {
                                             type = camera->GetPropertyType(propertyId);
                                             return 0;
                                         })) {
        return code;
    }
    // A type of 0 is only logged. ToVrexValue still runs and can succeed for SDK types that fix
    // their own protocol type, such as Bool or Point.
    if (type == 0) {
        Log(2, "Cannot find the correct Vrex type for propertyId: %d", static_cast<int>(propertyId));
    }
    Quon::Vrex::Value converted;
    if (const int code = VrexLibTypeConverter::ToVrexValue(value, converted, type)) {
        return SetError(code, "Failed to convert the new property value into internal representation", kSource);
    }
    // The write runs under Guarded, not the device-control guard; -25 means the camera refused it.
    return Guarded("Error while setting property", "Internal error while setting property", [&]() {
        if (!camera->SetProperty(propertyId, converted)) {
            return SetError(-25, "Property was not set because it might not exist, is read only, disabled, etc.",
                            kSource);
        }
        return SetError(0, "", kSource);
    });
}

// Turns a camera's property notifications into client events, one for each listed id the client
// may see. Nothing is posted once FindCamera no longer finds the camera. An id whose record can be
// read first refreshes its remembered user level; a removed id with no record uses the remembered
// level and then forgets it. Example: a removed id remembered at level 10, on a camera with
// showHidden false, posts nothing.
void VrexLibTransport::PostPropertyEvents(Quon::Vrex::Camera::EnumNotify code,
                                          const std::vector<unsigned int>& propertyIds, std::int32_t cameraId)
{
    switch (code) {
    case Quon::Vrex::Camera::kNotify_PropertyAdded:
        Log(6, "VrexCameraNotify: kNotify_PropertyAdded on camera-id:  %d\n", static_cast<int>(cameraId));
        break;
    case Quon::Vrex::Camera::kNotify_PropertyRemoved:
        Log(6, "VrexCameraNotify: kNotify_PropertyRemoved on camera-id:  %d\n", static_cast<int>(cameraId));
        break;
    case Quon::Vrex::Camera::kNotify_PropertyDescriptorChange:
        Log(6, "VrexCameraNotify: kNotify_PropertyDescriptorChange on camera-id:  %d\n", static_cast<int>(cameraId));
        break;
    default: break;
    }
    const CameraPtr camera = FindCamera(cameraId);
    if (!camera) {
        return;
    }
    for (const unsigned int id : propertyIds) {
        bool visible = false;
        Property property;
        bool hasRecord = false;
        // A property whose notification comes after device control went down again has no
        // record: its next description announces it again.
        if (ReadWhileUp([&]() { hasRecord = camera->GetProperty(id, property); }) && hasRecord) {
            RememberUserLevel(cameraId, property);
            visible = IsVisible(cameraId, property);
        } else if (code == Quon::Vrex::Camera::kNotify_PropertyRemoved) {
            // The record is gone already: the user level last seen for the id decides.
            OneLockGuard guard(m_camerasMutex);
            const auto found = m_cameras.find(cameraId);
            if (found != m_cameras.end()) {
                const auto level = found->second.userLevels.find(id);
                if (level != found->second.userLevels.end()) {
                    visible = level->second == 0 || found->second.showHidden;
                    found->second.userLevels.erase(level);
                }
            }
        } else {
            Log(2, "PropertyFilter: Failed to get property id: %d, for camera %d", static_cast<int>(id),
                static_cast<int>(cameraId));
        }
        // Ids that are hidden, whose record could not be read, or whose level was never seen are
        // dropped silently.
        if (!visible) {
            continue;
        }
        Quon::CameraSdk::NotificationEvent event;
        event.m_cameraId = cameraId;
        event.m_propertyId = static_cast<std::int32_t>(id);
        // Any notification code other than the three property ones becomes PropertyChanged.
        switch (code) {
        case Quon::Vrex::Camera::kNotify_PropertyAdded:
            event.m_kind = Quon::CameraSdk::NotificationKind::CameraEvent;
            event.m_cameraEvent = Quon::CameraSdk::CameraEventId::PropertyAdded;
            break;
        case Quon::Vrex::Camera::kNotify_PropertyRemoved:
            event.m_kind = Quon::CameraSdk::NotificationKind::CameraEvent;
            event.m_cameraEvent = Quon::CameraSdk::CameraEventId::PropertyRemoved;
            break;
        case Quon::Vrex::Camera::kNotify_PropertyDescriptorChange:
            event.m_kind = Quon::CameraSdk::NotificationKind::PropertySpecificationChanged;
            break;
        default: event.m_kind = Quon::CameraSdk::NotificationKind::PropertyChanged; break;
        }
        Post(event);
    }
}
