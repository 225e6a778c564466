// Reading /proc/self/mountinfo, the system's list of mounted filesystems.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mount_point;  // unescaped, as the system names the folder
};

// "\040" and the other 3-digit octal escapes the kernel writes for blanks and
// backslashes, turned back into their bytes. Anything else is kept as it is.
std::string unescape_mount_field(std::string_view field);

// The entries of a mountinfo text in its order; malformed lines are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The file at path parsed; empty when it cannot be read.
std::vector<MountEntry> read_mountinfo(const std::string& path);

}  // namespace platform::detail
