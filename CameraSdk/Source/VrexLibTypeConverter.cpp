/*
 * Converts property values in both directions between the camera protocol's typed byte values and
 * the SDK's PropertyValue. For reading, FromVrexValue maps the protocol type code to an SDK type
 * with SdkTypeOf, refuses a value too short for one element, and lets FillPayload copy the bytes
 * into the matching field. FromVrexValueEntry then adds a label from the entry's text or from
 * PresentationText, and FromVrexRange pairs two entries. For writing, ToVrexValue picks the
 * protocol type and byte width from the SDK type and the property's own protocol type, building
 * the bytes with the Append helpers and ToVrexString. The From functions reset their target to an
 * empty PropertyValue on failure, and every failure code is also passed to SetError.
 */
#include "VrexLibTypeConverter.h"

#include "CoreError.h"
#include "IString.h"
#include "ObjectFactory.h"
#include "QuonCameraSdk/ErrorCode.h"
#include "SdkLog.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using Quon::CameraSdk::ErrorCode;
using Quon::CameraSdk::PropertyType;
using Quon::CameraSdk::ValueAreaFloat;
using Quon::CameraSdk::ValueColorFloat;
using Quon::CameraSdk::ValueRangeFloat;
using Quon::CameraSdkC::IString;
using Quon::CameraSdkC::Log;
using Quon::CameraSdkC::ObjectFactory;
using Quon::CameraSdkC::PropertyValue;
using Quon::Vrex::Value;
using Quon::Vrex::DeviceControl::ValueEntry;

