// The tests' data: the same bytes on every run, and no two chunks alike.
#include "tests/support/test_image.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(TestImage, TheSameSeedGivesTheSameBytesAndAShorterImageIsItsStart) {
    const std::vector<std::uint8_t> image = test_image(0x10000, 7);
    EXPECT_EQ(test_image(0x10000, 7), image);
    const std::vector<std::uint8_t> start = test_image(100, 7);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), image.begin()));
    EXPECT_TRUE(test_image(0, 7).empty());
}

TEST(TestImage, NoTwoChunksOfTheImagesOfDifferentSeedsAreAlike) {
    // A misplaced or mixed-up chunk, bank or page must never match by chance,
    // down to 16 bytes, within an image and across the seeds tests use.
    std::set<std::vector<std::uint8_t>> chunks;
    std::size_t count = 0;
    for (std::uint32_t seed = 0; seed <= 100; ++seed) {
        const std::vector<std::uint8_t> image = test_image(0x4000, seed);
        for (std::size_t at = 0; at < image.size(); at += 16, ++count)
            chunks.emplace(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + 16));
    }
    EXPECT_EQ(chunks.size(), count);
}

TEST(TestImage, EveryByteValueTurnsUp) {
    // No byte value, the erased ones included, is missing or dominant.
    const std::vector<std::uint8_t> image = test_image(0x8000, 1);
    std::size_t seen[256] = {};
    for (std::uint8_t b : image) ++seen[b];
    for (int v = 0; v < 256; ++v) {
        EXPECT_GT(seen[v], 0u) << v;
        EXPECT_LT(seen[v], image.size() / 64) << v;
    }
}

}  // namespace
