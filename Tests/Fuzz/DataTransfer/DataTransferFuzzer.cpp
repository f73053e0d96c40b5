// Fuzz target: what a camera sends on channel 4 (image transfer) or 5 (live view), through the
// receiver of that agent as its receive and control threads drive it: each message's common
// header is read and checked, the receiver handles the message (data transfer: DataBegin,
// DataBlock, DataSeek, DataEnd, DataAbort, DataError; the status message of channel 4; the
// capabilities, configuration, control and time replies of channel 5; Common errors and unknown
// messages), and after each message the control thread's steps run: a buffer for an announced
// object (never waiting: the pool gives one at once or none) and the completion of a finished
// one, whose package is handed on and dropped. This goes on until the stream ends, a read breaks
// off, or a malformed message throws ModuleError 0x650003 (the agent then resets its link): all
// fine outcomes. A crash, a hang, a leak, an out-of-bounds access, any other exception or a
// broken property below is a finding.
//
// Properties: a message handled without error leaves the stream exactly at the next message; the
// state is one of the five, the write position and the bytes received never pass the maximum
// size, and no block is left in flight; a finished object is no larger than its buffer; after the
// link reset every pool buffer is free again.
//
// Input (see FuzzChannelInput.h for bytes 0-3):
//   byte 4      bit 0: channel 5 (live view) instead of 4; bit 1: transfer enabled (channel 4) or
//               live view started (channel 5); bit 2: blocks wanted (channel 4); bit 3: the send
//               thread does not run (replies are dropped)
//   bytes 5...  the camera's bytes

#include "FuzzChannelInput.h"

#include "QuonPlatformEventCondition_Win.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexAgentSendQueue.h"
#include "VrexBufferPool.h"
#include "VrexImageTransferReceiver.h"
#include "VrexLiveViewReceiver.h"
#include "VrexMessage.h"

#include <memory>
#include <new>
#include <vector>

using namespace Quon;

namespace {

// Larger allocations fail, as they would on a host short of memory: an object announced larger
// than this gets no buffer. The image channel's smallest buffer (100 MiB) must fit.
constexpr std::uint32_t kLargestAllocation = 128u << 20;

class CappedAllocator : public Vrex::IAllocator<unsigned char> {
public:
    unsigned char* Allocate(std::uint32_t count) override
    {
        if (count > kLargestAllocation)
            throw std::bad_alloc();
        return new unsigned char[count];
    }
    void Free(unsigned char* pointer) override { delete[] pointer; }
};

// Kept across inputs: its buffers are allocated once and reused, as in an agent.
BufferPool& Pool()
{
    static BufferPool pool(std::make_shared<CappedAllocator>(), 2, 0, L"");
    return pool;
}

class ReceiverRun {
public:
    explicit ReceiverRun(FuzzTest::FuzzInput& input)
    {
        FuzzTest::TakeReadBreak(input, m_stream);
        const std::uint8_t options = input.TakeByte();
        m_stream.AddBytes(input.Rest(), input.RestSize());
        m_done.Set();
        m_never.push_back(&m_done);
        m_sendQueue.SetOpen(true);
        if (options & 1) {
            auto liveView = std::make_unique<Vrex::LiveViewReceiver>(Pool(), m_sendQueue);
            liveView->OnLinkUp();
            if (options & 2)
                liveView->StartLiveView();
            m_receiver = std::move(liveView);
        } else {
            auto images = std::make_unique<Vrex::ImageTransferReceiver>(Pool(), m_sendQueue);
            images->EnableTransfer((options & 2) != 0);
            images->SetBlocksWanted((options & 4) != 0);
            m_images = images.get();
            m_receiver = std::move(images);
        }
        m_sendQueue.SetOpen((options & 8) == 0);
        // One thread drives the receiver: a begin that meets a transfer is refused at once.
        m_receiver->SetBeginWaitMs(0);
    }

    ~ReceiverRun()
    {
        // The agent's link reset, then the check that nothing holds a buffer.
        m_receiver->OnLinkReset();
        m_receiver->ResetTransfer();
        m_receiver->ClearPackages();
        if (m_images != nullptr)
            m_images->ClearChunks();
        FUZZ_CHECK(FreeBuffers() == 2);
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
    bool ReceiveOne()
    {
        const std::size_t start = m_stream.ReadOffset();
        Vrex::CommonMessageHeader commonHeader;
        if (Vrex::ReadCommonMessageHeader(commonHeader, m_stream, {}, Vrex::Transport::kNoTimeout, L"") != 0)
            return false;
        const bool readOn = m_receiver->HandleMessage(commonHeader, m_stream, {});
        if (readOn)
            FUZZ_CHECK(m_stream.ReadOffset() == start + commonHeader.ReceivedMessageSize());
        CheckRecord();
        RunControlSteps();
        return readOn;
    }

    void CheckRecord()
    {
        const Vrex::DataTransferInfo record = m_receiver->GetTransferInfo();
        FUZZ_CHECK(m_receiver->GetState() <= Vrex::DataTransferReceiver::kState_Abort);
        FUZZ_CHECK(record.position <= record.maxSize);
        FUZZ_CHECK(record.bytesReceived <= record.maxSize);
        FUZZ_CHECK(record.blocksInFlight == 0);
    }

    void RunControlSteps()
    {
        const std::uint64_t bufferSize = m_receiver->GetTransferInfo().bufferSize;
        m_receiver->ProvideBuffer(m_never);
        if (m_receiver->CompleteTransfer()) {
            Vrex::ImageReceivePackage package;
            FUZZ_CHECK(m_receiver->PopPackage(package));
            FUZZ_CHECK(package.size <= bufferSize);
        }
        if (m_images != nullptr) {
            m_images->StartCurrentTask();
            m_images->ApplyBlockProgress();
            m_images->FinishTasks();
            Vrex::ImageChunkPackage chunk;
            while (m_images->PopChunk(chunk))
                FUZZ_CHECK(std::uint64_t{chunk.position} + chunk.size <= chunk.maxSize);
        }
        // The send thread's part: the queued replies leave.
        std::unique_ptr<Vrex::SendMessageCommand> command;
        while (m_sendQueue.Queue().WaitForCommand(command, m_never)) {
        }
    }

    std::size_t FreeBuffers()
    {
        std::vector<BufferPtr> taken;
        for (;;) {
            BufferPtr buffer = Pool().GetBuffer(1, m_never);
            if (!buffer)
                return taken.size();
            taken.push_back(std::move(buffer));
        }
    }

    Test::ByteVectorChannelStream m_stream;
    // Always signalled: no wait of a pool or a queue blocks.
    Platform::EventCondition_Win m_done;
    Vrex::Transport::WaitObjectList m_never;
    Vrex::AgentSendQueue m_sendQueue;
    std::unique_ptr<Vrex::DataTransferReceiver> m_receiver;
    Vrex::ImageTransferReceiver* m_images = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTest::FuzzInput input(data, size);
    ReceiverRun run(input);
    run.Run();
    return 0;
}