namespace VrexLibTypeConverter {

namespace {

// Source names passed to SetError; the failures of FromVrexValueEntry itself also report under
// kFromSource.
const char* const kFromSource = "VrexLibTypeConverter::FromVrexValue";
const char* const kToSource = "VrexLibTypeConverter::ToVrexValue";

// The protocol's type codes that the SDK's values travel in.
enum EnumVrexType : std::uint32_t {
    // The values are the protocol's type codes as GetType reports them; the default and range code
    // treats a type of 0 as an absent value. The four string codes must stay contiguous for
    // IsStringType.
    kVrex_Int8 = 1,
    kVrex_UInt8 = 2,
    kVrex_Int16 = 3,
    kVrex_UInt16 = 4,
    kVrex_Int32 = 5,
    kVrex_UInt32 = 6,
    kVrex_Int64 = 7,
    kVrex_UInt64 = 8,
    kVrex_Float = 9,
    kVrex_Double = 10,
    kVrex_Enum = 11,
    kVrex_Bool = 12,
    kVrex_Time32 = 13,
    kVrex_Time64 = 14,
    kVrex_String = 20, // any length
    kVrex_String32 = 21,
    kVrex_String80 = 22,
    kVrex_String256 = 23,
    kVrex_Point = 30,
    kVrex_Area = 34,
    kVrex_AreaFloat = 36,
    kVrex_AreaDouble = 37,
    kVrex_Rect = 38,
    kVrex_RgbFloat = 53,
    kVrex_RgbDouble = 54,
    kVrex_ArgbFloat = 58,
    kVrex_ArgbDouble = 59,
    kVrex_RangeInt32 = 70,
    kVrex_RangeUInt32 = 71,
    kVrex_RangeFloat = 72,
    kVrex_RangeDouble = 73,
};

// The longest text a string value can carry, its terminating zero not counted.
constexpr std::uint32_t kMaxStringLength = 255;

int Fail(ErrorCode code, const char* text, const char* source)
{
    return Quon::CameraSdkC::SetError(static_cast<int>(code), text, source);
}

int FailNoString(const char* source)
{
    return Fail(ErrorCode::FactoryError, "The object factory could not create a string", source);
}

bool IsStringType(std::uint32_t vrexType)
{
    return vrexType >= kVrex_String && vrexType <= kVrex_String256;
}

// The SDK type that a protocol value of the type becomes; Undefined for a type without one.
PropertyType SdkTypeOf(std::uint32_t vrexType)
{
    // Narrow integers widen to the SDK's 32-bit types, and float and double both become Double.
    // kVrex_RgbFloat becomes ColorArgb, with FillPayload supplying alpha 1. AreaDouble, RgbDouble,
    // ArgbFloat and ArgbDouble have no SDK type here, so reading them fails even though
    // ToVrexValue writes them.
    switch (vrexType) {
    case kVrex_Int8:
    case kVrex_Int16:
    case kVrex_Int32: return PropertyType::Int32;
    case kVrex_UInt8:
    case kVrex_UInt16:
    case kVrex_UInt32: return PropertyType::UInt32;
    case kVrex_Int64: return PropertyType::Int64;
    case kVrex_UInt64: return PropertyType::UInt64;
    case kVrex_Float:
    case kVrex_Double: return PropertyType::Double;
    case kVrex_Enum: return PropertyType::Enum;
    case kVrex_Bool: return PropertyType::Bool;
    case kVrex_Time32:
    case kVrex_Time64: return PropertyType::Time;
    case kVrex_String:
    case kVrex_String32:
    case kVrex_String80:
    case kVrex_String256: return PropertyType::String;
    case kVrex_Point: return PropertyType::Point;
    case kVrex_Area: return PropertyType::Area;
    case kVrex_AreaFloat: return PropertyType::AreaFloat;
    case kVrex_Rect: return PropertyType::Rect;
    case kVrex_RgbFloat: return PropertyType::ColorArgb;
    case kVrex_RangeInt32:
    case kVrex_RangeUInt32: return PropertyType::Range;
    case kVrex_RangeFloat:
    case kVrex_RangeDouble: return PropertyType::RangeFloat;
    default: return PropertyType::Undefined;
    }
}

// Element `index` of the value's bytes as a T; the caller has made sure that the value holds it.
template <typename T>
T ElementAt(const Value& value, std::size_t index)
{
    // Copying rather than casting the pointer reads the element whatever the alignment of the
    // value's bytes. Example: index 2 of an int32 value starts at byte 8.
    T element;
    std::memcpy(&element, value.GetData() + index * sizeof(T), sizeof(T));
    return element;
}

// The payload of a value that holds at least one element of its type, which SdkTypeOf knows.
// False only when the factory makes no string.
bool FillPayload(const Value& source, PropertyValue& target, ObjectFactory& factory)
{
    // Signed integers go through GetValue into the 64-bit field. Unsigned ones are read as 64-bit
    // and cast, so a UInt64 above the int64 range keeps its bit pattern and reads as negative in
    // m_integer.
    switch (source.GetType()) {
    case kVrex_Int8:
    case kVrex_Int16:
    case kVrex_Int32:
    case kVrex_Int64: source.GetValue(target.m_integer); break;
    case kVrex_UInt8:
    case kVrex_UInt16:
    case kVrex_UInt32:
    case kVrex_UInt64: {
        std::uint64_t number = 0;
        source.GetValue(number);
        target.m_integer = static_cast<std::int64_t>(number);
        break;
    }
    case kVrex_Float:
    case kVrex_Double: source.GetValue(target.m_double); break;
    case kVrex_Enum: {
        // As many of the value's bytes as the integer holds, into its low bytes.
        std::uint64_t bytes = 0;
        // Example: a 2-byte value 0x03 0x00 gives 3; a 12-byte value contributes only its first 8
        // bytes.
        const std::uint64_t count = source.GetSize() < sizeof bytes ? source.GetSize() : sizeof bytes;
        std::memcpy(&bytes, source.GetData(), static_cast<std::size_t>(count));
        target.m_integer = static_cast<std::int64_t>(bytes);
        break;
    }
    // Bool takes the first byte as it is, from 0 to 255, without folding it to 0 or 1.
    case kVrex_Bool: target.m_integer = source.GetData()[0]; break;
    // Time32 is read unsigned, so 0xFFFFFFFF becomes 4294967295 rather than -1.
    case kVrex_Time32: target.m_integer = ElementAt<std::uint32_t>(source, 0); break;
    case kVrex_Time64: target.m_integer = ElementAt<std::int64_t>(source, 0); break;
    case kVrex_String:
    case kVrex_String32:
    case kVrex_String80:
    case kVrex_String256: {
        // The text ends at its first zero byte, or with the value when the camera put none.
        const char* chars = reinterpret_cast<const char*>(source.GetData());
        // Example: 32 bytes holding "abc" and zeros give length 3, while a 4-byte "abcd" with no
        // zero gives 4. memchr never looks past the value's size.
        const auto size = static_cast<std::size_t>(source.GetSize());
        const void* zero = std::memchr(chars, 0, size);
        const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - chars) : size;
        IString* text = factory.CreateString();
        if (!text) {
            return false;
        }
        // The length is passed explicitly, so the text need not carry its zero.
        text->Set(chars, static_cast<std::uint32_t>(length));
        target.m_text = text;
        break;
    }
    case kVrex_Point:
        target.m_point.m_x = ElementAt<std::int32_t>(source, 0);
        target.m_point.m_y = ElementAt<std::int32_t>(source, 1);
        break;
    case kVrex_Area:
        target.m_area.m_width = ElementAt<std::uint32_t>(source, 0);
        target.m_area.m_height = ElementAt<std::uint32_t>(source, 1);
        break;
    case kVrex_AreaFloat:
        target.m_areaFloat.m_width = ElementAt<float>(source, 0);
        target.m_areaFloat.m_height = ElementAt<float>(source, 1);
        break;
    case kVrex_Rect:
        target.m_rect.m_x = ElementAt<std::int32_t>(source, 0);
        target.m_rect.m_y = ElementAt<std::int32_t>(source, 1);
        target.m_rect.m_width = ElementAt<std::int32_t>(source, 2);
        target.m_rect.m_height = ElementAt<std::int32_t>(source, 3);
        break;
    case kVrex_RgbFloat:
        // The RGB value carries no alpha, so the SDK colour is reported as opaque.
        target.m_color.m_alpha = 1.0;
        target.m_color.m_red = ElementAt<float>(source, 0);
        target.m_color.m_green = ElementAt<float>(source, 1);
        target.m_color.m_blue = ElementAt<float>(source, 2);
        break;
    // Signed and unsigned integer ranges share m_range; the unsigned ends widen without sign
    // extension.
    case kVrex_RangeInt32:
        target.m_range.m_min = ElementAt<std::int32_t>(source, 0);
        target.m_range.m_max = ElementAt<std::int32_t>(source, 1);
        break;
    case kVrex_RangeUInt32:
        target.m_range.m_min = ElementAt<std::uint32_t>(source, 0);
        target.m_range.m_max = ElementAt<std::uint32_t>(source, 1);
        break;
    case kVrex_RangeFloat:
        target.m_rangeFloat.m_min = ElementAt<float>(source, 0);
        target.m_rangeFloat.m_max = ElementAt<float>(source, 1);
        break;
    // Double ranges land in the same m_rangeFloat fields as float ones.
    case kVrex_RangeDouble:
        target.m_rangeFloat.m_min = ElementAt<double>(source, 0);
        target.m_rangeFloat.m_max = ElementAt<double>(source, 1);
        break;
    }
    return true;
}

// The text that stands for a value whose entry has no display text of its own; empty for the
// types whose plain value says enough.
std::string PresentationText(const PropertyValue& value)
{
    // The zeroed buffer makes the scalar types, and any type that only logs, return an empty
    // string. snprintf cuts longer text at 63 characters.
    char text[64] = {};
    switch (value.m_type) {
    case PropertyType::Undefined:
    case PropertyType::Bool:
    case PropertyType::Int32:
    case PropertyType::UInt32:
    case PropertyType::Int64:
    case PropertyType::UInt64:
    case PropertyType::Double:
    case PropertyType::String:
    case PropertyType::Enum:
    case PropertyType::Time: break;
    case PropertyType::Point:
        std::snprintf(text, sizeof text, "[x=%d y=%d]", value.m_point.m_x, value.m_point.m_y);
        break;
    case PropertyType::Area:
        // Area and AreaFloat print height before width: width 640 and height 480 give "[h=480
        // w=640]".
        std::snprintf(text, sizeof text, "[h=%d w=%d]", static_cast<int>(value.m_area.m_height),
                      static_cast<int>(value.m_area.m_width));
        break;
    case PropertyType::AreaFloat:
        std::snprintf(text, sizeof text, "[h=%g w=%g]", value.m_areaFloat.m_height, value.m_areaFloat.m_width);
        break;
    case PropertyType::Rect:
        std::snprintf(text, sizeof text, "[x=%d y=%d h=%d w=%d]", value.m_rect.m_x, value.m_rect.m_y,
                      value.m_rect.m_height, value.m_rect.m_width);
        break;
    // Color and ColorArgb share m_color, and only ColorArgb shows alpha; FillPayload produces only
    // ColorArgb.
    case PropertyType::Color:
        std::snprintf(text, sizeof text, "[r=%g g=%g b=%g]", value.m_color.m_red, value.m_color.m_green,
                      value.m_color.m_blue);
        break;
    case PropertyType::ColorArgb:
        std::snprintf(text, sizeof text, "[a=%g r=%g g=%g b=%g]", value.m_color.m_alpha, value.m_color.m_red,
                      value.m_color.m_green, value.m_color.m_blue);
        break;
    case PropertyType::Range:
        // The range ends are widened to long long to match %lld.
        std::snprintf(text, sizeof text, "[min=%lld max=%lld]", static_cast<long long>(value.m_range.m_min),
                      static_cast<long long>(value.m_range.m_max));
        break;
    case PropertyType::RangeFloat:
        std::snprintf(text, sizeof text, "[min=%g max=%g]", value.m_rangeFloat.m_min, value.m_rangeFloat.m_max);
        break;
    default:
        Log(4, "VrexLibTypeConverter: No presentation string for property-type: %u\n",
            static_cast<unsigned>(value.m_type));
        break;
    }
    return text;
}

template <typename T>
void Append(std::vector<std::uint8_t>& bytes, T element)
{
    // The element's bytes go in the machine's memory order, the same order that AppendLowBytes
    // relies on.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&element);
    bytes.insert(bytes.end(), raw, raw + sizeof element);
}

// Each of the doubles as a T, in order.
template <typename T>
void AppendEach(std::vector<std::uint8_t>& bytes, std::initializer_list<double> values)
{
    // Example: AppendEach<float> with {1.5, 2.0} appends 8 bytes, 1.5 first.
    for (const double value : values) {
        Append(bytes, static_cast<T>(value));
    }
}

// The first `count` bytes of an 8-byte field as it lies in memory: on the little-endian machines
// the library runs on, its low bytes, in the camera's byte order.
void AppendLowBytes(std::vector<std::uint8_t>& bytes, const void* field, std::uint64_t count)
{
    const auto* raw = static_cast<const std::uint8_t*>(field);
    bytes.insert(bytes.end(), raw, raw + count);
}

// Strings travel in the property's own string type: fixed-size ones fill their whole element,
// zero-padded; the variable-size one takes the text and its terminating zero. A property of
// another type gets the largest fixed-size string.
int ToVrexString(const PropertyValue& source, Value& target, std::uint32_t propertyType)
{
    // Example: an unknown property type of 0 falls to kVrex_String256.
    const std::uint32_t type = IsStringType(propertyType) ? propertyType : kVrex_String256;
    if (!source.m_text) {
        Log(1, "SetProperty got unexpected nullptr when setting string value\n");
        // A null text object yields a typed value with no bytes, and the call still reports
        // success.
        target = Value(type);
        return 0;
    }
    const std::uint64_t elementSize = Value::GetElementSize(type);
    // An element size of 0 marks the variable-size string, which is limited to kMaxStringLength.
    // Example: a type whose element is 32 bytes allows 31 characters.
    const std::uint64_t maxLength = elementSize != 0 ? elementSize - 1 : kMaxStringLength;
    const char* chars = source.m_text->Text();
    // A null character pointer counts as an empty string.
    const std::uint32_t length = chars ? source.m_text->Length() : 0;
    if (length > maxLength) {
        Log(1, "Vrex strings cannot be longer than %u bytes (not counting termination character)",
            static_cast<unsigned>(maxLength));
        char text[64];
        std::snprintf(text, sizeof text, "Strings longer than %u bytes are not supported",
                      static_cast<unsigned>(maxLength));
        return Fail(ErrorCode::PropertySetFailed, text, kToSource);
    }
    // The zero-filled vector supplies both the padding and the terminator. Example: "abc" in a
    // 32-byte element gives abc and 29 zeros, while in the variable-size type it gives 4 bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(elementSize != 0 ? elementSize : length + 1), 0);
    if (length > 0) {
        std::memcpy(bytes.data(), chars, length);
    }
    target = Value(type, bytes.data(), bytes.size());
    return 0;
}

} // namespace

