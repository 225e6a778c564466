// Observable behaviour that scripts written against Squirrel 3.1 rely on:
// statement separation, table and class iteration order, sorting, number
// conversion, error texts and columns, class modification, getinfos and the
// io streams.  Each case is a script with what it prints and how it ends.
#include <gtest/gtest.h>

#include "tests/script/script_harness.h"

using namespace scripttest;

namespace {

struct Case {
    const char *name;
    const char *src;
    const char *out;      // expected print output
    const char *error;    // runtime error of the report's first line, or nullptr
    const char *compile;  // the whole compile error line, or nullptr
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

class scriptBehaviour : public ::testing::TestWithParam<Case> {};

TEST_P(scriptBehaviour, Runs) {
    const Case &c = GetParam();
    Result r = run(c.src);
    if (c.compile) {
        EXPECT_FALSE(r.compiled);
        EXPECT_EQ(r.cap.err, std::string(c.compile) + "\n");
        return;
    }
    ASSERT_TRUE(r.compiled) << r.cap.err;
    EXPECT_EQ(r.cap.out, c.out);
    if (c.error) {
        EXPECT_FALSE(r.ok);
        ASSERT_FALSE(r.cap.pieces.empty());
        EXPECT_EQ(r.cap.pieces[0], std::string("\nAN ERROR HAS OCCURED [") + c.error + "]\n") << r.cap.err;
    } else {
        EXPECT_TRUE(r.ok) << r.cap.err;
        EXPECT_EQ(r.cap.err, "");
    }
}

std::string case_name(const ::testing::TestParamInfo<Case> &i) { return i.param.name; }

// ---------------------------------------------------------------- statements

const Case kAfterBlock[] = {
    {"if_block", "if (true) { print(\"a\\n\"); } print(\"b\\n\");", "a\nb\n", nullptr, nullptr},
    {"if_block_false", "if (false) { print(\"a\"); } print(\"b\")", "b", nullptr, nullptr},
    {"if_block_return", "function f(c) { if (c) { print(\"c\") } return 5; } print(f(true) + f(false))", "c10",
     nullptr, nullptr},
    {"if_else_block", "if (false) { print(1) } else { print(2) } print(3)", "23", nullptr, nullptr},
    {"nested_if_block", "if (true) if (true) { print(1) } print(2)", "12", nullptr, nullptr},
    {"if_block_local", "if (true) { print(1) } local x = 2; print(x)", "12", nullptr, nullptr},
    {"if_block_if", "if (true) { print(1) } if (true) { print(2) } print(3)", "123", nullptr, nullptr},
    {"while_block", "local i = 0; while (i < 2) { i++ } print(i)", "2", nullptr, nullptr},
    {"for_block", "for (local i = 0; i < 2; i++) { print(i) } print(\"x\")", "01x", nullptr, nullptr},
    {"foreach_block", "foreach (v in [1]) { print(v) } print(2)", "12", nullptr, nullptr},
    {"switch_block", "switch (1) { case 1: print(1) } print(2)", "12", nullptr, nullptr},
    {"try_block", "try { throw 1 } catch (e) { print(e) } print(2)", "12", nullptr, nullptr},
    {"function_block", "function f() { return 1 } print(f())", "1", nullptr, nullptr},
    {"class_block", "class C { x = 1 } print(C().x)", "1", nullptr, nullptr},
    {"table_literal", "local t = { a = 1 } print(t.a)", "1", nullptr, nullptr},
    {"block_in_block", "{ { print(1) } print(2) } print(3)", "123", nullptr, nullptr},
    {"still_needs_separator", "local a = 1 local b = 2", "", nullptr,
     "test.nut line = (1) column = (17) : error end of statement expected (; or lf)"},
};
INSTANTIATE_TEST_SUITE_P(AfterBlock, scriptBehaviour, ::testing::ValuesIn(kAfterBlock), case_name);

}  // namespace
