// Reading and writing properties through the exported Camera.

#include "SdkWithFakeTransport.h"

#include "QuonCameraSdk/SdkException.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace Quon::CameraSdk;

namespace {

constexpr unsigned int kExposure = 0x100;
constexpr unsigned int kGain = 0x101;
constexpr unsigned int kName = 0x102;
// The fake's properties do not include this id. The SDK treats it apart from the rest, as
// TheSdksOwnUserLevelSwitchGoesToTheTransportWithoutTypeChecks shows.
constexpr unsigned int kUserLevelSwitch = 0xB7D3A;

PropertyValue Labelled(PropertyValue value, const std::string& label)
{
    value.m_label = label;
    return value;
}

// The name comes from the decimal id: 0x100 becomes "Property 256", as the inconsistency log line
// expects.
PropertySpecification Property(unsigned int id, PropertyValue value, std::vector<PropertyValue> valueList = {})
{
    PropertySpecification property;
    property.m_id = id;
    property.m_value = std::move(value);
    property.m_name = "Property " + std::to_string(id);
    property.m_valueList = std::move(valueList);
    return property;
}

} // namespace

// Gives the fake three properties: an exposure double of 10.0 whose value list holds 5.0 (labelled
// "1/200") and 10.0, a gain int of 3, and a name string "cam".
class Properties : public SdkWithFakeTransport {
protected:
    void SetUp() override
    {
        SdkWithFakeTransport::SetUp();
        PropertySpecification exposure = Property(kExposure, PropertyValue(10.0),
                                                  {Labelled(PropertyValue(5.0), "1/200"), PropertyValue(10.0)});
        // Read back as "Exposure::Metering": the braced prefixes are dropped and the backslash
        // becomes "::".
        exposure.m_group = "{2}Exposure\\{5}Metering";
        exposure.m_unit = "ms";
        Fake().SetProperties({exposure, Property(kGain, PropertyValue(3)), Property(kName, PropertyValue(std::string("cam")))});
        m_camera = OpenCamera();
    }

    // The fake's record of the transport writes, in the order they were made.
    std::vector<FakeCameraTransport::PropertyWrite> Writes() { return Fake().Writes(); }

    Camera m_camera;
};

TEST_F(Properties, ReadsIdsValuesAndSpecifications)
{
    // Ids come back in the order they were given to the fake.
    EXPECT_EQ(m_camera.GetAllPropertyIds(), (std::vector<unsigned int>{kExposure, kGain, kName}));
    const PropertyValue gain = m_camera.GetProperty(kGain);
    EXPECT_EQ(gain.m_type, PropertyType::Int32);
    EXPECT_EQ(gain.m_integer, 3);
    EXPECT_EQ(m_camera.GetProperty(kName).m_text, "cam");

    const PropertySpecification exposure = m_camera.GetPropertySpec(kExposure);
    EXPECT_EQ(exposure.m_id, kExposure);
    EXPECT_EQ(exposure.m_group, "Exposure::Metering");
    EXPECT_EQ(exposure.m_unit, "ms");
    ASSERT_EQ(exposure.m_valueList.size(), 2u);
    // StringValue of a labelled entry gives its label rather than the number.
    EXPECT_EQ(exposure.m_valueList[0].StringValue(), "1/200");
}

TEST_F(Properties, AnUnknownPropertyIsReportedWithTheTransportsCodeAndText)
{
    try {
        m_camera.GetPropertySpec(0x999);
        ADD_FAILURE() << "read an unknown property";
    } catch (const SdkException& error) {
        // The fake's code and text reach the client unchanged inside the SdkException.
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::PropertyNotInCameraModel);
        EXPECT_STREQ(error.what(), "Could not find property with provided id");
    }
}

TEST_F(Properties, WritesReachTheCameraWithTheirValue)
{
    m_camera.SetProperty(kGain, PropertyValue(7));
    m_camera.SetProperty(kName, PropertyValue(std::string("renamed")));
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].m_cameraId, IdOf(m_camera));
    EXPECT_EQ(writes[0].m_propertyId, kGain);
    EXPECT_EQ(writes[0].m_value.m_integer, 7);
    EXPECT_EQ(writes[1].m_value.m_text, "renamed");
    // The fake stores the written value, so a later read returns it.
    EXPECT_EQ(m_camera.GetProperty(kGain).m_integer, 7);
}

