/*
 * Checks the SHA-256 hash against fixed digests. Each test hashes a message with Sha256::Hash and
 * compares either its ToHex text or the raw Digest bytes. The cases cover short and block-boundary
 * lengths, one long message, null or zero-length input, and the byte order and letter case of the
 * hex text.
 */
#include "QuonPlatformSha256.h"

#include <gtest/gtest.h>

#include <string>

using Quon::Platform::Sha256;

namespace {

struct DigestCase {
    std::string message;
    const char* expected;
};

// Published FIPS 180-2 / 180-4 vectors, plus the block-boundary lengths where padding
// spills into a second block (55 bytes fits one block, 56 needs two).
TEST(Sha256Test, KnownVectors)
{
    const DigestCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    // The message length goes into the failure text, so a wrong digest names the case that
    // produced it.
    for (const DigestCase& c : cases)
        EXPECT_EQ(Sha256::ToHex(Sha256::Hash(c.message)), c.expected) << "length " << c.message.size();
}

TEST(Sha256Test, OneMillionA)
{
    const std::string message(1000000, 'a');
    EXPECT_EQ(Sha256::ToHex(Sha256::Hash(message)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, NullPointerAndZeroCountHashTheEmptyMessage)
{
    EXPECT_EQ(Sha256::Hash(nullptr, 0), Sha256::EmptyDigest());
    const char byte = 'x';
    EXPECT_EQ(Sha256::Hash(&byte, 0), Sha256::EmptyDigest());
    // A null pointer with a nonzero count must also hash as the empty message rather than read
    // from the pointer.
    EXPECT_EQ(Sha256::Hash(nullptr, 5), Sha256::EmptyDigest());
}

TEST(Sha256Test, DigestBytesAreBigEndianWords)
{
    const Sha256::Digest digest = Sha256::Hash("abc");
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);
    const std::string hex = Sha256::ToHex(digest);
    EXPECT_EQ(hex.size(), 64u);
    // The hex text is lowercase only: no uppercase hex letter may appear in it.
    EXPECT_EQ(hex.find_first_of("ABCDEF"), std::string::npos);
}

} // namespace
