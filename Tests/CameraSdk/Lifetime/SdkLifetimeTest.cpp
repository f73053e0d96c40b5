// The SDK's life in a process: it opens once, closes at exit (or by CloseSdk) and never opens
// again. Each case runs its scenario in a fresh process of its own.

#include "CoreError.h"
#include "MockCameraTransport.h"
#include "NotificationQueue.h"
#include "ObjectFactory.h"
#include "IString.h"
#include "QuonCameraSdk/EnsureOpen.h"
#include "QuonCameraSdk/SdkException.h"
#include "QuonCameraSdk/SdkLogging.h"
#include "Sdk.h"
#include "SdkCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>
#include <unistd.h>

using namespace Quon::CameraSdkC;
using testing::NiceMock;
using testing::Return;

namespace {

// Runs the scenario in a child process that starts afresh; it passes when the scenario records
// no failure and the child's standard error matches the pattern.
void RunInFreshProcess(void (*scenario)(), const char* stderrPattern = "")
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            scenario();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), stderrPattern);
}

// Makes the next Sdk take a fresh mock transport, which the Sdk owns; returns it for scripting.
// destroyed (when given) is set when the Sdk deletes it.
MockCameraTransport* InstallMockTransport(std::atomic<bool>* destroyed = nullptr)
{
    auto mock = std::make_unique<NiceMock<MockCameraTransport>>();
    MockCameraTransport* raw = mock.get();
    ON_CALL(*raw, Start()).WillByDefault(Return(true));
    if (destroyed) {
        raw->m_onDestroyed = [destroyed] { *destroyed = true; };
    }
    auto pending = std::make_shared<std::unique_ptr<CameraTransportInterface>>(std::move(mock));
    Sdk::SetTransportMaker([pending] { return std::move(*pending); });
    return raw;
}

// For an SDK that stays open until the process ends: checks the mock's expectations now.
void KeepOpenUntilExit(MockCameraTransport* mock)
{
    testing::Mock::VerifyAndClearExpectations(mock);
    testing::Mock::AllowLeak(mock);
}

// Runs the call on a thread of its own, whose last error starts empty.
template <typename F>
void OnFreshThread(F&& call)
{
    std::thread(std::forward<F>(call)).join();
}

} // namespace

TEST(SdkLifetime, ASecondOpenStartsNothing)
{
    RunInFreshProcess([] {
        MockCameraTransport* transport = InstallMockTransport();
        EXPECT_CALL(*transport, Start()).WillOnce(Return(true));
        EXPECT_EQ(OpenSdk(), 0);
        EXPECT_STREQ(GetLastErrorText(), "");
        EXPECT_TRUE(IsSdkOpen());
        EXPECT_EQ(OpenSdk(), 0);
        EXPECT_STREQ(GetLastErrorText(), "SDK is already open");
        KeepOpenUntilExit(transport);
    });
}

TEST(SdkLifetime, CoreCallsBeforeTheOpenFailWithSdkNotOpen)
{
    RunInFreshProcess([] {
        OnFreshThread([] {
            EXPECT_EQ(SetFactory(nullptr), -3);
            EXPECT_STREQ(GetLastErrorText(), "SDK not open (not opened yet)");
            ObjectFactory* factory = nullptr;
            EXPECT_EQ(GetFactory(factory), -3);
            EXPECT_FALSE(IsSdkOpen());
            EXPECT_EQ(CloseSdk(false), 0);
            EXPECT_EQ(CloseSdk(true), -3);
        });
    });
}

TEST(SdkLifetime, AfterTheCloseEveryCoreCallFailsForGood)
{
    RunInFreshProcess([] {
        std::atomic<bool> destroyed{false};
        MockCameraTransport* transport = InstallMockTransport(&destroyed);
        EXPECT_CALL(*transport, Deinit()).Times(1);
        ASSERT_EQ(OpenSdk(), 0);
        ASSERT_EQ(RegisterDefaultFactory(), 0);
        EXPECT_EQ(CloseSdk(false), 0);
        EXPECT_TRUE(destroyed.load());

        int makerCalls = 0;
        Sdk::SetTransportMaker([&makerCalls] {
            ++makerCalls;
            return std::unique_ptr<CameraTransportInterface>();
        });
        const auto expectClosed = [](int code) {
            EXPECT_EQ(code, -3);
            EXPECT_STREQ(GetLastErrorText(), "SDK not open (closed/deleted)");
        };
        expectClosed(SetFactory(nullptr));
        ObjectFactory* factory = nullptr;
        expectClosed(GetFactory(factory));
        EXPECT_EQ(factory, nullptr);
        EXPECT_FALSE(IsSdkOpen());
        expectClosed(CloseSdk(true));
        EXPECT_EQ(CloseSdk(false), 0);
        OnFreshThread([&] { expectClosed(SetFactory(nullptr)); });

        EXPECT_EQ(OpenSdk(), 0);
        EXPECT_STREQ(GetLastErrorText(), "SDK is already open");
        EXPECT_EQ(makerCalls, 0);
        EXPECT_FALSE(IsSdkOpen());
    });
}