TEST_F(Properties, AValueOfAnotherTypeIsRefusedBeforeItReachesTheCamera)
{
    // The current value is int32 while the default is int64. Both types are accepted in the rows
    // below, so matching either one is enough.
    PropertySpecification withDefault = Property(0x200, PropertyValue(1));
    withDefault.m_default = PropertyValue(std::int64_t{1});
    // The properties are replaced before a second camera opens, so that camera reads these.
    Fake().SetProperties({Property(kExposure, PropertyValue(10.0)), Property(kGain, PropertyValue(3)), withDefault});
    Camera camera = OpenCamera();

    const struct {
        const char* m_name;
        unsigned int m_property;
        PropertyValue m_value;
        bool m_refused;
    } table[] = {
        {"integer on a double", kExposure, PropertyValue(10), true},
        {"text on an integer", kGain, PropertyValue(std::string("3")), true},
        // An absent default (type 0) names no type that a value could have.
        {"undefined on a property without default", kGain, PropertyValue(), true},
        {"the type of the default", 0x200, PropertyValue(std::int64_t{2}), false},
        {"the type of the value", kGain, PropertyValue(4), false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        const std::size_t writesBefore = Writes().size();
        if (row.m_refused) {
            try {
                camera.SetProperty(row.m_property, row.m_value);
                ADD_FAILURE() << "accepted";
            } catch (const PropertyWrongTypeExc& error) {
                EXPECT_EQ(error.GetErrorCode(), ErrorCode::PropertyWrongType);
                EXPECT_STREQ(error.what(), "PropertyValue is not the same Type as the Property");
            }
            // A refused value never reaches the transport, so the number of writes stays the same.
            EXPECT_EQ(Writes().size(), writesBefore);
        } else {
            EXPECT_NO_THROW(camera.SetProperty(row.m_property, row.m_value));
            EXPECT_EQ(Writes().size(), writesBefore + 1);
        }
    }
}

TEST_F(Properties, ADoubleNextToAnEntryOfTheValueListIsSentAsThatEntry)
{
    const struct {
        double m_set;
        double m_sent;
    } table[] = {
        {10.0000001, 10.0},
        {4.9999995, 5.0},
        {10.01, 10.01},
        {7.5, 7.5},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_set);
        const PropertyValue value(row.m_set);
        m_camera.SetProperty(kExposure, value);
        EXPECT_EQ(Writes().back().m_value.m_double, row.m_sent);
        // Only the copy that is sent is adjusted.
        EXPECT_EQ(value.m_double, row.m_set); // the client's value stays as it was
    }
}

TEST_F(Properties, AValueListOfMixedTypesIsNotUsedToAdjustADouble)
{
    // An int among the entries makes the list inconsistent: the double is sent unchanged and one
    // log line is written instead.
    Fake().SetProperties({Property(kExposure, PropertyValue(10.0), {PropertyValue(1), PropertyValue(10.0)})});
    Camera camera = OpenCamera();
    camera.SetProperty(kExposure, PropertyValue(10.0000001));
    EXPECT_EQ(Writes().back().m_value.m_double, 10.0000001);
    EXPECT_EQ(LinesWith("SetProperty discovered an inconsistency in ValueList for property (256) Property 256!").size(),
              1u);
}

TEST_F(Properties, TheSdksOwnUserLevelSwitchGoesToTheTransportWithoutTypeChecks)
{
    // The camera knows no such property: a type check would have failed on reading it.
    EXPECT_THROW(m_camera.SetProperty(kUserLevelSwitch, PropertyValue(std::string("on"))), PropertyNotFoundExc);
    // The write did reach the transport. The PropertyNotFoundExc comes from the transport's
    // answer, not from a check made beforehand.
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0].m_propertyId, kUserLevelSwitch);
}
