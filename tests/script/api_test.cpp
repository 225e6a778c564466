// The embedding API as the mapper-script host and its natives use it: stack
// indexing, natives with user pointers, calls of script functions by name,
// running a file, and the reports that reach the error function.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "script/sqstdlib.h"
#include "tests/script/script_harness.h"

using namespace scripttest;

namespace {

// A stand-in for the job record the host passes to scripts.
struct Job {
    // Both print and error output arrive here through host_print.
    Capture cap;
    // One entry per read or write a native recorded, in call order, so a test can compare the
    // whole sequence.
    std::vector<std::string> calls;
    std::vector<std::string> log;
};

// Index 1 holds the this of the call, so index 2 is the script's first argument; anything other
// than a user pointer there, such as null, gives nullptr.
Job* job_of(HSQUIRRELVM v) {
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getuserpointer(v, 2, &p))) return nullptr;
    return static_cast<Job*>(p);
}

// Argument checks in the order the natives make them: count, types, then d.
SQInteger native_read(HSQUIRRELVM v) {
    // Count first, then types, then d: so cpu_read(null, 0x8000, "x") reports a type error, and
    // only a call whose types are right reports a missing d.
    if (sq_gettop(v) < 4) return sq_throwerror(v, _SC("argument number error"));
    if (sq_gettype(v, 3) != OT_INTEGER) return sq_throwerror(v, _SC("argument type error"));
    if (sq_gettype(v, 4) != OT_INTEGER) return sq_throwerror(v, _SC("argument type error"));
    SQInteger addr = 0, len = 0;
    sq_getinteger(v, 3, &addr);
    sq_getinteger(v, 4, &len);
    Job* d = job_of(v);
    if (!d) return sq_throwerror(v, _SC("1st argument must be d (userpointer)"));
    // Only the low 16 bits of len are recorded: 0x4000 stays 16384.
    d->calls.push_back("read " + std::to_string(addr) + " " + std::to_string(len & 0xFFFF));
    return 0;
}

SQInteger native_write(HSQUIRRELVM v) {
    SQInteger top = sq_gettop(v);
    if (top < 4) return sq_throwerror(v, _SC("argument number error"));
    // The job comes from the VM's foreign pointer, not from argument 2, so cpu_write works even
    // when the script passes null as d.
    auto* d = static_cast<Job*>(sq_getforeignptr(v));
    // Arguments from index 3 are taken in pairs while both exist: with this, d and three values
    // top is 5, so only (3, 4) is used and index 5 is ignored; with four values top is 6 and (5,
    // 6) is checked too.
    for (SQInteger i = 3; i + 1 <= top; i += 2) {
        if (sq_gettype(v, i) != OT_INTEGER || sq_gettype(v, i + 1) != OT_INTEGER)
            return sq_throwerror(v, _SC("argument type error"));
        SQInteger a = 0, b = 0;
        sq_getinteger(v, i, &a);
        sq_getinteger(v, i + 1, &b);
        d->calls.push_back("write " + std::to_string(a) + "=" + std::to_string(b));
    }
    return 0;
}

SQInteger native_show_log(HSQUIRRELVM v) {
    if (sq_gettop(v) < 3) return sq_throwerror(v, _SC("argument number error"));
    const SQChar* s = nullptr;
    if (sq_gettype(v, 3) != OT_STRING || SQ_FAILED(sq_getstring(v, 3, &s)))
        return sq_throwerror(v, _SC("show_log:wrong parameter"));
    Job* d = job_of(v);
    if (!d) return sq_throwerror(v, _SC("1st argument must be d (userpointer)"));
    d->log.push_back(u8(s));
    return 0;
}

// The host's print/error function: formats into 1,024 units, keeps 1,023.
void host_print(HSQUIRRELVM v, const SQChar* fmt, ...) {
    // The same function serves print and error. scvsprintf is given 1024 units, so it keeps at
    // most 1023 plus the terminator; each call becomes one piece and is also appended to err.
    SQChar buf[1024] = {};
    va_list ap;
    va_start(ap, fmt);
    scvsprintf(buf, 1024, fmt, ap);
    va_end(ap);
    auto* d = static_cast<Job*>(sq_getforeignptr(v));
    d->cap.pieces.push_back(u8(buf));
    d->cap.err += u8(buf);
}