// The result is built in a local and moved in only on success, so every failure leaves `target` as
// an empty PropertyValue rather than half filled.
int FromVrexValue(const Value& source, PropertyValue& target, ObjectFactory& factory)
{
    const std::uint32_t type = source.GetType();
    const PropertyType sdkType = SdkTypeOf(type);
    if (sdkType == PropertyType::Undefined) {
        Log(2, "VrexLibTypeConverter: Unhandled source-type: %u\n", type);
        target = PropertyValue();
        return Fail(ErrorCode::PropertyTypeNotConvertible, "Cannot convert Vrex subsystem property value type",
                    kFromSource);
    }
    // A value that the camera sent too short for its type is refused rather than read past its end.
    const std::uint64_t needed = Value::GetElementSize(type);
    // FillPayload reads at fixed offsets, up to four int32 fields for kVrex_Rect, so this check
    // must come before it.
    if (source.GetSize() < needed) {
        Log(2, "VrexLibTypeConverter: Value of source-type %u holds %llu bytes, the type needs %llu\n", type,
            static_cast<unsigned long long>(source.GetSize()), static_cast<unsigned long long>(needed));
        target = PropertyValue();
        return Fail(ErrorCode::PropertyTypeNotConvertible, "Vrex subsystem property value is too short for its type",
                    kFromSource);
    }
    PropertyValue result;
    result.m_type = sdkType;
    if (!FillPayload(source, result, factory)) {
        target = PropertyValue();
        return FailNoString(kFromSource);
    }
    target = std::move(result);
    return 0;
}

