// Bad scripts end in script errors, never in crashes: deep recursion, huge
// strings and arrays, runaway memory, endless loops under a limit, and
// containers changed while they are being walked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "script/sqstdlib.h"
#include "tests/script/script_harness.h"
#include "tests/support/wait.h"

using namespace scripttest;

namespace {

std::string first_error(const Result& r) { return r.cap.pieces.empty() ? std::string() : r.cap.pieces[0]; }

TEST(scriptRobustness, DeepRecursionIsStackOverflow) {
    Result r = run("function f(n) { return f(n + 1) + 1 } f(0)");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(first_error(r), "\nAN ERROR HAS OCCURED [stack overflow]\n");
    r = run("function f(n) { return 1 + f(n + 1) } try { f(0) } catch (e) { print(e) } print(\" after\")");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.cap.out, "stack overflow after");
}

TEST(scriptRobustness, TailCallsReuseTheFrame) {
    Result r = run("function count(n) { if (n == 0) return \"done\"; return count(n - 1) } print(count(100000))");
    EXPECT_TRUE(r.ok) << r.cap.err;
    EXPECT_EQ(r.cap.out, "done");
    // Inside try the call is an ordinary one, so the error is caught there.
    r = run("function g(n) { try { return g(n + 1) } catch (e) { throw e } } try { g(0) } catch (e) { print(e) }");
    EXPECT_EQ(r.cap.out, "stack overflow");
    // A tail-called frame is gone from the report, as with the reference VM.
    r = run("function a() {\n  throw \"x\"\n}\nfunction b() { return a() }\nb()");
    ASSERT_GE(r.cap.pieces.size(), 4u);
    EXPECT_EQ(r.cap.pieces[2], "*FUNCTION [a()] test.nut line [2]\n");
    EXPECT_EQ(r.cap.pieces[3], "*FUNCTION [main()] test.nut line [5]\n");
}

