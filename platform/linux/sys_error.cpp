#include "platform/linux/sys_error.h"

#include <cerrno>
#include <cstring>

namespace platform::detail {

namespace {
thread_local LastError t_last_error;
}

std::u16string errno_text(int code) {
    char buf[256];
    // GNU strerror_r returns the text, which need not be in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return from_utf8(text ? text : "");
}

void set_errno_error(int code) {
    set_error(code, errno_text(code));
}

void set_error(long code, std::u16string text) {
    t_last_error.code = code;
    t_last_error.text = std::move(text);
}

LastError thread_last_error() {
    return t_last_error;
}

bool system_path(const std::u16string& path, std::string& out) {
    if (path.size() > kMaxPath) {
        set_errno_error(ENAMETOOLONG);
        return false;
    }
    if (path.empty() || path.find(u'\0') != std::u16string::npos) {
        set_errno_error(ENOENT);
        return false;
    }
    out = to_utf8(path);
    return true;
}

}  // namespace platform::detail
