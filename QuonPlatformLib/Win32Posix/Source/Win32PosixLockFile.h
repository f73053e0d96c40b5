#pragma once
// Win32Posix internal: the machine-wide half of a named mutex: an exclusive lock on a file under
// /tmp, which the system drops when the holding process dies.
//
// Protocol: a holder owns the lock on whichever file is currently at the path. Acquiring opens
// (or creates) the file, locks it, and checks that the path still names the locked file (else a
// releasing holder removed it meanwhile, and the acquirer tries again with the new one). The
// holder writes a marker into the file; a normal release removes the file while still holding
// the lock, so a marker found by the next acquirer means the previous holder died holding it
// (the mutex was abandoned). The object owns its descriptor (close-on-exec).

#include "Win32PosixTypes.h"

#include <string>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class LockFile {
public:
    LockFile() = default;
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    // A lock still held here is dropped as abandoned (the marker stays).
    ~LockFile();

    // The lock file that stands for the mutex name `name` (fixed folder, name escaped).
    static std::string PathFor(const std::wstring& name);

    // Whether a lock file can be made at `path`; sets the Windows error when not.
    static bool CheckUsable(const std::string& path);

    // Takes the lock if nobody holds it; an unheld LockFile otherwise.
    static LockFile TryAcquire(const std::string& path);

    // Takes the lock, blocking while another process holds it. An unheld LockFile on a system
    // error or when a signal interrupted the wait.
    static LockFile AcquireBlocking(const std::string& path);

    bool IsHeld() const { return m_fd >= 0; }
    // The previous holder died while holding the lock.
    bool WasAbandoned() const { return m_abandoned; }

    // Drops the lock: normally by removing the file, or leaving the marker when `abandoned`.
    void Release(bool abandoned);

private:
    static LockFile Acquire(const std::string& path, bool block);

    int m_fd = -1;
    std::string m_path;
    bool m_abandoned = false;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
