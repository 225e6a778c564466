// The host's stop request: a script that would never end is stopped from
// another thread at its next statement, whatever it is doing, and each VM
// answers only to its own flag.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "tests/script/script_harness.h"
#include "tests/support/stdin_pipe.h"

using namespace scripttest;

namespace {

constexpr auto kBound = std::chrono::seconds(60);  // a hang fails, it does not stall the run
// A backstop, so that a missed stop request still ends the script (with the
// wrong error) and the worker can be joined.
constexpr uint64_t kBackstop = 10000000;

// One script in a VM of its own, on a thread of its own.
struct ScriptRun {
    Capture cap;
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::future<bool> done;  // true when the script ended without an error

    void start(const std::string& src) {
        done = std::async(std::launch::async, [this, src] { return body(src); });
    }
    bool wait_started() {
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (!started.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return started.load();
    }
    bool ended_within_bound() { return done.wait_for(kBound) == std::future_status::ready; }
    bool still_running() { return done.wait_for(std::chrono::seconds(0)) == std::future_status::timeout; }

private:
    static thread_local ScriptRun* current;
    static SQInteger running(HSQUIRRELVM) {
        current->started.store(true);
        return 0;
    }
    bool body(const std::string& src) {
        current = this;
        HSQUIRRELVM v = open_vm(&cap);
        sq_setoperationlimit(v, kBackstop);
        sq_setinterruptflag(v, &stop);
        sq_pushroottable(v);
        sq_pushstring(v, _SC("running"), -1);
        sq_newclosure(v, running, 0);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        const std::u16string s = u16(src);
        bool ok = false;
        if (SQ_SUCCEEDED(sq_compilebuffer(v, s.c_str(), static_cast<SQInteger>(s.size()), _SC("t"), SQTrue))) {
            sq_pushroottable(v);
            ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
        }
        sq_close(v);
        return ok;
    }
};
thread_local ScriptRun* ScriptRun::current = nullptr;

const std::string kReport = "\nAN ERROR HAS OCCURED [interrupted]\n";

TEST(scriptInterrupt, StopsScriptsThatNeverEnd) {
    const char* scripts[] = {
        "running(); while (true) {}",
        "running(); for (;;) ;",
        "running(); do {} while (true)",
        "running(); while (true) continue;",
        // Recursion that stays far under the stack limit: 2^100 calls, 100 deep.
        "function f(n) { if (n == 0) return; f(n - 1); f(n - 1); } running(); f(100);",
        // Endless tail calls do not grow the stack at all.
        "function g() { return g(); } running(); g();",
        "local h; h = @() h(); running(); h();",
        // Recursion that swallows its own stack overflow and tries again.
        "function r() { try { r(); } catch (e) { r(); } } running(); r();",
        // Catching the stop request does not keep the script going.
        "running(); while (true) { try { while (true) {} } catch (e) {} }",
        "running(); while (true) { try { while (true) {} } catch (e) { while (true) {} } }",
        // A native called in a loop, as a poll of the device would be.
        "running(); while (running() == null) {}",
        "local a = [3, 1, 2]; running(); a.sort(function(x, y) { while (true) {} });",
    };
    for (const char* src : scripts) {
        SCOPED_TRACE(src);
        ScriptRun r;
        r.start(src);
        ASSERT_TRUE(r.wait_started()) << r.cap.err;
        r.stop.store(true);
        ASSERT_TRUE(r.ended_within_bound()) << "the script was not stopped";
        EXPECT_FALSE(r.done.get());
        ASSERT_FALSE(r.cap.pieces.empty());
        EXPECT_EQ(r.cap.pieces[0], kReport) << r.cap.err;
    }
}

TEST(scriptInterrupt, EachVmAnswersToItsOwnFlag) {
    ScriptRun a, b;
    a.start("running(); while (true) {}");
    b.start("running(); while (true) {}");
    ASSERT_TRUE(a.wait_started());
    ASSERT_TRUE(b.wait_started());
    a.stop.store(true);
    ASSERT_TRUE(a.ended_within_bound());
    EXPECT_FALSE(a.done.get());
    EXPECT_EQ(a.cap.pieces.at(0), kReport);
    // b cannot end by itself: its loop goes on under a's stopped flag.
    EXPECT_TRUE(b.still_running());
    EXPECT_TRUE(b.cap.pieces.empty());

    // A third VM on a's thread of control, with no flag, runs to its end.
    Result c = run("local n = 0; for (local i = 0; i < 1000; i++) n += i; print(n)");
    EXPECT_TRUE(c.ok) << c.cap.err;
    EXPECT_EQ(c.cap.out, "499500");

    b.stop.store(true);
    ASSERT_TRUE(b.ended_within_bound());
    EXPECT_FALSE(b.done.get());
    EXPECT_EQ(b.cap.pieces.at(0), kReport);
}

TEST(scriptInterrupt, ACalledFunctionStopsAtItsFirstStatementAndAClearFlagStopsNothing) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    std::atomic<bool> stop{false};
    sq_setinterruptflag(v, &stop);
    const std::u16string src = u16("function job(n) { print(\"job \" + n); }");
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue)));
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
    auto call_job = [&](int n) {
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, _SC("job"), -1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        sq_pushroottable(v);
        sq_pushinteger(v, n);
        const SQRESULT r = sq_call(v, 2, SQFalse, SQTrue);
        sq_settop(v, top);
        return SQ_SUCCEEDED(r);
    };
    EXPECT_TRUE(call_job(1));
    stop.store(true);
    EXPECT_FALSE(call_job(2));
    ASSERT_FALSE(cap.pieces.empty());
    EXPECT_EQ(cap.pieces[0], kReport);
    // The request lasts while the flag is set; without it the VM runs again.
    stop.store(false);
    EXPECT_TRUE(call_job(3));
    stop.store(true);
    sq_setinterruptflag(v, nullptr);
    EXPECT_TRUE(call_job(4));
    EXPECT_EQ(cap.out, "job 1job 3job 4");
    sq_close(v);
}

