#pragma once
// ChildProcess: one run of a program as a child process, its standard output and error going
// to files of a folder, for tests that watch a whole process from outside: what it prints and
// how it ends. Every wait is bounded; a process still running when the object goes is killed.
// Linux only.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace Quon {
namespace Test {

class ChildProcess {
public:
    // Starts program with the arguments; its output goes to <folder>/<name>.out and .err.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                 const std::string& name);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // True once the standard output holds the text; false when it did not come in time or the
    // process ended without it.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    // The exit status of a process that ended by itself within the time-out; -1 when it was
    // ended by a signal, or did not end in time (it is then killed).
    int WaitForExit(std::chrono::milliseconds timeout);
    // Asks the process to end (by default with SIGTERM) and waits for it as WaitForExit does.
    int Stop(std::chrono::milliseconds timeout, int signal = SIGTERM);

    std::string Output() const;
    std::string Errors() const;

private:
    bool Reap(bool block);

    pid_t m_pid = -1;
    int m_status = 0;
    std::string m_outputPath;
    std::string m_errorPath;
};

// A folder of its own under the system's temporary folder, removed with everything in it when
// the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace Test
} // namespace Quon
