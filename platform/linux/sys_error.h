// The calling thread's last platform failure, and the path and buffer checks
// every file call makes before it reaches the system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform::detail {

// The system's text for an errno value.
std::u16string errno_text(int code);
// Records code with the system's text for it.
void set_errno_error(int code);
void set_error(long code, std::u16string text);
LastError thread_last_error();

// UTF-8 form of path for the system calls. A path longer than kMaxPath is
// refused with ENAMETOOLONG: it must fail as a file that cannot be opened,
// never reach the system cut down to the name of some other file.
bool system_path(const std::u16string& path, std::string& out);

// files::open_regular on a system path, with a failure recorded as well as
// left in errno.
int open_regular(const std::string& path, int flags, mode_t mode = 0);

// The buffer of a file read or write of count bytes: there unless count is 0,
// and for a write no more bytes than its int result counts (a cut-down write
// is no write). false with EINVAL recorded otherwise.
bool read_buffer_ok(const void* destination, std::uint32_t count);
bool write_buffer_ok(const void* source, std::uint32_t count);

}  // namespace platform::detail
