#pragma once
// The agent of the camera's programming channel 1.0: it downloads a log of the camera into a file
// of the host and uploads a file of the host to the camera, both with the data-transfer messages,
// and answers whatever else the camera sends on the channel. The camera object creates it with its
// other agents; creating it starts the channel, not the agent's threads.
//
// Besides the two threads of every single-channel agent ("Vrex ch1 send", "Vrex ch1 recv") there
// is the thread that calls DownloadLog or UploadFile: it steps the transfer and waits for the
// camera between the steps, on the transfer's data-state event, the caller's abort event and the
// threads' stop events. Downloads and uploads need running threads and exclude each other. The
// threads do not end when the camera fails them: they post the error, pause and open the channel
// again, until StopThreads.
//
// The camera object owns the agent; the channel transport is the camera's and outlives it. Lock
// order: the agent mutex (held by StartThreads, StopThreads, DownloadLog and UploadFile for their
// whole run), then the transfer record's mutex, then the send queue's.

#include "QuonPlatformBaseWaitObject.h"
#include "QuonUniversalProgressProvider.h"
#include "VrexChannelTransport.h"
#include "VrexProgrammingTransfer.h"
#include "VrexSingleChannelAgent.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

class ProgrammingAgent : public SingleChannelAgent, public Universal::ProgressProvider {
public:
    // The data type of an upload that names none.
    static constexpr std::uint32_t kDefaultUploadDataType = 1;

    // Starts the channel's own threads, not the agent's. The transport must outlive the agent.
    explicit ProgrammingAgent(ChannelTransport& transport);
    ~ProgrammingAgent() override;

    // Starts "Vrex ch1 send" and "Vrex ch1 recv" unless both run; ModuleError 0x650066 when they do
    // not both run afterwards. Other errors of the start pass, with both threads stopped.
    void StartThreads();
    // Ends both threads (logging an error after every 10 s that one of them does not stop).
    void StopThreads();

    // Asks the camera for log `logId` and writes it to the file `path`. False without a message
    // when the threads do not run or the path is null; false when `abortEvent` (may be null) or a
    // stop is signalled, the channel is not open within 5 s, the camera refuses the log (a
    // warning), or the transfer is aborted. Time-outs and protocol violations throw ModuleErrors;
    // the file's errors throw StandardErrors. The record is reset on every way out.
    bool DownloadLog(std::uint32_t logId, const wchar_t* path, Platform::BaseWaitObject* abortEvent);
    // Sends the file `path` to the camera as data of type `dataType`, under its file name. True
    // only once the camera acknowledged the end. False as for DownloadLog (the camera's refusals
    // included); an empty file throws ModuleError 0x650005 before anything is sent.
    bool UploadFile(std::uint32_t dataType, const wchar_t* path, Platform::BaseWaitObject* abortEvent);
    bool UploadFile(const wchar_t* path, Platform::BaseWaitObject* abortEvent);

private:
    // SingleChannelAgent
    bool DispatchMessage(const CommonMessageHeader& commonHeader, const Transport::WaitObjectList& waitObjects) override;
    void ResetConnectionState() override;

    bool Download(std::uint32_t logId, const wchar_t* path, const Transport::WaitObjectList& interruptions);
    bool Upload(std::uint32_t dataType, const wchar_t* path, const Transport::WaitObjectList& interruptions);
    // The caller's abort event and both threads' stop events.
    Transport::WaitObjectList Interruptions(Platform::BaseWaitObject* abortEvent);
    // True once the threads' connection is open, waiting up to 5 s; false (with a warning on a
    // time-out) otherwise.
    bool WaitForChannelOpen(const Transport::WaitObjectList& interruptions);
    // Sends the file's bytes as DataBlocks while the upload stays in transfer; false when it left.
    bool SendBlocks(std::FILE* file, const wchar_t* path, std::uint64_t fileSize,
                    const Transport::WaitObjectList& interruptions);

    ProgrammingTransfer m_transfer;
};

} // namespace Vrex
} // namespace Quon
