/*
 * Builds the simulator's default property table, one SimulatedProperty for each value type the
 * table covers, each with its id, starting value and five texts, and for some also attributes
 * (default, minimum, maximum, list entries), flags, a display index or a user level. Property
 * fills the fields every entry shares and takes the property's type from its value, so the two
 * always agree; Attribute wraps a value, an optional display text and an optional extra word into
 * a PropertyAttribute. Each call returns a new vector whose order is the order of the push_back
 * calls below.
 */
#include "DefaultProperties.h"

#include <string>
#include <utility>

namespace Quon {
namespace Simulator {

namespace {

// The fields are listed in the order Property copies them into property.texts, so brace lists
// below must keep name, key, group, unit, description in that order.
struct Texts {
    const char* name;
    const char* key; // text 1
    const char* group;
    const char* unit;
    const char* description;
};

// The starting value carries no display text and no extra word; entries that need a text set
// value.text afterwards.
SimulatedProperty Property(std::uint32_t id, TypedValue value, const Texts& texts)
{
    SimulatedProperty property;
    property.id = id;
    property.type = value.type;
    property.texts = {texts.name, texts.key, texts.group, texts.unit, texts.description};
    property.value.value = std::move(value);
    return property;
}

// Text defaults to empty and the extra word to none, so most attributes pass only kind and value.
PropertyAttribute Attribute(std::uint8_t kind, TypedValue value, std::string text = std::string(),
                            std::optional<std::uint32_t> extraWord = std::nullopt)
{
    return PropertyAttribute{kind, ValueEntry{std::move(value), std::move(text), extraWord}};
}

} // namespace

std::vector<SimulatedProperty> DefaultProperties()
{
    std::vector<SimulatedProperty> table;

    // The starting value -2 lies inside the bounds -9 and 9. In thirds of a stop these are -3 EV
    // and +3 EV, as their texts say. The default 0 is what RestorePropValue puts back.
    SimulatedProperty compensation =
        Property(kProperty_ExposureCompensation, TypedValue::Int8(-2),
                 {"Exposure Compensation", "exposure.compensation", "Exposure", "EV/3",
                  "Brightness offset in thirds of a stop"});
    compensation.attributes = {Attribute(kAttribute_Default, TypedValue::Int8(0)),
                               Attribute(kAttribute_Minimum, TypedValue::Int8(-9), "-3 EV"),
                               Attribute(kAttribute_Maximum, TypedValue::Int8(9), "+3 EV")};
    table.push_back(compensation);

    SimulatedProperty sharpness = Property(kProperty_Sharpness, TypedValue::UInt8(5),
                                           {"Sharpness", "image.sharpness", "Image", "level",
                                            "Edge enhancement applied to images"});
    // Only a default, no bounds, so a write is refused for no value on range grounds.
    sharpness.attributes = {Attribute(kAttribute_Default, TypedValue::UInt8(3))};
    table.push_back(sharpness);

    // No attributes: any Int16 is accepted, and a restore finds no default and changes nothing.
    table.push_back(Property(kProperty_ColourShift, TypedValue::Int16(-120),
                             {"Colour Shift", "whitebalance.shift", "White Balance", "mired",
                              "Shift of the white point along the blue-amber axis"}));

    SimulatedProperty iso = Property(kProperty_IsoSpeed, TypedValue::UInt16(400),
                                     {"ISO Speed", "exposure.iso", "Sensitivity", "ISO",
                                      "Amplification of the sensor signal"});
    // Select-only: CheckValue accepts only a value equal to one of the list entries built below.
    iso.descriptorFlags = kDescriptorFlag_SelectOnly;
    iso.displayIndex = 3;
    // Five list entries, each texted from its speed, e.g. 1600 gives "ISO 1600".
    for (const std::uint16_t speed : {100, 200, 400, 800, 1600})
        iso.attributes.push_back(
            Attribute(kAttribute_ListEntry, TypedValue::UInt16(speed), "ISO " + std::to_string(speed)));
    // Set by hand to the text of the list entry equal to 400, as a write of 400 would give it.
    iso.value.text = "ISO 400";
    table.push_back(iso);

    table.push_back(Property(kProperty_FocusPosition, TypedValue::Int32(-15000),
                             {"Focus Position", "focus.position", "Focus", "steps",
                              "Position of the focus motor counted from infinity"}));

    SimulatedProperty counter = Property(kProperty_ImageCounter, TypedValue::UInt32(1234),
                                         {"Image Counter", "storage.counter", "Storage", "images",
                                          "Images taken since the counter was reset"});
    // Read-only, so CheckWritable refuses both SetPropValue and RestorePropValue for it.
    counter.stateFlags = kStateFlag_ReadOnly;
    table.push_back(counter);

    table.push_back(Property(kProperty_ClockOffset, TypedValue::Int64(-123456789012LL),
                             {"Clock Offset", "system.clockoffset", "System", "ns",
                              "Offset of the camera's clock from the host's"}));

    // The Hexadecimal descriptor flag is set; the value itself is an ordinary UInt64.
    SimulatedProperty mask = Property(kProperty_TriggerMask, TypedValue::UInt64(0x00FF00000000A5A5ULL),
                                      {"Trigger Mask", "capture.triggermask", "Capture", "bits",
                                       "Inputs that release the shutter"});
    mask.descriptorFlags = kDescriptorFlag_Hexadecimal;
    table.push_back(mask);

    SimulatedProperty aperture = Property(kProperty_Aperture, TypedValue::Float32(5.6f),
                                          {"Aperture", "exposure.aperture", "Exposure", "f-number",
                                           "Opening of the lens as an f-number"});
    aperture.displayIndex = 1;
    // Only the default carries an extra word, 0x0800. The starting value 5.6 lies between the
    // bounds 1.4 and 22.
    aperture.attributes = {Attribute(kAttribute_Default, TypedValue::Float32(8.0f), "f/8", 0x0800),
                           Attribute(kAttribute_Minimum, TypedValue::Float32(1.4f), "f/1.4"),
                           Attribute(kAttribute_Maximum, TypedValue::Float32(22.0f), "f/22")};
    aperture.value.text = "f/5.6";
    table.push_back(aperture);

    // Starts at 1/125 s, inside 1/8000 s to 30 s. With no default, a restore leaves it as it is.
    SimulatedProperty exposure = Property(kProperty_ExposureTime, TypedValue::Float64(1.0 / 125),
                                          {"Exposure Time", "exposure.time", "Shutter", "s",
                                           "Time the shutter stays open"});
    exposure.displayIndex = 2;
    exposure.attributes = {Attribute(kAttribute_Minimum, TypedValue::Float64(1.0 / 8000), "1/8000 s"),
                           Attribute(kAttribute_Maximum, TypedValue::Float64(30.0), "30 s")};
    table.push_back(exposure);

    SimulatedProperty drive = Property(kProperty_DriveMode, TypedValue::Enum(0),
                                       {"Drive Mode", "capture.drive", "Capture", "mode",
                                        "How one press of the shutter release takes images"});
    drive.descriptorFlags = kDescriptorFlag_SelectOnly;
    // The loop bound of 4 must stay equal to the number of names here.
    const char* const driveModes[] = {"Single", "Continuous Low", "Continuous High", "Self-Timer"};
    // Entries 0 to 3 with extra words 0x10 to 0x13, e.g. "Continuous High" gets 0x12.
    for (std::uint32_t mode = 0; mode < 4; ++mode)
        drive.attributes.push_back(Attribute(kAttribute_ListEntry, TypedValue::Enum(mode), driveModes[mode], 0x10 + mode));
    // The default is a copy of the first list entry's whole ValueEntry, text and extra word
    // included.
    drive.attributes.push_back(PropertyAttribute{kAttribute_Default, drive.attributes[0].entry});
    // The starting value is replaced by that same entry, so it reads "Single" and equals the
    // default.
    drive.value = drive.attributes[0].entry;
    table.push_back(drive);

    table.push_back(Property(kProperty_ImageStabiliser, TypedValue::Bool(true),
                             {"Image Stabiliser", "lens.stabiliser", "Lens", "on/off",
                              "Moves a lens group against camera shake"}));

    SimulatedProperty cameraTime = Property(kProperty_CameraTime, TypedValue::Time32(1700000000),
                                            {"Camera Time", "system.time", "Clock", "s since 1970",
                                             "Date and time of the camera's clock"});
    // Disabled: CheckWritable refuses it with the Disabled error, which it checks before
    // read-only.
    cameraTime.stateFlags = kStateFlag_Disabled;
    table.push_back(cameraTime);

    SimulatedProperty lastCapture = Property(kProperty_LastCaptureTime, TypedValue::Time64(1700000000123456789ULL),
                                             {"Last Capture Time", "capture.lasttime", "History",
                                              "ns since 1970", "When the last image was taken"});
    // A user level is set only here (20) and on the white balance gains (10); other entries keep
    // the default.
    lastCapture.userLevel = 20;
    table.push_back(lastCapture);

    // The four text entries each use a different string type: String, String32, String80 and
    // String256.
    table.push_back(Property(kProperty_OwnerName, TypedValue::Text(kValueType_String, "Ostrad Lab"),
                             {"Owner Name", "info.owner", "Ownership", "name", "Name written into every image"}));

    SimulatedProperty lens = Property(kProperty_LensName, TypedValue::Text(kValueType_String32, "Prime 50/1.8"),
                                      {"Lens Name", "lens.name", "Optics", "model",
                                       "Name the attached lens reports"});
    // Both flagged RefreshRequired and read-only, so host writes and restores are refused.
    lens.descriptorFlags = kDescriptorFlag_RefreshRequired;
    lens.stateFlags = kStateFlag_ReadOnly;
    table.push_back(lens);

    table.push_back(Property(kProperty_Copyright, TypedValue::Text(kValueType_String80, "(c) Ostrad Lab"),
                             {"Copyright", "info.copyright", "Rights", "notice",
                              "Copyright note written into every image"}));

    table.push_back(Property(kProperty_ImageComment, TypedValue::Text(kValueType_String256, "calibration run"),
                             {"Image Comment", "info.comment", "Annotation", "text",
                              "Comment written into the next image"}));

    // Multi-word values: a point and an area take two words, a rectangle four, an RGB triple three
    // floats.
    table.push_back(Property(kProperty_FocusPoint, TypedValue::Words(kValueType_Point, {1024, 768}),
                             {"Focus Point", "focus.point", "Autofocus", "px", "Centre of the focus area"}));

    table.push_back(Property(kProperty_ImageSize, TypedValue::Words(kValueType_Area, {6000, 4000}),
                             {"Image Size", "image.size", "Format", "px", "Width and height of captured images"}));

    table.push_back(Property(kProperty_SensorSize, TypedValue::Floats(kValueType_AreaFloat, {35.9f, 23.9f}),
                             {"Sensor Size", "sensor.size", "Sensor", "mm",
                              "Physical width and height of the sensor"}));

    table.push_back(Property(kProperty_CropArea, TypedValue::Words(kValueType_Rect, {0, 0, 6000, 4000}),
                             {"Crop Area", "image.crop", "Readout", "pixels", "Part of the sensor read out"}));

    SimulatedProperty gains = Property(kProperty_WhiteBalanceGains,
                                       TypedValue::Floats(kValueType_RgbFloat, {2.0f, 1.0f, 1.5f}),
                                       {"White Balance Gains", "whitebalance.gains", "Colour", "gain",
                                        "Multipliers of the red, green and blue channels"});
    gains.userLevel = 10;
    table.push_back(gains);

    // -3 is stored as its 32-bit unsigned wraparound, 0xFFFFFFFD, in the range's first word.
    table.push_back(Property(kProperty_ExposureBracket, TypedValue::Words(kValueType_Range, {std::uint32_t(-3), 3}),
                             {"Exposure Bracket", "exposure.bracket", "Bracketing", "EV/3",
                              "Lowest and highest offset of a bracketed series"}));

    table.push_back(Property(kProperty_IsoAutoLimits, TypedValue::Words(kValueType_RangeU32, {100, 6400}),
                             {"ISO Auto Limits", "exposure.isolimits", "Automatic", "ISO",
                              "Range the automatic ISO speed chooses from"}));

    table.push_back(Property(kProperty_FocusRange, TypedValue::Floats(kValueType_RangeFloat, {0.5f, 10.0f}),
                             {"Focus Range", "focus.range", "Focus Limits", "m",
                              "Nearest and farthest focus distance"}));

    table.push_back(Property(kProperty_ZoomRange, TypedValue::Doubles(kValueType_RangeDouble, {24.0, 70.0}),
                             {"Zoom Range", "lens.zoom", "Focal Length", "mm",
                              "Shortest and longest focal length of the lens"}));
    // Returned by value; changes a caller makes to the table never reach a later call.
    return table;
}

} // namespace Simulator
} // namespace Quon
