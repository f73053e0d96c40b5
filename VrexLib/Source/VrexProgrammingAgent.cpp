/*
 * Runs the agent of channel 1, sub-channel 0, and carries out log downloads and file uploads
 * through a ProgrammingTransfer that keeps the record of the current transfer. Messages handed to
 * DispatchMessage go to that transfer, which updates the record. A public call holds the agent
 * mutex and checks that the threads run. It then waits for the channel to be open, starts the
 * transfer and waits on the record's states through WaitForRecord. Each wait also ends on the
 * caller's abort event or on either stop event. A TransferEnd guard ends the transfer on every way
 * out, and standard-library exceptions are rethrown as internal errors.
 */
#include "VrexProgrammingAgent.h"

#include "QuonPlatformGeneral_Cmn.h"
#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexDataTransferMessages.h"
#include "VrexWaitForFirst.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

namespace Quon {
namespace Vrex {

using Platform::ScopedLock;
using Snapshot = ProgrammingTransfer::Snapshot;

namespace {

const std::uint8_t kProgrammingChannel = 1;
const std::uint8_t kProgrammingSubChannel = 0;
const wchar_t* const kPrefix = L"Vrex ch1 ";

// How long a download waits for the camera's answer to GetLog, and then for the log's DataBegin.
const std::uint32_t kGetLogAnswerWaitMs = 5000;
const std::uint32_t kLogBeginWaitMs = 5000;
// How long a download or upload waits for the threads' connection to the camera to be open.
const std::uint32_t kChannelOpenWaitMs = 5000;
// An upload reads and queues the file in pieces of at most this size, one DataBlock each.
const std::uint32_t kUploadPieceSize = 0x1000000;

// Any id other than kLogId_MainBack is logged as "UserFile".
const wchar_t* LogName(std::uint32_t logId)
{
    return logId == Programming::kLogId_MainBack ? L"main back" : L"UserFile";
}

// Maps the failing GetLog results to log text; any other value, including one not known here,
// gives "unknown".
const wchar_t* GetLogResultText(std::uint32_t result)
{
    switch (result) {
    case Programming::kGetLog_NotExist:
        return L"not exist";
    case Programming::kGetLog_NotAvailable:
        return L"not available";
    default:
        return L"unknown";
    }
}

// Logs and throws, never returning, so a switch case that calls it needs no break.
[[noreturn]] void ThrowTransferError(std::uint32_t code, const wchar_t* context)
{
    Universal::LogAndThrowModuleError(Universal::ModuleError(code, context), nullptr);
}

// Polls with a zero time-out: true only when one of the objects is already signalled, without
// waiting.
bool IsAnySignalled(const Transport::WaitObjectList& objects)
{
    return WaitForFirst(objects.data(), static_cast<std::uint32_t>(objects.size()), 0) != kWaitTimedOut;
}

// Positions in files of any size.
int SeekFile(std::FILE* file, std::int64_t offset, int origin)
{
#ifdef _WIN32
    return _fseeki64(file, offset, origin);
#else
    return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

// Gives -1 on failure, as ftell does; Upload treats a negative size as an error.
std::int64_t TellFile(std::FILE* file)
{
#ifdef _WIN32
    return _ftelli64(file);
#else
    return static_cast<std::int64_t>(ftello(file));
#endif
}

// std::unique_ptr never calls its deleter for a null pointer, so fclose only ever gets an open
// file.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens with "wb", so an existing file is replaced; a size of 0 leaves an empty file without
// calling fwrite.
void WriteLogFile(const wchar_t* path, const std::uint8_t* bytes, std::uint32_t size)
{
    std::FILE* file = Platform::OpenFile(path, L"wb");
    const bool written = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    // Kept before fclose, which may overwrite errno; when the write failed, its own error is the
    // one reported.
    const int writeErrno = errno;
    // Closing flushes what the runtime still buffers; a failure there is a short write as well.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        Universal::LogAndThrowStandardError(
            Universal::StandardError(static_cast<std::uint32_t>(!written ? writeErrno : errno), path),
            L"Failed to write file.");
}

// Ends the transfer on every way out of a download or upload: a transfer still under way is
// aborted and the record reset, before an exception leaves.
class TransferEnd {
public:
    explicit TransferEnd(ProgrammingTransfer& transfer) : m_transfer(transfer) {}
    // A destructor is noexcept by default, so an error escaping it would end the program;
    // EndTransfer has reset the record before it throws.
    ~TransferEnd()
    {
        try {
            m_transfer.EndTransfer();
        } catch (const Universal::UniversalError&) {
            // The abort could not be queued; that was logged, and the record is reset.
        }
    }
    // A copy would end the same transfer twice.
    TransferEnd(const TransferEnd&) = delete;
    TransferEnd& operator=(const TransferEnd&) = delete;

private:
    ProgrammingTransfer& m_transfer;
};

} // namespace

// The base is built first, so its send queue exists when the transfer takes it. The lambda lets
// the transfer queue messages only while the send thread runs, dropping them otherwise.
ProgrammingAgent::ProgrammingAgent(ChannelTransport& transport)
    : SingleChannelAgent(kProgrammingChannel, kProgrammingSubChannel, transport, kPrefix, kFailure_Reopen),
      m_transfer(GetSendQueue(), [this] { return IsSendThreadRunning(); })
{
}

// The threads are stopped in the body, before m_transfer is destroyed, so no message can reach a
// destroyed transfer.
ProgrammingAgent::~ProgrammingAgent()
{
    StopChannelThreads();
}

// Threads -----------------------------------------------------------------------------------------

void ProgrammingAgent::StartThreads()
{
    ScopedLock lock(GetAgentMutex());
    // A call while the threads run returns at once.
    if (AreChannelThreadsRunning())
        return;
    // A thread left from an earlier run, or a connection still marked open, goes first.
    StopChannelThreads();
    try {
        StartChannelThreads();
    } catch (...) {
        // Threads that a failed start left half running are stopped before the exception leaves.
        StopChannelThreads();
        throw;
    }
    // Starting can return with some thread not running; those that did start are stopped before
    // the error is thrown.
    if (!AreChannelThreadsRunning()) {
        StopChannelThreads();
        Universal::LogAndThrowModuleError(
            Universal::ModuleError(Universal::kErrorInvalidState, L"Vrex ch1 failed to start all threads."), nullptr);
    }
}

void ProgrammingAgent::StopThreads()
{
    ScopedLock lock(GetAgentMutex());
    StopChannelThreads();
}

bool ProgrammingAgent::DispatchMessage(const CommonMessageHeader& commonHeader,
                                       const Transport::WaitObjectList& waitObjects)
{
    // False when a message could not be read in full from the channel.
    return m_transfer.HandleMessage(commonHeader, GetChannel(), waitObjects);
}

void ProgrammingAgent::ResetConnectionState()
{
    // A transfer does not outlive its connection: a download or upload waiting for it fails.
    m_transfer.Reset();
}

Transport::WaitObjectList ProgrammingAgent::Interruptions(Platform::BaseWaitObject* abortEvent)
{
    // The order matters: the callers treat any index below the list's size as an interruption and
    // append their own event behind it.
    return Transport::WaitObjectList{abortEvent, &GetSendStopEvent(), &GetReceiveStopEvent()};
}

bool ProgrammingAgent::WaitForChannelOpen(const Transport::WaitObjectList& interruptions)
{
    // Until the send thread has opened the channel, whatever is queued belongs to no connection
    // and is dropped when it opens.
    Transport::WaitObjectList objects(interruptions);
    objects.push_back(&GetChannelOpenEvent());
    const std::uint32_t woken =
        WaitForFirst(objects.data(), static_cast<std::uint32_t>(objects.size()), kChannelOpenWaitMs);
    if (woken == kWaitTimedOut)
        Universal::LogWarning(L"Vrex ch1 channel is not open.");
    // True only when the open event, appended at index interruptions.size(), wakes the wait. With
    // three interruptions that is index 3; an interruption or the 5 s time-out gives false.
    return woken == interruptions.size();
}

// Download ----------------------------------------------------------------------------------------

bool ProgrammingAgent::DownloadLog(std::uint32_t logId, const wchar_t* path, Platform::BaseWaitObject* abortEvent)
{
    // The mutex is held for the whole download, so StartThreads, StopThreads and uploads through
    // this agent wait until it ends.
    ScopedLock lock(GetAgentMutex());
    // Returns false without logging when the threads are not running or no path is given.
    if (!AreChannelThreadsRunning() || path == nullptr)
        return false;
    try {
        return Download(logId, path, Interruptions(abortEvent));
    } catch (const std::exception& exception) {
        // A standard-library exception, such as a failed allocation of the log buffer, becomes an
        // internal error.
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

bool ProgrammingAgent::Download(std::uint32_t logId, const wchar_t* path, const Transport::WaitObjectList& interruptions)
{
    Universal::LogInfo(L"Download log: id=%u (%ls)", logId, LogName(logId));
    // An interruption already signalled returns before anything is sent.
    if (IsAnySignalled(interruptions) || !WaitForChannelOpen(interruptions))
        return false;
    // StartDownload throws while another transfer is active. The guard is built only after it
    // succeeds, so a refused start never ends the other transfer.
    m_transfer.StartDownload();
    const TransferEnd transferEnd(m_transfer);

    // Cleared before sending, so an answer left from an earlier GetLog cannot pass for this one's.
    m_transfer.ClearGetLogAnswer();
    m_transfer.SendGetLog(logId);
    Transport::WaitObjectList answered(interruptions);
    answered.push_back(&m_transfer.GetAnswerEvent());
    const std::uint32_t woken =
        WaitForFirst(answered.data(), static_cast<std::uint32_t>(answered.size()), kGetLogAnswerWaitMs);
    if (woken == kWaitTimedOut)
        ThrowTransferError(Universal::kErrorTimeout, L"Device did not respond to get log request.");
    // An index below interruptions.size() is an interruption; the guard aborts and resets the
    // transfer.
    if (woken < interruptions.size())
        return false;
    Programming::GetLogAckMessage answer{};
    // The answer event was set but no answer is held.
    if (!m_transfer.TakeGetLogAnswer(answer))
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidState, L"Invalid buffer."),
                                      QUON_SOURCE_LOCATION, L"get log ack msg");
    if (answer.logId != logId)
        ThrowTransferError(Universal::kErrorUnexpectedResult, L"Unexpected log id in get log acknowledge.");
    // A refusal by the camera is a warning and false, not an exception.
    if (answer.result != Programming::kGetLog_Success) {
        Universal::LogWarning(L"Vrex ch1 get log ack result = '%ls'", GetLogResultText(answer.result));
        return false;
    }

    Snapshot record;
    // Also stops waiting when the camera aborted or the record left receiving, which happens when
    // a lost connection resets it.
    const auto begun = [](const Snapshot& s) {
        return s.dataState == ProgrammingTransfer::kDataState_Begin ||
               s.dataState == ProgrammingTransfer::kDataState_Abort ||
               s.transferState != ProgrammingTransfer::kTransferState_Receiving;
    };
    // The deadline is an absolute tick, 5000 ms from now.
    switch (m_transfer.WaitForRecord(begun, interruptions, Platform::GetTickMilliseconds() + kLogBeginWaitMs, record)) {
    case ProgrammingTransfer::kWait_TimedOut:
        ThrowTransferError(Universal::kErrorTimeout, L"Device did not begin transfer of log.");
    case ProgrammingTransfer::kWait_Interrupted:
        return false;
    case ProgrammingTransfer::kWait_Done:
        break;
    }
    // AcceptLogBegin checks the begun transfer's id against the one from the GetLog answer,
    // allocates the buffer and answers with DataBeginAck. It returns false if the record changed
    // in between.
    if (record.dataState != ProgrammingTransfer::kDataState_Begin || !m_transfer.AcceptLogBegin(answer.dataId))
        return false;

    // The deadline uses the camera's own time-out from its DataBegin, counted from the tick when
    // DataBegin arrived. For example, beginTick 10000 and timeoutMs 30000 give 40000; 0xFFFFFFFF
    // means no deadline.
    const std::uint64_t deadline = record.timeoutMs == Transport::kNoTimeout ? ProgrammingTransfer::kNoDeadline
                                                                             : record.beginTick + record.timeoutMs;
    // The transfer state is left either for End on success or for Abort or Idle when the transfer
    // was given up.
    const auto transferred = [](const Snapshot& s) { return s.dataState != ProgrammingTransfer::kDataState_Transfer; };
    switch (m_transfer.WaitForRecord(transferred, interruptions, deadline, record)) {
    case ProgrammingTransfer::kWait_TimedOut:
        ThrowTransferError(Universal::kErrorTimeout, L"Device did transfer log in specified time.");
    case ProgrammingTransfer::kWait_Interrupted:
        return false;
    case ProgrammingTransfer::kWait_Done:
        break;
    }
    ProgrammingTransfer::ReceivedData log;
    // CompleteDownload sends DataEndAck and resets the record, handing over the buffer, so the
    // guard later finds nothing to abort.
    if (record.dataState != ProgrammingTransfer::kDataState_End || !m_transfer.CompleteDownload(log))
        return false;

    Universal::LogInfo(L"Saving %ls log (%u bytes) to \"%ls\"", LogName(logId), log.size, path);
    // An empty log has no buffer; the null pointer then goes with size 0 and an empty file is
    // written.
    WriteLogFile(path, log.bytes ? log.bytes->data() : nullptr, log.size);
    return true;
}

// Upload ------------------------------------------------------------------------------------------

bool ProgrammingAgent::UploadFile(const wchar_t* path, Platform::BaseWaitObject* abortEvent)
{
    return UploadFile(kDefaultUploadDataType, path, abortEvent);
}

bool ProgrammingAgent::UploadFile(std::uint32_t dataType, const wchar_t* path, Platform::BaseWaitObject* abortEvent)
{
    ScopedLock lock(GetAgentMutex());
    // Returns false without logging when the threads are not running or no path is given.
    if (!AreChannelThreadsRunning() || path == nullptr)
        return false;
    try {
        return Upload(dataType, path, Interruptions(abortEvent));
    } catch (const std::exception& exception) {
        // A standard-library exception, such as a failed allocation of a block, becomes an
        // internal error.
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

bool ProgrammingAgent::Upload(std::uint32_t dataType, const wchar_t* path,
                              const Transport::WaitObjectList& interruptions)
{
    // The file is opened and measured before anything goes to the camera; the handle closes it on
    // every way out.
    const FileHandle file(Platform::OpenFile(path, L"rb"));
    Universal::WCharString folder;
    Universal::WCharString fileName;
    Platform::SplitFilePath(folder, path, &fileName);
    // The camera gets only the file name part, in UTF-8; when splitting yields no name, the whole
    // path is sent.
    const Universal::CharString name(fileName.IsEmpty() ? path : fileName.GetString(), Universal::kEncodingUtf8);

    // The size is found by seeking to the end, and the file is rewound for reading.
    if (SeekFile(file.get(), 0, SEEK_END) != 0)
        Universal::LogAndThrowStandardError(Universal::StandardError(path), L"Failed to seek to end of file.");
    const std::int64_t size = TellFile(file.get());
    if (size < 0)
        Universal::LogAndThrowStandardError(Universal::StandardError(path), L"Failed to read file size.");
    if (SeekFile(file.get(), 0, SEEK_SET) != 0)
        Universal::LogAndThrowStandardError(Universal::StandardError(path), L"Failed to seek to beginning of file.");
    // An empty file is refused before the channel is touched.
    if (size == 0)
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidSize, path),
                                          L"Invalid file size.");
    const auto fileSize = static_cast<std::uint64_t>(size);

    if (IsAnySignalled(interruptions) || !WaitForChannelOpen(interruptions))
        return false;
    // StartUpload queues DataBegin and throws while another transfer is active; the guard is built
    // only after that.
    m_transfer.StartUpload(dataType, fileSize, name.GetString());
    const TransferEnd transferEnd(m_transfer);

    Snapshot record;
    // With no deadline, only the camera's DataBeginAck (Begin to Transfer), a refusal or an
    // interruption ends this wait; only Transfer goes on.
    const auto accepted = [](const Snapshot& s) { return s.dataState != ProgrammingTransfer::kDataState_Begin; };
    if (m_transfer.WaitForRecord(accepted, interruptions, ProgrammingTransfer::kNoDeadline, record) !=
            ProgrammingTransfer::kWait_Done ||
        record.dataState != ProgrammingTransfer::kDataState_Transfer)
        return false;
    // FinishUpload queues DataEnd and moves the record to End; it fails if the camera aborted
    // after the last block.
    if (!SendBlocks(file.get(), path, fileSize, interruptions) || !m_transfer.FinishUpload(fileSize))
        return false;
    // Only the camera's DataEndAck makes it a success: it returns the upload from end to idle.
    const auto acknowledged = [](const Snapshot& s) { return s.dataState != ProgrammingTransfer::kDataState_End; };
    if (m_transfer.WaitForRecord(acknowledged, interruptions, ProgrammingTransfer::kNoDeadline, record) !=
        ProgrammingTransfer::kWait_Done)
        return false;
    // False when End was left other than by a DataEndAck for this upload, for instance when the
    // record was reset.
    return record.endAcknowledged;
}

bool ProgrammingAgent::SendBlocks(std::FILE* file, const wchar_t* path, std::uint64_t fileSize,
                                  const Transport::WaitObjectList& interruptions)
{
    // The next piece is read only once the send thread has taken the previous one, so that a
    // large file never sits in memory whole.
    Transport::WaitObjectList sent(interruptions);
    sent.push_back(&GetChannelClosedEvent());
    sent.push_back(&GetSendQueue().GetEmptyEvent());
    // The queue's empty event is the last entry. With three interruptions, the closed event is at
    // index 3 and the empty event at index 4.
    const auto queueEmptied = static_cast<std::uint32_t>(sent.size() - 1);
    for (std::uint64_t left = fileSize; left > 0;) {
        // A closed channel or an interruption ends the upload with false. The first pass waits as
        // well, for whatever was queued before.
        if (WaitForFirst(sent.data(), static_cast<std::uint32_t>(sent.size()), Transport::kNoTimeout) != queueEmptied)
            return false;
        // Pieces are at most 16 MiB; a 40 MiB file goes as 16, 16 and 8 MiB.
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kUploadPieceSize));
        std::unique_ptr<SendMessageCommand> command = m_transfer.MakeBlockCommand(piece);
        // The file is read straight into the command's message behind its header, so each piece is
        // held in memory once.
        std::uint8_t* const bytes = command->message.data() + sizeof(DataBlockMessageHeader);
        // A short read, from an error or a file that shrank, throws.
        if (std::fread(bytes, 1, piece, file) != piece)
            Universal::LogAndThrowStandardError(Universal::StandardError(path), L"Failed to read file.");
        // False once the record has left Transfer, for instance after the camera aborted; the loop
        // then stops.
        if (!m_transfer.SubmitBlock(std::move(command)))
            return false;
        left -= piece;
    }
    return true;
}

} // namespace Vrex
} // namespace Quon
