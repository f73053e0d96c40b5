#pragma once
// The large buffers into which images and live-view frames are assembled, and the counted handles
// through which they travel to the client without another copy.
//
// A pool holds a fixed number of buffers. GetBuffer hands out a free one that is large enough,
// growing it in whole allocation multiples (it never shrinks, and its old contents are not kept),
// and blocks the assembling thread while every buffer is in use. Each BufferPtr stands for one
// retain of its buffer; the buffer is free again when the last retain goes. A buffer is named by
// its data pointer, which is also how the SDK hands retains and releases back.
//
// Ownership: the pool's buffers and bookkeeping live in a state that the pool and every BufferPtr
// share. Destroying the pool frees the free buffers at once and leaves retained ones to their
// holders: the last release of such a buffer frees it, so a client may keep an image after the
// camera is closed. The state also keeps its share of the allocator for that last free.
// Thread safety: every operation may be called from any thread; the buffers are guarded by the
// pool's mutex, which is never held while GetBuffer waits.

#include "QuonPlatformMutex_Win.h"
#include "VrexAllocator.h"
#include "VrexTransportPipeInterface.h"

#include <cstdint>
#include <memory>

namespace Quon {

class BufferPtr;

class BufferPool {
public:
    using ByteAllocator = Vrex::IAllocator<unsigned char>;

    // `allocMultiple` is rounded up to a whole MiB, 0 meaning 4 MiB; it must come out above 1 MiB.
    // The prefix starts every log line of the pool, e.g. "Vrex ch4 " (null: none). Nothing is
    // allocated before the first GetBuffer.
    BufferPool(std::shared_ptr<ByteAllocator> allocator, std::uint32_t bufferCount, std::uint32_t allocMultiple,
               const wchar_t* namePrefix);
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // A retained buffer of at least `minSize` bytes (a size of 0 gets one allocation multiple).
    // Waits while every buffer is in use, and retries each second while allocations fail. Empty
    // when one of `waitObjects` (at most 15) was signalled first, or at once when no buffer of
    // the pool can ever be that large (see GetMaxBufferSize).
    BufferPtr GetBuffer(std::uint64_t minSize, const Vrex::Transport::WaitObjectList& waitObjects);

    // One retain more or less of the buffer at `data`; null does nothing. A pointer that is not a
    // buffer of the pool throws ModuleError 0x650001; releasing a free buffer only logs an error.
    void RetainBuffer(const void* data);
    void ReleaseBuffer(const void* data);

    std::uint32_t GetAllocMultiple() const;
    // The largest buffer the pool can hold: the largest multiple of the allocation multiple that a
    // 32-bit size can express.
    std::uint64_t GetMaxBufferSize() const;

private:
    friend class BufferPtr;
    class State;

    std::shared_ptr<State> m_state;
};

// One retain of a pool buffer, or nothing. A handle belongs to one pool for its lifetime; one
// made without a pool takes the pool of the first handle assigned to it. Copying retains,
// destroying releases, and moving hands the retain over.
class BufferPtr {
public:
    BufferPtr() = default;
    // An empty handle of `pool`.
    explicit BufferPtr(const BufferPool& pool);
    // Retains `data`, a buffer of `pool` (null: an empty handle); an unknown pointer throws and
    // leaves nothing half made.
    BufferPtr(const BufferPool& pool, const void* data);
    BufferPtr(const BufferPtr& other);
    BufferPtr(BufferPtr&& other) noexcept;
    // Both handles must belong to the same pool (or this one to none yet).
    BufferPtr& operator=(const BufferPtr& other);
    BufferPtr& operator=(BufferPtr&& other);
    // Releases; an error from the release is swallowed.
    ~BufferPtr();

    // Drops the held retain; the handle is empty afterwards.
    void Reset();
    // One retain more or less on the held buffer, the handle itself unchanged: for holders that
    // hand the buffer on by its data pointer (the SDK, when a client takes and drops an image).
    void Retain();
    void Release();

    unsigned char* GetData() const { return m_pData; }
    explicit operator bool() const { return m_pData != nullptr; }

private:
    friend class BufferPool;
    struct AdoptRetain {};
    // Takes over a retain already counted under the pool's lock.
    BufferPtr(std::shared_ptr<BufferPool::State> state, unsigned char* data, AdoptRetain);
    void BindTo(const BufferPtr& other);

    std::shared_ptr<BufferPool::State> m_state;
    unsigned char* m_pData = nullptr;
};

} // namespace Quon