// A default entry of type 0 stands for no default: it returns an empty value with no label and
// code 0. Any other entry must convert and then gets a label, so a successful result always
// carries one.
int FromVrexValueEntry(const ValueEntry& source, PropertyValue& target, bool isDefault, ObjectFactory& factory)
{
    if (isDefault && source.value.GetType() == 0) {
        target = PropertyValue();
        return 0;
    }
    const int code = FromVrexValue(source.value, target, factory);
    if (code != 0) {
        return code;
    }
    // The entry's own text wins. Otherwise a Point (3, 4) is labelled "[x=3 y=4]" and an Int32
    // gets an empty label.
    const std::string presentation = source.text.empty() ? PresentationText(target) : source.text;
    IString* label = factory.CreateString();
    if (!label) {
        target = PropertyValue();
        return FailNoString(kFromSource);
    }
    label->Set(presentation.data(), static_cast<std::uint32_t>(presentation.size()));
    target.m_label = label;
    return 0;
}

// Both ends must carry a type; if either lacks one, the range is simply absent with code 0.
// `present` is true only when both convert, and if the maximum fails, `targetMinimum` keeps its
// converted value.
int FromVrexRange(const ValueEntry& minimum, const ValueEntry& maximum, bool& present, PropertyValue& targetMinimum,
                  PropertyValue& targetMaximum, ObjectFactory& factory)
{
    present = false;
    if (minimum.value.GetType() == 0 || maximum.value.GetType() == 0) {
        return 0;
    }
    int code = FromVrexValueEntry(minimum, targetMinimum, false, factory);
    if (code == 0) {
        code = FromVrexValueEntry(maximum, targetMaximum, false, factory);
    }
    present = code == 0;
    return code;
}

