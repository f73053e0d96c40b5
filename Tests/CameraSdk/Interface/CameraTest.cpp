// Listing, opening and closing cameras through the exported Camera, and what a Camera that is
// not open does.

#include "SdkWithFakeTransport.h"

#include "QuonCameraSdk/SdkException.h"

#include <functional>
#include <typeinfo>
#include <vector>

using namespace Quon::CameraSdk;

using CameraLifetime = SdkWithFakeTransport;

// OpenCamera, IdOf and Fake come from the SdkWithFakeTransport fixture; Fake() is the fake
// transport whose records each test reads.
TEST_F(CameraLifetime, EachOpenedCameraHasItsOwnIdAndClosesOnce)
{
    Camera first = OpenCamera();
    Camera second = OpenCamera();
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(second.IsOpen());
    const std::uint32_t firstId = IdOf(first);
    const std::uint32_t secondId = IdOf(second);
    EXPECT_NE(firstId, secondId);
    // A camera from the fixture's OpenCamera reports Tcp, while one from OpenUsbCamera reports
    // Usb3 further down.
    EXPECT_EQ(first.GetConnectionType(), TetherConnection::Tcp);

    first.Close();
    EXPECT_FALSE(first.IsOpen());
    // The close shows both here (IsOpen false) and at the transport, and it touches only its own
    // id.
    EXPECT_FALSE(Fake().IsCameraOpen(firstId));
    EXPECT_TRUE(Fake().IsCameraOpen(secondId));
    first.Close(); // does nothing more

    // Ids are not used again.
    Camera third = OpenCamera();
    EXPECT_NE(IdOf(third), firstId);
    EXPECT_NE(IdOf(third), secondId);
}

TEST_F(CameraLifetime, DestroyingACameraClosesIt)
{
    std::uint32_t id = 0;
    {
        Camera camera = OpenCamera();
        id = IdOf(camera);
        // Live view is switched on so that the destructor's order of steps shows at the transport.
        camera.EnableLiveView();
    }
    // The camera left scope without Close, so only its destructor can have closed it.
    EXPECT_FALSE(Fake().IsCameraOpen(id));
    // Live view goes off before the camera closes.
    EXPECT_FALSE(Fake().WasLiveViewOnAtClose(id));
}

TEST_F(CameraLifetime, OpenIpCameraPassesAddressAndCreatorOnUnchanged)
{
    // The fake records the address and creator it received; both must match what was passed, byte
    // for byte and number for number.
    Camera camera = Camera::OpenIpCamera("10.1.2.3", "", 77);
    EXPECT_EQ(Fake().LastIpAddress(), "10.1.2.3");
    EXPECT_EQ(Fake().LastCreator(), 77u);
}

TEST_F(CameraLifetime, OpeningFailuresArriveAsTheirExceptionClassesWithTheirTexts)
{
    const struct {
        const char* m_name;
        const char* m_address;
        const char* m_code;
        // Compared with typeid of the caught object, so a subclass does not match a row expecting
        // a plain SdkException.
        const std::type_info& m_type;
        ErrorCode m_error;
        const char* m_text;
        const char* m_addressAtTransport; // "" when the call must not reach it
    } table[] = {
        {"empty address", "", "", typeid(CameraCouldNotConnectExc), ErrorCode::InvalidAddress,
         "Empty or null IP addresss", ""},
        {"three octets", "10.0.0", "", typeid(CameraCouldNotConnectExc), ErrorCode::InvalidAddress,
         "Provided IP is not a valid IPv4 address", "10.0.0"},
        {"letters", "10.0.0.x", "", typeid(CameraCouldNotConnectExc), ErrorCode::InvalidAddress,
         "Provided IP is not a valid IPv4 address", "10.0.0.x"},
        // The core passes the text on as it is; judging the octets is the transport's part.
        {"octet out of range", "300.1.2.3", "", typeid(CameraCouldNotConnectExc), ErrorCode::InvalidAddress,
         "Provided IP is not a valid IPv4 address", "300.1.2.3"},
        {"wrong authentication code", "10.0.0.1", "wrong", typeid(SdkException), ErrorCode::AuthenticationFailed,
         "Camera rejected connection: Authentication code missing or incorrect.", "10.0.0.1"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        // Reset is needed before each row so LastIpAddress shows only this row; the empty-address
        // row expects it to stay empty.
        Fake().Reset();
        Fake().SetAuthenticationCode("secret");
        try {
            // Only the last row's code differs from "secret", so only that row can fail on
            // authentication.
            Camera::OpenIpCamera(row.m_address, row.m_code, 0);
            ADD_FAILURE() << "opened";
        } catch (const SdkException& error) {
            EXPECT_EQ(typeid(error), row.m_type);
            EXPECT_EQ(error.GetErrorCode(), row.m_error);
            EXPECT_STREQ(error.what(), row.m_text);
        }
        // The empty-address row is refused before the transport, so "" is expected there; the
        // others reach it with their text unchanged.
        EXPECT_EQ(Fake().LastIpAddress(), row.m_addressAtTransport);
    }
}

TEST_F(CameraLifetime, TheCamerasConnectionLimitArrivesAsAPlainSdkException)
{
    // With a limit of one, the second OpenCamera must fail while the first stays open.
    Fake().SetConnectionLimit(1);
    Camera open = OpenCamera();
    try {
        OpenCamera();
        ADD_FAILURE() << "opened beyond the limit";
    } catch (const SdkException& error) {
        // The exact type shows the limit is reported as a plain SdkException, unlike a bad
        // address, which arrives as CameraCouldNotConnectExc.
        EXPECT_EQ(typeid(error), typeid(SdkException));
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::TooManyConnections);
        EXPECT_STREQ(error.what(), "Camera rejected connection: Limit of open connections reached.");
    }
    EXPECT_TRUE(open.IsOpen());
}

