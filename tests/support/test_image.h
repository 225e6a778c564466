// The tests' data: reproducible bytes in which a misplaced chunk, bank or
// page never matches by chance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Different seeds give unrelated bytes.
std::vector<std::uint8_t> test_image(std::size_t size, std::uint32_t seed);
