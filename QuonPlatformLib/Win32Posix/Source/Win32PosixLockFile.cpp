#include "Win32PosixLockFile.h"

#include "Win32PosixUtf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {
// Machine-wide: the same folder for every process and user, whatever its environment says.
constexpr const char* kFolder = "/tmp/";
constexpr const char* kPrefix = "win32posix-mutex-";
// Escaped names longer than this are cut and completed by a hash of the whole name.
constexpr size_t kMaxEscapedName = 180;

bool IsPlainNameByte(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte == '-' || byte == '.';
}

uint64_t Fnv1a(const std::string& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Closes a descriptor unless released; also when the blocking lock is cancelled.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int fd) : m_fd(fd) {}
    ~DescriptorGuard()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

int OpenOrCreate(const std::string& path)
{
    // Every release removes the file, so it may vanish between the failed creation and the open:
    // then it is made again.
    for (;;) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Other users' processes must be able to open it too, whatever our umask.
            fchmod(fd, 0666);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
}

struct flock WholeFileWriteLock()
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

// False also when a signal interrupted the wait.
bool LockBlocking(int fd)
{
    struct flock lock = WholeFileWriteLock();
    return fcntl(fd, F_OFD_SETLKW, &lock) == 0;
}

void SetLastErrorFromErrno()
{
    switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS: SetLastError(ERROR_ACCESS_DENIED); break;
    case ENOENT:
    case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
    case ENOMEM: SetLastError(ERROR_NOT_ENOUGH_MEMORY); break;
    default: SetLastError(ERROR_GEN_FAILURE); break;
    }
}
}  // namespace

LockFile::LockFile(LockFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_abandoned(other.m_abandoned)
{
}

LockFile& LockFile::operator=(LockFile&& other) noexcept
{
    if (this != &other) {
        if (IsHeld())
            Release(true);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_abandoned = other.m_abandoned;
    }
    return *this;
}

LockFile::~LockFile()
{
    if (IsHeld())
        Release(true);
}

std::string LockFile::PathFor(const std::wstring& name)
{
    const std::string bytes = Utf8FromWide(name);
    std::string escaped;
    for (unsigned char byte : bytes) {
        if (IsPlainNameByte(byte)) {
            escaped += static_cast<char>(byte);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            escaped += hex;
        }
    }
    if (escaped.size() > kMaxEscapedName) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016" PRIx64, Fnv1a(bytes));
        escaped.resize(kMaxEscapedName);
        escaped += hash;
    }
    return std::string(kFolder) + kPrefix + escaped + ".lock";
}

bool LockFile::CheckUsable(const std::string& path)
{
    const int fd = OpenOrCreate(path);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    close(fd);
    return true;
}

LockFile LockFile::TryAcquire(const std::string& path) { return Acquire(path, false); }

LockFile LockFile::AcquireBlocking(const std::string& path) { return Acquire(path, true); }

LockFile LockFile::Acquire(const std::string& path, bool block)
{
    for (;;) {
        DescriptorGuard fd(OpenOrCreate(path));
        if (fd.Get() < 0)
            return LockFile();
        struct flock lock = WholeFileWriteLock();
        if (fcntl(fd.Get(), F_OFD_SETLK, &lock) != 0) {
            if (!block || (errno != EAGAIN && errno != EACCES))
                return LockFile();
            if (!LockBlocking(fd.Get())) {
                const int error = errno;  // EINTR tells the caller it was interrupted
                close(fd.Release());
                errno = error;
                return LockFile();
            }
        }
        struct stat locked;
        struct stat current;
        if (fstat(fd.Get(), &locked) != 0)
            return LockFile();
        if (stat(path.c_str(), &current) != 0 || current.st_ino != locked.st_ino || current.st_dev != locked.st_dev)
            continue;  // released and removed meanwhile: take the file that is there now

        LockFile held;
        held.m_abandoned = locked.st_size > 0;
        char marker[32];
        const int length = std::snprintf(marker, sizeof marker, "%ld\n", static_cast<long>(getpid()));
        if (pwrite(fd.Get(), marker, static_cast<size_t>(length), 0) < 0) {
            // Without the marker a later death would go unnoticed; the lock itself still holds.
        }
        held.m_fd = fd.Release();
        held.m_path = path;
        return held;
    }
}

void LockFile::Release(bool abandoned)
{
    if (!IsHeld())
        return;
    if (!abandoned)
        unlink(m_path.c_str());
    close(m_fd);
    m_fd = -1;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
