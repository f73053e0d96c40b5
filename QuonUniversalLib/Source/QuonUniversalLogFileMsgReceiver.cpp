/*
 * Appends each posted log line to a UTF-8 file. Open registers Write with LogMsgManager once the
 * file is open, and Close removes it before closing. m_mutex guards the file pointer, the path and
 * the verbose flag against writes from other threads.
 */
#include "QuonUniversalLogFileMsgReceiver.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalLogMsgManager.h"
#include "QuonUniversalStandardError.h"

#include <cwchar>

namespace Quon {
namespace Universal {

namespace {

LogMsgManager::LogHandler WriteHandler(LogFileMsgReceiver* receiver)
{
    return LogMsgManager::LogHandler(receiver, &LogFileMsgReceiver::Write);
}

} // namespace

LogFileMsgReceiver::LogFileMsgReceiver(const wchar_t* path, bool openNow) : m_path(path)
{
    // Without openNow or a path, the receiver stays closed until Open is called.
    if (!openNow || path == nullptr)
        return;
    try {
        Open();
    } catch (...) {
        // An exception from Open is logged and not rethrown, so construction succeeds with the
        // receiver closed.
        LogError(L"Ignoring unexpected exception from LogFileMsgReceiver::Open().");
    }
}

LogFileMsgReceiver::~LogFileMsgReceiver()
{
    Close();
}

void LogFileMsgReceiver::Open()
{
    // Closing first means a reopened file never leaves two handlers registered for the same
    // receiver.
    Close();
    const Platform::ScopedLock lock(m_mutex);
    if (m_path.IsEmpty())
        return;
    m_pFile = Platform::OpenFile(m_path.GetString(), L"at, ccs=UTF-8");
    try {
        std::fseek(m_pFile, 0, SEEK_END);
        // The BOM U+FEFF is written only into an empty file, so appending to an existing log never
        // puts one mid-file.
        if (std::ftell(m_pFile) == 0)
            std::fputwc(0xFEFF, m_pFile);
        LogMsgManager::AddHandler(WriteHandler(this));
    } catch (...) {
        // If seeking, the BOM write or registering throws, the file is closed and the exception
        // rethrown, leaving the receiver closed.
        std::fclose(m_pFile);
        m_pFile = nullptr;
        throw;
    }
}

void LogFileMsgReceiver::Close()
{
    // Unregistered without the mutex: removing waits for writes running on other threads, and
    // those take the mutex.
    if (!IsOpen())
        return;
    try {
        LogMsgManager::RemoveHandler(WriteHandler(this));
    } catch (...) {
        LogError(L"Ignoring exception from LogMsgManager::RemoveHandler().");
    }
    const Platform::ScopedLock lock(m_mutex);
    if (m_pFile == nullptr)
        return;
    if (std::fclose(m_pFile) != 0)
        LogUniversalError(StandardError(m_path.GetString()), L"Failed to close file.");
    m_pFile = nullptr;
}

void LogFileMsgReceiver::Write(EnumLogMsgType type, const wchar_t* line)
{
    const Platform::ScopedLock lock(m_mutex);
    // kLogMessage lines are dropped unless verbose; lines of every other type always reach an open
    // file.
    if (m_pFile == nullptr || (type == kLogMessage && !m_verbose))
        return;
    std::fputws(line, m_pFile);
    // Flushing each line keeps the file complete even when the process aborts right after, as
    // AssertionFailed does.
    std::fflush(m_pFile);
}

void LogFileMsgReceiver::SetVerbose(bool verbose)
{
    const Platform::ScopedLock lock(m_mutex);
    m_verbose = verbose;
}

bool LogFileMsgReceiver::IsVerbose()
{
    const Platform::ScopedLock lock(m_mutex);
    return m_verbose;
}

bool LogFileMsgReceiver::IsOpen()
{
    const Platform::ScopedLock lock(m_mutex);
    return m_pFile != nullptr;
}

WCharString LogFileMsgReceiver::GetPath()
{
    const Platform::ScopedLock lock(m_mutex);
    return m_path;
}

void LogFileMsgReceiver::SetPath(const wchar_t* path)
{
    // The receiver reopens only if it was open before and a new path is given; otherwise it stays
    // closed with the new path stored.
    const bool reopen = IsOpen();
    Close();
    {
        const Platform::ScopedLock lock(m_mutex);
        m_path = path;
    }
    if (reopen && path != nullptr)
        Open();
}

} // namespace Universal
} // namespace Quon
