/*
 * Keeps a fixed number of reusable byte buffers and hands them out as reference-counted BufferPtr
 * handles. Buffers are allocated on first use and grown in whole multiples of the allocation size.
 * The pool and its handles share one State, guarded by its mutex, so a handle released after the
 * pool is gone still finds the bookkeeping and frees its buffer then. A count that falls to zero
 * keeps the buffer allocated and wakes callers of GetBuffer that wait for a free slot.
 */
#include "VrexBufferPool.h"

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFormatString.h"
#include "VrexWaitForFirst.h"

#include <exception>
#include <utility>
#include <vector>

namespace Quon {

namespace {

const std::uint64_t MB = 0x100000;
// Used when the requested multiple is 0 (4 MiB).
const std::uint32_t kDefaultAllocMultiple = 0x400000;
// After a failed allocation GetBuffer tries again at this interval, since no returned buffer may
// ever come to wake it.
const std::uint32_t kAllocationRetryMs = 1000;
// The caller's objects plus the returned-buffer event must fit one wait.
const std::size_t kMaxCallerWaitObjects = 15;

// Rounds up to a whole MiB: 1 gives 0x100000, 0 gives 0 and so the default, and 0xFFFFFFFF rounds
// to 0x100000000, which is clamped.
std::uint32_t RoundAllocMultiple(std::uint32_t value)
{
    const std::uint64_t rounded = (std::uint64_t(value) + MB - 1) & ~(MB - 1);
    if (rounded == 0)
        return kDefaultAllocMultiple;
    // The largest whole MiB a 32-bit size can hold.
    return rounded > 0xFFF00000u ? 0xFFF00000u : static_cast<std::uint32_t>(rounded);
}

} // namespace

// The pool's buffers and everything needed to release one of them, shared by the pool and its
// handles so that a release after the pool's destruction still finds valid bookkeeping.
class BufferPool::State {
public:
    // A slot of the pool: refCount 0 means free, a null pBuffer means nothing is allocated yet,
    // and bufferSize is the size actually allocated.
    struct Buffer {
        std::uint32_t refCount = 0;
        unsigned char* pBuffer = nullptr;
        std::uint32_t bufferSize = 0;
    };

    State(std::shared_ptr<ByteAllocator> allocator, std::uint32_t bufferCount, std::uint32_t allocMultiple,
          const wchar_t* namePrefix)
        : m_allocator(std::move(allocator)), m_prefix(namePrefix != nullptr ? namePrefix : L""),
          m_allocMultiple(RoundAllocMultiple(allocMultiple)), m_pool(bufferCount)
    {
        QUON_ASSERT(bufferCount > 0);
        // After rounding the multiple must exceed 1 MiB, so any allocMultiple from 1 to 0x100000
        // fails here.
        QUON_ASSERT(m_allocMultiple > 1 * MB);
        QUON_ASSERT(m_allocator != NULL);
    }

    ~State()
    {
        // Only buffers whose last handle went after the pool reach this point still allocated if
        // a handle outlived the pool; by then all of them have been freed on their last release.
        for (Buffer& buffer : m_pool)
            FreeBuffer(buffer);
    }

    const wchar_t* Prefix() const { return m_prefix.GetString(); }

    // The largest multiple of the allocation size that fits 32 bits: with 4 MiB, 0xFFFFFFFF /
    // 0x400000 is 1023, giving 0xFFC00000.
    std::uint64_t MaxBufferSize() const { return (std::uint64_t(0xFFFFFFFFu) / m_allocMultiple) * m_allocMultiple; }

    // Called with m_mutex held; a pointer that is no slot's current block throws an
    // invalid-parameter error.
    Buffer* Find(const void* data)
    {
        for (Buffer& buffer : m_pool) {
            if (buffer.pBuffer != nullptr && buffer.pBuffer == data)
                return &buffer;
        }
        Universal::ThrowInternalError(
            Universal::ModuleError(Universal::kErrorInvalidParameter,
                                   Universal::FormatString(L"%lsbuffer not present in pool.", Prefix()).GetString()),
            QUON_SOURCE_LOCATION, nullptr);
    }

    void Retain(const void* data)
    {
        if (data == nullptr)
            return;
        Platform::ScopedLock lock(m_mutex);
        ++Find(data)->refCount;
    }

    // A null pointer is ignored; releasing a count already at zero is logged and changes nothing.
    void Release(const void* data)
    {
        if (data == nullptr)
            return;
        Platform::ScopedLock lock(m_mutex);
        Buffer& buffer = *Find(data);
        if (buffer.refCount == 0) {
            Universal::LogError(L"%lsReleaseBuffer() called on non-retained buffer.", Prefix());
            return;
        }
        if (--buffer.refCount > 0)
            return;
        // Set by the pool's destructor under the same mutex, so the last release after it frees
        // the block instead of keeping it.
        if (m_poolDestroyed) {
            Universal::LogInfo(L"%lsfreeing buffer released after its pool was destroyed.", Prefix());
            FreeBuffer(buffer);
            return;
        }
        Universal::LogInfo(L"%lsreturning buffer to pool.", Prefix());
        // The block stays allocated for reuse, and the event wakes GetBuffer callers waiting for a
        // free slot.
        m_returnedEvent.Set();
    }