constexpr auto kPrompt = std::chrono::seconds(10);  // a stopped read ends well within this

// Waits (bounded) for a script whose read may have missed its cue; a read
// still waiting is let go by closing the pipe. False when it had to be.
bool ended_or_let_go(ScriptRun& r, StdinPipe& in) {
    const bool prompt = r.done.wait_for(kPrompt) == std::future_status::ready;
    if (!prompt) in.close_write_end();
    if (!r.ended_within_bound()) {
        std::fprintf(stderr, "a read of stdin could not be let go\n");
        std::abort();
    }
    return prompt;
}

// A read of stdin waits in slices that see the stop request, so a script
// waiting for input that never comes is stopped like any other. running()
// is called inside the reading statement: the request cannot come before
// the read has begun and be seen at a statement start instead.
TEST(scriptInterrupt, StopsAReadOfStdinThatWouldWaitForEver) {
    for (const char* src : {"stdin.readn(running() == null ? 'b' : 'i')",
                            "local n = 0; while (true) n += stdin.readn(running() == null ? 'i' : 'b')",
                            "try { stdin.readn(running() == null ? 'd' : 'b') } catch (e) { while (true) {} }"}) {
        SCOPED_TRACE(src);
        StdinPipe in;
        ASSERT_TRUE(in.ok());
        ScriptRun r;
        r.start(src);
        EXPECT_TRUE(r.wait_started());
        r.stop.store(true);
        EXPECT_TRUE(ended_or_let_go(r, in)) << "the read missed the stop request";
        EXPECT_FALSE(r.done.get());
        ASSERT_FALSE(r.cap.pieces.empty());
        EXPECT_EQ(r.cap.pieces[0], kReport) << r.cap.err;
    }
}

// Slices change nothing for the data: bytes the stream has buffered are read
// without waiting on the descriptor for more, data that comes later is read
// when it comes, and the end of the input is an "io error" as before.
TEST(scriptInterrupt, ReadsOfStdinStillGetTheirData) {
    StdinPipe in;
    ASSERT_TRUE(in.ok());
    ASSERT_TRUE(in.send(std::string("\x01\x00\x00\x00\x02\x00", 6)));
    ScriptRun r;
    // The first read buffers all six bytes; the next two must come from the
    // buffer, as the pipe stays open and empty meanwhile. The last read
    // waits for the test's next bytes.
    r.start(
        "print(stdin.readn('i') + \" \" + stdin.readn('b') + \" \" + stdin.readn('b'));\n"
        "running(); print(\" \" + stdin.readn('w'));\n"
        "try { stdin.readn('i') } catch (e) { print(\" \" + e) }");
    EXPECT_TRUE(r.wait_started()) << r.cap.err;
    EXPECT_TRUE(in.send(std::string("\x34\x12", 2)));
    in.close_write_end();
    ASSERT_TRUE(r.ended_within_bound());
    EXPECT_TRUE(r.done.get()) << r.cap.err;
    EXPECT_EQ(r.cap.out, "1 2 0 4660 io error");
}

}  // namespace
