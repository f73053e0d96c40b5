#pragma once
// Test support for death tests of the assertion path. `LogToStandardError` copies every log line
// to the standard error stream for its lifetime, where the parent of a death test reads it: the
// assertion's own log lines are what the library guarantees, whatever its dialog does (a real one
// shows nothing on the error stream). `EndedByAbort` is the exit predicate of a process that
// std::abort ended.

#include "QuonUniversalLogMsgManager.h"

#include <cstdio>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

namespace Quon {
namespace Test {

class LogToStandardError {
public:
    LogToStandardError() { Universal::LogMsgManager::AddHandler(Handler()); }
    ~LogToStandardError() { Universal::LogMsgManager::RemoveHandler(Handler()); }
    LogToStandardError(const LogToStandardError&) = delete;
    LogToStandardError& operator=(const LogToStandardError&) = delete;

    // The stream stays byte-oriented: characters beyond ASCII are written as '?'.
    void OnLine(Universal::EnumLogMsgType, const wchar_t* text)
    {
        std::string bytes;
        for (const wchar_t* c = text; *c != L'\0'; ++c)
            bytes += *c < 0x80 ? static_cast<char>(*c) : '?';
        std::fputs(bytes.c_str(), stderr);
        std::fflush(stderr);
    }

private:
    Universal::LogMsgManager::LogHandler Handler() { return {this, &LogToStandardError::OnLine}; }
};

inline bool EndedByAbort(int status)
{
#ifdef _WIN32
    return status == 3;  // the C runtime's exit code after abort()
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
#endif
}

}  // namespace Test
}  // namespace Quon
