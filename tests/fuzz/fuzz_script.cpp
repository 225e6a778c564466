// Fuzz target for the script compiler and interpreter: the input is a
// script file (one character per byte), compiled with error reporting on and
// run under memory and operation limits; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/sqstdlib.h"
#include "script/squirrel.h"

namespace {
void sink(HSQUIRRELVM v, const SQChar* fmt, ...) {
    SQChar buf[256];
    va_list ap;
    va_start(ap, fmt);
    scvsprintf(buf, 256, fmt, ap);
    va_end(ap);
    (void)v;
}
SQInteger native(HSQUIRRELVM v) {
    SQInteger top = sq_gettop(v);
    if (top < 2) return sq_throwerror(v, _SC("argument number error"));
    SQUserPointer p;
    if (SQ_FAILED(sq_getuserpointer(v, 2, &p))) return sq_throwerror(v, _SC("1st argument must be d (userpointer)"));
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    std::u16string src(data, data + size);
    HSQUIRRELVM v = sq_open(1024);
    sq_setmemorylimit(v, size_t(32) << 20);
    sq_setoperationlimit(v, 200000);
    sq_setprintfunc(v, sink, sink);
    sq_pushroottable(v);
    sqstd_seterrorhandlers(v);
    sq_pushstring(v, _SC("cpu_read"), -1);
    sq_newclosure(v, native, 0);
    sq_newslot(v, -3, SQFalse);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("fuzz.nut"), SQTrue))) {
        sq_push(v, -2);
        sq_call(v, 1, SQTrue, SQTrue);
        sq_settop(v, 1);
        // Call a script function by name as the host does, if the input made one.
        sq_pushstring(v, _SC("cpu_dump"), -1);
        if (SQ_SUCCEEDED(sq_get(v, -2))) {
            sq_pushroottable(v);
            sq_pushuserpointer(v, v);
            sq_pushinteger(v, 0x8000);
            sq_pushinteger(v, 0);
            sq_call(v, 4, SQFalse, SQTrue);
        }
        sq_settop(v, 1);
        sq_collectgarbage(v);
    }
    sq_pop(v, 1);
    sq_close(v);
    return 0;
}