    // Makes a free buffer hold at least `minSize` bytes; false when the allocation failed.
    bool AllocateBuffer(Buffer& buffer, std::uint64_t minSize)
    {
        QUON_ASSERT(buffer.refCount == 0);
        // A block already large enough is reused as it is; blocks are never shrunk.
        if (buffer.pBuffer != nullptr && buffer.bufferSize >= minSize)
            return true;
        // Rounds up to whole multiples, at least one: with a 4 MiB multiple, 5 MiB needs 2 units
        // (8 MiB), and 0 bytes still gets 4 MiB.
        std::uint64_t units = (minSize + m_allocMultiple - 1) / m_allocMultiple;
        if (units == 0)
            units = 1;
        const std::uint64_t newSize = units * m_allocMultiple;
        if (newSize > 0xFFFFFFFFu)
            return false;
        if (buffer.pBuffer == nullptr) {
            Universal::LogInfo(L"%lsallocating buffer of %u MB.", Prefix(), static_cast<std::uint32_t>(newSize >> 20));
        } else {
            Universal::LogInfo(L"%lsreallocating buffer from %u to %u MB.", Prefix(), buffer.bufferSize >> 20,
                               static_cast<std::uint32_t>(newSize >> 20));
        }
        // The old block is freed before the new one is allocated, and its contents are not kept;
        // on failure the slot is left empty.
        FreeBuffer(buffer);
        // Allocator errors are reported and swallowed, and a null result counts the same, so the
        // caller sees only false.
        try {
            buffer.pBuffer = m_allocator->Allocate(static_cast<std::uint32_t>(newSize));
            buffer.bufferSize = buffer.pBuffer != nullptr ? static_cast<std::uint32_t>(newSize) : 0;
        } catch (const Universal::UniversalError& error) {
            Universal::ReportInternalError(error, QUON_SOURCE_LOCATION, L"Ignoring error from std::new.");
        } catch (const std::exception& exception) {
            Universal::ReportInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION,
                                           L"Ignoring error from std::new.");
        }
        if (buffer.bufferSize != 0)
            return true;
        buffer.pBuffer = nullptr;
        return false;
    }

    // Works on an empty slot too, and leaves the slot empty.
    void FreeBuffer(Buffer& buffer)
    {
        if (buffer.pBuffer != nullptr)
            m_allocator->Free(buffer.pBuffer);
        buffer.pBuffer = nullptr;
        buffer.bufferSize = 0;
    }

    const std::shared_ptr<ByteAllocator> m_allocator;
    const Universal::WCharString m_prefix;
    const std::uint32_t m_allocMultiple;
    Platform::Mutex_Win m_mutex;
    std::vector<Buffer> m_pool;
    // Set on each last release while the pool lives; GetBuffer resets it before each scan.
    Platform::EventCondition_Win m_returnedEvent;
    bool m_poolDestroyed = false;
};

BufferPool::BufferPool(std::shared_ptr<ByteAllocator> allocator, std::uint32_t bufferCount,
                       std::uint32_t allocMultiple, const wchar_t* namePrefix)
    : m_state(std::make_shared<State>(std::move(allocator), bufferCount, allocMultiple, namePrefix))
{
}

// Buffers still held by handles are logged and left allocated; once m_poolDestroyed is set under
// the lock, their last release frees them.
BufferPool::~BufferPool()
{
    Platform::ScopedLock lock(m_state->m_mutex);
    for (State::Buffer& buffer : m_state->m_pool) {
        if (buffer.refCount > 0)
            Universal::LogError(L"%lsfreeing buffer pool while in use.", m_state->Prefix());
        else
            m_state->FreeBuffer(buffer);
    }
    m_state->m_poolDestroyed = true;
}

