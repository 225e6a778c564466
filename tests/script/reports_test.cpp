// Error reports: compile errors with line and column, runtime errors with the
// call stack and locals, each piece of text as its own error-function call.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/script/script_harness.h"
#include "tests/support/wait.h"

using namespace scripttest;

namespace {

struct CompileCase {
    const char* name;
    const char* src;
    int line, column;
    const char* msg;
};
std::ostream& operator<<(std::ostream& os, const CompileCase& c) { return os << c.name; }

class scriptCompileErrors : public ::testing::TestWithParam<CompileCase> {};

// Each case must fail to compile and leave exactly one error piece and no printed output; the
// piece is built as "test.nut line = (L) column = (C) : error MSG\n", so expected_paren must read
// "test.nut line = (1) column = (14) : error expected ')'\n".
TEST_P(scriptCompileErrors, ReportsLineAndColumn) {
    const CompileCase& c = GetParam();
    Result r = run(c.src);
    EXPECT_FALSE(r.compiled);
    std::string want = "test.nut line = (" + std::to_string(c.line) + ") column = (" + std::to_string(c.column) +
                       ") : error " + c.msg + "\n";
    // ASSERT rather than EXPECT, so pieces[0] is never read from an empty vector; on failure the
    // captured err text is streamed to show what was reported instead.
    ASSERT_EQ(r.cap.pieces.size(), 1u) << r.cap.err;
    EXPECT_EQ(r.cap.pieces[0], want);
    EXPECT_EQ(r.cap.out, "");
}

// Lines are 1-based and columns count characters on that line; in many cases the column is the
// last character of the token where the error is found, e.g. "local a = 1 local b = 2" gives 17,
// where the second "local" ends, and "local a = (1 2" gives 14, the "2".
const CompileCase kCompile[] = {
    {"expected_paren", "local a = (1 2", 1, 14, "expected ')'"},
    {"expression_expected", "local a = 1\nlocal b = ;", 2, 12, "expression expected"},
    {"end_of_statement", "local a = 1 local b = 2", 1, 17, "end of statement expected (; or lf)"},
    {"end_of_statement_after_block", "if (1) { } print(1) print(2)", 1, 25, "end of statement expected (; or lf)"},
    {"unfinished_string", "local s = \"abc", 1, 14, "unfinished string"},
    {"newline_in_constant", "x = \"a\nb\"", 1, 6, "newline in a constant"},
    {"empty_constant", "local c = ''", 1, 12, "empty constant"},
    {"constant_too_long", "local c = 'ab'", 1, 14, "constant too long"},
    {"invalid_octal", "local x = 0779", 1, 13, "invalid octal number"},
    {"too_many_hex_digits", "local x = 0x123456789", 1, 21, "too many digits for an Hex number"},
    {"bad_escape", "print(\"\\q\")", 1, 8, "unrecognised escaper char"},
    {"hex_escape_digits", "local x = \"\\x\"", 1, 13, "hexadecimal number expected"},
    {"unterminated_comment", "/* open", 1, 7, "missing \"*/\" in comment"},
    {"two_dots", "a..b", 1, 3, "invalid token '..'"},
    {"exponent_expected", "local a = 1.5e", 1, 14, "exponent expected"},
    {"control_character", "local a = \x01", 1, 10, "unexpected character(control)"},
    {"break_outside_loop", "break", 1, 5, "'break' has to be in a loop block"},
    {"continue_outside_loop", "continue", 1, 8, "'continue' has to be in a loop block"},
    {"continue_in_switch_only", "switch (1) { case 1: continue }", 1, 29, "'continue' has to be in a loop block"},
    {"assign_expression", "1 = 2", 1, 3, "can't assign expression"},
    {"assign_paren", "local a; (a) = 1", 1, 14, "can't assign expression"},
    {"newslot_local", "local a; a <- 1", 1, 15, "can't 'create' a local slot"},
    {"default_then_plain", "function f(a = 1, b) {}", 1, 20, "expected '='"},
    {"default_and_varargs", "function f(a = 1, ...) {}", 1, 21,
     "function with default parameters cannot have variable number of parameters"},
    {"after_varargs", "function f(..., a) {}", 1, 15, "expected ')'"},
    {"param_list", "function f(a b) {}", 1, 14, "expected ')' or ','"},
    {"trailing_comma_call", "f(1,)", 1, 5, "expression expected, found ')'"},
    {"class_body_comma", "class C { a = 1, b = 2 }", 1, 16, "expected 'IDENTIFIER'"},
    {"class_in_local", "local x = 1; class x {}", 1, 22,
     "cannot create a class in a local with the syntax(class <local>)"},
    {"invalid_class_name", "class 1 {}", 1, 9, "invalid class name"},
    {"invalid_constant", "enum E { a }\nprint(E.z)", 2, 11, "invalid constant [E.z]"},
    {"scalar_expected", "const C = [1]", 1, 11, "scalar expected : integer,float or string"},
    {"scalar_expected_negative", "const C = -\"s\"", 1, 14, "scalar expected : integer,float"},
    {"incdec_expression", "++1", 1, 3, "can't '++' or '--' an expression"},
    {"delete_local", "local a; delete a", 1, 17, "cannot delete an (outer) local"},
    {"delete_expression", "delete 1", 1, 8, "can't delete an expression"},
    {"broken_deref", "local t = {a = 1\n[2] = 3}", 2, 2,
     "cannot brake deref/or comma needed after [exp]=exp slot declaration"},
    {"base_modified", "class C { function f() { base = 1 } }", 1, 31, "'base' cannot be modified"},
    {"do_needs_while", "do x++; while (1)", 1, 7, "expected 'while'"},
    {"foreach_in", "foreach (a b in c) {}", 1, 12, "expected 'in'"},
    {"stray_character", "$", 1, 1, "expression expected"},
    {"base_is_keyword", "local base = 1", 1, 10, "expected 'IDENTIFIER'"},
};
// The generator names each instance after its case, so names must stay unique and made only of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Compile, scriptCompileErrors, ::testing::ValuesIn(kCompile),
                         [](const auto& i) { return std::string(i.param.name); });

