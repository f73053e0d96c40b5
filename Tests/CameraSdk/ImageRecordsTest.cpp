// The image records a client may build on: ImageChunk, ImageMeta and the buffer allocator.

#include "QuonCameraSdk/BufferAllocator.h"
#include "QuonCameraSdk/ImageChunk.h"
#include "QuonCameraSdk/ImageMeta.h"
#include "QuonCameraSdk/SdkException.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <vector>

using namespace Quon::CameraSdk;

// The static_asserts fail the build, not a test run, if ImageChunk's default, copy or nothrow-move
// construction changes.
static_assert(!std::is_default_constructible<ImageChunk>::value && !std::is_copy_constructible<ImageChunk>::value &&
                  std::is_nothrow_move_constructible<ImageChunk>::value,
              "an ImageChunk is moved, never copied, and not made empty by a client");
static_assert(!std::is_default_constructible<ImageMeta>::value && !std::is_copy_constructible<ImageMeta>::value &&
                  std::is_nothrow_move_constructible<ImageMeta>::value,
              "an ImageMeta is moved, never copied, and not made empty by a client");

namespace {

const std::uint8_t kChunkBytes[] = {1, 2, 3};

class FixedChunk : public ImageChunk::Implementation {
public:
    // Only a reference to the counter is kept, so the test's int must outlive every FixedChunk
    // built on it; each destruction adds one.
    explicit FixedChunk(int& deleted) : m_deleted(deleted) {}
    ~FixedChunk() override { ++m_deleted; }
    std::uint32_t ChunkNumber() const override { return 2; }
    std::uint32_t TotalChunkCount() const override { return 5; }
    std::uint32_t ChunkByteSize() const override { return 3; }
    // 0x100000000 is one past the 32-bit range, so the test sees whether the 64-bit total reaches
    // the client whole.
    std::uint64_t ImageTotalByteSize() const override { return 0x100000000ull; }
    // Returns the static array's address, so the test can compare pointers rather than bytes.
    const std::uint8_t* Data() const override { return kChunkBytes; }

private:
    int& m_deleted;
};

class FixedMeta : public ImageMeta::Implementation {
public:
    explicit FixedMeta(int& deleted) : m_deleted(deleted) {}
    ~FixedMeta() override { ++m_deleted; }
    std::uint32_t PixelHeight() const override { return 480; }
    std::uint32_t PixelWidth() const override { return 640; }
    std::uint8_t PixelByteSize() const override { return 3; }

private:
    int& m_deleted;
};

// The library makes no records of its own; a client's subclass gives them their implementation.
struct Chunk : ImageChunk {
    explicit Chunk(Implementation* implementation) : ImageChunk(implementation) {}
};

struct Meta : ImageMeta {
    explicit Meta(Implementation* implementation) : ImageMeta(implementation) {}
};

void ExpectNotConstructed(const std::function<void()>& call, const char* text)
{
    try {
        call();
        // Reached only if the call returned; an exception other than SdkException leaves the
        // helper and fails the test.
        ADD_FAILURE() << "answered without implementation";
    } catch (const SdkException& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::InternalError);
        EXPECT_STREQ(error.what(), text);
    }
}

} // namespace

TEST(ImageRecords, AChunkForwardsToItsImplementationAndOwnsIt)
{
    int deleted = 0;
    {
        Chunk chunk(new FixedChunk(deleted));
        EXPECT_EQ(chunk.ChunkNumber(), 2u);
        EXPECT_EQ(chunk.TotalChunkCount(), 5u);
        EXPECT_EQ(chunk.ChunkByteSize(), 3u);
        EXPECT_EQ(chunk.ImageTotalByteSize(), 0x100000000ull);
        EXPECT_EQ(chunk.Data(), kChunkBytes);

        Chunk target(new FixedChunk(deleted));
        // The target's FixedChunk is deleted (counter 0 to 1) and the source's is taken over,
        // leaving the source without implementation.
        target = std::move(chunk); // the target's own implementation goes
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(target.ChunkNumber(), 2u);

        const char* const text = "ImageChunk class not correctly constructed";
        ExpectNotConstructed([&] { chunk.ChunkNumber(); }, text);
        ExpectNotConstructed([&] { chunk.TotalChunkCount(); }, text);
        ExpectNotConstructed([&] { chunk.ChunkByteSize(); }, text);
        ExpectNotConstructed([&] { chunk.ImageTotalByteSize(); }, text);
        ExpectNotConstructed([&] { chunk.Data(); }, text);
    }
    // Only target deletes at scope end, making 2; the moved-from chunk has nothing to delete, so
    // the count does not reach 3.
    EXPECT_EQ(deleted, 2);
}

TEST(ImageRecords, AMetaForwardsToItsImplementationAndOwnsIt)
{
    int deleted = 0;
    {
        Meta meta(new FixedMeta(deleted));
        EXPECT_EQ(meta.PixelHeight(), 480u);
        EXPECT_EQ(meta.PixelWidth(), 640u);
        EXPECT_EQ(meta.PixelByteSize(), 3u);

        // Move construction hands the implementation over without deleting any, so the counter
        // stays 0 until moved leaves scope.
        Meta moved(std::move(meta));
        EXPECT_EQ(moved.PixelWidth(), 640u);
        const char* const text = "ImageMeta class not correctly constructed";
        ExpectNotConstructed([&] { meta.PixelHeight(); }, text);
        ExpectNotConstructed([&] { meta.PixelWidth(); }, text);
        ExpectNotConstructed([&] { meta.PixelByteSize(); }, text);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(ImageRecords, TheSimpleAllocatorGivesWritableBuffersAndTakesThemBack)
{
    SimpleBufferAllocator allocator;
    // Calls go through the IAllocator base to check that the allocator works for a client holding
    // only that interface.
    IAllocator<unsigned char>& asInterface = allocator;
    unsigned char* buffer = asInterface.Allocate(4096);
    ASSERT_NE(buffer, nullptr);
    buffer[0] = 1;
    // Writing the first and last of the 4096 bytes checks that the whole requested size is usable.
    buffer[4095] = 2;
    asInterface.Deallocate(buffer);
    // A null pointer must be accepted; the test only needs it not to throw or crash.
    asInterface.Deallocate(nullptr);
}
