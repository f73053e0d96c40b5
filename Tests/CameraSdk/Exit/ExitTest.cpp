// How a program that uses the SDK ends. Each scenario runs in a fresh process of its own and
// ends as a program returning from main does (std::exit runs the static destructors, among them
// the SDK's close); the case passes when the process ends with 0 and its standard error shows
// what the scenario reported.

#include "FakeCameraTransport.h"
#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/Notifications.h"
#include "QuonCameraSdk/SdkException.h"
#include "Sdk.h"
#include "SdkCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace Quon::CameraSdk;

namespace {

void RunInFreshProcess(void (*scenario)(), const char* stderrPattern)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            scenario();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), stderrPattern);
}

void Report(const char* text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Puts a fake transport into the SDK that opens next; the SDK owns it.
FakeCameraTransport* InstallFake()
{
    auto made = std::make_unique<FakeCameraTransport>();
    FakeCameraTransport* raw = made.get();
    auto pending = std::make_shared<std::unique_ptr<CameraTransportInterface>>(std::move(made));
    Sdk::SetTransportMaker([pending] { return std::move(*pending); });
    return raw;
}

// The threads that wait in the SDK when the program ends: each reports how its wait ended, and
// the close at exit waits, for a bounded time, until every one has.
class Waiters {
public:
    explicit Waiters(int count) : m_expected(count) {}

    template <typename Wait>
    void Start(const char* name, Wait wait)
    {
        std::thread([this, name, wait] {
            std::string outcome;
            while (outcome.empty()) {
                try {
                    wait();
                    outcome = "returned";
                } catch (const AnotherThreadPendingExc&) {
                    // The scenario's probe held the place for a moment: wait again.
                } catch (const SdkException& error) {
                    outcome = std::to_string(static_cast<int>(error.GetErrorCode()));
                }
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_report += std::string(name) + " ended (" + outcome + ")\n";
            ++m_ended;
            m_condition.notify_all();
        }).detach();
    }

    // Called by the SDK's close; the threads run their way out meanwhile.
    void ReportWhenAllEnded()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait_for(lock, std::chrono::seconds(20), [this] { return m_ended == m_expected; });
        Report(m_report.c_str());
        Report((std::to_string(m_ended) + " of " + std::to_string(m_expected) + " waits ended\n").c_str());
    }

private:
    const int m_expected;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_ended = 0;
    std::string m_report;
};

} // namespace

TEST(ProgramExit, AProgramThatOnlyListensClosesTheSdk)
{
    RunInFreshProcess(
        [] {
            InstallFake()->SetDeinitHook([] { Report("transport closed\n"); });
            Listener listener;
            listener.EnableNotification(SdkEventId::CameraFound);
        },
        "transport closed");
}

TEST(ProgramExit, ThreadsStillWaitingAreWokenByTheClose)
{
    RunInFreshProcess(
        [] {
            FakeCameraTransport* fake = InstallFake();
            PropertySpecification mode;
            mode.m_id = 0x300;
            mode.m_value = PropertyValue(0);
            fake->SetProperties({mode});
            // Never destroyed: the threads use them until the process ends, and it is the SDK's
            // close that must end their waits.
            static Camera& camera = *new Camera(Camera::OpenIpCamera("10.0.0.1", "", 0));
            static Listener& listener = *new Listener();
            static const unsigned int listenerId = Notifications::RegisterListener();
            static const PropertyValue& value = *new PropertyValue(1);
            static Waiters& waiters = *new Waiters(5);
            fake->SetDeinitHook([] { waiters.ReportWhenAllEnded(); });
            camera.EnableImageReceiving(true);
            camera.EnableLiveView();

            std::atomic<bool> transactionSet{false};
            fake->SetWriteHook([&transactionSet](const FakeCameraTransport::PropertyWrite&) { transactionSet = true; });
            waiters.Start("image", [] { camera.WaitForImage(0); });
            waiters.Start("live view", [] { camera.WaitForLiveView(0); });
            waiters.Start("listener", [] {
                NotificationEvent event;
                listener.WaitForNotification(event, 0);
            });
            waiters.Start("listener id", [] { Notifications::WaitForNotification(listenerId, 0); });
            waiters.Start("transaction", [] { camera.BeginSetProperty(0x300, value).AndWaitFor(0x300, 0); });

            // The waits have begun once a second waiter on the same thing is refused.
            const auto refused = [](auto probe) {
                for (;;) {
                    try {
                        probe();
                    } catch (const AnotherThreadPendingExc&) {
                        return;
                    } catch (const SdkException&) {
                    }
                }
            };
            refused([] { camera.WaitForImage(1); });
            refused([] { camera.WaitForLiveView(1); });
            refused([] {
                NotificationEvent event;
                listener.WaitForNotification(event, 1);
            });
            refused([] {
                NotificationEvent event;
                Notifications::WaitForNotification(listenerId, event, 1);
            });
            while (!transactionSet) {
                std::this_thread::yield();
            }
            fake->SetWriteHook(nullptr);
        },
        "5 of 5 waits ended");
}

TEST(ProgramExit, ImagesHeldBeyondTheSdksCloseAreGivenBackSafely)
{
    RunInFreshProcess(
        [] {
            FakeCameraTransport* fake = InstallFake();
            const std::shared_ptr<FakeCameraTransport::BufferCounts> counts = fake->Buffers();
            PelxImageFile image;
            LiveViewImage frame;
            {
                Camera camera = Camera::OpenIpCamera("10.0.0.1", "", 0);
                const std::uint32_t id = static_cast<std::uint32_t>(camera.GetId());
                camera.EnableImageReceiving(true);
                fake->QueueImage(id, "IMG_0001.PELX", std::vector<std::uint8_t>(100, 7));
                FakeCameraTransport::LiveViewFrame liveView;
                liveView.m_bytes.assign(12, 9);
                liveView.m_description.m_size = 12;
                liveView.m_description.m_pixelSize = 3;
                liveView.m_description.m_width = 2;
                liveView.m_description.m_height = 2;
                liveView.m_description.m_format = 1;
                fake->ShowLiveViewFrame(id, liveView);
                image = camera.WaitForImage(1000);
                frame = camera.WaitForLiveView(1000);
            }
            // As at process exit: the SDK closes and deletes its transport (the fake with it).
            EXPECT_EQ(Quon::CameraSdkC::CloseSdk(false), 0);
            EXPECT_EQ(image.m_data.get()[99], 7);
            EXPECT_EQ(frame.m_data.get()[11], 9);
            image = PelxImageFile();
            frame = LiveViewImage();
            EXPECT_EQ(counts->m_handedOut.load(), 2);
            EXPECT_EQ(counts->m_released.load(), 2);
            Report("released after the close\n");
        },
        "released after the close");
}
