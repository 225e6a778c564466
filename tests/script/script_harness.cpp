#include "tests/script/script_harness.h"

#include <cstdarg>

#include "script/sqstdlib.h"

namespace scripttest {

std::u16string u16(const std::string &utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) cp = c & (0x3F >> extra);
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string u8(const std::u16string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {
std::string format(const SQChar *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = scvsprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
    scvsprintf(&buf[0], buf.size(), fmt, ap);
    buf.resize(static_cast<size_t>(n));
    return u8(buf);
}
void print_fn(HSQUIRRELVM v, const SQChar *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    static_cast<Capture *>(sq_getforeignptr(v))->out += format(fmt, ap);
    va_end(ap);
}
void error_fn(HSQUIRRELVM v, const SQChar *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = format(fmt, ap);
    va_end(ap);
    auto *cap = static_cast<Capture *>(sq_getforeignptr(v));
    cap->err += s;
    cap->pieces.push_back(s);
}
}  // namespace

HSQUIRRELVM open_vm(Capture *cap) {
    HSQUIRRELVM v = sq_open(1024);
    sq_setmemorylimit(v, size_t(16) << 20);  // keeps the out-of-memory cases quick
    sq_setforeignptr(v, cap);
    sq_setprintfunc(v, print_fn, error_fn);
    sq_pushroottable(v);
    sqstd_register_iolib(v);
    sqstd_seterrorhandlers(v);
    sq_pop(v, 1);
    return v;
}

Result run(const std::string &src, const std::string &name) {
    Result r;
    HSQUIRRELVM v = open_vm(&r.cap);
    std::u16string s = u16(src), n = u16(name);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, s.c_str(), static_cast<SQInteger>(s.size()), n.c_str(), SQTrue))) {
        r.compiled = true;
        sq_pushroottable(v);
        r.ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
        sq_pop(v, 1);
    }
    sq_close(v);
    return r;
}

}  // namespace scripttest
