// The calling thread's last platform failure, and the path check every file
// call makes before it reaches the system.
#pragma once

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

}  // namespace platform::detail