void add_native(HSQUIRRELVM v, const SQChar* name, SQFUNCTION f) {
    // Root, key and closure are pushed; sq_newslot at -3 stores the pair in the root table and
    // pops them, and the final pop removes the root, leaving the stack as it was.
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, f, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

HSQUIRRELVM host_open(Job* d) {
    HSQUIRRELVM v = sq_open(1024);
    sq_setforeignptr(v, d);
    sq_setprintfunc(v, host_print, host_print);
    // This root table stays on the stack after host_open returns, so callers start with top 1 and
    // can push a key and value and call sq_newslot at -3 to add globals.
    sq_pushroottable(v);
    sqstd_seterrorhandlers(v);
    sqstd_register_iolib(v);
    add_native(v, _SC("cpu_read"), native_read);
    add_native(v, _SC("cpu_write"), native_write);
    add_native(v, _SC("show_log"), native_show_log);
    return v;
}

SQInteger call_script(HSQUIRRELVM v, const SQChar* name, Job* d, std::vector<SQInteger> values) {
    // The top is saved and put back on every path, so a missing function, a failed call and a
    // successful one all leave the stack unchanged.
    SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    // A failed sq_get pops the key and pushes nothing, so restoring top drops only the root table;
    // a missing function gives -1 and prints nothing because it is never called.
    if (SQ_FAILED(sq_get(v, -2))) {
        sq_settop(v, top);
        return -1;
    }
    sq_pushroottable(v);
    sq_pushuserpointer(v, d);
    for (SQInteger x : values) sq_pushinteger(v, x);
    // The parameter count adds two for this and d: cpu_dump with {0x8000, 1234} is called with 4.
    // No return value is kept, and a raised error goes through the error handler, which prints the
    // report.
    SQRESULT r = sq_call(v, static_cast<SQInteger>(values.size()) + 2, SQFalse, SQTrue);
    // Drops the root table and closure that sq_call leaves behind.
    sq_settop(v, top);
    return r;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/ruriva-script-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Returns the full path so tests can match it in error reports that name the file.
    std::string file(const std::string& name, const std::string& content) const {
        std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(scriptApi, PrintsHello) {
    Result r = run("print(\"hello \" + (1 + 2))");
    EXPECT_TRUE(r.ok) << r.cap.err;
    EXPECT_EQ(r.cap.out, "hello 3");
}

TEST(scriptApi, StackIndexing) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    EXPECT_EQ(sq_gettop(v), 0);
    sq_pushinteger(v, 10);
    sq_pushfloat(v, 2.75f);
    // A length of 2 takes only the first two characters of "abc".
    sq_pushstring(v, _SC("abc"), 2);
    sq_pushnull(v);
    EXPECT_EQ(sq_gettop(v), 4);
    EXPECT_EQ(sq_gettype(v, 1), OT_INTEGER);
    EXPECT_EQ(sq_gettype(v, -3), OT_FLOAT);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    SQInteger i = 0;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -3, &i)));  // floats truncate
    EXPECT_EQ(i, 2);
    const SQChar* s = nullptr;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getstring(v, 3, &s)));
    EXPECT_EQ(u8(s), "ab");
    // The getters fail on a type they do not handle instead of converting it; only float to
    // integer is accepted.
    EXPECT_TRUE(SQ_FAILED(sq_getstring(v, 1, &s)));
    SQUserPointer p = nullptr;
    EXPECT_TRUE(SQ_FAILED(sq_getuserpointer(v, 1, &p)));
    EXPECT_TRUE(SQ_FAILED(sq_getinteger(v, 3, &i)));
    // Raising the top from 4 to 6 fills the new slots with nulls.
    sq_settop(v, 6);
    EXPECT_EQ(sq_gettop(v), 6);
    EXPECT_EQ(sq_gettype(v, 6), OT_NULL);
    // Leaves only the integer 10 at index 1.
    sq_pop(v, 5);
    EXPECT_EQ(sq_gettop(v), 1);
    // sq_push copies index 1 to the top and sq_remove deletes the original, so the net effect
    // leaves top 1 still holding 10.
    sq_push(v, 1);
    sq_remove(v, 1);
    EXPECT_EQ(sq_gettop(v), 1);
    sq_getinteger(v, 1, &i);
    EXPECT_EQ(i, 10);
    sq_pushuserpointer(v, &cap);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getuserpointer(v, -1, &p)));
    EXPECT_EQ(p, &cap);
    EXPECT_EQ(sq_gettype(v, 0), OT_NULL);  // index 0 is never valid
    sq_close(v);
}