// Nesting of 5000 parentheses, 5000 unary minuses and 5000 braces must each end in a compile error
// rather than exhausting the native stack; only the parenthesis case pins the message, and it uses
// find because its line and column are not fixed here.
TEST(scriptCompileErrors, DeepNestingIsAnErrorNotACrash) {
    std::string src = "local x = " + std::string(5000, '(') + "1" + std::string(5000, ')');
    Result r = run(src);
    EXPECT_FALSE(r.compiled);
    ASSERT_EQ(r.cap.pieces.size(), 1u);
    EXPECT_NE(r.cap.pieces[0].find("error script too deeply nested"), std::string::npos) << r.cap.pieces[0];
    std::string unary = "local x = " + std::string(5000, '-') + "1";
    r = run(unary);
    EXPECT_FALSE(r.compiled);
    std::string blocks = std::string(5000, '{') + std::string(5000, '}');
    r = run(blocks);
    EXPECT_FALSE(r.compiled);
}

// A 400-branch if / else-if chain must still compile and run; v is 399, so only the last branch
// assigns and r prints as "399".
TEST(scriptCompileErrors, LongElseIfChainsCompile) {
    std::string src = "local v = 399, r = -1\n";
    // The first iteration (i == 0) writes "if", every later one "else if", giving lines like "else
    // if (v == 3) r = 3".
    for (int i = 0; i < 400; ++i)
        src += (i ? "else if (v == " : "if (v == ") + std::to_string(i) + ") r = " + std::to_string(i) + "\n";
    Result r = run(src + "print(r)");
    EXPECT_TRUE(r.ok) << r.cap.err;
    EXPECT_EQ(r.cap.out, "399");
}

// The 900-deep array literal runs on a thread whose stack is only 512 KiB (512 << 10 bytes), so
// the nesting bound has to trip before that smaller stack runs out.
TEST(scriptCompileErrors, DeepNestingOnSmallThreadStack) {
    // Arg carries the Result out of the thread; the lambda below captures nothing, so it converts
    // to the plain void* (*)(void*) that pthread_create takes.
    struct Arg {
        Result r;
    } arg;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(512) << 10);
    pthread_t t;
    auto body = [](void* p) -> void* {
        static_cast<Arg*>(p)->r = run("local x = " + std::string(900, '[') + std::string(900, ']'));
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, &arg), 0);
    {
        // The Watchdog is scoped to cover only the join, with a five-minute limit.
        Watchdog dog("the script thread", std::chrono::minutes(5));
        pthread_join(t, nullptr);
    }
    // The result is read only after pthread_join returns, so the two threads never touch arg at
    // the same time.
    pthread_attr_destroy(&attr);
    EXPECT_FALSE(arg.r.compiled);
    ASSERT_EQ(arg.r.cap.pieces.size(), 1u);
    EXPECT_NE(arg.r.cap.pieces[0].find("error script too deeply nested"), std::string::npos);
}

TEST(scriptCompileErrors, LongOperatorChainsRunOrFailCleanly) {
    // Left-associative chains build deep trees without parser recursion; they
    // must neither overflow the evaluator nor the tree's destruction.
    std::string sum = "local x = 1";
    // 200000 additions must compile, but running them fails and the first piece is the
    // stack-overflow message.
    for (int i = 0; i < 200000; ++i) sum += "+1";
    Result r = run(sum + "\nprint(\"done\")");
    EXPECT_TRUE(r.compiled);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.cap.pieces.empty());
    EXPECT_EQ(r.cap.pieces[0], "\nAN ERROR HAS OCCURED [stack overflow]\n");
    // A 100-term chain stays within bounds and runs normally: 0 plus a hundred 1s prints "100".
    std::string short_sum = "local x = 0";
    for (int i = 0; i < 100; ++i) short_sum += "+1";
    r = run(short_sum + "\nprint(x)");
    EXPECT_EQ(r.cap.out, "100");
    // t.t refers back to t, so every ".t" in the 100000-long chain is a valid lookup; the script
    // compiles, and only the fact that the run fails is checked.
    std::string chain = "local t = {}; t.t <- t; local y = t";
    for (int i = 0; i < 100000; ++i) chain += ".t";
    r = run(chain);
    EXPECT_TRUE(r.compiled);
    EXPECT_FALSE(r.ok);
}