// The written protocol type is fixed by the SDK type for Bool, Int64, Enum, Point, Area and Rect.
// Otherwise it stays `propertyType`, whose element size sets the byte width. `target` is assigned
// only on success and keeps its old value after any failure.
int ToVrexValue(const PropertyValue& source, Value& target, std::uint32_t propertyType)
{
    std::uint32_t type = propertyType;
    std::vector<std::uint8_t> bytes;
    switch (source.m_type) {
    case PropertyType::Bool:
        type = kVrex_Bool;
        // One byte: 1 for any nonzero integer, otherwise 0.
        bytes.push_back(source.m_integer != 0 ? 1 : 0);
        break;
    case PropertyType::Int32:
    case PropertyType::UInt32:
    case PropertyType::UInt64:
    case PropertyType::Time: {
        // The property's type says how wide the camera's integer is.
        const std::uint64_t count = Value::GetElementSize(propertyType);
        if (count > sizeof source.m_integer) {
            return Fail(ErrorCode::NotYetImplemented, "SetPropertyValue: Unsupported integer type", kToSource);
        }
        AppendLowBytes(bytes, &source.m_integer, count);
        break;
    }
    case PropertyType::Int64: {
        // Always a 64-bit integer; a property of another width cannot take it.
        type = kVrex_Int64;
        const std::uint64_t count = Value::GetElementSize(propertyType);
        // Only an element size of 0 or of the whole 64-bit field passes, so a 4-byte property is
        // refused.
        if (count != 0 && count != sizeof source.m_integer) {
            return Fail(ErrorCode::NotYetImplemented, "SetPropertyValue: Unsupported integer type", kToSource);
        }
        AppendLowBytes(bytes, &source.m_integer, count);
        break;
    }
    case PropertyType::Double:
        // A kVrex_Float property narrows the double to float, so 0.1 is sent rounded to single
        // precision. Any other property takes at most the double's eight bytes as they lie in
        // memory.
        if (propertyType == kVrex_Float) {
            Append(bytes, static_cast<float>(source.m_double));
        } else {
            const std::uint64_t count = Value::GetElementSize(propertyType);
            if (count > sizeof source.m_double) {
                return Fail(ErrorCode::NotYetImplemented, "SetPropertyValue: Unsupported float type", kToSource);
            }
            AppendLowBytes(bytes, &source.m_double, count);
        }
        break;
    case PropertyType::String: return ToVrexString(source, target, propertyType);
    case PropertyType::Enum:
        type = kVrex_Enum;
        // Always four bytes: 0x100000002 is sent as 2.
        Append(bytes, static_cast<std::uint32_t>(source.m_integer));
        break;
    case PropertyType::Point:
        type = kVrex_Point;
        Append(bytes, source.m_point.m_x);
        Append(bytes, source.m_point.m_y);
        break;
    case PropertyType::Area:
        type = kVrex_Area;
        Append(bytes, source.m_area.m_width);
        Append(bytes, source.m_area.m_height);
        break;
    case PropertyType::AreaFloat: {
        const ValueAreaFloat& area = source.m_areaFloat;
        if (propertyType == kVrex_AreaFloat) {
            // Only the float and double area types are accepted; the SDK's doubles are narrowed
            // for the float one.
            AppendEach<float>(bytes, {area.m_width, area.m_height});
        } else if (propertyType == kVrex_AreaDouble) {
            AppendEach<double>(bytes, {area.m_width, area.m_height});
        } else {
            return Fail(ErrorCode::NotYetImplemented, "SetPropertyValue: Unsupported AreaFloat type", kToSource);
        }
        break;
    }
    case PropertyType::Rect:
        type = kVrex_Rect;
        Append(bytes, source.m_rect.m_x);
        Append(bytes, source.m_rect.m_y);
        Append(bytes, source.m_rect.m_width);
        Append(bytes, source.m_rect.m_height);
        break;
    case PropertyType::Color:
    case PropertyType::ColorArgb: {
        // The property's type decides whether alpha goes along and how wide the channels are.
        const ValueColorFloat& color = source.m_color;
        switch (propertyType) {
        // RGB types drop alpha, and ARGB types send it first.
        case kVrex_RgbFloat: AppendEach<float>(bytes, {color.m_red, color.m_green, color.m_blue}); break;
        case kVrex_RgbDouble: AppendEach<double>(bytes, {color.m_red, color.m_green, color.m_blue}); break;
        case kVrex_ArgbFloat:
            AppendEach<float>(bytes, {color.m_alpha, color.m_red, color.m_green, color.m_blue});
            break;
        case kVrex_ArgbDouble:
            AppendEach<double>(bytes, {color.m_alpha, color.m_red, color.m_green, color.m_blue});
            break;
        default: return Fail(ErrorCode::NotYetImplemented, "SetPropertyValue: Unsupported color type", kToSource);
        }
        break;
    }
    case PropertyType::Range:
        if (propertyType != kVrex_RangeInt32 && propertyType != kVrex_RangeUInt32) {
            return Fail(ErrorCode::NotYetImplemented, "SetPropertyValue: Unsupported range type", kToSource);
        }
        // Both ends go as 32-bit patterns: a minimum of -1 becomes 0xFFFFFFFF, which a
        // kVrex_RangeInt32 property reads back as -1.
        Append(bytes, static_cast<std::uint32_t>(source.m_range.m_min));
        Append(bytes, static_cast<std::uint32_t>(source.m_range.m_max));
        break;
    case PropertyType::RangeFloat: {
        const ValueRangeFloat& range = source.m_rangeFloat;
        if (propertyType == kVrex_RangeFloat) {
            AppendEach<float>(bytes, {range.m_min, range.m_max});
        } else if (propertyType == kVrex_RangeDouble) {
            AppendEach<double>(bytes, {range.m_min, range.m_max});
        } else {
            return Fail(ErrorCode::NotYetImplemented, "SetPropertyValue: Unsupported rangeFloat type", kToSource);
        }
        break;
    }
    default: return Fail(ErrorCode::PropertyTypeNotConvertible, "", kToSource);
    }
    // With no bytes, as when an element size of 0 produced none, the value keeps only its type.
    Value result(type);
    if (!bytes.empty()) {
        result.SetData(bytes.data(), bytes.size());
    }
    target = result;
    return 0;
}

// Unknown levels are logged and map to 0. Protocol level 0, the one IsVisible always shows,
// reports to clients as 5, while 10 and 20 pass through.
std::uint32_t FromVrexUserLevel(std::uint32_t vrexUserLevel)
{
    switch (vrexUserLevel) {
    case 0: return 5;
    case 10: return 10;
    case 20: return 20;
    default:
        Log(1, "Un-supported Vrex UserLevel (%d) for property", static_cast<int>(vrexUserLevel));
        return 0;
    }
}

} // namespace VrexLibTypeConverter
