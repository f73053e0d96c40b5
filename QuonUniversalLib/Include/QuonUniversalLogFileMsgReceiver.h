#pragma once
// A log handler that appends every line to a UTF-8 text file. While open it is registered with the
// log manager; it serialises its writes with its own mutex, since handlers run on every posting
// thread. It owns the open file and its path. Opening, closing and changing the path are meant for
// one configuring thread at a time.

#include "QuonPlatformMutex_Win.h"
#include "QuonUniversalLogMsgType.h"
#include "QuonUniversalWCharString.h"

#include <cstdio>

namespace Quon {
namespace Universal {

class LogFileMsgReceiver {
public:
    // Stores the path and opens the file when asked; a failure to open is logged and leaves the
    // receiver closed.
    LogFileMsgReceiver(const wchar_t* path, bool openNow);
    ~LogFileMsgReceiver();
    LogFileMsgReceiver(const LogFileMsgReceiver&) = delete;
    LogFileMsgReceiver& operator=(const LogFileMsgReceiver&) = delete;

    // (Re)opens the file for appending and registers with the log manager; throws a
    // StandardError when the file cannot be opened.
    void Open();
    // Unregisters and closes the file.
    void Close();
    // Writes one line (plain messages only when verbose) and flushes.
    void Write(EnumLogMsgType type, const wchar_t* line);

    void SetVerbose(bool verbose);
    bool IsVerbose();
    bool IsOpen();
    WCharString GetPath();
    // Stores the path; an open receiver is closed and reopened on the new path.
    void SetPath(const wchar_t* path);

private:
    Platform::Mutex_Win m_mutex;
    std::FILE* m_pFile = nullptr;
    WCharString m_path;
    bool m_verbose = false;
};

} // namespace Universal
} // namespace Quon
