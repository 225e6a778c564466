/*
 * Builds a fresh VM whose print and error callbacks append UTF-8 text to a Capture reached through
 * the VM's foreign pointer, then compiles a script and calls it with the root table as this. The
 * Capture must outlive the VM, since both callbacks cast that pointer back to it.
 */
#include "tests/script/script_harness.h"

#include <cstdarg>

#include "platform/text.h"
#include "script/sqstdlib.h"

namespace scripttest {

// As the engine converts its own strings.
std::u16string u16(const std::string& utf8) { return platform::from_utf8(utf8, platform::Strays::Keep); }

std::string u8(const std::u16string& s) { return platform::to_utf8(s, platform::Strays::Keep); }

namespace {
// A va_list can be walked only once, so a copy measures the length first; the buffer gets one
// extra unit for the terminator and is then trimmed, so n = 5 writes into 6 units and keeps 5.
std::string format(const SQChar* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = scvsprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
    scvsprintf(&buf[0], buf.size(), fmt, ap);
    buf.resize(static_cast<size_t>(n));
    return u8(buf);
}
void print_fn(HSQUIRRELVM v, const SQChar* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    static_cast<Capture*>(sq_getforeignptr(v))->out += format(fmt, ap);
    va_end(ap);
}
void error_fn(HSQUIRRELVM v, const SQChar* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = format(fmt, ap);
    va_end(ap);
    auto* cap = static_cast<Capture*>(sq_getforeignptr(v));
    cap->err += s;
    // Each call becomes one piece, so tests can match the first line of a report.
    cap->pieces.push_back(s);
}
}  // namespace

HSQUIRRELVM open_vm(Capture* cap) {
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

Result run(const std::string& src, const std::string& name) {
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
