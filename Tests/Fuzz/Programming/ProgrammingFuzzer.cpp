// Fuzz target: what a camera sends on the programming channel 1.0, through the transfer record as
// the agent's receive thread drives it, with the steps of the thread that downloads or uploads run
// after each message: each message's common header is read and checked, the record handles it
// (DataBegin, DataBeginAck, DataBlock, DataSeek, DataEnd, DataEndAck, DataAbort, DataError, the
// GetLog acknowledgement, Common errors, unknown messages), then a download accepts a begun log
// (refusing one of the wrong id or size, as the agent does), completes a finished one and starts
// the next, and an upload sends a block and its end once the camera took the begin. This goes on
// until the stream ends, a read breaks off, or a malformed message throws ModuleError 0x650003
// (the agent then resets its connection): all fine outcomes. A crash, a hang, a leak, an
// out-of-bounds access, any other exception or a broken property below is a finding.
//
// Properties: a message handled without error leaves the stream exactly at the next message; the
// states are known ones; the position and the bytes received never pass the announced size; a
// completed log is no larger than its buffer; after the reset the record is disabled and idle.
//
// Input (see FuzzChannelInput.h for bytes 0-3):
//   byte 4      bits 0-1: 1 a download, 2 an upload, else no transfer; bit 2: the send thread does
//               not run (replies are dropped); bit 3: a download accepts the log under the id of
//               the camera's last GetLog acknowledgement instead of the begun one
//   bytes 5...  the camera's bytes

#include "FuzzChannelInput.h"

#include "QuonPlatformEventCondition_Win.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexMessage.h"
#include "VrexProgrammingTransfer.h"

#include <memory>

using namespace Quon;
using Transfer = Vrex::ProgrammingTransfer;

namespace {

// Logs announced larger than this are given up before their buffer is allocated, so that an input
// costs what its bytes cost; the size checks themselves are those of every log.
constexpr std::uint64_t kLargestAcceptedLog = 0x10000;
constexpr std::uint64_t kUploadSize = 300;

enum EnumRole { kRole_None, kRole_Download, kRole_Upload };

class TransferRun {
public:
    explicit TransferRun(FuzzTest::FuzzInput& input)
        : m_transfer(m_queue, [this] { return m_canSend; })
    {
        FuzzTest::TakeReadBreak(input, m_stream);
        const std::uint8_t options = input.TakeByte();
        m_stream.AddBytes(input.Rest(), input.RestSize());
        m_done.Set();
        m_role = (options & 3) == 1 ? kRole_Download : (options & 3) == 2 ? kRole_Upload : kRole_None;
        m_canSend = (options & 4) == 0;
        m_acceptAnswerId = (options & 8) != 0;
        StartTransfer();
    }

    ~TransferRun()
    {
        // The agent's connection reset.
        m_transfer.EndTransfer();
        m_transfer.Reset();
        const Transfer::Snapshot record = m_transfer.GetSnapshot();
        FUZZ_CHECK(record.transferState == Transfer::kTransferState_Disabled);
        FUZZ_CHECK(record.dataState == Transfer::kDataState_Idle);
        DrainQueue();
    }

    void Run()
    {
        try {
            while (ReceiveOne()) {
            }
        } catch (const Universal::ModuleError& error) {
            FUZZ_CHECK(error.GetCode() == Universal::kErrorInvalidData);
        }
    }

private:
    void StartTransfer()
    {
        if (m_role == kRole_Download) {
            m_transfer.StartDownload();
            m_transfer.ClearGetLogAnswer();
            m_transfer.SendGetLog(1);
        } else if (m_role == kRole_Upload) {
            m_transfer.StartUpload(1, kUploadSize, "fuzz.bin");
        }
    }

    bool ReceiveOne()
    {
        const std::size_t start = m_stream.ReadOffset();
        Vrex::CommonMessageHeader commonHeader;
        if (Vrex::ReadCommonMessageHeader(commonHeader, m_stream, {}, Vrex::Transport::kNoTimeout, L"") != 0)
            return false;
        const bool readOn = m_transfer.HandleMessage(commonHeader, m_stream, {});
        if (readOn)
            FUZZ_CHECK(m_stream.ReadOffset() == start + commonHeader.ReceivedMessageSize());
        CheckRecord();
        if (m_role == kRole_Download)
            StepDownload();
        else if (m_role == kRole_Upload)
            StepUpload();
        DrainQueue();
        return readOn;
    }

    void CheckRecord()
    {
        const Transfer::Snapshot record = m_transfer.GetSnapshot();
        FUZZ_CHECK(record.transferState <= Transfer::kTransferState_Sending);
        FUZZ_CHECK(record.dataState <= Transfer::kDataState_Abort);
        FUZZ_CHECK(record.position <= record.announcedSize);
        FUZZ_CHECK(record.received <= record.announcedSize);
    }

    void StepDownload()
    {
        Vrex::Programming::GetLogAckMessage answer{};
        if (m_transfer.TakeGetLogAnswer(answer))
            m_answerId = answer.dataId;
        const Transfer::Snapshot record = m_transfer.GetSnapshot();
        if (record.dataState == Transfer::kDataState_Begin) {
            if (record.announcedSize > kLargestAcceptedLog) {
                Restart();
                return;
            }
            try {
                m_transfer.AcceptLogBegin(m_acceptAnswerId ? m_answerId : record.dataId);
            } catch (const Universal::ModuleError& error) {
                FUZZ_CHECK(error.GetCode() == Universal::kErrorUnexpectedResult);
                Restart();
            }
        } else if (record.dataState == Transfer::kDataState_End) {
            Transfer::ReceivedData log;
            FUZZ_CHECK(m_transfer.CompleteDownload(log));
            FUZZ_CHECK(log.size == 0 || (log.bytes && log.size <= log.bytes->size()));
            StartTransfer();
        } else if (record.dataState == Transfer::kDataState_Abort || record.transferState != Transfer::kTransferState_Receiving) {
            Restart();
        }
    }

    void StepUpload()
    {
        const Transfer::Snapshot record = m_transfer.GetSnapshot();
        if (record.dataState == Transfer::kDataState_Transfer) {
            m_transfer.SubmitBlock(m_transfer.MakeBlockCommand(static_cast<std::uint32_t>(kUploadSize)));
            m_transfer.FinishUpload(kUploadSize);
        } else if (record.dataState == Transfer::kDataState_Idle || record.dataState == Transfer::kDataState_Abort ||
                   record.transferState != Transfer::kTransferState_Sending) {
            // Acknowledged, aborted or reset: the next upload.
            FUZZ_CHECK(!record.endAcknowledged || record.dataState == Transfer::kDataState_Idle);
            Restart();
        }
    }

    // The end of a download or upload, and the next one.
    void Restart()
    {
        m_transfer.EndTransfer();
        StartTransfer();
    }

    // The send thread's part: the queued messages leave.
    void DrainQueue()
    {
        std::unique_ptr<Vrex::SendMessageCommand> command;
        while (m_queue.WaitForCommand(command, {&m_done})) {
        }
    }

    Test::ByteVectorChannelStream m_stream;
    // Always signalled: no wait of the queue blocks.
    Platform::EventCondition_Win m_done;
    Vrex::SendMessageQueue m_queue;
    bool m_canSend = true;
    Transfer m_transfer;
    EnumRole m_role = kRole_None;
    bool m_acceptAnswerId = false;
    std::uint32_t m_answerId = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::FuzzInput input(data, size);
    TransferRun run(input);
    run.Run();
    return 0;
}