TEST(scriptRobustness, TailCallsOutOfCompiledUnits) {
    // The top-level function of a compiled unit may be held by nothing but
    // its frame: leaving that frame by a tail call, by a call that fails to
    // start, or by an error must not read the unit after it is released.
    char tmpl[] = "/tmp/ruriva-tail-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::ofstream(dir + "/unit.nut") << "local a = 1, b = 2, c = 3; return inner(a);";
    std::ofstream(dir + "/chain.nut") << "return loadfile(\"" << dir << "/unit.nut\")()";
    std::ofstream(dir + "/bad.nut") << "return inner()";
    const std::string prelude =
        "function inner(x) { return x + 1 }\n"
        "function thrower() { throw \"t\" }\n"
        "function cmp(x, y) { return x <=> y }\n"
        "function run(s) { return compilestring(s)() }\n"
        "function load(p) { return loadfile(p)() }\n";
    struct Case {
        const char* name;
        const char* src;  // @ stands for the temporary folder
        const char* out;
        const char* error;  // message of the report, or nullptr when it runs
    } cases[] = {
        {"compilestring", "print(run(\"local a = 1, b = 2, c = 3; return inner(a);\"))", "2", nullptr},
        {"loadfile", "print(load(\"@/unit.nut\"))", "2", nullptr},
        {"loadfile_of_loadfile", "print(load(\"@/chain.nut\"))", "2", nullptr},
        {"dofile", "print(dofile(\"@/unit.nut\"))", "2", nullptr},
        {"unit_to_unit", "print(run(\"return compilestring(\\\"return inner(5)\\\")()\"))", "6", nullptr},
        {"units_in_a_loop",
         "function count(n) { if (n == 0) return \"done\"; return compilestring(\"return count(\" + (n - 1) + \")\")() "
         "}\n"
         "print(count(200))",
         "done", nullptr},
        {"call", "print(compilestring(\"return inner(vargv[0])\").call(this, 1))", "2", nullptr},
        {"pcall", "print(compilestring(\"return inner(vargv[0])\").pcall(this, 2))", "3", nullptr},
        {"acall", "print(compilestring(\"return inner(vargv[0])\").acall([this, 3]))", "4", nullptr},
        {"map", "local m = [1, 2].map(compilestring(\"return inner(vargv[0])\")); print(m[0] + \",\" + m[1])", "2,3",
         nullptr},
        {"sort", "local a = [3, 1, 2]; a.sort(compilestring(\"return cmp(vargv[0], vargv[1])\")); print(a[0] + a[2])",
         "4", nullptr},
        {"tail_call_to_native", "print(run(\"return inner.call(this, 7)\"))", "8", nullptr},
        {"tail_call_to_class", "class C { v = 9 } print(run(\"return C()\").v)", "9", nullptr},
        {"error_caught_below", "try { compilestring(\"local t = inner(1); throw t\")() } catch (e) { print(e) }", "2",
         nullptr},
        {"tail_call_that_throws", "run(\"return thrower()\")", "", "t"},
        {"tail_call_that_cannot_start", "run(\"return inner()\")", "", "wrong number of parameters"},
        {"loaded_tail_call_that_cannot_start", "load(\"@/bad.nut\")", "", "wrong number of parameters"},
        {"tail_call_that_cannot_start_caught", "try { run(\"return inner()\") } catch (e) { print(e) }",
         "wrong number of parameters", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = prelude + c.src;
        for (size_t p; (p = src.find('@')) != std::string::npos;) src.replace(p, 1, dir);
        Result r = run(src);
        EXPECT_EQ(r.ok, c.error == nullptr) << r.cap.err;
        EXPECT_EQ(r.cap.out, c.out);
        if (c.error) {
            EXPECT_EQ(first_error(r), std::string("\nAN ERROR HAS OCCURED [") + c.error + "]\n");
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(scriptRobustness, DeepRecursionOnSmallThreadStack) {
    // Hosts run scripts on worker threads; the limit follows the thread's stack.
    struct Arg {
        Result r;
    } arg;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(1) << 20);
    pthread_t t;
    auto body = [](void* p) -> void* {
        static_cast<Arg*>(p)->r = run("function f(n) { local t = [n]; return 1 + f(n + 1) } f(0)");
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, &arg), 0);
    {
        Watchdog dog("the script thread", std::chrono::minutes(5));
        pthread_join(t, nullptr);
    }
    pthread_attr_destroy(&attr);
    EXPECT_FALSE(arg.r.ok);
    EXPECT_EQ(first_error(arg.r), "\nAN ERROR HAS OCCURED [stack overflow]\n");
}

// Runs src in a fresh VM, as run() does but with the given memory limit, on
// a thread with the given stack.
Result run_on_thread(const std::string& src, size_t stack_bytes, size_t memory = size_t(16) << 20) {
    struct Arg {
        std::string src;
        size_t memory;
        Result r;
    } arg{src, memory, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t t;
    auto body = [](void* p) -> void* {
        Arg* a = static_cast<Arg*>(p);
        HSQUIRRELVM v = open_vm(&a->r.cap);
        sq_setmemorylimit(v, a->memory);
        std::u16string s = u16(a->src);
        if (SQ_SUCCEEDED(sq_compilebuffer(v, s.c_str(), static_cast<SQInteger>(s.size()), u"test.nut", SQTrue))) {
            a->r.compiled = true;
            sq_pushroottable(v);
            a->r.ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
            sq_pop(v, 1);
        }
        sq_close(v);
        return nullptr;
    };
    if (pthread_create(&t, &attr, body, &arg) != 0) {
        ADD_FAILURE() << "no thread";
        pthread_attr_destroy(&attr);
        return arg.r;
    }
    {
        Watchdog dog("the script thread", std::chrono::minutes(5));
        pthread_join(t, nullptr);
    }
    pthread_attr_destroy(&attr);
    return arg.r;
}

TEST(scriptRobustness, HundredThousandNestedCallsOnAnyStack) {
    // Script calls run on the engine's own frame stack, so a small thread
    // stack takes them as well as the NES worker's 8 MiB.
    const std::string src =
        "function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1) }\n"
        "function wide(n, a, b, c) { local x = a + b, y = c * 2; return n == 0 ? x + y - 9 : 1 + wide(n - 1, b, a, c) "
        "}\n"
        "class N { function m(n) { return n == 0 ? 0 : 1 + m(n - 1) } }\n"
        "class K { constructor(n) { ::made++; if (n > 0) K(n - 1) } }\n"
        "made <- 0; K(99999)\n"
        "print(depth(100000) + \" \" + wide(100000, 1, 2, 3) + \" \" + N().m(100000) + \" \" + made)";
    for (size_t stack : {size_t(8) << 20, size_t(256) << 10}) {
        SCOPED_TRACE(stack);
        Result r = run_on_thread(src, stack);
        EXPECT_TRUE(r.ok) << first_error(r);
        EXPECT_EQ(r.cap.out, "100000 100000 100000 100000");
    }
}

TEST(scriptRobustness, RunawayRecursionIsStackOverflowOnSmallStacks) {
    // Past the bounds, script recursion and recursion that goes through
    // natives and metamethods (the C++ stack) end in one clean error. The
    // latter meets two bounds: the count of natives and nested runs, and the
    // thread's stack; which comes first on a small stack depends on the
    // build's frame sizes (and on the size of the stack the thread gets).
    const std::string overflow = "\nAN ERROR HAS OCCURED [stack overflow]\n";
    const std::string native_overflow = "\nAN ERROR HAS OCCURED [Native stack overflow]\n";
    struct Case {
        const char* src;
        bool through_natives;
    } cases[] = {
        {"function f(n) { return 1 + f(n + 1) } f(0)", false},
        {"class C { function m(n) { return 1 + m(n + 1) } } C().m(0)", false},
        {"class C { constructor(n) { C(n + 1) } } C(0)", false},
        {"function f(a) { return a.map(@(v) f(a)) } f([1])", true},
        {"function f(a) { a.sort(@(x, y) f(a)) } f([2, 1])", true},
        {"function f() { return f.call(this) } f()", true},
        {"function f() { return f.pcall(this) } f()", true},
        {"function f() { return f.acall([this]) } f()", true},
        {"local t = {}; t.setdelegate({ _get = function(k) { return t[k] } }); print(t.x)", true},
        {"local t = {}; t.setdelegate({ _call = function(o) { return t() } }); t()", true},
        {"class C { function _tostring() { return \"\" + this } } print(C())", true},
        {"class C { function _cmp(o) { return this < o ? -1 : 1 } } print(C() < C())", true},
        {"class C { function _add(o) { return this + o } } print(C() + 1)", true},
        {"class C { function _nexti(i) { foreach (x in this) {} } } foreach (x in C()) {}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        Result r = run_on_thread(c.src, size_t(256) << 10, size_t(64) << 20);
        EXPECT_TRUE(r.compiled);
        EXPECT_FALSE(r.ok);
        if (c.through_natives) {
            EXPECT_THAT(first_error(r), ::testing::AnyOf(overflow, native_overflow));
        } else {
            EXPECT_EQ(first_error(r), overflow);
        }
    }
    // On the NES worker's 8 MiB the C++ recursion goes deeper before it
    // stops, and the count of natives and nested runs stops it first.
    for (const auto& [src, error] :
         {std::make_pair(cases[0].src, overflow), std::make_pair(cases[3].src, native_overflow),
          std::make_pair(cases[8].src, native_overflow)}) {
        SCOPED_TRACE(src);
        Result r = run_on_thread(src, size_t(8) << 20, size_t(64) << 20);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(first_error(r), error);
    }
}

TEST(scriptRobustness, RecursionThroughNativesAndMetamethods) {
    // Natives and the runs of script code they start count together against
    // Squirrel 3.1's bound of 100: f.call and map recursion run f 50 times
    // (49 nested levels), _get 99 times, _tostring under print 98 times.
    const struct {
        const char* src;
        const char* out;
    } cases[] = {
        {"function f() { ::n++; return f.call(this) } try { f() } catch (e) { print(n + \" \" + e) }",
         "50 Native stack overflow"},
        {"function f() { ::n++; return f.acall([this]) } try { f() } catch (e) { print(n + \" \" + e) }",
         "50 Native stack overflow"},
        {"function f(a) { ::n++; return a.map(@(v) f(a)) } try { f([1]) } catch (e) { print(n + \" \" + e) }",
         "50 Native stack overflow"},
        {"local t = {}; t.setdelegate({ _get = function(k) { ::n++; return t[k] } });\n"
         "try { print(t.x) } catch (e) { print(n + \" \" + e) }",
         "99 Native stack overflow"},
        {"class C { function _tostring() { ::n++; return \"\" + this } }\n"
         "try { print(C()) } catch (e) { print(n + \" \" + e) }",
         "98 Native stack overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        Result r = run(std::string("n <- 0;\n") + c.src);
        EXPECT_TRUE(r.ok) << r.cap.err;
        EXPECT_EQ(r.cap.out, c.out);
    }
    // Uncaught, the first report names the bound.
    for (const char* src : {"function f(a) { return a.map(@(v) f(a)) } f([1])",
                            "local t = {}; t.setdelegate({ _get = function(k) { return t[k] } }); print(t.x)",
                            "class C { function _tostring() { return \"\" + this } } print(C())"}) {
        SCOPED_TRACE(src);
        Result r = run(src);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(first_error(r), "\nAN ERROR HAS OCCURED [Native stack overflow]\n");
    }
}

TEST(scriptRobustness, HugeStringsAndArrays) {
    Result r = run("local s = \"x\"; while (true) s += s");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(first_error(r), "\nAN ERROR HAS OCCURED [not enough memory]\n");
    r = run("local a = array(1000000000)");
    EXPECT_EQ(first_error(r), "\nAN ERROR HAS OCCURED [not enough memory]\n");
    r = run("local a = []; a.resize(2000000000)");
    EXPECT_EQ(first_error(r), "\nAN ERROR HAS OCCURED [not enough memory]\n");
    r = run("local a = [1]; while (true) a.extend(a)");
    EXPECT_EQ(first_error(r), "\nAN ERROR HAS OCCURED [not enough memory]\n");
}

TEST(scriptRobustness, RunawayTableGrowthHitsMemoryLimit) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    sq_setmemorylimit(v, size_t(4) << 20);
    std::u16string src = u16("local t = {}; for (local i = 0; ; i++) t[i] <- [i]");
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("m"), SQTrue)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    ASSERT_FALSE(cap.pieces.empty());
    EXPECT_EQ(cap.pieces[0], "\nAN ERROR HAS OCCURED [not enough memory]\n");
    sq_close(v);
}

TEST(scriptRobustness, GarbageCyclesAreCollectedUnderPressure) {
    // Each iteration leaves a self-referencing table behind; the cycle finder
    // must reclaim them before the limit is reached.
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    sq_setmemorylimit(v, size_t(4) << 20);
    std::u16string src =
        u16("for (local i = 0; i < 40000; i++) { local t = {pad = array(8)}; t.self <- t } print(\"done\")");
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("m"), SQTrue)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << cap.err;
    EXPECT_EQ(cap.out, "done");
    sq_close(v);
}

TEST(scriptRobustness, MemoryAccountingDoesNotDrift) {
    // Growing and shrinking the same containers many times must not add up
    // to an out-of-memory error under a small limit.
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    sq_setmemorylimit(v, size_t(1) << 20);
    std::u16string src =
        u16("local a = [], t = {}\n"
            "for (local i = 0; i < 60000; i++) { a.append(i); a.pop(); a.resize(4); a.clear(); t[i] <- i; delete t[i]; "
            "t.x <- 1; t.clear() }\n"
            "print(\"ok\")");
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("m"), SQTrue)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << cap.err;
    EXPECT_EQ(cap.out, "ok");
    sq_close(v);
}

TEST(scriptRobustness, OperationLimitStopsEndlessLoops) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    sq_setoperationlimit(v, 100000);
    std::u16string src = u16("while (true) {}");
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("m"), SQTrue);
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    ASSERT_FALSE(cap.pieces.empty());
    EXPECT_EQ(cap.pieces[0], "\nAN ERROR HAS OCCURED [operation limit exceeded]\n");
    sq_close(v);
}

