// Error reports: compile errors with line and column, runtime errors with the
// call stack and locals, each piece of text as its own error-function call.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "tests/script/script_harness.h"

using namespace scripttest;

namespace {

struct CompileCase {
    const char *name;
    const char *src;
    int line, column;
    const char *msg;
};
std::ostream &operator<<(std::ostream &os, const CompileCase &c) { return os << c.name; }

class scriptCompileErrors : public ::testing::TestWithParam<CompileCase> {};

TEST_P(scriptCompileErrors, ReportsLineAndColumn) {
    const CompileCase &c = GetParam();
    Result r = run(c.src);
    EXPECT_FALSE(r.compiled);
    std::string want = "test.nut line = (" + std::to_string(c.line) + ") column = (" + std::to_string(c.column) +
                       ") : error " + c.msg + "\n";
    // ASSERT rather than EXPECT, so pieces[0] is never read when nothing was captured; the
    // streamed err text then shows what was reported instead.
    ASSERT_EQ(r.cap.pieces.size(), 1u) << r.cap.err;
    EXPECT_EQ(r.cap.pieces[0], want);
    EXPECT_EQ(r.cap.out, "");
}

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
    {"class_in_local", "local x = 1; class x {}", 1, 22, "cannot create a class in a local with the syntax(class <local>)"},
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
// The generator makes each row's name the test-name suffix, so names in kCompile must be unique
// and consist only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Compile, scriptCompileErrors, ::testing::ValuesIn(kCompile),
                         [](const auto &i) { return std::string(i.param.name); });

// 5000 levels of parentheses, unary minus or braces must each be rejected by a depth limit rather
// than by recursing until the stack runs out. Only the parenthesised form has its message checked.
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

// Each else-if nests inside the previous else, so a 400-branch chain must stay under the nesting
// limit. With v = 399 only the last branch runs, and it prints 399.
TEST(scriptCompileErrors, LongElseIfChainsCompile) {
    std::string src = "local v = 399, r = -1\n";
    for (int i = 0; i < 400; ++i) src += (i ? "else if (v == " : "if (v == ") + std::to_string(i) + ") r = " + std::to_string(i) + "\n";
    Result r = run(src + "print(r)");
    EXPECT_TRUE(r.ok) << r.cap.err;
    EXPECT_EQ(r.cap.out, "399");
}

// The compile runs on a thread with a 512 KB stack (512 << 10 bytes), so the depth limit must
// trigger before 900 nested array brackets exhaust a stack smaller than the main thread's.
TEST(scriptCompileErrors, DeepNestingOnSmallThreadStack) {
    struct Arg {
        Result r;
    } arg;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(512) << 10);
    pthread_t t;
    // A captureless lambda converts to the void *(*)(void *) that pthread_create takes; the result
    // comes back through the Arg pointer.
    auto body = [](void *p) -> void * {
        static_cast<Arg *>(p)->r = run("local x = " + std::string(900, '[') + std::string(900, ']'));
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, &arg), 0);
    // The join must come before arg.r is read, because the thread writes it.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_FALSE(arg.r.compiled);
    ASSERT_EQ(arg.r.cap.pieces.size(), 1u);
    EXPECT_NE(arg.r.cap.pieces[0].find("error script too deeply nested"), std::string::npos);
}

TEST(scriptCompileErrors, LongOperatorChainsRunOrFailCleanly) {
    // Left-associative chains build deep trees without parser recursion; they
    // must neither overflow the evaluator nor the tree's destruction.
    std::string sum = "local x = 1";
    // 200000 additions compile, but evaluating them must report a stack overflow as the first
    // piece instead of crashing.
    for (int i = 0; i < 200000; ++i) sum += "+1";
    Result r = run(sum + "\nprint(\"done\")");
    EXPECT_TRUE(r.compiled);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.cap.pieces.empty());
    EXPECT_EQ(r.cap.pieces[0], "\nAN ERROR HAS OCCURED [stack overflow]\n");
    // A 100-term chain stays within the limit and must evaluate normally to 100.
    std::string short_sum = "local x = 0";
    for (int i = 0; i < 100; ++i) short_sum += "+1";
    r = run(short_sum + "\nprint(x)");
    EXPECT_EQ(r.cap.out, "100");
    // t.t <- t makes t refer to itself, so every .t lookup would succeed. The 100000-step chain
    // must still compile and then fail at run time without crashing.
    std::string chain = "local t = {}; t.t <- t; local y = t";
    for (int i = 0; i < 100000; ++i) chain += ".t";
    r = run(chain);
    EXPECT_TRUE(r.compiled);
    EXPECT_FALSE(r.ok);
}

using Pieces = std::vector<std::string>;

// The report arrives in a fixed order of pieces: error line, CALLSTACK heading, one line per
// frame, LOCALS heading, then locals. Locals are listed newest declaration first, followed by
// vargv and this.
TEST(scriptRuntimeReport, TopLevelError) {
    Result r = run("local x = 10\nlocal t = {}\nprint(t.foo)");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cap.pieces, (Pieces{"\nAN ERROR HAS OCCURED [the index 'foo' does not exist]\n", "\nCALLSTACK\n",
                                     "*FUNCTION [main()] test.nut line [3]\n", "\nLOCALS\n", "[t] TABLE\n",
                                     "[x] 10\n", "[vargv] ARRAY\n", "[this] TABLE\n"}));
}

