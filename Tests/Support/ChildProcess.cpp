/*
 * Runs a program with posix_spawn, its standard output and error redirected to files, and watches
 * it by polling. Reap checks for an exit with waitpid and keeps the status in m_status.
 * WaitForOutput and WaitForExit loop on Reap and on the output file until a deadline. The
 * destructor kills and reaps a child still running. TemporaryFolder makes a unique folder with
 * mkdtemp and removes it recursively.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The test program's environment, passed on unchanged to the child.
extern char** environ;

namespace Quon {
namespace Test {

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// How often an exit or an output line is looked for: the waits are bounded by their time-outs,
// this only sets how soon after the event they notice it.
constexpr std::chrono::milliseconds kPollInterval(10);

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& folder, const std::string& name)
    : m_outputPath(folder + "/" + name + ".out"), m_errorPath(folder + "/" + name + ".err")
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened in the child only, truncating any file left by an earlier run
    // with the same name.
    posix_spawn_file_actions_addopen(&actions, 1, m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv points into words, so words must stay alive until posix_spawn returns; the program path
    // is also argv[0].
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        Reap(true);
    }
}

// True when the child has been reaped, now or earlier; false while it runs, and also when waitpid
// fails, since -1 is not m_pid.
bool ChildProcess::Reap(bool block)
{
    if (m_pid <= 0) {
        return true;
    }
    if (::waitpid(m_pid, &m_status, block ? 0 : WNOHANG) != m_pid) {
        return false;
    }
    m_pid = -1;
    return true;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Read before checking for the end, so that output written just before it counts.
        const bool ended = m_pid <= 0 || Reap(false);
        if (Output().find(text) != std::string::npos) {
            return true;
        }
        // An ended process has had its output checked once more above, so giving up here misses no
        // output.
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

int ChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            Reap(true);
            return -1;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // Also reached at once when the child was reaped earlier, using its stored status.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

int ChildProcess::Stop(std::chrono::milliseconds timeout, int signal)
{
    if (m_pid > 0) {
        ::kill(m_pid, signal);
    }
    return WaitForExit(timeout);
}

std::string ChildProcess::Output() const
{
    return ReadFile(m_outputPath);
}

std::string ChildProcess::Errors() const
{
    return ReadFile(m_errorPath);
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrad-process-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // The error_code overload does not throw, so a failed removal cannot escape the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace Test
} // namespace Quon
