// The tests' data: reproducible bytes in which a misplaced chunk, bank or
// page never matches by chance. Header-only, so that the benchmarks, which
// build without the test tree, take the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Different seeds give unrelated bytes.
inline std::vector<std::uint8_t> test_image(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    // xorshift32 from a start that is never zero for the seeds tests use.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}
