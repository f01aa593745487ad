// The system's SHA-256 against sha256sum, whole and in pieces of every size.
#include <gtest/gtest.h>

#include "checksum/sha256.h"
#include "digest_test_support.h"

namespace vendrill {
namespace {

TEST(Sha256Test, GivesSha256sumsDigestHoweverTheBytesArePieced) {
    test::ScratchDir scratch;
    // Around the block of 64 bytes and the padding's 56, and a long run.
    for (const std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1000u, (3u << 20) + 7u}) {
        SCOPED_TRACE(size);
        const std::string bytes = test::PatternBytes(size);
        const auto file = scratch.path() / "bytes";
        test::WriteBytes(file, bytes);
        const std::string expected = test::Sha256sumOf(file);
        EXPECT_EQ(Sha256Hex(bytes), expected);
        for (const std::size_t piece : {1u, 7u, 64u, 4096u + 3u}) {
            TSha256 hasher;
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                hasher.Update(std::string_view(bytes).substr(at, piece));
            EXPECT_EQ(hasher.HexDigest(), expected) << piece;
        }
    }
}

TEST(Sha256Test, StartsAgainAfterEachDigest) {
    TSha256 hasher;
    hasher.Update("first");
    const std::string first = hasher.HexDigest();
    EXPECT_EQ(first, Sha256Hex("first"));
    hasher.Update("second");
    EXPECT_EQ(hasher.HexDigest(), Sha256Hex("second"));
    EXPECT_EQ(hasher.HexDigest(), Sha256Hex(""));
    EXPECT_NE(first, Sha256Hex("firsu"));
}

}  // namespace
}  // namespace vendrill