using Pieces = std::vector<std::string>;

TEST(scriptRuntimeReport, TopLevelError) {
    Result r = run("local x = 10\nlocal t = {}\nprint(t.foo)");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cap.pieces, (Pieces{"\nAN ERROR HAS OCCURED [the index 'foo' does not exist]\n", "\nCALLSTACK\n",
                                    "*FUNCTION [main()] test.nut line [3]\n", "\nLOCALS\n", "[t] TABLE\n", "[x] 10\n",
                                    "[vargv] ARRAY\n", "[this] TABLE\n"}));
}

// Frames run innermost first, each showing the line it is executing; the locals follow in the same
// frame order: inner's s, its parameter a and its this, outer's f and this, then main's vargv and
// this, so only main lists a vargv.
TEST(scriptRuntimeReport, NestedFramesInnermostFirst) {
    Result r =
        run("function inner(a) {\n"
            "  local s = \"str\"\n"
            "  throw \"bad\"\n"
            "}\n"
            "function outer() {\n"
            "  local f = 1.5\n"
            "  inner(7)\n"
            "}\n"
            "outer()\n");
    EXPECT_EQ(r.cap.pieces,
              (Pieces{"\nAN ERROR HAS OCCURED [bad]\n", "\nCALLSTACK\n", "*FUNCTION [inner()] test.nut line [3]\n",
                      "*FUNCTION [outer()] test.nut line [7]\n", "*FUNCTION [main()] test.nut line [9]\n", "\nLOCALS\n",
                      "[s] \"str\"\n", "[a] 7\n", "[this] TABLE\n", "[f] 1.5\n", "[this] TABLE\n", "[vargv] ARRAY\n",
                      "[this] TABLE\n"}));
}

// The returned closure has no name, so its frame reads unknown(), and a thrown null is reported as
// "unknown"; the free variable cnt is listed ahead of the closure's own locals, holding 3 + 1.5 =
// 4.5 after cnt += a, and make's frame is already gone.
TEST(scriptRuntimeReport, FreeVariablesFirstAndNonStringError) {
    Result r =
        run("function make() {\n"
            "  local cnt = 3\n"
            "  return function(a) {\n"
            "    local b = true\n"
            "    cnt += a\n"
            "    throw null\n"
            "  }\n"
            "}\n"
            "make()(1.5)\n");
    EXPECT_EQ(r.cap.pieces, (Pieces{"\nAN ERROR HAS OCCURED [unknown]\n", "\nCALLSTACK\n",
                                    "*FUNCTION [unknown()] test.nut line [6]\n",
                                    "*FUNCTION [main()] test.nut line [9]\n", "\nLOCALS\n", "[cnt] 4.5\n", "[b] true\n",
                                    "[a] 1.5\n", "[this] TABLE\n", "[vargv] ARRAY\n", "[this] TABLE\n"}));
}

TEST(scriptRuntimeReport, ForeachHiddenLocals) {
    // A container held in a temporary (here a literal) leaves the iterator
    // out of the listing; a local container keeps it, just before the value.
    Result r = run("foreach (v in [7]) {\n  throw \"x\"\n}");
    // With a literal container the listing has v and the hidden @INDEX@ slot holding 0, but no
    // @ITERATOR@.
    EXPECT_EQ(r.cap.pieces,
              (Pieces{"\nAN ERROR HAS OCCURED [x]\n", "\nCALLSTACK\n", "*FUNCTION [main()] test.nut line [2]\n",
                      "\nLOCALS\n", "[v] 7\n", "[@INDEX@] 0\n", "[vargv] ARRAY\n", "[this] TABLE\n"}));
}

// Each case: a script and the LOCALS lines of its report, innermost first,
// and where given its CALLSTACK lines.
struct ForeachLocalsCase {
    const char* name;
    const char* src;
    std::vector<std::string> locals;
    // An empty callstack means the frame lines are not checked for that case.
    std::vector<std::string> callstack = {};
};
std::ostream& operator<<(std::ostream& os, const ForeachLocalsCase& c) { return os << c.name; }

class scriptForeachLocals : public ::testing::TestWithParam<ForeachLocalsCase> {};

// Only the pieces after the first LOCALS header are compared, plus the frame lines when the case
// gives them; the error message itself is not checked here.
TEST_P(scriptForeachLocals, ListsAsSquirrelDoes) {
    const ForeachLocalsCase& c = GetParam();
    Result r = run(c.src);
    EXPECT_FALSE(r.ok);
    // std::find compares each std::string with the const char* header through the string's
    // operator==.
    auto at = std::find(r.cap.pieces.begin(), r.cap.pieces.end(), "\nLOCALS\n");
    ASSERT_NE(at, r.cap.pieces.end()) << r.cap.err;
    EXPECT_EQ(std::vector<std::string>(at + 1, r.cap.pieces.end()), c.locals);
    if (!c.callstack.empty()) {
        // The CALLSTACK header is searched for only before the LOCALS header, so [from + 1, at) is
        // exactly the frame list.
        auto from = std::find(r.cap.pieces.begin(), at, "\nCALLSTACK\n");
        ASSERT_NE(from, at) << r.cap.err;
        EXPECT_EQ(std::vector<std::string>(from + 1, at), c.callstack);
    }
}

