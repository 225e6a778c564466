/*
 * Turns mountinfo text into entries holding a device number and an unescaped mount point. Each
 * line is split into blank-separated fields and kept only when it has the "-" separator with a
 * field after it, a decimal major:minor pair and a mount point starting with '/'. read_mountinfo
 * loads the whole file into memory before parsing it.
 */
#include "platform/linux/mountinfo.h"

#include <fstream>
#include <sstream>

namespace platform::detail {

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

bool parse_uint(std::string_view s, unsigned& out) {
    // At most 9 digits, so 999999999 is the largest value and v * 10 + digit cannot overflow an
    // unsigned; a sign or any other non-digit fails.
    if (s.empty() || s.size() > 9) {
        return false;
    }
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    out = v;
    return true;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        // Runs of blanks and tabs count as one separator, and leading or trailing ones yield no
        // empty field.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

}  // namespace

std::string unescape_mount_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // i + 3 < size makes sure all three digits exist; a "\04" cut off at the end of the field
        // is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
            is_octal(field[i + 3])) {
            int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits can reach 0777 = 511, which is no byte, so such an escape is kept
            // as text.
            if (v <= 0xFF) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;

        // ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS
        std::vector<std::string_view> f = split_fields(line);
        if (f.size() < 7) {
            continue;
        }
        bool has_separator = false;
        // The separator follows the optional fields, which start at index 6; it counts only when
        // at least the filesystem type comes after it.
        for (std::size_t k = 6; k < f.size(); ++k) {
            if (f[k] == "-") {
                has_separator = k + 1 < f.size();
                break;
            }
        }
        std::size_t colon = f[2].find(':');
        MountEntry e;
        // Example: "8:17" gives major 8 and minor 17; a field without a colon, a non-digit, or a
        // mount point not starting with '/' skips the line.
        if (!has_separator || colon == std::string_view::npos || !parse_uint(f[2].substr(0, colon), e.major) ||
            !parse_uint(f[2].substr(colon + 1), e.minor) || f[4].empty() || f[4][0] != '/') {
            continue;
        }
        e.mount_point = unescape_mount_field(f[4]);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<MountEntry> read_mountinfo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_mountinfo(text.str());
}

}  // namespace platform::detail