TEST(scriptRobustness, LongChainsAndCyclesAreReleased) {
    // A 50,000-long linked list must not be freed recursively, and cycles
    // left in globals are released at close (checked by LeakSanitizer).
    Result r = run(
        "local head = null; for (local i = 0; i < 50000; i++) head = {next = head}\n"
        "g <- {}; g.me <- g; class C { other = null } local a = C(), b = C(); a.other = b; b.other = a; ::keep <- a\n"
        "local f = function() { return f }\n"
        "print(\"ok\")");
    EXPECT_TRUE(r.ok) << r.cap.err;
    EXPECT_EQ(r.cap.out, "ok");
}

TEST(scriptRobustness, ContainersChangedWhileWalked) {
    const char* scripts[] = {
        "local a = [1, 2, 3]; foreach (v in a) { a.clear(); a.append(v) } print(a.len())",
        "local t = {a = 1, b = 2, c = 3}; foreach (k, v in t) { delete t[k]; t[k + k] <- v } print(t.len())",
        "local a = [5, 3, 1, 4]; a.sort(function(x, y) { a.clear(); return x <=> y }); print(a.len())",
        "local a = [5, 3, 1, 4, 2, 9, 0]; a.sort(@(x, y) 1); try { a.sort(@(x, y) -1) } catch (e) { print(e) } "
        "print(a.len())",
        "local a = [1, 2, 3]; a.apply(function(v) { a.pop(); return v }); print(a.len())",
    };
    for (const char* s : scripts) {
        Result r = run(s);
        EXPECT_TRUE(r.ok) << s << r.cap.err;
        EXPECT_FALSE(r.cap.out.empty()) << s;
    }
}

