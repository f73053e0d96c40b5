#pragma once
// The fixture of the exported interface's tests: the process's one SDK, opened on first use
// with a FakeCameraTransport in place of the library's own, and the fake reset around each test
// (its cameras closed, its scripts forgotten; camera and listener ids go on counting). The SDK's
// log lines of the test are kept (see LogCapture).

#include "FakeCameraTransport.h"
#include "LogCapture.h"
#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/EnsureOpen.h"
#include "QuonCameraSdk/SdkException.h"
#include "Sdk.h"
#include "WakeUntilDone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

class SdkWithFakeTransport : public LogCapture {
protected:
    static FakeCameraTransport& Fake()
    {
        static FakeCameraTransport* const fake = [] {
            auto made = std::make_unique<FakeCameraTransport>();
            FakeCameraTransport* raw = made.get();
            auto pending = std::make_shared<std::unique_ptr<CameraTransportInterface>>(std::move(made));
            Sdk::SetTransportMaker([pending] { return std::move(*pending); });
            Quon::CameraSdk::EnsureOpen();
            return raw;
        }();
        return *fake;
    }

    void SetUp() override
    {
        LogCapture::SetUp();
        Fake().Reset();
    }

    void TearDown() override
    {
        Fake().Reset();
        LogCapture::TearDown();
    }

    static Quon::CameraSdk::Camera OpenCamera()
    {
        return Quon::CameraSdk::Camera::OpenIpCamera("192.168.0.10", "", 0);
    }

    static std::uint32_t IdOf(const Quon::CameraSdk::Camera& camera)
    {
        return static_cast<std::uint32_t>(camera.GetId());
    }

    // Runs wait on a thread of its own and returns once that thread holds the one waiter's
    // place: when probe, a short wait of this thread on the same thing, is refused with
    // AnotherThreadPendingExc. The waiting thread tries again while a probe holds the place.
    template <typename Wait>
    static auto WaitOnAnotherThread(Wait wait, const std::function<void()>& probe) -> std::future<decltype(wait())>
    {
        auto waiting = std::async(std::launch::async, [wait] {
            for (;;) {
                try {
                    return wait();
                } catch (const Quon::CameraSdk::AnotherThreadPendingExc&) {
                }
            }
        });
        // Ends also when the waiting thread's call ended otherwise, for the test to see how.
        while (waiting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            try {
                probe();
            } catch (const Quon::CameraSdk::AnotherThreadPendingExc&) {
                return waiting;
            } catch (const Quon::CameraSdk::SdkException&) {
                // The probe's own wait ended: the other thread does not wait yet.
            }
        }
        return waiting;
    }
};