TEST(scriptApi, ForeignPointerAndNewSlotKeepStack) {
    Job d;
    HSQUIRRELVM v = host_open(&d);
    EXPECT_EQ(sq_getforeignptr(v), &d);
    EXPECT_EQ(sq_gettop(v), 1);  // the root table stays on the stack
    sq_pushroottable(v);
    sq_pushstring(v, _SC("answer"), -1);
    sq_pushinteger(v, 42);
    // sq_newslot pops the key and value, taking the top from 4 back to 2.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    EXPECT_EQ(sq_gettop(v), 2);
    sq_pushstring(v, _SC("answer"), -1);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQInteger i = 0;
    sq_getinteger(v, -1, &i);
    EXPECT_EQ(i, 42);
    sq_pop(v, 1);
    sq_pushstring(v, _SC("missing"), -1);
    EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
    EXPECT_EQ(sq_gettop(v), 2);  // the key is gone, nothing pushed
    sq_pop(v, 2);
    sq_close(v);
}

TEST(scriptApi, HostRunsFileAndCallsJobFunctions) {
    TempDir dir;
    std::string path = dir.file("4.nut",
                                "show_log(d0, \"loaded\")\n"
                                "function cpu_dump(d, size, crc) {\n"
                                "  for (local a = 0; a < size; a += 0x4000) {\n"
                                "    cpu_write(d, 0x8000, a / 0x4000)\n"
                                "    cpu_read(d, 0x8000, 0x4000)\n"
                                "  }\n"
                                "  show_log(d, \"crc \" + crc)\n"
                                "}\n"
                                "function ppu_dump(d, size, crc) { cpu_read(d, 0x8000) }\n");
    Job d;
    HSQUIRRELVM v = host_open(&d);
    // Top-level code sees a user pointer through a global made by the host.
    sq_pushstring(v, _SC("d0"), -1);
    sq_pushuserpointer(v, &d);
    sq_newslot(v, -3, SQFalse);
    std::u16string p = u16(path);
    // No return value is kept and errors are printed, so a successful run must leave the stack at
    // top 1.
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_dofile(v, p.c_str(), SQFalse, SQTrue))) << d.cap.err;
    EXPECT_EQ(sq_gettop(v), 1);
    EXPECT_EQ(call_script(v, _SC("cpu_dump"), &d, {0x8000, 1234}), SQ_OK);
    EXPECT_EQ(d.calls,
              (std::vector<std::string>{"write 32768=0", "read 32768 16384", "write 32768=1", "read 32768 16384"}));
    EXPECT_EQ(d.log, (std::vector<std::string>{"loaded", "crc 1234"}));
    EXPECT_TRUE(d.cap.pieces.empty());
    EXPECT_EQ(sq_gettop(v), 1);
    // A native's error fails the call and is reported from the script frame.
    EXPECT_LT(call_script(v, _SC("ppu_dump"), &d, {8192, 0}), 0);
    // pieces[0] carries the error message and pieces[2] names the script function and line where
    // the native was called.
    ASSERT_GE(d.cap.pieces.size(), 3u);
    EXPECT_EQ(d.cap.pieces[0], "\nAN ERROR HAS OCCURED [argument number error]\n");
    EXPECT_EQ(d.cap.pieces[2], "*FUNCTION [ppu_dump()] " + path + " line [9]\n");
    EXPECT_EQ(sq_gettop(v), 1);
    // Missing functions give -1 and print nothing.
    d.cap.pieces.clear();
    EXPECT_EQ(call_script(v, _SC("ram_dump"), &d, {0, 0}), -1);
    EXPECT_TRUE(d.cap.pieces.empty());
    EXPECT_EQ(sq_gettop(v), 1);
    // Pops the root table host_open left.
    sq_pop(v, 1);
    sq_close(v);
}