TEST(scriptRobustness, OddScriptsEndInReports) {
    // Each odd script either runs or ends in exactly one report; none crash.
    struct C {
        const char* src;
        const char* first;  // first piece of the report, or nullptr when it must run
    } cases[] = {
        {"class A extends A {}", "\nAN ERROR HAS OCCURED [the index 'A' does not exist]\n"},
        {"local t = {}; t.setdelegate(t)", "\nAN ERROR HAS OCCURED [delagate cycle]\n"},
        {"::x <- ::x", "\nAN ERROR HAS OCCURED [the index 'x' does not exist]\n"},
        {"function f() { return f } f()()()()", nullptr},
        {"throw throw", "test.nut line = (1) column = (11) : error expression expected\n"},
        {"switch (1) {} try {} catch (e) {} foreach (c in \"\") {}", nullptr},
        {"local a = clone clone []", nullptr},
        {"const C = 1; C = 2", "test.nut line = (1) column = (16) : error can't assign expression\n"},
        {"delete this", "test.nut line = (1) column = (11) : error cannot delete an (outer) local\n"},
        {"print(base.x)", "\nAN ERROR HAS OCCURED [the index 'x' does not exist]\n"},
        {"local f = @() f; f()", "\nAN ERROR HAS OCCURED [the index 'f' does not exist]\n"},
        {"[1, 2].sort(print)", "\nAN ERROR HAS OCCURED [wrong number of parameters]\n"},
        {"print(getstackinfos(100) == null)", nullptr},
        {"print(callee() != null)", nullptr},
        {"local a = array(10, {}); a[0].x <- a; a.append(a)", nullptr},
        {"class C { constructor(...) { ::n <- vargv.len() } } C(1, 2, 3); print(n)", nullptr},
        {"function f(a = f) {}", "\nAN ERROR HAS OCCURED [the index 'f' does not exist]\n"},
        {"local a = []; a.append(a); print(a.len())", nullptr},
        {"local s = \"\"; for (local i = 0; i < 100; i++) s += i; print(s.len())", nullptr},
        {"print(\"\\u\")", "test.nut line = (1) column = (9) : error hexadecimal number expected\n"},
    };
    for (const C& c : cases) {
        Result r = run(c.src);
        if (c.first) {
            EXPECT_FALSE(r.ok) << c.src;
            ASSERT_FALSE(r.cap.pieces.empty()) << c.src;
            EXPECT_EQ(r.cap.pieces[0], c.first) << c.src;
        } else {
            EXPECT_TRUE(r.ok) << c.src << r.cap.err;
        }
    }
}

TEST(scriptRobustness, BadApiUseFailsCleanly) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));  // nothing on the stack
    EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
    sq_pop(v, 10);  // never below the frame
    EXPECT_EQ(sq_gettop(v), 0);
    // Calling an integer fails with no error of its own and no report: the
    // last error stays what it was.
    sq_throwerror(v, u"earlier");
    sq_pushinteger(v, 1);
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    EXPECT_TRUE(cap.pieces.empty()) << cap.err;
    sq_getlasterror(v);
    const SQChar* err = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &err)));
    EXPECT_EQ(std::u16string(err), u"earlier");
    sq_close(v);
}

}  // namespace
