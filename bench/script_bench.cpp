// Script engine speed on plain computation: each benchmark compiles a
// script once, then times calls of its run() function and checks the
// result, so a wrong answer cannot pass as a fast one. The find benchmark
// also times the standard library's search on the same strings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "bench/bench_util.h"
#include "script/sqstdlib.h"
#include "script/squirrel.h"

namespace {

std::u16string u16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

void quiet(HSQUIRRELVM, const SQChar*, ...) {}

// A VM with the script's top level run; run() is then called per iteration.
class ScriptRun {
public:
    explicit ScriptRun(const char* src) : v_(sq_open(1024)) {
        sq_setprintfunc(v_, quiet, quiet);
        sq_pushroottable(v_);
        sqstd_seterrorhandlers(v_);
        const std::u16string s = u16(src);
        ok_ = SQ_SUCCEEDED(sq_compilebuffer(v_, s.c_str(), static_cast<SQInteger>(s.size()), u"bench.nut", SQTrue));
        if (ok_) {
            sq_pushroottable(v_);
            ok_ = SQ_SUCCEEDED(sq_call(v_, 1, SQFalse, SQTrue));
            sq_pop(v_, 1);
        }
    }
    ~ScriptRun() {
        sq_settop(v_, 0);
        sq_close(v_);
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    // Calls run(); false when the call fails or does not return an integer.
    // Not inlined, so that a profiler can count this call alone.
    __attribute__((noinline)) bool call(SQInteger& result) {
        if (!ok_) return false;
        const SQInteger top = sq_gettop(v_);
        sq_pushroottable(v_);
        sq_pushstring(v_, u"run", -1);
        bool good = SQ_SUCCEEDED(sq_get(v_, -2));
        if (good) {
            sq_pushroottable(v_);
            good = SQ_SUCCEEDED(sq_call(v_, 1, SQTrue, SQTrue)) && SQ_SUCCEEDED(sq_getinteger(v_, -1, &result));
        }
        sq_settop(v_, top);
        return good;
    }

private:
    HSQUIRRELVM v_;
    bool ok_ = false;
};

void run_script(benchmark::State& state, const char* src, SQInteger expected) {
    ScriptRun s(src);
    for (auto _ : state) {
        SQInteger got = 0;
        if (!s.call(got) || got != expected) {
            state.SkipWithError(("wrong result " + std::to_string(got)).c_str());
            return;
        }
    }
}

const char* const kFib = R"(
function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2) }
function run() { return fib(27) }
)";

const char* const kLoops = R"(
function run() {
  local s = 0
  for (local i = 0; i < 1000; i++)
    for (local j = 0; j < 1000; j++)
      s = (s + i * j) & 0xFFFFFF
  return s
}
)";

// Short strings made from numbers and pieces, as scripts build log lines.
const char* const kStrings = R"(
function run() {
  local total = 0
  for (local i = 0; i < 20000; i++) {
    local s = "row " + i + ":"
    for (local j = 0; j < 8; j++) s += " " + (i + j)
    total += s.len()
  }
  return total
}
)";

// 100,000 string keys made once; each run inserts them all, then looks each up.
const char* const kTable = R"(
keys <- []
for (local i = 0; i < 100000; i++) keys.append("key" + i)
function run() {
  local t = {}
  local n = 0
  foreach (k in keys) t[k] <- n++
  local sum = 0
  foreach (k in keys) sum += t[k]
  return sum + t.len()
}
)";

// 100,000 pseudo-random integers made once; each run sorts a copy.
const char* const kSort = R"(
data <- []
local x = 12345
for (local i = 0; i < 100000; i++) { x = (x * 1103515245 + 12345) & 0x7FFFFFFF; data.append(x >> 8) }
function run() {
  local a = clone data
  a.sort()
  for (local i = 1; i < a.len(); i++) if (a[i - 1] > a[i]) return -1
  return a.len()
}
)";

// find on repetitive text: 2^20 units of "a" searched for 2^16 of "a" and a
// "b", which is nowhere. The standard library's search, which the engine
// used before, compares most of the needle at every position.
const char* const kFind = R"(
a <- "a"; while (a.len() < 1048576) a += a;
t <- "a"; while (t.len() < 65536) t += t; t += "b";
function run() { local r = a.find(t); return r == null ? -1 : r }
)";

void BM_ScriptFindRepetitiveAgainstStdFind(benchmark::State& state) {
    ScriptRun s(kFind);
    const std::u16string text(std::size_t(1) << 20, u'a');
    std::u16string needle(std::size_t(1) << 16, u'a');
    needle += u'b';
    constexpr int kEngineRuns = 20;  // per run of the standard search, which takes seconds
    double engine = 0, standard = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        for (int i = 0; i < kEngineRuns; ++i) {
            SQInteger got = 0;
            if (!s.call(got) || got != -1) {
                state.SkipWithError(("wrong result " + std::to_string(got)).c_str());
                return;
            }
        }
        engine += bench::seconds_since(t) / kEngineRuns;
        t = std::chrono::steady_clock::now();
        const std::size_t at = text.find(needle);
        standard += bench::seconds_since(t);
        if (at != std::u16string::npos) {
            state.SkipWithError("the standard search found the needle");
            return;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engine / runs * 1e3;
    state.counters["std_find_ms"] = standard / runs * 1e3;
    state.counters["ratio"] = standard / engine;  // the standard search's time over the engine's find
}

void BM_ScriptFib27(benchmark::State& state) { run_script(state, kFib, 196418); }
void BM_ScriptNestedIntegerLoops(benchmark::State& state) { run_script(state, kLoops, 6270864); }
void BM_ScriptStringBuilding(benchmark::State& state) { run_script(state, kStrings, 1060122); }
// 0 + 1 + ... + 99,999 plus the length, wrapped to 32 bits as the engine's integers are.
void BM_ScriptTable100kInsertLookup(benchmark::State& state) { run_script(state, kTable, 705082704); }
void BM_ScriptSort100kIntegers(benchmark::State& state) { run_script(state, kSort, 100000); }

}  // namespace

BENCHMARK(BM_ScriptFib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptNestedIntegerLoops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStringBuilding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptTable100kInsertLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptSort100kIntegers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptFindRepetitiveAgainstStdFind)->Iterations(1)->Unit(benchmark::kMillisecond);
