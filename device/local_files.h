// CRC-32 and the local image files the jobs read and write.
#pragma once

#include <cstdint>
#include <string>

// Standard reflected CRC-32 (zlib's); 0 for length 0.
std::uint32_t crc32_of(const void* data, std::uint32_t length);
// Reads up to count bytes at offset; the bytes read, 0 when buffer is null or
// the file cannot be opened.
int read_file_at(const std::u16string& path, void* buffer, int count, std::uint32_t offset);
// True when path names a regular file. Only such files are read: the two
// functions above refuse a FIFO, a device or a folder without waiting on it.
bool local_file_is_regular(const std::u16string& path);
// The file's size, 0 when it cannot be opened.
std::uint32_t local_file_size(const std::u16string& path);
// Creates or replaces the file with count bytes; the count written, 0 on any
// failure (an existing file is then left as it was). Through a symbolic link
// the file it leads to is replaced; a file the user may not write is refused.
int save_local_file(const std::u16string& path, const void* data, int count);
// Whether save_local_file could write path now; nothing is written. Jobs ask
// before they start, so a file that can never be written fails at once.
bool can_save_local_file(const std::u16string& path);
