/*
 * Decodes udev's \xNN label escapes and finds which by-label link names a given block device, by
 * following each link and comparing device numbers.
 */
#include "platform/linux/volume_label.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform::detail {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks a byte that is not a hex digit, which makes the escape be copied unchanged.
    return -1;
}

}  // namespace

std::string decode_label_escapes(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // i + 3 < size requires both digits to exist; "My\x20Disk" becomes "My Disk", while a
        // trailing "\x2" stays as written.
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
            int hi = hex_value(encoded[i + 2]);
            int lo = hex_value(encoded[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        out += encoded[i];
    }
    return out;
}

std::string by_label_name(const std::string& folder, unsigned major, unsigned minor) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        return {};
    }
    const dev_t want = makedev(major, minor);
    std::string found;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // stat follows the link to the device node it names; only the node's
        // device number tells whose label this is.
        struct stat st {};
        // The first match in readdir order wins; a dangling link or a node that is not a block
        // device fails the test and is skipped.
        if (::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == want) {
            found = name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace platform::detail