TEST(SdkLifetime, CloseEndsListenerWaitsThenTheTransportThenTheFactory)
{
    RunInFreshProcess(
        [] {
            dup2(STDERR_FILENO, STDOUT_FILENO); // the factory reports on the standard output
            std::atomic<bool> destroyed{false};
            MockCameraTransport* transport = InstallMockTransport(&destroyed);
            ASSERT_EQ(OpenSdk(), 0);
            ASSERT_EQ(RegisterDefaultFactory(), 0);
            ObjectFactory* factory = nullptr;
            ASSERT_EQ(GetFactory(factory), 0);
            IString* leftBehind = factory->CreateString();
            leftBehind->Set("left behind", 11);

            std::shared_ptr<NotificationQueue> queue = std::make_shared<NotificationQueue>();
            {
                std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
                std::lock_guard<std::recursive_mutex> lock(sdk->GetMutex());
                sdk->GetListeners()[sdk->TakeNextListenerId()] = queue;
            }
            bool waitResult = true;
            std::thread waiter([&waitResult, queue] {
                Quon::CameraSdk::NotificationEvent event;
                waitResult = queue->WaitForNotification(event, 0);
            });

            EXPECT_CALL(*transport, Deinit()).WillOnce([] {
                // Listeners are gone before the transport closes; the factory is still there.
                std::shared_ptr<Sdk> sdk = Sdk::GetInstance(true);
                ASSERT_TRUE(sdk);
                EXPECT_TRUE(sdk->GetListeners().empty());
                EXPECT_NE(sdk->GetFactory(), nullptr);
            });
            EXPECT_EQ(CloseSdk(false), 0);
            waiter.join();
            EXPECT_FALSE(waitResult);
            EXPECT_TRUE(destroyed.load());
            queue.reset();
            // Released after the factory went: must not reach it.
            leftBehind->Release();
            delete leftBehind;
        },
        "DefaultFactory: Undeleted string: \"left behind\"");
}

TEST(SdkLifetime, ACallInFlightKeepsTheSdkUntilItEnds)
{
    RunInFreshProcess([] {
        std::atomic<bool> destroyed{false};
        InstallMockTransport(&destroyed);
        ASSERT_EQ(OpenSdk(), 0);
        std::shared_ptr<Sdk> inFlight = Sdk::GetInstance(false);
        ASSERT_TRUE(inFlight);
        EXPECT_EQ(CloseSdk(false), 0);
        EXPECT_FALSE(destroyed.load());
        EXPECT_FALSE(Sdk::GetInstance(false));
        inFlight.reset();
        EXPECT_TRUE(destroyed.load());
    });
}

TEST(SdkLifetime, ARefusedStartLeavesNoOpenSdk)
{
    RunInFreshProcess([] {
        MockCameraTransport* refusing = InstallMockTransport();
        EXPECT_CALL(*refusing, Start()).WillOnce(Return(false));
        EXPECT_CALL(*refusing, Deinit()).Times(1);
        EXPECT_EQ(OpenSdk(), -1);
        EXPECT_STREQ(GetLastErrorText(), "Failed to get Tavrix instance");
        EXPECT_FALSE(IsSdkOpen());

        MockCameraTransport* throwing = InstallMockTransport();
        EXPECT_CALL(*throwing, Start()).WillOnce([]() -> bool { throw std::runtime_error("no start"); });
        EXPECT_CALL(*throwing, Deinit()).Times(1);
        EXPECT_EQ(OpenSdk(), -1);
        EXPECT_STREQ(GetLastErrorText(), "Failed to get Tavrix instance");
        EXPECT_FALSE(IsSdkOpen());

        MockCameraTransport* working = InstallMockTransport();
        EXPECT_EQ(OpenSdk(), 0);
        EXPECT_TRUE(IsSdkOpen());
        KeepOpenUntilExit(working);
    });
}

TEST(SdkLifetime, AnSdkMadeWithoutOpenSdkHasItsTransportStartedOnce)
{
    RunInFreshProcess([] {
        MockCameraTransport* transport = InstallMockTransport();
        EXPECT_CALL(*transport, Start()).WillOnce(Return(true));
        // As a listener's registration does when no SDK exists yet.
        ASSERT_TRUE(Sdk::CreateInstance());
        EXPECT_EQ(OpenSdk(), 0);
        EXPECT_STREQ(GetLastErrorText(), "SDK is already open");
        EXPECT_TRUE(IsSdkOpen());
        KeepOpenUntilExit(transport);
    });
}

TEST(SdkLifetime, OpenersAtOnceAllFindTheTransportStarted)
{
    RunInFreshProcess([] {
        MockCameraTransport* transport = InstallMockTransport();
        std::atomic<bool> started{false};
        EXPECT_CALL(*transport, Start()).WillOnce([&started] {
            // A start that takes a while, so that the other openers come while it runs.
            for (int i = 0; i < 1000; ++i) {
                std::this_thread::yield();
            }
            started = true;
            return true;
        });
        std::atomic<int> foundStarted{0};
        std::vector<std::thread> openers;
        for (int i = 0; i < 8; ++i) {
            openers.emplace_back([&] {
                EXPECT_EQ(OpenSdk(), 0);
                foundStarted += started.load() ? 1 : 0;
            });
        }
        for (std::thread& opener : openers) {
            opener.join();
        }
        EXPECT_EQ(foundStarted.load(), 8);
        KeepOpenUntilExit(transport);
    });
}