TEST(scriptApi, NativeArgumentChecksInOrder) {
    struct C {
        const char* src;
        const char* err;
    };
    const C cases[] = {
        {"cpu_read(d, 0x8000)", "argument number error"},
        {"cpu_read(d, 0x8000, 1.5)", "argument type error"},
        {"cpu_read(null, 0x8000, 16)", "1st argument must be d (userpointer)"},
        {"cpu_read(null, 0x8000, \"x\")", "argument type error"},
        {"show_log(d, 5)", "show_log:wrong parameter"},
        {"cpu_write(d, 0x8000, 0x80, 0xA000, \"x\")", "argument type error"},
    };
    // Each case gets a fresh VM: the compiled closure is called with the root as this to define f,
    // then popped, leaving only the root table before f is called.
    for (const C& c : cases) {
        Job d;
        HSQUIRRELVM v = host_open(&d);
        std::u16string src = u16(std::string("function f(d) { ") + c.src + " }");
        ASSERT_TRUE(
            SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue)));
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
        sq_pop(v, 1);
        EXPECT_LT(call_script(v, _SC("f"), &d, {}), 0) << c.src;
        ASSERT_FALSE(d.cap.pieces.empty()) << c.src;
        EXPECT_EQ(d.cap.pieces[0], std::string("\nAN ERROR HAS OCCURED [") + c.err + "]\n") << c.src;
        sq_close(v);
    }
    // The lone trailing argument of a pair native is ignored.
    Job d;
    HSQUIRRELVM v = host_open(&d);
    std::u16string src = u16("function f(d) { cpu_write(null, 0x8000, 0x80, 0xA000) }");
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue);
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQTrue);
    sq_pop(v, 1);
    EXPECT_EQ(call_script(v, _SC("f"), &d, {}), SQ_OK) << d.cap.err;
    EXPECT_EQ(d.calls, (std::vector<std::string>{"write 32768=128"}));
    sq_close(v);
}

TEST(scriptApi, DofileFailures) {
    TempDir dir;
    std::string bad = dir.file("bad.nut", "local a = 1\nlocal b = (2\n");
    std::string throws = dir.file("throws.nut", "local z = 1\nthrow \"top\"\n");
    Job d;
    HSQUIRRELVM v = host_open(&d);
    std::u16string p = u16(bad);
    EXPECT_TRUE(SQ_FAILED(sqstd_dofile(v, p.c_str(), SQFalse, SQTrue)));
    ASSERT_EQ(d.cap.pieces.size(), 1u);
    EXPECT_EQ(d.cap.pieces[0], bad + " line = (3) column = (1) : error expected ')'\n");
    EXPECT_EQ(sq_gettop(v), 1);
    d.cap.pieces.clear();
    p = u16(throws);
    EXPECT_TRUE(SQ_FAILED(sqstd_dofile(v, p.c_str(), SQFalse, SQTrue)));
    ASSERT_GE(d.cap.pieces.size(), 3u);
    EXPECT_EQ(d.cap.pieces[0], "\nAN ERROR HAS OCCURED [top]\n");
    EXPECT_EQ(d.cap.pieces[2], "*FUNCTION [main()] " + throws + " line [2]\n");
    EXPECT_EQ(sq_gettop(v), 1);
    d.cap.pieces.clear();
    p = u16(dir.path() + "/absent.nut");
    EXPECT_TRUE(SQ_FAILED(sqstd_dofile(v, p.c_str(), SQFalse, SQTrue)));
    EXPECT_TRUE(d.cap.pieces.empty());
    // A file that cannot be opened prints nothing, so the reason is read from the last error,
    // which this pushes above the root table; the pop of 2 removes both.
    sq_getlasterror(v);
    const SQChar* e = nullptr;
    sq_getstring(v, -1, &e);
    EXPECT_EQ(u8(e), "cannot open the file");
    sq_pop(v, 2);
    sq_close(v);
}

// print passes its string in a single call to host_print, so 2000 units become one piece cut to
// 1023.
TEST(scriptApi, LongPrintIsOneCallCutByHost) {
    Job d;
    HSQUIRRELVM v = host_open(&d);
    sq_setprintfunc(v, host_print, host_print);
    std::u16string src = u16("print(format_me)");
    sq_pushstring(v, _SC("format_me"), -1);
    sq_pushstring(v, std::u16string(2000, u'x').c_str(), -1);
    sq_newslot(v, -3, SQFalse);
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue);
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    ASSERT_EQ(d.cap.pieces.size(), 1u);
    EXPECT_EQ(d.cap.pieces[0], std::string(1023, 'x'));
    // Clears the root table and the compiled closure.
    sq_settop(v, 0);
    sq_close(v);
}