// @ITERATOR@ is listed only where the container is a plain local of the frame (local_array,
// local_table, local_instance), and @INDEX@ only where no key variable is named; local_instance's
// _nexti returns "a" on the first call and null after, so the loop runs once with k "a" and v 7.
const ForeachLocalsCase kForeachLocals[] = {
    {"literal_array",
     "foreach (i, v in [1, 2]) { if (i == 1) throw \"stop\"; }",
     {"[v] 2\n", "[i] 1\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"local_array",
     "local arr = [10, 20];\nforeach (i, v in arr) { local inner = \"s\"; if (i == 1) throw \"stop\"; }",
     {"[inner] \"s\"\n", "[@ITERATOR@] 2\n", "[v] 20\n", "[i] 1\n", "[arr] ARRAY\n", "[vargv] ARRAY\n",
      "[this] TABLE\n"}},
    {"local_table",
     "local t = {a = 1}; foreach (v in t) throw \"x\";",
     {"[@ITERATOR@] 1\n", "[v] 1\n", "[@INDEX@] \"a\"\n", "[t] TABLE\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"local_instance",
     "class R { a = 7; function _nexti(i) { return i == null ? \"a\" : null } }\nlocal r = R(); foreach (k, v in r) "
     "throw \"x\";",
     {"[@ITERATOR@] \"a\"\n", "[v] 7\n", "[k] \"a\"\n", "[r] INSTANCE\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"global_container",
     "g <- [5]; foreach (v in g) throw \"x\";",
     {"[v] 5\n", "[@INDEX@] 0\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"call_container",
     "function f() { return [5] } foreach (v in f()) throw \"x\";",
     {"[v] 5\n", "[@INDEX@] 0\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"member_container",
     "local t = {a = [5]}; foreach (v in t.a) throw \"x\";",
     {"[v] 5\n", "[@INDEX@] 0\n", "[t] TABLE\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"captured_container",
     "local a = [5];\nlocal f = function() { foreach (v in a) throw \"x\"; }\nf()",
     {"[a] ARRAY\n", "[v] 5\n", "[@INDEX@] 0\n", "[this] TABLE\n", "[f] CLOSURE\n", "[a] ARRAY\n", "[vargv] ARRAY\n",
      "[this] TABLE\n"}},
    {"after_the_loop",
     "local a = [5]; foreach (v in a) {} throw \"x\";",
     {"[a] ARRAY\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
};
// The same checker runs under the Foreach prefix; Scopes and CallStarts below reuse it with other
// tables.
INSTANTIATE_TEST_SUITE_P(Foreach, scriptForeachLocals, ::testing::ValuesIn(kForeachLocals),
                         [](const auto& i) { return std::string(i.param.name); });

// Scopes close innermost first, each listing its newest local first; a local
// is live only after its initialiser; only the nine innermost frames list.
const ForeachLocalsCase kScopeLocals[] = {
    {"inner_blocks_first",
     "local a = 1\n{ local b = 2, c = 3\n  { local d = 4; throw \"x\" } }",
     {"[d] 4\n", "[c] 3\n", "[b] 2\n", "[a] 1\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"not_live_in_initialiser", "local a = 1\nlocal x = a.nope", {"[a] 1\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"braceless_if_local_after_the_statement",
     "local a = 1; if (a) local y = 5; local b = 2; throw \"x\"",
     {"[b] 2\n", "[y] 5\n", "[a] 1\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"braceless_if_local_not_run",
     "local a = 0; if (a) local y = 5; throw \"x\"",
     {"[y] NULL\n", "[a] 0\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"loop_body_local_gone_after_the_loop",
     "local i = 0; while (i++ < 1) if (i) local w = 1; throw \"x\"",
     {"[i] 2\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"parameters_last",
     "function f(a, b) { local c = a + b; throw c }\nf(1, 2)",
     {"[c] 3\n", "[b] 2\n", "[a] 1\n", "[this] TABLE\n", "[vargv] ARRAY\n", "[this] TABLE\n"}},
    {"nine_innermost_frames",
     "function d(n) { if (n == 0) throw \"deep\"; d(n - 1) }\nd(11)",
     {"[n] 0\n", "[this] TABLE\n", "[n] 1\n", "[this] TABLE\n", "[n] 2\n", "[this] TABLE\n", "[n] 3\n",
      "[this] TABLE\n", "[n] 4\n", "[this] TABLE\n", "[n] 5\n", "[this] TABLE\n", "[n] 6\n", "[this] TABLE\n",
      "[n] 7\n", "[this] TABLE\n", "[n] 8\n", "[this] TABLE\n"}},
};
// In not_live_in_initialiser the error is raised inside x's initialiser, so x is not listed; a
// braceless if still reserves y, which shows NULL when the branch did not run; d(11) makes twelve
// d frames plus main, yet only n from 0 to 8 are listed, each with its this.
INSTANTIATE_TEST_SUITE_P(Scopes, scriptForeachLocals, ::testing::ValuesIn(kScopeLocals),
                         [](const auto& i) { return std::string(i.param.name); });

// Failed calls: a tail call that cannot start is still its caller's error,
// listed with the arguments already copied over the caller's first
// registers; a constructor that fails leaves the call's target as it was.
const ForeachLocalsCase kCallStarts[] = {
    {"tail_call_wrong_count",
     "function two(a, b) { return a + b; }\nfunction caller(x) { local y = x * 2; return two(y); }   caller(5);",
     {"[y] 10\n", "[x] 10\n", "[this] TABLE\n", "[vargv] ARRAY\n", "[this] TABLE\n"},
     {"*FUNCTION [caller()] test.nut line [2]\n", "*FUNCTION [main()] test.nut line [2]\n"}},
    {"failing_ctor_target",
     "class A { constructor() { throw \"x\" } }\nlocal a = \"old\"; a = A()",
     {"[this] INSTANCE\n", "[a] \"old\"\n", "[vargv] ARRAY\n", "[this] TABLE\n"},
     {"*FUNCTION [constructor()] test.nut line [1]\n", "*FUNCTION [main()] test.nut line [2]\n"}},
};
INSTANTIATE_TEST_SUITE_P(CallStarts, scriptForeachLocals, ::testing::ValuesIn(kCallStarts),
                         [](const auto& i) { return std::string(i.param.name); });

// When the error handler runs: each case a script, optionally followed by a
// host call of a root slot with only `this`, and how many reports appear.
struct ReportTimingCase {
    const char* name;
    const char* src;
    const char* host_call;  // root slot called by the host afterwards, or nullptr
    // Counted as the pieces that start with the "AN ERROR HAS OCCURED [" header, so CALLSTACK and
    // LOCALS pieces do not add to it.
    int reports;
    const char* out;    // what the script printed
    const char* first;  // the first report's message, when reports > 0
};
std::ostream& operator<<(std::ostream& os, const ReportTimingCase& c) { return os << c.name; }

class scriptReportTiming : public ::testing::TestWithParam<ReportTimingCase> {};

// The VM is driven directly: the script is compiled as t.nut, its chunk is called with the root
// table as this, and if a host call is given, that root slot is fetched and called with only this,
// which must fail; reports are counted only after sq_close.
TEST_P(scriptReportTiming, ReportsWhenSquirrelDoes) {
    const ReportTimingCase& c = GetParam();
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    std::u16string src = u16(c.src);
    // The final SQTrue is the raiseerror flag, so a compile error goes to the compiler error
    // handler and is captured.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), u"t.nut", SQTrue)));
    sq_pushroottable(v);
    // sq_call's last SQTrue asks for the error handler on failure; the call pops its argument, and
    // sq_pop then removes the closure left under it.
    bool ran = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    sq_pop(v, 1);
    if (c.host_call) {
        EXPECT_TRUE(ran) << cap.err;
        sq_pushroottable(v);
        sq_pushstring(v, u16(c.host_call).c_str(), -1);
        // sq_get pops the slot name and pushes the value stored under it in the root table at -2;
        // the root table pushed next is the sole argument.
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        sq_pushroottable(v);
        EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
        // Clears everything left on the stack, the fetched value and the root table, before the VM
        // is closed.
        sq_settop(v, 0);
    }
    sq_close(v);
    int reports = 0;
    std::string first;
    for (const std::string& p : cap.pieces) {
        // rfind with position 0 can only match at the start, so this is a starts-with test.
        if (p.rfind("\nAN ERROR HAS OCCURED [", 0) != 0) continue;
        // Post-increment compares the old count, so only the first matching piece is kept.
        if (reports++ == 0) first = p;
    }
    EXPECT_EQ(reports, c.reports) << cap.err;
    // Cases with no first message skip this check.
    if (c.first) {
        EXPECT_EQ(first, std::string("\nAN ERROR HAS OCCURED [") + c.first + "]\n");
    }
    EXPECT_EQ(cap.out, c.out);
}

// FUNCS prefixes a two-parameter function and one that always throws "t" to the cases that need
// them.
#define FUNCS "function two(a, b) {} function thrower() { throw \"t\" } "
// Inside try, only thrower.call still reports (once, from the level call() starts); outside try it
// reports twice, once inside call() and once again at main; pcall reports nothing, and a wrong
// argument count reports only when no try catches it.
const ReportTimingCase kReportTiming[] = {
    {"call_wrong_count_in_try", FUNCS "try { two.call(this, 1) } catch (e) { print(e) }", nullptr, 0,
     "wrong number of parameters", nullptr},
    {"direct_wrong_count_in_try", FUNCS "try { two(1) } catch (e) { print(e) }", nullptr, 0,
     "wrong number of parameters", nullptr},
    {"acall_wrong_count_in_try", FUNCS "try { two.acall([this, 1]) } catch (e) { print(e) }", nullptr, 0,
     "wrong number of parameters", nullptr},
    {"native_call_refused_in_try", FUNCS "try { [].append.call({}, 1) } catch (e) { print(\"caught\") }", nullptr, 0,
     "caught", nullptr},
    {"thrower_call_in_try", FUNCS "try { thrower.call(this) } catch (e) { print(e) }", nullptr, 1, "t", "t"},
    {"thrower_pcall_in_try", FUNCS "try { thrower.pcall(this) } catch (e) { print(e) }", nullptr, 0, "t", nullptr},
    {"map_callback_in_try", "try { [1].map(function(v) { throw \"m\" }) } catch (e) { print(e) }", nullptr, 0, "m",
     nullptr},
    {"get_in_try",
     "local t = {}; t.setdelegate({ _get = function(k) { throw \"g\" } }); try { print(t.x) } catch (e) { print(e) }",
     nullptr, 0, "g", nullptr},
    {"comparator_in_try", "try { [2, 1].sort(function(a, b) { throw \"c\" }) } catch (e) { print(e) }", nullptr, 0, "c",
     nullptr},
    {"thrower_call", FUNCS "thrower.call(this)", nullptr, 2, "", "t"},
    {"call_wrong_count", FUNCS "two.call(this)", nullptr, 1, "", "wrong number of parameters"},
    {"caught_then_thrown_through_call",
     "function g() { try { throw \"x\" } catch (e) {} throw \"y\" } try { g.call(this) } catch (e) { print(e) }",
     nullptr, 1, "y", "y"},
    {"host_calls_an_integer", "n <- 5", "n", 0, "", nullptr},
    {"host_calls_print_without_argument", "", "print", 0, "", nullptr},
    {"host_calls_with_too_few_arguments", FUNCS, "two", 1, "", "wrong number of parameters"},
    {"host_calls_a_thrower", FUNCS, "thrower", 1, "", "t"},
    {"host_calls_a_throwing_constructor", "class C { constructor() { throw \"k\" } }", "C", 1, "", "k"},
    {"host_calls_a_table", "t <- {}", "t", 0, "", nullptr},
    {"host_calls_a_string", "s <- \"f\"", "s", 0, "", nullptr},
    {"thrown_integer_is_unknown", "throw 5", nullptr, 1, "", "unknown"},
    {"thrown_null_in_call_is_unknown", "function n() { throw null } n.call(this)", nullptr, 2, "", "unknown"},
    // Runaway recursion through call() or acall(): 49 nested levels start
    // before the bound on natives and nested runs stops the next, and each
    // level reports once, the main chunk too.
    {"runaway_call_recursion", "function c(n) { local x = c.call(this, n + 1); return x; }  c(0);", nullptr, 50, "",
     "Native stack overflow"},
    {"runaway_acall_recursion", "function c(n) { local x = c.acall([this, n + 1]); return x; }  c(0);", nullptr, 50, "",
     "Native stack overflow"},
    {"runaway_pcall_recursion", "function c(n) { local x = c.pcall(this, n + 1); return x; }  c(0);", nullptr, 1, "",
     "Native stack overflow"},
    // A handler that fails leaves the error it was given to the catch.
    {"failing_handler_keeps_the_error",
     "seterrorhandler(function(e) { throw \"h\" }); function f() { [].pop() }\n"
     "try { f.call(this) } catch (e) { print(e) }",
     nullptr, 0, "empty array", nullptr},
};
#undef FUNCS
// Case names become the test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Timing, scriptReportTiming, ::testing::ValuesIn(kReportTiming),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(scriptReportTiming, HostCallOfTooFewArgumentsListsNoFrames) {
    // With no frame at all, the report has an empty call stack and no locals.
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    std::u16string src = u16("function two(a, b) {}");
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), u"t.nut", SQTrue);
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
    sq_pushroottable(v);
    sq_pushstring(v, u"two", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    // two is called with only this, fails to start, and so leaves no frame to list.
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    EXPECT_EQ(cap.pieces,
              (Pieces{"\nAN ERROR HAS OCCURED [wrong number of parameters]\n", "\nCALLSTACK\n", "\nLOCALS\n"}));
    sq_close(v);
}

TEST(scriptReportTiming, HostCallOfNonFunctionKeepsTheLastError) {
    // The failed call sets no error: the previous one is still there.
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    std::u16string src = u16("n <- 5; function two(a, b) {}");
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), u"t.nut", SQTrue);
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
    // two fails first with a wrong argument count; then calling the integer n fails too, and the
    // last error must still be the message from two.
    for (const char16_t* slot : {u"two", u"n"}) {
        sq_pushroottable(v);
        sq_pushstring(v, slot, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        sq_pushroottable(v);
        EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
        sq_settop(v, 0);
    }
    // sq_getlasterror pushes the stored error onto the stack so sq_getstring can read it at -1.
    sq_getlasterror(v);
    const SQChar* err = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &err)));
    EXPECT_EQ(u8(err), "wrong number of parameters");
    sq_close(v);
}

TEST(scriptRuntimeReport, NativeFramesInTheCallStack) {
    // call() starts a level that reports, and its native frame is listed
    // (NATIVE, line -1, no locals); the main level reports again after it.
    Result r = run("function thrower(a) {\n  throw \"t\"\n}\nthrower.call(this, 4)");
    EXPECT_EQ(r.cap.pieces,
              (Pieces{"\nAN ERROR HAS OCCURED [t]\n", "\nCALLSTACK\n", "*FUNCTION [thrower()] test.nut line [2]\n",
                      "*FUNCTION [call()] NATIVE line [-1]\n", "*FUNCTION [main()] test.nut line [4]\n", "\nLOCALS\n",
                      "[a] 4\n", "[this] TABLE\n", "[vargv] ARRAY\n", "[this] TABLE\n", "\nAN ERROR HAS OCCURED [t]\n",
                      "\nCALLSTACK\n", "*FUNCTION [main()] test.nut line [4]\n", "\nLOCALS\n", "[vargv] ARRAY\n",
                      "[this] TABLE\n"}));
}

// Stack slot 1 is the native's this and slot 2 its first argument; the argument is pushed and
// called with the root table as its only argument, the callee is popped again, and a bool telling
// whether the call succeeded becomes the one return value.
SQInteger call_back_with_this_only(HSQUIRRELVM v) {
    sq_push(v, 2);
    sq_pushroottable(v);
    SQRESULT r = sq_call(v, 1, SQFalse, SQTrue);
    sq_pop(v, 1);
    sq_pushbool(v, SQ_SUCCEEDED(r) ? SQTrue : SQFalse);
    return 1;
}

TEST(scriptReportTiming, NativeCallingBackWithTooFewArgumentsReportsNothing) {
    // A frame exists (the script's and the native's): the failed start is the
    // native's to handle, and no level reports it.
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    sq_pushroottable(v);
    sq_pushstring(v, u"callback", -1);
    // The native closure has no free variables; sq_newslot stores it in the root table under
    // "callback", and the pop removes the root table.
    sq_newclosure(v, call_back_with_this_only, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    std::u16string src = u16("function two(a, b) {} print(callback(two))");
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), u"t.nut", SQTrue);
    sq_pushroottable(v);
    // The chunk itself succeeds: callback(two) returns false because two needs two arguments, so
    // "false" is printed and err stays empty.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
    sq_close(v);
    EXPECT_EQ(cap.out, "false");
    EXPECT_EQ(cap.err, "");
}

// A chain of n functions, f0 called from the main chunk and each calling the
// next on its own line, the last one throwing.
std::string call_chain(int n) {
    // Functions f0 to f(n-2) each call the next, one per line, so fi sits on line i + 1; the last
    // one throws, and the f0() call lands on line n + 1.
    std::string src;
    for (int i = 0; i + 1 < n; ++i)
        src += "function f" + std::to_string(i) + "() { f" + std::to_string(i + 1) + "() }\n";
    return src + "function f" + std::to_string(n - 1) + "() { throw \"x\" }\nf0()";
}
// One definition per line makes fi's line i + 1, which is also the line where it calls on or
// throws.
std::string chain_frame(int i) {
    return "*FUNCTION [f" + std::to_string(i) + "()] test.nut line [" + std::to_string(i + 1) + "]\n";
}
// The CALLSTACK lines of a report.
Pieces callstack_of(const Pieces& pieces) {
    auto from = std::find(pieces.begin(), pieces.end(), "\nCALLSTACK\n");
    auto to = std::find(pieces.begin(), pieces.end(), "\nLOCALS\n");
    // Returns an empty list when the CALLSTACK header is missing or the LOCALS header comes before
    // it.
    if (from == pieces.end() || to < from) return {};
    return Pieces(from + 1, to);
}

TEST(scriptRuntimeReport, DeepCallStacksListTheirEnds) {
    // Up to 16 frames are all listed; a deeper stack lists its 10 innermost
    // and 5 outermost frames and one line for those left out between.
    struct Case {
        int functions;  // frames: these and the main chunk
        int left_out;   // 0: every frame is listed
    } cases[] = {{1, 0}, {15, 0}, {16, 2}, {40, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.functions);
        const int n = c.functions;
        Result r = run(call_chain(n));
        EXPECT_FALSE(r.ok);
        Pieces want;
        // Walking from the innermost function outwards, i == n - 11 is the eleventh frame, where
        // the gap line goes; with n = 16, i runs 15 to 6 for ten lines, the gap replaces 5 and 4,
        // and 3 to 0 plus main make the five outermost.
        for (int i = n - 1; i >= 0; --i) {
            if (c.left_out && i == n - 11) {
                want.push_back("... " + std::to_string(c.left_out) + " frames left out ...\n");
                // Together with the loop's --i this skips exactly left_out frames: from 5 with
                // left_out 2, i becomes 4 and then 3.
                i -= c.left_out - 1;
                continue;
            }
            want.push_back(chain_frame(i));
        }
        // main is the outermost frame, calling f0 on line n + 1.
        want.push_back("*FUNCTION [main()] test.nut line [" + std::to_string(n + 1) + "]\n");
        EXPECT_EQ(callstack_of(r.cap.pieces), want);
        // LOCALS still covers the nine innermost frames: the this of each f,
        // and the main chunk's vargv and this.
        auto locals = std::find(r.cap.pieces.begin(), r.cap.pieces.end(), "\nLOCALS\n");
        // Each f lists only its this and main lists vargv and this, so n functions give n + 2
        // lines while all frames fit in nine (n <= 8); deeper stacks give nine this lines.
        EXPECT_EQ(r.cap.pieces.end() - locals - 1, n + 1 <= 9 ? n + 2 : 9);
    }
}

TEST(scriptRuntimeReport, RunawayRecursionReportStaysShort) {
    Result r = run("function r(n) {\n  return 1 + r(n + 1)\n}\nr(0)");
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.cap.pieces.empty());
    EXPECT_EQ(r.cap.pieces[0], "\nAN ERROR HAS OCCURED [stack overflow]\n");
    // The main chunk and 149,999 frames of r.
    Pieces want(10, "*FUNCTION [r()] test.nut line [2]\n");
    // 149,999 r frames plus main make 150,000; 10 innermost, 4 more r frames and main are listed,
    // so 150000 - 15 = 149985 are left out.
    want.push_back("... 149985 frames left out ...\n");
    want.insert(want.end(), 4, "*FUNCTION [r()] test.nut line [2]\n");
    want.push_back("*FUNCTION [main()] test.nut line [4]\n");
    EXPECT_EQ(callstack_of(r.cap.pieces), want);
    // The total is the message, both headers, the frame lines and nine frames of two locals each
    // (n and this); err is cut to 2000 characters so a failure stays readable.
    EXPECT_EQ(r.cap.pieces.size(), 1 + 1 + want.size() + 1 + 9 * 2) << r.cap.err.substr(0, 2000);
}

TEST(scriptRuntimeReport, LocalTypes) {
    Result r =
        run("class K {}\n"
            "local s = \"txt\", n = null, k = K, i = K(), f = function() {}, p = print, arr = [], fl = 0.1\n"
            "throw \"e\"");
    // Reference values show only their type name; the float prints as 0.10000000149012, the value
    // 0.1 takes at single precision.
    EXPECT_EQ(
        r.cap.pieces,
        (Pieces{"\nAN ERROR HAS OCCURED [e]\n", "\nCALLSTACK\n", "*FUNCTION [main()] test.nut line [3]\n", "\nLOCALS\n",
                "[fl] 0.10000000149012\n", "[arr] ARRAY\n", "[p] NATIVECLOSURE\n", "[f] CLOSURE\n", "[i] INSTANCE\n",
                "[k] CLASS\n", "[n] NULL\n", "[s] \"txt\"\n", "[vargv] ARRAY\n", "[this] TABLE\n"}));
}

TEST(scriptRuntimeReport, LibraryNativeFrameAndCaughtErrorsAreSilent) {
    // An error inside a callback of a library native is reported where the
    // script called the native; a caught error prints nothing.
    Result r = run("try { throw 1 } catch (e) {}\n[1, 2].map(function(v) {\n  throw \"cb\"\n})");
    // The size check makes indexes 0 to 3 safe; index 2 being main and index 3 LOCALS means only
    // main's frame is listed at that level.
    ASSERT_GE(r.cap.pieces.size(), 4u);
    EXPECT_EQ(r.cap.pieces[0], "\nAN ERROR HAS OCCURED [cb]\n");
    EXPECT_EQ(r.cap.pieces[2], "*FUNCTION [main()] test.nut line [2]\n");
    EXPECT_EQ(r.cap.pieces[3], "\nLOCALS\n");
}

TEST(scriptRuntimeReport, LoopConditionLines) {
    // while conditions belong to the while line; a do-while condition to the
    // body's last statement, as the reference compiler lays the code out.
    Result r = run("local i = 0\nwhile (i < 2 ||\n  nothere) {\n  i++\n}");
    ASSERT_GE(r.cap.pieces.size(), 3u);
    EXPECT_EQ(r.cap.pieces[2], "*FUNCTION [main()] test.nut line [2]\n");
    r = run("local i = 0\ndo {\n  i++\n  i += 0\n} while (nothere)");
    ASSERT_GE(r.cap.pieces.size(), 3u);
    EXPECT_EQ(r.cap.pieces[2], "*FUNCTION [main()] test.nut line [4]\n");
}

TEST(scriptRuntimeReport, ErrorInMethodShowsMethodName) {
    Result r = run("class C {\n  function m() {\n    return 1 / 0\n  }\n}\nC().m()");
    ASSERT_GE(r.cap.pieces.size(), 4u);
    EXPECT_EQ(r.cap.pieces[0], "\nAN ERROR HAS OCCURED [division by zero]\n");
    EXPECT_EQ(r.cap.pieces[2], "*FUNCTION [m()] test.nut line [3]\n");
    EXPECT_EQ(r.cap.pieces[3], "*FUNCTION [main()] test.nut line [6]\n");
}

}  // namespace
