/*
 * Mocks the camera transport interface with GoogleMock, so that lifetime tests can script what
 * each transport call returns and expect calls such as Start and Deinit. A test installs it
 * through the Sdk's transport maker; from then on the Sdk owns and deletes it. m_onDestroyed tells
 * the test when that deletion happens.
 */
#pragma once
// A camera transport that tests script and inspect in place of the library's own.

#include "CameraTransportInterface.h"

#include <gmock/gmock.h>

#include <functional>

class MockCameraTransport : public CameraTransportInterface {
public:
    using CameraList = Quon::CameraSdkC::IVector<Quon::CameraSdkC::CameraSpecification>;
    using PropertyIds = Quon::CameraSdkC::IVector<std::uint32_t>;

    // Called when the Sdk deletes its transport.
    std::function<void()> m_onDestroyed;

    // Runs the hook, when one is set, as the Sdk deletes its transport. The lifetime tests use it
    // to set an atomic flag and check when the transport goes.
    ~MockCameraTransport() override
    {
        if (m_onDestroyed) {
            m_onDestroyed();
        }
    }

    // Without a scripted action, GoogleMock returns false for bool. InstallMockTransport therefore
    // makes Start return true by default.
    MOCK_METHOD(bool, Start, (), (override));
    MOCK_METHOD(void, Deinit, (), (override));
    // The int results are the transport's status codes. Results are handed back through reference
    // parameters, which an action has to fill in itself.
    MOCK_METHOD(int, GetCameraList, (CameraList&), (override));
    MOCK_METHOD(int, OpenIpCamera, (std::uint32_t&, const char*, const char*, std::uint32_t), (override));
    MOCK_METHOD(int, OpenUsbCamera, (std::uint32_t&, const char*, const char*), (override));
    MOCK_METHOD(int, CloseCamera, (std::uint32_t), (override));
    MOCK_METHOD(bool, IsCameraOpen, (std::uint32_t), (override));
    MOCK_METHOD(int, GetConnectionType, (std::uint32_t, std::uint32_t&), (override));
    MOCK_METHOD(int, TriggerCapture, (std::uint32_t), (override));
    MOCK_METHOD(int, EnableImageReceiving, (std::uint32_t, bool), (override));
    MOCK_METHOD(int, SetHostStorageCapacity, (std::uint32_t, std::uint32_t), (override));
    MOCK_METHOD(int, WaitForImage,
                (std::uint32_t, const std::uint8_t*&, std::uint32_t&, ImageReleaser&, std::uint32_t&, std::string&,
                 std::uint32_t),
                (override));
    MOCK_METHOD(int, EnableLiveView, (std::uint32_t, bool), (override));
    MOCK_METHOD(int, WaitForLiveViewImage,
                (std::uint32_t, const std::uint8_t*&, Quon::CameraSdkC::LiveViewImageDescription&, ImageReleaser&,
                 std::uint32_t),
                (override));
    // Among the calls that tests can expect; the lifetime tests in this document script only Start
    // and Deinit.
    MOCK_METHOD(int, WakeUpWaitingImageThread, (std::uint32_t), (override));
    MOCK_METHOD(int, GetLiveViewFormat, (std::uint32_t, std::uint32_t&), (override));
    MOCK_METHOD(int, GetLiveViewCrop, (std::uint32_t, Quon::CameraSdk::ValueRect&), (override));
    MOCK_METHOD(int, GetLiveViewPreferredMaxDimension, (std::uint32_t, std::uint32_t&), (override));
    MOCK_METHOD(int, GetLiveViewLightness, (std::uint32_t, float&), (override));
    MOCK_METHOD(int, SetLiveViewFormat, (std::uint32_t, std::uint32_t), (override));
    MOCK_METHOD(int, SetLiveViewCrop, (std::uint32_t, const Quon::CameraSdk::ValueRect&), (override));
    MOCK_METHOD(int, SetLiveViewPreferredMaxDimension, (std::uint32_t, std::uint32_t), (override));
    MOCK_METHOD(int, SetLiveViewWhiteBalancePoint, (std::uint32_t, const Quon::CameraSdk::ValuePoint&), (override));
    MOCK_METHOD(int, SetLiveViewLightness, (std::uint32_t, float), (override));
    MOCK_METHOD(int, GetLiveViewFullImageSize, (std::uint32_t, std::uint32_t&, std::uint32_t&), (override));
    MOCK_METHOD(int, GetProperty, (std::uint32_t, std::uint32_t, Quon::CameraSdkC::PropertySpecification&),
                (override));
    MOCK_METHOD(int, GetPropertyValue, (std::uint32_t, std::uint32_t, Quon::CameraSdkC::PropertyValue&), (override));
    MOCK_METHOD(int, GetPropertyIds, (std::uint32_t, PropertyIds&), (override));
    MOCK_METHOD(int, SetProperty, (std::uint32_t, std::uint32_t, const Quon::CameraSdkC::PropertyValue&), (override));
};