TEST(scriptApi, TwoVmsShareNothing) {
    Job d;
    HSQUIRRELVM a = host_open(&d);
    std::u16string src = u16("marker <- 1");
    sq_compilebuffer(a, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue);
    sq_pushroottable(a);
    sq_call(a, 1, SQFalse, SQTrue);
    sq_close(a);
    HSQUIRRELVM b = host_open(&d);
    sq_pushstring(b, _SC("marker"), -1);
    // A global made in a's root table is missing from b's, although both VMs share the same Job.
    EXPECT_TRUE(SQ_FAILED(sq_get(b, -2)));
    sq_close(b);
}

TEST(scriptApi, CallReturnsValueAndRestoresStack) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    std::u16string src = u16("function add(a, b) { return a + b }");
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue);
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    EXPECT_EQ(sq_gettop(v), 1);  // the closure stays
    sq_pop(v, 1);
    sq_pushroottable(v);
    sq_pushstring(v, _SC("add"), -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    sq_pushinteger(v, 2);
    sq_pushinteger(v, 40);
    // Three parameters: this, 2 and 40. The result is kept and pushed above the closure.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQTrue)));
    SQInteger r = 0;
    sq_getinteger(v, -1, &r);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(sq_gettop(v), 3);  // root, closure, result
    sq_pop(v, 3);
    sq_close(v);
}

// There are no checks here; the params check set in the next test rejects a wrong count or type
// first. Index 1 is this, so a and b are the two arguments; 2.5 read as an integer becomes 2, so
// sum(1, 2.5) gives 3.
SQInteger native_sum(HSQUIRRELVM v) {
    SQInteger a = 0, b = 0;
    sq_getinteger(v, 2, &a);
    sq_getinteger(v, 3, &b);
    sq_pushinteger(v, a + b);
    return 1;
}

TEST(scriptApi, ParamsCheckAndNativeNames) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    sq_pushroottable(v);
    sq_pushstring(v, _SC("sum"), -1);
    sq_newclosure(v, native_sum, 0);
    // The mask lists one type per parameter including this, so the expected count is 3, which
    // getinfos().paramscheck shows in the last case; sum(1) fails that count.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, _SC(".n i|f"))));
    // Gives the native the name that getinfos().name reports.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_setnativeclosurename(v, -1, _SC("sum"))));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    struct C {
        const char* src;
        const char* out;
        const char* err;
    } cases[] = {
        {"print(sum(1, 2.5))", "3", nullptr},
        {"sum(1)", "", "wrong number of parameters"},
        {"sum(\"a\", 1)", "", "parameter 1 has an invalid type 'string' ; expected: 'integer|float'"},
        {"print(sum.getinfos().name + sum.getinfos().paramscheck)", "sum3", nullptr},
    };
    for (const C& c : cases) {
        cap = Capture();
        std::u16string src = u16(c.src);
        sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue);
        sq_pushroottable(v);
        SQRESULT r = sq_call(v, 1, SQFalse, SQTrue);
        // sq_call removes its parameters but leaves the closure, so one pop per case puts the
        // stack back.
        sq_pop(v, 1);
        EXPECT_EQ(cap.out, c.out) << c.src;
        if (c.err) {
            EXPECT_TRUE(SQ_FAILED(r)) << c.src;
            ASSERT_FALSE(cap.pieces.empty()) << c.src;
            EXPECT_EQ(cap.pieces[0], std::string("\nAN ERROR HAS OCCURED [") + c.err + "]\n");
        } else {
            EXPECT_TRUE(SQ_SUCCEEDED(r)) << c.src << cap.err;
        }
    }
    sq_close(v);
}