TEST_F(CameraLifetime, UsbCamerasOpenByNameOrTheFirstOne)
{
    // Back is never opened below, so the listing can show an entry that is not open.
    Fake().SetDevices({{1, "Front", "AB000001", "", false}, {1, "Back", "AB000002", "", false},
                       {1, "Side", "AB000003", "", false}});
    // An empty name opens the first device, which is why Front shows as open in the listing.
    Camera first = Camera::OpenUsbCamera("", "");
    Camera side = Camera::OpenUsbCamera("Side", "");
    // The IP camera opened alongside is listed after the USB devices, with connection type 4 and
    // the name IpCamera.
    Camera ip = Camera::OpenIpCamera("10.0.0.7", "", 0);
    EXPECT_EQ(first.GetConnectionType(), TetherConnection::Usb3);

    const std::vector<CameraListElement> cameras = Camera::GetAvailableCameras();
    // Three USB devices plus the IP camera; the loop compares by index, so it relies on this
    // order.
    ASSERT_EQ(cameras.size(), 4u);
    const struct {
        const char* m_name;
        const char* m_serialNumber;
        const char* m_ipAddress;
        std::uint32_t m_connectionType;
        bool m_open;
    } expected[] = {
        {"Front", "AB000001", "", 1, true},
        {"Back", "AB000002", "", 1, false},
        {"Side", "AB000003", "", 1, true},
        {"IpCamera", "", "10.0.0.7", 4, true},
    };
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(expected[i].m_name);
        EXPECT_EQ(cameras[i].m_name, expected[i].m_name);
        EXPECT_EQ(cameras[i].m_serialNumber, expected[i].m_serialNumber);
        EXPECT_EQ(cameras[i].m_ipAddress, expected[i].m_ipAddress);
        EXPECT_EQ(cameras[i].m_connectionType, expected[i].m_connectionType);
        EXPECT_EQ(cameras[i].m_open, expected[i].m_open);
    }

    try {
        // A name not among the devices throws SdkCameraNotFoundExc instead of falling back to the
        // first device as an empty name does.
        Camera::OpenUsbCamera("Top", "");
        ADD_FAILURE() << "opened a camera that is not there";
    } catch (const SdkCameraNotFoundExc& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::CameraNotFound);
        EXPECT_STREQ(error.what(), "No such camera found");
    }
}

using CameraMoves = SdkWithFakeTransport;

TEST_F(CameraMoves, MovingHandsTheCameraOverAndLeavesTheSourceNotOpen)
{
    Camera source = OpenCamera();
    const std::uint32_t id = IdOf(source);
    // The source loses its implementation, so its calls throw CameraNotOpenExc, while the
    // transport sees no close.
    Camera target(std::move(source));
    EXPECT_FALSE(source.IsOpen());
    EXPECT_THROW(source.GetId(), CameraNotOpenExc);
    ASSERT_TRUE(target.IsOpen());
    EXPECT_EQ(IdOf(target), id);
    EXPECT_TRUE(Fake().IsCameraOpen(id));
}

