/*
 * Wall-clock seconds since a steady_clock start, as a double.
 */
#pragma once

#include <chrono>

namespace bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
