/*
 * Wraps zlib's crc32 and the platform's local-file calls so that every failure comes back as 0 or
 * false; the functions share no state.
 */
#include "device/local_files.h"

#include "platform/platform.h"

#include <zlib.h>

std::uint32_t crc32_of(const void* data, std::uint32_t length) {
    // Empty or null input gives 0 without calling zlib.
    if (length == 0 || data == nullptr) return 0;
    return static_cast<std::uint32_t>(::crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
}

int read_file_at(const std::u16string& path, void* buffer, int count, std::uint32_t offset) {
    if (buffer == nullptr || count <= 0) return 0;
    int got = platform::local_read_at(path, buffer, static_cast<std::uint32_t>(count), offset);
    // A negative platform result becomes 0, the same as an empty read.
    return got > 0 ? got : 0;
}

bool local_file_is_regular(const std::u16string& path) { return platform::local_is_regular(path); }

std::uint32_t local_file_size(const std::u16string& path) {
    long long size = platform::local_size(path);
    // Failure and an empty file both give 0; a size of 4 GB or more keeps only its low 32 bits,
    // e.g. 0x100000010 gives 0x10.
    return size > 0 ? static_cast<std::uint32_t>(size & 0xFFFFFFFFull) : 0;
}

int save_local_file(const std::u16string& path, const void* data, int count) {
    if (count < 0 || (data == nullptr && count > 0)) return 0;
    int written = platform::local_replace(path, data, static_cast<std::uint32_t>(count));
    // A partial write counts as failure.
    return written == count ? written : 0;
}

bool can_save_local_file(const std::u16string& path) { return platform::local_can_replace(path); }