TEST_F(CameraMoves, MoveAssignmentClosesTheTargetsCamera)
{
    Camera target = OpenCamera();
    Camera source = OpenCamera();
    const std::uint32_t oldId = IdOf(target);
    const std::uint32_t newId = IdOf(source);
    // Move assignment closes the camera the target held before it takes the source's.
    target = std::move(source);
    EXPECT_FALSE(Fake().IsCameraOpen(oldId));
    EXPECT_TRUE(Fake().IsCameraOpen(newId));
    EXPECT_EQ(IdOf(target), newId);
    EXPECT_FALSE(source.IsOpen());
}

TEST_F(CameraMoves, ACameraThatIsNotOpenRefusesEveryOperation)
{
    Camera closed = OpenCamera();
    closed.Close();
    Camera moved = OpenCamera();
    Camera keeper(std::move(moved));
    // A default-built Camera was never opened and has no implementation.
    Camera never;

    const std::vector<std::pair<const char*, std::function<void(Camera&)>>> operations = {
        {"GetId", [](Camera& c) { c.GetId(); }},
        {"GetConnectionType", [](Camera& c) { c.GetConnectionType(); }},
        {"GetAllPropertyIds", [](Camera& c) { c.GetAllPropertyIds(); }},
        {"GetProperty", [](Camera& c) { c.GetProperty(1); }},
        {"GetPropertySpec", [](Camera& c) { c.GetPropertySpec(1); }},
        {"SetProperty", [](Camera& c) { c.SetProperty(1, PropertyValue(1)); }},
        {"EnableImageReceiving", [](Camera& c) { c.EnableImageReceiving(true); }},
        {"SetHostStorageCapacity", [](Camera& c) { c.SetHostStorageCapacity(1); }},
        {"TriggerCapture", [](Camera& c) { c.TriggerCapture(); }},
        {"WaitForImage", [](Camera& c) { c.WaitForImage(1); }},
        {"WakeUpWaitingImageThreads", [](Camera& c) { c.WakeUpWaitingImageThreads(); }},
        {"EnableLiveView", [](Camera& c) { c.EnableLiveView(); }},
        {"DisableLiveView", [](Camera& c) { c.DisableLiveView(); }},
        {"WaitForLiveView", [](Camera& c) { c.WaitForLiveView(1); }},
    };
    // The closed, moved-from and never-opened cameras are checked; keeper holds the moved camera
    // and must stay open.
    for (Camera* camera : {&closed, &moved, &never}) {
        EXPECT_FALSE(camera->IsOpen());
        for (const auto& operation : operations) {
            SCOPED_TRACE(operation.first);
            try {
                operation.second(*camera);
                ADD_FAILURE() << "did not throw";
            } catch (const CameraNotOpenExc& error) {
                EXPECT_EQ(error.GetErrorCode(), ErrorCode::CameraNotOpen);
                EXPECT_STREQ(error.what(), "The camera is not open");
            }
        }
    }
    EXPECT_TRUE(keeper.IsOpen());
    // A camera without implementation (never opened, or moved from) has no configuration to hand out.
    EXPECT_THROW(moved.GetLiveViewConfiguration(), CameraNotOpenExc);
    // A closed camera still has its implementation, so it hands out a configuration rather than
    // throwing.
    EXPECT_NO_THROW(closed.GetLiveViewConfiguration());
    // Switching receiving off on a camera that was never opened is allowed.
    Camera dummy;
    EXPECT_NO_THROW(dummy.EnableImageReceiving(false));
}

TEST_F(CameraMoves, ACameraClosedUnderneathStaysOpenHereButItsCallsFail)
{
    Camera camera = OpenCamera();
    // The fake drops the connection without this Camera knowing, so IsOpen reflects only this
    // side's state.
    Fake().Disconnect(IdOf(camera));
    EXPECT_TRUE(camera.IsOpen());
    try {
        // The transport no longer knows the id, so the call fails with CameraNotOpenExc although
        // IsOpen is true.
        camera.TriggerCapture();
        ADD_FAILURE() << "triggered on a dropped camera";
    } catch (const CameraNotOpenExc& error) {
        EXPECT_STREQ(error.what(), "The camera is not open");
    }
    // Close still works on such a camera and makes IsOpen false.
    camera.Close();
    EXPECT_FALSE(camera.IsOpen());
}
