/*
 * Checks that uuid_v4_simple forces only the version and variant bits of 16 given bytes and prints
 * them as 32 lowercase hex digits without hyphens, and that random_uuid_simple yields such text,
 * different on each of 64 calls.
 */
#include "src/platform/random_uuid.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace zelv::platform {
namespace {

struct UuidCase {
    std::array<std::uint8_t, 16> bytes;
    const char* simple;
};

// The version nibble becomes 4 and the variant bits 10 (RFC 9562); every other bit is
// the random source's.
TEST(UuidV4Simple, SetsTheVersionAndVariantBitsAndKeepsTheRest) {
    // Byte 6 keeps its low nibble under a 4, and byte 8 keeps its low six bits under the bits 10.
    // In the third case 0xCD prints as 4d and 0x01 as 81; in the last case 0x1F prints as 4f and
    // 0x7F as bf.
    const UuidCase cases[] = {
        {{}, "00000000000040008000000000000000"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "ffffffffffff4fffbfffffffffffffff"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         "0123456789ab4def8123456789abcdef"},
        {{0, 0, 0, 0, 0, 0, 0x1F, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0}, "0000000000004f00bf00000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.simple);
        EXPECT_EQ(uuid_v4_simple(c.bytes), c.simple);
    }
}

TEST(RandomUuidSimple, IsAVersion4UuidOfTheVariantAndNewEachTime) {
    std::set<std::string> seen;
    for (int round = 0; round < 64; ++round) {
        auto uuid = random_uuid_simple();
        ASSERT_TRUE(uuid) << uuid.error();
        EXPECT_TRUE(std::regex_match(*uuid, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << *uuid;
        seen.insert(*uuid);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace zelv::platform