// Frames are listed innermost first, each with the line it was executing. LOCALS follows the same
// frame order, each frame ending with this, and only main adds vargv.
TEST(scriptRuntimeReport, NestedFramesInnermostFirst) {
    Result r = run(
        "function inner(a) {\n"
        "  local s = \"str\"\n"
        "  throw \"bad\"\n"
        "}\n"
        "function outer() {\n"
        "  local f = 1.5\n"
        "  inner(7)\n"
        "}\n"
        "outer()\n");
    EXPECT_EQ(r.cap.pieces, (Pieces{"\nAN ERROR HAS OCCURED [bad]\n", "\nCALLSTACK\n",
                                     "*FUNCTION [inner()] test.nut line [3]\n",
                                     "*FUNCTION [outer()] test.nut line [7]\n",
                                     "*FUNCTION [main()] test.nut line [9]\n", "\nLOCALS\n", "[s] \"str\"\n",
                                     "[a] 7\n", "[this] TABLE\n", "[f] 1.5\n", "[this] TABLE\n", "[vargv] ARRAY\n",
                                     "[this] TABLE\n"}));
}

// The anonymous closure's frame is named unknown, and a thrown null reports unknown as its text.
// The captured cnt is listed before the frame's own locals and shows the value after cnt += a: 3 +
// 1.5 = 4.5.
TEST(scriptRuntimeReport, FreeVariablesFirstAndNonStringError) {
    Result r = run(
        "function make() {\n"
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
                                     "*FUNCTION [main()] test.nut line [9]\n", "\nLOCALS\n", "[cnt] 4.5\n",
                                     "[b] true\n", "[a] 1.5\n", "[this] TABLE\n", "[vargv] ARRAY\n",
                                     "[this] TABLE\n"}));
}

// A foreach keeps hidden locals around the loop variable. With one element, when the body throws,
// @ITERATOR@ shows 1 and @INDEX@ shows 0.
TEST(scriptRuntimeReport, ForeachHiddenLocals) {
    Result r = run("foreach (v in [7]) {\n  throw \"x\"\n}");
    EXPECT_EQ(r.cap.pieces, (Pieces{"\nAN ERROR HAS OCCURED [x]\n", "\nCALLSTACK\n",
                                     "*FUNCTION [main()] test.nut line [2]\n", "\nLOCALS\n", "[@ITERATOR@] 1\n",
                                     "[v] 7\n", "[@INDEX@] 0\n", "[vargv] ARRAY\n", "[this] TABLE\n"}));
}

// Strings are quoted, numbers are printed, and every other type shows as its type name. 0.1 prints
// as 0.10000000149012, which is 0.1 rounded to single precision and shown to 14 significant
// digits.
TEST(scriptRuntimeReport, LocalTypes) {
    Result r = run(
        "class K {}\n"
        "local s = \"txt\", n = null, k = K, i = K(), f = function() {}, p = print, arr = [], fl = 0.1\n"
        "throw \"e\"");
    EXPECT_EQ(r.cap.pieces,
              (Pieces{"\nAN ERROR HAS OCCURED [e]\n", "\nCALLSTACK\n", "*FUNCTION [main()] test.nut line [3]\n",
                      "\nLOCALS\n", "[fl] 0.10000000149012\n", "[arr] ARRAY\n", "[p] NATIVECLOSURE\n",
                      "[f] CLOSURE\n", "[i] INSTANCE\n", "[k] CLASS\n", "[n] NULL\n", "[s] \"txt\"\n",
                      "[vargv] ARRAY\n", "[this] TABLE\n"}));
}

TEST(scriptRuntimeReport, LibraryNativeFrameAndCaughtErrorsAreSilent) {
    // An error inside a callback of a library native is reported where the
    // script called the native; a caught error prints nothing.
    Result r = run("try { throw 1 } catch (e) {}\n[1, 2].map(function(v) {\n  throw \"cb\"\n})");
    ASSERT_GE(r.cap.pieces.size(), 4u);
    EXPECT_EQ(r.cap.pieces[0], "\nAN ERROR HAS OCCURED [cb]\n");
    EXPECT_EQ(r.cap.pieces[2], "*FUNCTION [main()] test.nut line [2]\n");
    EXPECT_EQ(r.cap.pieces[3], "\nLOCALS\n");
}

// nothere is never defined, so looking it up in the condition raises the error; the frame line
// shows which source line the condition is attributed to.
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

// A method's frame carries the method's own name, and integer 1 / 0 raises "division by zero"
// rather than yielding a value.
TEST(scriptRuntimeReport, ErrorInMethodShowsMethodName) {
    Result r = run("class C {\n  function m() {\n    return 1 / 0\n  }\n}\nC().m()");
    ASSERT_GE(r.cap.pieces.size(), 4u);
    EXPECT_EQ(r.cap.pieces[0], "\nAN ERROR HAS OCCURED [division by zero]\n");
    EXPECT_EQ(r.cap.pieces[2], "*FUNCTION [m()] test.nut line [3]\n");
    EXPECT_EQ(r.cap.pieces[3], "*FUNCTION [main()] test.nut line [6]\n");
}

}  // namespace