TEST(SdkLifetime, TheTransportMayLookUpTheSdkWhileItIsMadeAndStarted)
{
    RunInFreshProcess([] {
        // Asks from another thread, as the transport's own threads do, whether the SDK is open.
        // The bound only ends a wait that would otherwise last until the transport is made;
        // the asking threads are joined at the end.
        std::vector<std::thread> askers;
        const auto askFromAnotherThread = [&askers]() -> std::string {
            auto answer = std::make_shared<std::promise<bool>>();
            std::future<bool> future = answer->get_future();
            askers.emplace_back([answer] { answer->set_value(IsSdkOpen()); });
            if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                return "no answer";
            }
            return future.get() ? "open" : "not open";
        };
        MockCameraTransport* transport = nullptr;
        Sdk::SetTransportMaker([&] {
            EXPECT_EQ(askFromAnotherThread(), "not open");
            auto made = std::make_unique<NiceMock<MockCameraTransport>>();
            transport = made.get();
            EXPECT_CALL(*made, Start()).WillOnce([&] {
                // Nobody sees the SDK before its transport runs.
                EXPECT_EQ(askFromAnotherThread(), "not open");
                return true;
            });
            return std::unique_ptr<CameraTransportInterface>(std::move(made));
        });
        EXPECT_EQ(OpenSdk(), 0);
        EXPECT_STREQ(GetLastErrorText(), "");
        EXPECT_EQ(askFromAnotherThread(), "open");
        for (std::thread& asker : askers) {
            asker.join();
        }
        ASSERT_NE(transport, nullptr);
        KeepOpenUntilExit(transport);
    });
}

TEST(SdkLifetime, TheDefaultFactoryIsRegisteredOnce)
{
    RunInFreshProcess([] {
        MockCameraTransport* transport = InstallMockTransport();
        ASSERT_EQ(OpenSdk(), 0);
        ObjectFactory* factory = nullptr;
        EXPECT_EQ(GetFactory(factory), -4);
        EXPECT_STREQ(GetLastErrorText(), "");
        ASSERT_EQ(RegisterDefaultFactory(), 0);
        ASSERT_EQ(GetFactory(factory), 0);
        ObjectFactory* again = nullptr;
        ASSERT_EQ(RegisterDefaultFactory(), 0);
        ASSERT_EQ(GetFactory(again), 0);
        EXPECT_EQ(again, factory);
        KeepOpenUntilExit(transport);
    });
}

TEST(SdkLifetime, EnsureOpenReportsAMissingTransportAndTriesAgain)
{
    RunInFreshProcess([] {
        Sdk::SetTransportMaker([]() -> std::unique_ptr<CameraTransportInterface> {
            throw std::runtime_error("no camera transport");
        });
        try {
            Quon::CameraSdk::EnsureOpen();
            ADD_FAILURE() << "EnsureOpen did not throw";
        } catch (const Quon::CameraSdk::SdkException& error) {
            EXPECT_EQ(typeid(error), typeid(Quon::CameraSdk::SdkException));
            EXPECT_EQ(error.GetErrorCode(), Quon::CameraSdk::ErrorCode::InternalError);
            EXPECT_STREQ(error.what(), "Failed to get Tavrix instance");
        }
        EXPECT_FALSE(IsSdkOpen());

        InstallMockTransport();
        EXPECT_NO_THROW(Quon::CameraSdk::EnsureOpen());
        ObjectFactory* factory = nullptr;
        EXPECT_EQ(GetFactory(factory), 0);
        // The process exit closes the SDK and with it deletes the transport.
    });
}

TEST(SdkLifetime, TheProcessExitClosesTheSdkAndReportsStringsNotGivenBack)
{
    RunInFreshProcess(
        [] {
            // The report goes to the standard output; joined to the error stream, with neither
            // stream holding text back (Wine's runtime buffers even the error stream), it stays in
            // its place among the close's log lines.
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            Quon::CameraSdk::SetSdkLoggingHandler([](const char* text, Quon::CameraSdk::LogMessageLevel) {
                std::fputs(text, stderr);
                std::fflush(stderr);
            });
            MockCameraTransport* transport = InstallMockTransport();
            EXPECT_CALL(*transport, Deinit()).Times(1);
            Quon::CameraSdk::EnsureOpen();
            ObjectFactory* factory = nullptr;
            ASSERT_EQ(GetFactory(factory), 0);
            static IString* leftBehind = factory->CreateString();
            leftBehind->Set("left behind", 11);
        },
        // "\s" spans a line break: a "." of GoogleTest's regular expressions on Windows does not.
        "Sdk: Closing SDK\\s.*\\s.*Deinitializing transport layer\\.\\.\\.\\s.*Terminating object factory\\.\\.\\.\\s"
        "DefaultFactory: Undeleted string: \"left behind\"");
}