BufferPtr BufferPool::GetBuffer(std::uint64_t minSize, const Vrex::Transport::WaitObjectList& waitObjects)
{
    State& state = *m_state;
    QUON_ASSERT(!state.m_pool.empty());
    QUON_ASSERT(waitObjects.size() <= kMaxCallerWaitObjects);
    // No multiple the pool can allocate would hold this, so an empty handle is returned at once
    // instead of a wait that could never end.
    if (minSize > state.MaxBufferSize()) {
        Universal::LogError(L"%lsa buffer of %llu bytes is larger than the pool can hold.", state.Prefix(),
                            static_cast<unsigned long long>(minSize));
        return BufferPtr(*this);
    }
    // The returned-buffer event goes last, so the positions before it in the wait are the caller's
    // own objects.
    std::vector<Platform::BaseWaitObject*> objects(waitObjects);
    objects.push_back(&state.m_returnedEvent);
    for (;;) {
        // Reset before looking, so that a release after the look sets it again and is not lost.
        state.m_returnedEvent.Reset();
        bool allocationFailed = false;
        {
            Platform::ScopedLock lock(state.m_mutex);
            // Takes the first free slot and grows it if needed, even when a later free slot is
            // already large enough.
            for (State::Buffer& buffer : state.m_pool) {
                if (buffer.refCount > 0)
                    continue;
                if (!state.AllocateBuffer(buffer, minSize)) {
                    allocationFailed = true;
                    continue;
                }
                QUON_ASSERT(buffer.pBuffer != NULL);
                QUON_ASSERT(buffer.bufferSize >= minSize);
                Universal::LogInfo(L"%lsgetting buffer from pool (size=%u MB).", state.Prefix(),
                                   buffer.bufferSize >> 20);
                ++buffer.refCount;
                // The count was raised here, so the handle adopts it instead of retaining again.
                return BufferPtr(m_state, buffer.pBuffer, BufferPtr::AdoptRetain());
            }
        }
        if (allocationFailed)
            Universal::LogWarning(L"%lsfailed to allocate buffer.", state.Prefix());
        Universal::LogInfo(L"%lsno buffer currently available. Waiting.", state.Prefix());
        const std::uint32_t woken =
            Vrex::WaitForFirst(objects.data(), static_cast<std::uint32_t>(objects.size()),
                               allocationFailed ? kAllocationRetryMs : Platform::kInfiniteTimeout);
        // With two caller objects, 0 or 1 gives up with an empty handle, while 2 (a returned
        // buffer) or kWaitTimedOut scans again.
        if (woken < waitObjects.size())
            return BufferPtr(*this);
    }
}

void BufferPool::RetainBuffer(const void* data)
{
    m_state->Retain(data);
}

void BufferPool::ReleaseBuffer(const void* data)
{
    m_state->Release(data);
}

std::uint32_t BufferPool::GetAllocMultiple() const
{
    return m_state->m_allocMultiple;
}

std::uint64_t BufferPool::GetMaxBufferSize() const
{
    return m_state->MaxBufferSize();
}

// An empty handle bound to the pool, so later assignments stay within this pool.
BufferPtr::BufferPtr(const BufferPool& pool) : m_state(pool.m_state) {}

// Takes a new reference to a block of the pool; a null pointer gives an empty handle, and an
// unknown one throws.
BufferPtr::BufferPtr(const BufferPool& pool, const void* data) : m_state(pool.m_state)
{
    m_state->Retain(data);
    m_pData = static_cast<unsigned char*>(const_cast<void*>(data));
}

BufferPtr::BufferPtr(std::shared_ptr<BufferPool::State> state, unsigned char* data, AdoptRetain)
    : m_state(std::move(state)), m_pData(data)
{
}

// A copy holds its own reference, so each handle releases once.
BufferPtr::BufferPtr(const BufferPtr& other) : m_state(other.m_state)
{
    if (other.m_pData != nullptr) {
        m_state->Retain(other.m_pData);
        m_pData = other.m_pData;
    }
}

// The state is copied, not moved, so the emptied source stays bound to the pool.
BufferPtr::BufferPtr(BufferPtr&& other) noexcept
    : m_state(other.m_state), m_pData(std::exchange(other.m_pData, nullptr))
{
}

BufferPtr& BufferPtr::operator=(const BufferPtr& other)
{
    if (this == &other)
        return *this;
    // BindTo comes first so that an unbound handle takes the other's pool; the old buffer is
    // released before the new one is retained.
    BindTo(other);
    Reset();
    if (other.m_pData != nullptr) {
        m_state->Retain(other.m_pData);
        m_pData = other.m_pData;
    }
    return *this;
}

BufferPtr& BufferPtr::operator=(BufferPtr&& other)
{
    if (this == &other)
        return *this;
    BindTo(other);
    Reset();
    m_pData = std::exchange(other.m_pData, nullptr);
    return *this;
}

// Release can throw through Find, and a destructor lets no error out.
BufferPtr::~BufferPtr()
{
    try {
        Reset();
    } catch (const Universal::UniversalError&) {
    } catch (const std::exception&) {
    }
}

void BufferPtr::Reset()
{
    // The pointer is cleared before the release, so a release that throws still leaves the handle
    // empty.
    unsigned char* const data = std::exchange(m_pData, nullptr);
    if (data != nullptr)
        m_state->Release(data);
}

// Adds or removes a count without changing what the handle points to; each must be balanced by the
// other.
void BufferPtr::Retain()
{
    if (m_pData != nullptr)
        m_state->Retain(m_pData);
}

void BufferPtr::Release()
{
    if (m_pData != nullptr)
        m_state->Release(m_pData);
}

// An unbound handle adopts the other's pool; a bound one may only meet handles of the same pool or
// unbound ones.
void BufferPtr::BindTo(const BufferPtr& other)
{
    if (m_state == nullptr) {
        m_state = other.m_state;
        return;
    }
    QUON_ASSERT(other.m_state == nullptr || m_state == other.m_state);
}

} // namespace Quon