// The host calls a class: a constructor slot that holds no function is
// skipped with the arguments, as a class without one; a real one still runs.
TEST(scriptApi, HostCallOfAClassSkipsAConstructorSlotWithoutAFunction) {
    // Each case builds K, calls it with (2, 3) and reads x from the new instance; a constructor
    // slot that is not a function leaves x at 1 without any error output, while a real constructor
    // sets it to 5.
    struct C {
        const char* setup;
        SQInteger x;  // the new instance's x after K(2, 3)
    } cases[] = {
        {"class K { x = 1 } K.constructor <- 5", 1},
        {"class K { x = 1 } K.constructor <- null", 1},
        {"class K { x = 1 } K.constructor <- {}", 1},
        {"class K { x = 1 }", 1},
        {"class K { x = 1; constructor(a, b) { x = a + b } }", 5},
    };
    for (const C& c : cases) {
        Capture cap;
        HSQUIRRELVM v = open_vm(&cap);
        std::u16string src = u16(c.setup);
        sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue);
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << c.setup << cap.err;
        sq_pop(v, 1);
        sq_pushroottable(v);
        sq_pushstring(v, _SC("K"), -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2))) << c.setup;
        sq_pushroottable(v);
        sq_pushinteger(v, 2);
        sq_pushinteger(v, 3);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQTrue))) << c.setup << cap.err;
        ASSERT_EQ(sq_gettype(v, -1), OT_INSTANCE) << c.setup;
        sq_pushstring(v, _SC("x"), -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2))) << c.setup;
        SQInteger x = 0;
        sq_getinteger(v, -1, &x);
        EXPECT_EQ(x, c.x) << c.setup;
        EXPECT_EQ(cap.err, "") << c.setup;
        sq_close(v);
    }
}

// Calls callee through the API and returns what it gave.
SQInteger native_callee_via_host(HSQUIRRELVM v) {
    // Looks callee up in the root table and calls it with the root as this; the native's own frame
    // lies below callee's, so the result it returns is via_host itself.
    sq_pushroottable(v);
    sq_pushstring(v, _SC("callee"), -1);
    if (SQ_FAILED(sq_get(v, -2))) return SQ_ERROR;
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQTrue))) return SQ_ERROR;
    return 1;
}

// callee gives the native whose frame lies below its own; with no frame
// below, as when the host calls it first, it raises.
TEST(scriptApi, CalleeCalledByTheHost) {
    // Called straight from the host, callee has no native frame below it and raises the error read
    // below.
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    sq_pushroottable(v);
    sq_pushstring(v, _SC("callee"), -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQTrue, SQTrue)));
    sq_getlasterror(v);
    const SQChar* err = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &err)));
    EXPECT_EQ(std::u16string(err), u"no closure in the calls stack");
    // Clears the root table, the closure and the error left by the failed call.
    sq_settop(v, 0);

    sq_pushroottable(v);
    sq_pushstring(v, _SC("via_host"), -1);
    sq_newclosure(v, native_callee_via_host, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    cap = Capture();
    // via_host() gives a function, and that function compares equal to via_host, so the script
    // prints "function true".
    std::u16string src = u16("print(typeof via_host() + \" \" + (via_host() == via_host))");
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue);
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << cap.err;
    EXPECT_EQ(cap.out, "function true");
    sq_close(v);
}

TEST(scriptApi, FormatHelper) {
    SQChar buf[16];
    int n = scsprintf(buf, 16, _SC("[%s] %d %.14g%%"), _SC("ab"), -5, 0.5);
    // The return value is the length of the full output, not counting the terminator: "[ab] -5
    // 0.5%" is 12 units.
    EXPECT_EQ(n, 12);
    EXPECT_EQ(u8(buf), "[ab] -5 0.5%");
    n = scsprintf(buf, 6, _SC("%s"), _SC("abcdefgh"));
    // As with snprintf, the full length 8 is returned while a buffer of 6 keeps 5 units and the
    // terminator.
    EXPECT_EQ(n, 8);
    EXPECT_EQ(u8(buf), "abcde");
    scsprintf(buf, 16, _SC("%5s|%-3d|%c"), _SC("x"), 7, 'Z');
    // Width, left alignment and %c are honoured: "x" padded to 5 and 7 padded on the right to 3.
    EXPECT_EQ(u8(buf), "    x|7  |Z");
}

TEST(scriptApi, ErrorFunctionReceivesScriptErrorCalls) {
    // error() writes one piece through the error function without failing the script, and print
    // still reaches out.
    Result r = run("error(\"to stderr\"); print(\"out\")");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.cap.pieces, (std::vector<std::string>{"to stderr"}));
    EXPECT_EQ(r.cap.out, "out");
}

TEST(scriptApi, CustomErrorHandlerReplacesReport) {
    // The script's own handler replaces the default report, so nothing reaches the error function
    // and only its print appears, while the run still fails.
    Result r = run("seterrorhandler(function(e) { ::print(\"handled \" + e) }); throw \"x\"");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cap.out, "handled x");
    EXPECT_TRUE(r.cap.pieces.empty());
}

}  // namespace
