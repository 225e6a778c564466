// A drive's volume label as udev publishes it: ID_FS_LABEL_ENC, and the names
// of the links in /dev/disk/by-label, keep the label's bytes but write blanks,
// '/', '\' and other unsafe bytes as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace platform::detail {

// Every "\x" followed by two hex digits turned back into its byte; anything
// else kept as it is. One pass: a decoded backslash starts nothing.
std::string decode_label_escapes(std::string_view encoded);

// The name (still escaped) of the first link in folder that leads to the block
// device major:minor; "" when none does or the folder cannot be read.
std::string by_label_name(const std::string& folder, unsigned major, unsigned minor);

}  // namespace platform::detail
