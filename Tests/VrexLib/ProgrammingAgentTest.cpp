// The programming agent end to end against the simulated camera: logs of several sizes downloaded
// into files, logs the camera refuses, a download the camera gives up (abort, error, a stall the
// caller aborts, the link dropped), files uploaded with the channel's fields and counted as done
// only once the camera acknowledged their end, an empty file, and a malformed message that the
// threads get over. The simulator reads and writes the channel with its own packing, so the
// agent's layouts are checked against an independent reading.

#include "DataTransferTestSupport.h"
#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformSha256.h"
#include "QuonUniversalModuleError.h"
#include "ScratchFolder.h"
#include "SimulatedCameraLink.h"
#include "VrexProgrammingAgent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Quon {
namespace Test {
namespace {

namespace fs = std::filesystem;
using Simulator::TransferFault;

const std::string kAuthCode = "programmer";

// The ids of the errors an agent posts to its error callback.
class ErrorRecorder {
public:
    void OnError(const Universal::UniversalError& error)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(error.GetId());
    }
    std::vector<std::uint32_t> Ids() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }
    Universal::ErrorDispatcher::ErrorHandler Handler() { return {this, &ErrorRecorder::OnError}; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_ids;
};

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::wstring Wide(const fs::path& path)
{
    const std::string text = path.string();
    return std::wstring(text.begin(), text.end());
}

// Sets `event` once `condition` holds, from a thread of its own, until it is destroyed.
class SetWhen {
public:
    SetWhen(Platform::EventCondition_Win& event, std::function<bool()> condition)
        : m_thread([this, &event, condition] {
              while (!m_done && !condition())
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              if (!m_done)
                  event.Set();
          })
    {
    }
    ~SetWhen()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class ProgrammingAgentTest : public testing::Test {
protected:
    ProgrammingAgentTest() { Open(); }
    ~ProgrammingAgentTest() override { Close(); }

    // A camera and an agent with running threads.
    void Open()
    {
        Close();
        Simulator::SimulatorConfig config;
        config.authCode = kAuthCode;
        m_link.reset(new SimulatedCameraLink(config));
        ASSERT_TRUE(m_link->Connect());
        m_agent.reset(new Vrex::ProgrammingAgent(m_link->Transport()));
        m_agent->SetAuthDigest(Platform::Sha256::Hash(kAuthCode));
        m_agent->SetErrorCallback(m_errors.Handler());
        m_agent->StartThreads();
    }

    void Close()
    {
        // The agent goes before the link it uses.
        m_agent.reset();
        m_link.reset();
    }

    Simulator::ProgrammingService& Camera() { return m_link->Camera().Programming(); }

    std::size_t MessagesSeen(std::uint8_t messageClass, std::uint8_t messageType)
    {
        return m_link->Camera().Record().MessagesOf(messageClass, messageType).size();
    }

    bool Download(std::uint32_t logId, const fs::path& path, Platform::BaseWaitObject* abort = nullptr)
    {
        return m_agent->DownloadLog(logId, Wide(path).c_str(), abort);
    }

    LogCapture m_log;
    const ScratchFolder m_scratch;
    const fs::path& m_folder = m_scratch.Folder();
    ErrorRecorder m_errors;
    std::unique_ptr<SimulatedCameraLink> m_link;
    std::unique_ptr<Vrex::ProgrammingAgent> m_agent;
};

TEST_F(ProgrammingAgentTest, LogsOfEverySizeAreSavedWhole)
{
    struct Case {
        std::uint32_t logId;
        std::size_t size;
        const wchar_t* name;
    };
    const Case cases[] = {
        {1, 150 * 1024 + 17, L"main back"}, // several blocks, the last a short one
        {6, Simulator::ProgrammingService::kLogBlockSize, L"UserFile"},
        {7, 0, L"UserFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logId);
        const std::vector<std::uint8_t> contents = Pattern(c.size, c.logId);
        Camera().SetLog(c.logId, Simulator::SimulatedLog{"log.txt", contents, true});
        const fs::path path = m_folder / ("log" + std::to_string(c.logId));
        ASSERT_TRUE(Download(c.logId, path));
        EXPECT_EQ(contents, ReadFile(path));
        EXPECT_EQ(1u, m_log.Count(std::wstring(L"Saving ") + c.name + L" log (" + std::to_wstring(c.size) +
                                  L" bytes) to \"" + Wide(path) + L"\""));
    }
    // The camera counts a log as sent once the DataEndAck, which the download queues last, arrived.
    EXPECT_TRUE(m_link->Camera().WaitFor(
        [](const Simulator::ActivityRecord& record) {
            return record.transfers.size() == 3 &&
                   std::all_of(record.transfers.begin(), record.transfers.end(), [](const Simulator::SentTransfer& t) {
                       return t.outcome == Simulator::kTransferOutcome_Completed;
                   });
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(m_errors.Ids().empty());
    EXPECT_EQ(std::vector<std::string>(), m_link->Camera().Record().faults);
}

TEST_F(ProgrammingAgentTest, ALogTheCameraRefusesFailsWithItsReason)
{
    Camera().SetLog(2, Simulator::SimulatedLog{"busy.log", {1, 2, 3}, false});
    struct Case {
        std::uint32_t logId;
        const wchar_t* warning;
    };
    const Case cases[] = {{99, L"Vrex ch1 get log ack result = 'not exist'"},
                          {2, L"Vrex ch1 get log ack result = 'not available'"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logId);
        const fs::path path = m_folder / "refused";
        EXPECT_FALSE(Download(c.logId, path));
        EXPECT_EQ(1u, m_log.Count(c.warning));
        EXPECT_FALSE(fs::exists(path));
    }
    // The record was given back each time.
    EXPECT_TRUE(Download(1, m_folder / "main"));
}

TEST_F(ProgrammingAgentTest, NothingHappensWithoutRunningThreadsOrAPath)
{
    EXPECT_FALSE(m_agent->DownloadLog(1, nullptr, nullptr));
    EXPECT_FALSE(m_agent->UploadFile(nullptr, nullptr));
    m_agent->StopThreads();
    const fs::path path = m_folder / "file";
    WriteFile(path, {1, 2, 3});
    EXPECT_FALSE(Download(1, path));
    EXPECT_FALSE(m_agent->UploadFile(Wide(path).c_str(), nullptr));
    EXPECT_EQ(0u, MessagesSeen(0x65, 0x01));
    EXPECT_EQ(0u, MessagesSeen(0x02, 0x01));

    // Started again, it works; an abort event already set ends a download before anything is sent.
    m_agent->StartThreads();
    Platform::EventCondition_Win abort;
    abort.Set();
    EXPECT_FALSE(Download(1, path, &abort));
    EXPECT_EQ(0u, MessagesSeen(0x65, 0x01));
    EXPECT_TRUE(Download(1, m_folder / "main"));
}

TEST_F(ProgrammingAgentTest, ADownloadTheCameraGivesUpFailsAndTheNextOneSucceeds)
{
    struct Case {
        const char* name;
        TransferFault fault;
        Simulator::EnumTransferOutcome outcome;
    };
    const Case cases[] = {
        {"abort", TransferFault::Abort(0x10000), Simulator::kTransferOutcome_EndedByCamera},
        {"error", TransferFault::Error(0x10000, 0x02000001, "card removed"), Simulator::kTransferOutcome_EndedByCamera},
        // The caller gives up on a camera that stopped sending; the agent aborts the transfer.
        {"stall", TransferFault::Stall(0x10000), Simulator::kTransferOutcome_AbortedByHost},
    };
    std::uint32_t logId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        Camera().SetLog(logId, Simulator::SimulatedLog{"big.log", Pattern(0x30000, logId), true});
        Camera().ScheduleFault(c.fault);
        Platform::EventCondition_Win abort;
        {
            const SetWhen abortOnStall(abort, [&] { return m_log.Count(L"Vrex ch1 data block msg") >= 1 &&
                                                           c.fault.kind == Simulator::kTransferFault_Stall; });
            EXPECT_FALSE(Download(logId, m_folder / "given-up", &abort));
        }
        ASSERT_TRUE(m_link->Camera().WaitFor(
            [&](const Simulator::ActivityRecord& record) {
                return !record.transfers.empty() && record.transfers.back().outcome == c.outcome;
            },
            std::chrono::seconds(20)));
        EXPECT_FALSE(fs::exists(m_folder / "given-up"));
        const fs::path path = m_folder / "after";
        ASSERT_TRUE(Download(logId, path));
        EXPECT_EQ(Pattern(0x30000, logId), ReadFile(path));
        ++logId;
    }
}

TEST_F(ProgrammingAgentTest, ADownloadCutByALostLinkFailsAndTheAgentStops)
{
    Camera().SetLog(3, Simulator::SimulatedLog{"big.log", Pattern(0x40000, 3), true});
    Camera().ScheduleFault(TransferFault::DropLink(0x20000, Simulator::kDropMode_Rst));
    EXPECT_FALSE(Download(3, m_folder / "cut"));
    EXPECT_FALSE(fs::exists(m_folder / "cut"));
    // The threads end once they find the link gone; stopping them must not hang either way.
    m_agent->StopThreads();
    EXPECT_FALSE(Download(3, m_folder / "cut"));
}

TEST_F(ProgrammingAgentTest, FilesAreUploadedWithTheirNameTypeAndContents)
{
    // Two pieces: one full piece of 16 MiB and the rest.
    const std::vector<std::uint8_t> large = Pattern(0x1000000 + 4097, 1);
    const std::vector<std::uint8_t> small = Pattern(10, 2);
    WriteFile(m_folder / "firmware.bin", large);
    WriteFile(m_folder / "settings.cfg", small);
    ASSERT_TRUE(m_agent->UploadFile(Wide(m_folder / "firmware.bin").c_str(), nullptr));
    ASSERT_TRUE(m_agent->UploadFile(7, Wide(m_folder / "settings.cfg").c_str(), nullptr));

    const auto uploads = Camera().Uploads();
    ASSERT_EQ(2u, uploads.size());
    EXPECT_EQ("firmware.bin", uploads[0].name);
    EXPECT_EQ(1u, uploads[0].dataId);
    EXPECT_EQ(Vrex::ProgrammingAgent::kDefaultUploadDataType, uploads[0].dataType);
    EXPECT_EQ(0x1000000u, uploads[0].valueAfterSize);
    EXPECT_EQ(0xFFFFFFFFu, uploads[0].timeoutMs);
    EXPECT_TRUE(large == uploads[0].contents);
    EXPECT_EQ(3u, MessagesSeen(0x02, 0x04));
    EXPECT_EQ("settings.cfg", uploads[1].name);
    EXPECT_EQ(2u, uploads[1].dataId);
    EXPECT_EQ(7u, uploads[1].dataType);
    EXPECT_EQ(small, uploads[1].contents);
    EXPECT_EQ(std::vector<std::string>(), m_link->Camera().Record().faults);
}

TEST_F(ProgrammingAgentTest, AnEmptyOrMissingFileIsRefusedBeforeAnythingIsSent)
{
    WriteFile(m_folder / "empty", {});
    try {
        m_agent->UploadFile(Wide(m_folder / "empty").c_str(), nullptr);
        ADD_FAILURE() << "an empty file was uploaded";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x650005u, error.GetCode());
    }
    EXPECT_THROW(m_agent->UploadFile(Wide(m_folder / "missing").c_str(), nullptr), Universal::UniversalError);
    EXPECT_EQ(0u, MessagesSeen(0x02, 0x01));
}

TEST_F(ProgrammingAgentTest, AnUploadSucceedsOnlyOnceTheCameraAcknowledgedItsEnd)
{
    WriteFile(m_folder / "file", Pattern(1000, 3));
    struct Case {
        const char* name;
        std::uint8_t unanswered; // the message type the camera keeps quiet about
    };
    // Without the begin's acknowledgement nothing is sent; without the end's the upload never
    // counts as done, though every byte arrived.
    const Case cases[] = {{"begin", 0x01}, {"end", 0x02}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_link->Camera().SetMessageBehaviour(1, 0, 0x02, c.unanswered, Simulator::MessageBehaviour::Silent(1));
        Platform::EventCondition_Win abort;
        {
            const SetWhen abortOnSilence(abort, [&] { return MessagesSeen(0x02, c.unanswered) >= 1; });
            EXPECT_FALSE(m_agent->UploadFile(Wide(m_folder / "file").c_str(), &abort));
        }
        // The agent gave the upload up.
        ASSERT_TRUE(m_link->Camera().WaitFor(
            [](const Simulator::ActivityRecord& record) { return !record.MessagesOf(0x02, 0x03).empty(); },
            std::chrono::seconds(20)));
        m_link->Camera().ClearRecord();
    }
    EXPECT_TRUE(Camera().Uploads().empty());
    EXPECT_TRUE(m_agent->UploadFile(Wide(m_folder / "file").c_str(), nullptr));
    EXPECT_EQ(1u, Camera().Uploads().size());
}

TEST_F(ProgrammingAgentTest, AMalformedMessageIsPostedAndTheThreadsCarryOn)
{
    struct Case {
        const char* name;
        MessageBytes message;
        const wchar_t* line;
    };
    const Case cases[] = {
        // A header size below 16 cannot describe a message.
        {"header size below 16", std::move(MessageBytes().CommonHeader(0x65, 0x81, 8, 28).Pattern(12, 1)),
         L"Vrex ch1 message header size too small."},
        // Nothing follows: skipping what it claims would take everything the camera sends later.
        {"an unknown header of 3.75 GiB", std::move(MessageBytes().CommonHeader(0x7E, 0x01, 16, 0xF0000000)),
         L"Vrex ch1 message too large."},
        // The same for a message the agent knows: no DataEnd comes near that size.
        {"an end of 3.75 GiB",
         std::move(MessageBytes().CommonHeader(0x02, 0x02, 32, 0xF0000000).U32(7).U32(0).U64(0)),
         L"Vrex ch1 message too large."},
        // A DataBegin's header read one byte late, behind a stray byte: sizes a message may have,
        // but no message magic. Skipping its 17920 bytes would take the camera's next messages.
        {"a header read one byte off",
         std::move(MessageBytes().U8(0xA5).U32(0x44332211u).U8(0x02).U8(0x01).U16(56).U8(70).U16(0).U32(0)),
         L"Vrex ch1 message out of place."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        Open();
        const std::size_t errorsBefore = m_errors.Ids().size();
        ASSERT_TRUE(Download(1, m_folder / "before"));
        ASSERT_TRUE(
            m_link->Camera().SendData(m_link->ConnectionId(), 1, 0, c.message.Bytes().data(), c.message.Size()));
        ASSERT_TRUE(m_log.WaitFor(c.line));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_errors.Ids().size() == errorsBefore && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GT(m_errors.Ids().size(), errorsBefore);
        // The threads close the channel and open it again after their pause; a download asked for
        // before the close loses its request with the channel and fails on its time-out. Once the
        // channel is open again, the next download goes through.
        ASSERT_TRUE(m_log.WaitForCount(L"Vrex channel 1.0 state OpenSend -> Open", 2));
        EXPECT_TRUE(Download(1, m_folder / "after"));
    }
}

} // namespace
} // namespace Test
} // namespace Quon
