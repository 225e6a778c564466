// Observable behaviour that scripts written against Squirrel 3.1 rely on:
// statement separation, table and class iteration order, sorting, number
// conversion, error texts and columns, string find, class modification, the
// order of compound assignment, getinfos and the io streams.  Each case is a
// script with what it prints and how it ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "script/sq_object.h"
#include "tests/script/script_harness.h"

using namespace scripttest;

namespace {

// One script case run by scriptBehaviour. When compile is set, only the compile failure is checked
// and out and error are ignored. Otherwise the script must compile and its print output must equal
// out. error then decides whether the run must fail with that report or succeed with nothing
// written to the error stream.
struct Case {
    // This becomes the gtest name suffix through case_name, so it has to be unique within its
    // suite and made only of letters, digits and underscores.
    const char* name;
    // This is the script text. Compile errors name it test.nut, as the compile strings below show.
    const char* src;
    const char* out;      // expected print output
    const char* error;    // runtime error of the report's first line, or nullptr
    // It is compared with the whole error stream after a newline is appended, so any further text
    // written to that stream fails the case.
    const char* compile;  // the whole compile error line, or nullptr
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Holds no state of its own; each INSTANTIATE_TEST_SUITE_P below feeds it one Case per test.
class scriptBehaviour : public ::testing::TestWithParam<Case> {};

TEST_P(scriptBehaviour, Runs) {
    const Case& c = GetParam();
    // run reports whether the script compiled and whether it ran without error. It also returns
    // the captured streams: out for print, err for the error stream, and pieces, whose first entry
    // holds the start of a runtime error report.
    Result r = run(c.src);
    if (c.compile) {
        // A compile case stops after these two checks, so its out and error fields are never
        // looked at.
        EXPECT_FALSE(r.compiled);
        EXPECT_EQ(r.cap.err, std::string(c.compile) + "\n");
        return;
    }
    // ASSERT stops here, so the runtime checks below never run on a script that did not compile.
    // The compile error is shown as the failure message.
    ASSERT_TRUE(r.compiled) << r.cap.err;
    // This is checked for failing scripts too, so whatever a script printed before its error is
    // part of the expectation.
    EXPECT_EQ(r.cap.out, c.out);
    if (c.error) {
        EXPECT_FALSE(r.ok);
        // Guards the index below. A failed run that left no piece ends the test here instead of
        // reading past the end.
        ASSERT_FALSE(r.cap.pieces.empty());
        // Only the first piece is compared, so the rest of the report may vary freely. The whole
        // error stream is attached to the message when this check fails.
        EXPECT_EQ(r.cap.pieces[0], std::string("\nAN ERROR HAS OCCURED [") + c.error + "]\n") << r.cap.err;
    } else {
        // A passing run must also leave the error stream empty. Any text written there without
        // failing the run therefore counts as a failure.
        EXPECT_TRUE(r.ok) << r.cap.err;
        EXPECT_EQ(r.cap.err, "");
    }
}

// Names each generated test after its Case, e.g. Sort/scriptBehaviour.Runs/inconsistent.
std::string case_name(const ::testing::TestParamInfo<Case>& i) { return i.param.name; }

// ---------------------------------------------------------------- statements

const Case kAfterBlock[] = {
    {"if_block", "if (true) { print(\"a\\n\"); } print(\"b\\n\");", "a\nb\n", nullptr, nullptr},
    {"if_block_false", "if (false) { print(\"a\"); } print(\"b\")", "b", nullptr, nullptr},
    {"if_block_return", "function f(c) { if (c) { print(\"c\") } return 5; } print(f(true) + f(false))", "c10", nullptr,
     nullptr},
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
// A closing brace ends a statement, so the next statement may follow on the same line without ; or
// a newline. still_needs_separator shows that two plain statements on one line still need a
// separator, with the error reported at column 17.
INSTANTIATE_TEST_SUITE_P(AfterBlock, scriptBehaviour, ::testing::ValuesIn(kAfterBlock), case_name);

// ---------------------------------------------------------------- table order

const Case kTableOrder[] = {
    {"literal_strings", "foreach (k, v in {alpha = 1, beta = 2, gamma = 3, delta = 4}) print(k + \" \")",
     "beta alpha gamma delta ", nullptr, nullptr},
    {"ints_descending", "local t = {}; for (local i = 9; i >= 0; i--) t[i] <- i; foreach (k, v in t) print(k + \" \")",
     "0 1 2 3 4 5 6 7 8 9 ", nullptr, nullptr},
    {"grow_delete_reuse",
     "local t = {}; for (local i = 0; i < 8; i++) t[i] <- i; t[16] <- 0; t[-1] <- 0\n"
     "local s = function() { local o = \"\"; foreach (k, v in t) o += k + \" \"; return o + \"| \" }\n"
     "print(s()); for (local i = 0; i < 6; i++) delete t[i]; print(s()); t[8] <- 0; print(s())",
     "0 1 2 3 4 5 6 7 16 -1 | 16 -1 6 7 | 16 8 -1 6 7 | ", nullptr, nullptr},
    {"delete_grows",
     "local t = {[8] = 0, [1] = 1, [2] = 2, [3] = 3, [4] = 4, [5] = 5, [6] = 6}\n"
     "foreach (k, v in t) print(k + \" \"); delete t[3]; print(\"| \"); foreach (k, v in t) print(k + \" \")",
     "8 1 2 3 4 5 6 | 1 2 4 5 6 8 ", nullptr, nullptr},
    {"int_float_bool_collide",
     "local t = {}; t[1] <- \"i\"; t[1.0] <- \"f\"; t[true] <- \"b\"; t[-2.5] <- \"n\"; foreach (v in t) print(v)",
     "bfni", nullptr, nullptr},
    {"signed_zero_keys", "local t = {}; t[0.0] <- 1; t[-0.0] <- 2; print(t.len() + \" \" + t[0.0] + t[-0.0])", "2 12",
     nullptr, nullptr},
    {"clone_relayouts",
     "local t = {}; t[2] <- 0; t[6] <- 0; t[3] <- 0; local c = clone t\n"
     "foreach (k, v in t) print(k); print(\" \"); foreach (k, v in c) print(k)",
     "623 263", nullptr, nullptr},
    {"clear_halves",
     "local t = {}; for (local i = 0; i < 10; i++) t[i] <- i; t.clear(); t[9] <- 0; t[5] <- 0; t[1] <- 0\n"
     "foreach (k, v in t) print(k + \" \")",
     "9 5 1 ", nullptr, nullptr},
    {"class_members",
     "class A { x = 1; y = 2; function f() {} static s = 3; constructor() {} function _add(o) { return 1; } z = 4; w = "
     "5; }\n"
     "foreach (k, v in A) print(k + \" \")",
     "y x s z constructor w f ", nullptr, nullptr},
    {"derived_class_members",
     "class A { x = 1; y = 2; function f() {} static s = 3; constructor() {} function _add(o) { return 1; } z = 4; w = "
     "5; }\n"
     "class B extends A { q = 1; x = 10; function g() {} }\n"
     "foreach (k, v in B) print(k + \" \")",
     "q s w f y x z g constructor ", nullptr, nullptr},
    {"class_values",
     "class C { a = 5; function f() { return 7 } } foreach (k, v in C) print(k + \"=\" + (typeof v) + \" \")",
     "a=integer f=function ", nullptr, nullptr},
    {"class_redefine_keeps_place", "class C { a = 1; b = 2 } C.a <- 3; foreach (k, v in C) print(k + v)", "a3b2",
     nullptr, nullptr},
    {"insert_behind_iterator_skipped",
     "local t = {}; t[3] <- 0; t[7] <- 0; foreach (k, v in t) { if (k == 7) t[11] <- 0; print(k + \" \") } "
     "print(t.len())",
     "7 3 3", nullptr, nullptr},
    {"rehash_in_loop_repeats",
     "local t = {}; t[3] <- 0; t[7] <- 0\n"
     "foreach (k, v in t) { if (k == 7 && !(11 in t)) { t[11] <- 0; t[15] <- 0 } print(k + \" \") }",
     "7 11 3 7 15 ", nullptr, nullptr},
    {"instance_without_nexti", "class C { a = 1 } foreach (k, v in C()) print(k)", "", "_nexti failed", nullptr},
    {"enum_table", "enum E { alpha, beta, gamma, delta, epsilon } foreach (k, v in getconsttable().E) print(k + \" \")",
     "beta epsilon alpha gamma delta ", nullptr, nullptr},
    {"getinfos_script_order", "function f(a) {} foreach (k, v in f.getinfos()) print(k + \" \")",
     "name defparams native varargs src parameters ", nullptr, nullptr},
    {"getinfos_native_order", "foreach (k, v in print.getinfos()) print(k + \" \")",
     "paramscheck native typecheck name ", nullptr, nullptr},
};
// Iteration follows the hash layout, not insertion order. ints_descending comes out ascending
// although it was filled from 9 down to 0. Deleting, clearing and cloning change the layout. 1,
// 1.0 and true are three distinct keys, and 0.0 and -0.0 are two. A key inserted during foreach is
// either skipped (7 3 with a length of 3) or, when the insertion regrows the table, already
// visited keys come round again (7 11 3 7 15). Classes and getinfos tables iterate in their own
// fixed orders.
INSTANTIATE_TEST_SUITE_P(TableOrder, scriptBehaviour, ::testing::ValuesIn(kTableOrder), case_name);

// ---------------------------------------------------------------- sort

#define CMP_LOG          \
    "local log = \"\"\n" \
    "local cmp = function(x, y) { log += \"(\" + x + \",\" + y + \")\"; return x <=> y }\n"

// For n = 3, 5 and 8, the values 7 * i % 3 (0 1 2 0 1 2 0 1 for n = 8, so with repeats) go both
// into a plain array a and, wrapped in K, into array b. a is sorted with a comparator that counts
// calls in c, and b is sorted by default, which reaches _cmp and counts in ::calls. ::calls is
// reset before each b.sort. Each expected pair differs by one, in line with
// cmp_not_called_for_self, where comparing an instance with itself does not call _cmp.
const char kCountedCmp[] =
    "class K { v = 0; constructor(x) { v = x } function _cmp(o) { ::calls++; return v <=> o.v } }\n"
    "::calls <- 0\n"
    "foreach (n in [3, 5, 8]) {\n"
    "  local a = [], b = [], c = 0\n"
    "  for (local i = 0; i < n; i++) { a.append(7 * i % 3); b.append(K(7 * i % 3)) }\n"
    "  a.sort(function(x, y) { c++; return x <=> y })\n"
    "  ::calls = 0; b.sort()\n"
    "  print(c + \"/\" + ::calls + \" \")\n"
    "}";

// CMP_LOG adds a local log string and a comparator cmp that appends (x,y) on every call and
// returns x <=> y. The expected logs include comparisons of an element with itself, e.g. (2,2) and
// (1,1) when sorting [2, 1]. Arrays of zero or one item never call the comparator. A comparator
// that throws a non-string is reported as compare func failed, while thrown strings and runtime
// errors pass through unchanged. An array whose sort stopped on an error is left partly reordered:
// 3, 1, 2 becomes 3, 2, 1.
const Case kSort[] = {
    {"call_sequence_three", CMP_LOG "local a = [3, 1, 2]; a.sort(cmp); print(log + \" \" + a[0] + a[1] + a[2])",
     "(1,2)(3,2)(3,3)(1,2)(1,2)(1,1) 123", nullptr, nullptr},
    {"call_sequence_two", CMP_LOG "local a = [2, 1]; a.sort(cmp); print(log + \" \" + a[0] + a[1])",
     "(2,1)(2,2)(1,1) 12", nullptr, nullptr},
    {"short_arrays_untouched",
     CMP_LOG "local e = [], o = [5]; e.sort(cmp); o.sort(cmp); print(log.len() + \" \" + o[0])", "0 5", nullptr,
     nullptr},
    {"equal_keys_order",
     "local a = []; for (local i = 0; i < 6; i++) a.append({k = i % 2, id = i})\n"
     "local n = 0; a.sort(function(x, y) { n++; return x.k <=> y.k }); foreach (r in a) print(r.id + \" \"); print(n)",
     "4 2 0 5 3 1 22", nullptr, nullptr},
    {"comparator_and_cmp_counts", kCountedCmp, "7/6 19/18 39/38 ", nullptr, nullptr},
    {"float_result_truncated", "local a = [1, 2]; a.sort(@(x, y) x < y ? -0.5 : 0.5); print(a[0] + \"\" + a[1])", "21",
     nullptr, nullptr},
    {"bool_result", "[2, 1].sort(@(x, y) true)", "", "numeric value expected as return value of the compare function",
     nullptr},
    {"thrown_string_propagates", "try { [2, 1].sort(@(x, y) (function() { throw \"bad\" })()) } catch (e) { print(e) }",
     "bad", nullptr, nullptr},
    {"thrown_value_replaced", "try { [2, 1].sort(function(x, y) { throw 5 }) } catch (e) { print(e) }",
     "compare func failed", nullptr, nullptr},
    {"runtime_error_propagates", "try { [2, 1].sort(@(x, y) x.nope) } catch (e) { print(e) }",
     "the index 'nope' does not exist", nullptr, nullptr},
    {"partly_sorted_after_error",
     "local a = [3, 1, 2], n = 0\n"
     "try { a.sort(function(x, y) { if (++n == 3) throw \"stop\"; return x <=> y }) } catch (e) {}\n"
     "print(a[0] + \"\" + a[1] + a[2])",
     "321", nullptr, nullptr},
    {"inconsistent", "[1, 2].sort(@(x, y) -1)", "", "inconsistent compare function", nullptr},
    {"default_compare_error", "[1, \"a\"].sort()", "", "comparison between '1' and 'a'", nullptr},
    {"default_compare_mixed", "local a = [2.5, null, 1, -3]; a.sort(); foreach (v in a) print(v + \" \")",
     "(null : 0x(nil)) -3 1 2.5 ", nullptr, nullptr},
    {"cmp_not_called_for_self",
     "class K { function _cmp(o) { ::n++; return 0 } } ::n <- 0; local k = K(); print((k <=> k) + \" \" + (k <= k) + "
     "\" \" + n)",
     "0 true 0", nullptr, nullptr},
    {"builtin_identical_is_equal",
     "local a = [], f = print; print((a <=> a) + \" \" + (f <=> f) + \" \" + (true <=> true) + \" \" + (null <=> "
     "null))",
     "0 0 0 0", nullptr, nullptr},
    {"builtin_bools_ordered",
     "print((true < false) + \" \" + (false < true) + \" \" + (true <=> false) + \" \" + (false <=> true) + \" \" + "
     "(false <= true) + \" \" + (true >= false))",
     "false true 1 -1 true true", nullptr, nullptr},
    {"builtin_bools_sort", "local a = [true, false, true]; a.sort(); foreach (v in a) print(v + \" \")",
     "false true true ", nullptr, nullptr},
    {"builtin_bools_equal",
     "print((false <= false) + \" \" + (true >= true) + \" \" + (true < true) + \" \" + (false <=> false))",
     "true true false 0", nullptr, nullptr},
    {"builtin_bool_against_number", "print(true < 1)", "", "comparison between 'bool' and '1'", nullptr},
    // Strings order as the C library's string compare does: up to the first
    // NUL; == still compares them whole.
    {"builtin_strings_to_first_nul",
     "local z = (0).tochar(), a = \"AB\" + z + \"C\", b = \"AB\" + z + \"D\"; print((a < b) + \" \" + (a <=> b) + "
     "\" \" + (a <=> \"AB\") + \" \" + (a == b) + \" \" + (a >= b) + \" \" + (a > \"AB\"))",
     "false 0 0 false true false", nullptr, nullptr},
    {"builtin_strings_sort_to_first_nul",
     "local a = [\"A\", \"A\" + (0).tochar() + \"Z\"]; a.sort(); print(a[0].len() + \" \" + a[1].len())", "3 1",
     nullptr, nullptr},
    {"builtin_strings_without_nul",
     "print((\"AB\" < \"ABC\") + \" \" + (\"ABC\" <=> \"AB\") + \" \" + (\"\" < \"a\") + \" \" + (\"a\" <=> \"\") + "
     "\" \" + ((\"ab\" + \"c\") <=> \"abc\") + \" \" + (\"abd\" > \"abc\"))",
     "true 1 true 1 0 true", nullptr, nullptr},
    {"builtin_arrays_unordered", "[[1], [2]].sort()", "", "comparison between 'array' and 'array'", nullptr},
    {"builtin_tables_by_address", "local a = {}, b = {}; print(((a < b) != (b < a)) + \" \" + (a <=> a))", "true 0",
     nullptr, nullptr},
    {"builtin_numbers_mixed",
     "print((1 < 1.5) + \" \" + (2 <=> 1.5) + \" \" + (\"b\" <=> \"a\") + \" \" + (null < -5))", "true 1 1 true",
     nullptr, nullptr},
    {"nan_and_signed_zero_ieee",
     "local n = 0.0 / 0.0; print((n < 1) + \" \" + (n > 1) + \" \" + (n <= 1) + \" \" + (n >= 1) + \" \" + (n <=> 1) + "
     "\" \" + (0.0 <=> -0.0) + \" \" + (-0.0 < 0.0))",
     "false false false false 0 0 false", nullptr, nullptr},
    {"comparator_this_is_root",
     "::tag <- \"r\"; local out = \"\"; [2, 1].sort(function(x, y) { out = this.tag; return 0 }); print(out)", "r",
     nullptr, nullptr},
};
// Default comparison without _cmp works as follows. Identical values compare equal. Bools order
// false before true but cannot be compared with numbers. Mixed integers and floats compare by
// value, and null sorts below numbers. Two distinct tables order one way only. Arrays cannot be
// ordered at all. NaN makes every relation false and gives 0 from <=>.
INSTANTIATE_TEST_SUITE_P(Sort, scriptBehaviour, ::testing::ValuesIn(kSort), case_name);

// ---------------------------------------------------------------- conversions

const Case kConversions[] = {
    {"string_to_numbers",
     "foreach (s in [\"  42\", \"42abc\", \"2147483648\", \"99999999999\", \"0x1F\", \"010\", \"1e3\", \"1.9\", \"12 "
     "e\",\n"
     "               \"1e10\", \"infinite\", \".5\", \"1.2.3\", \"0x1.8\", \"-7\", \"-99999999999\"])\n"
     "  print(s.tointeger() + \"/\" + s.tofloat() + \" \")",
     "42/42 42/42 2147483647/2.14748e+09 2147483647/2.14748e+09 0/0 10/10 1000/1000 1/1.9 12/12 "
     "-2147483648/1e+10 -2147483648/inf 0/0.5 1/1.2 1/1.5 -7/-7 -2147483648/-2.14748e+09 ",
     nullptr, nullptr},
    {"string_not_numbers",
     "foreach (s in [\"abc\", \"\", \" \", \"-\", \"hello\", \"inf\", \"nan\"]) {\n"
     "  try { s.tointeger(); print(\"i\") } catch (e) { print(e == \"cannot convert the string\" ? \"E\" : e) }\n"
     "  try { s.tofloat(); print(\"f\") } catch (e) { print(e == \"cannot convert the string\" ? \"E\" : e) }\n"
     "}",
     "EEEEEEEEEEEEEE", nullptr, nullptr},
    {"string_bases",
     "print(\"ff\".tointeger(16) + \" \" + \"0x1F\".tointeger(16) + \" \" + \"1e\".tointeger(16) + \" \" + "
     "\"1.5\".tointeger(16)\n"
     "  + \" \" + \"010\".tointeger(0) + \" \" + \"0x10\".tointeger(0) + \" \" + \"ffffffff\".tointeger(16) + \" \" + "
     "\"ff\".tointeger(16.9)\n"
     "  + \" \" + \"z\".tointeger(36) + \" \" + \"3000000000\".tofloat() + \" \" + \"3000000000.0\".tofloat())",
     "255 31 30 1 8 16 2147483647 255 35 2.14748e+09 3e+09", nullptr, nullptr},
    {"string_base_no_digits", "\"8\".tointeger(8)", "", "cannot convert the string", nullptr},
    {"float_to_integer",
     "print((1e10).tointeger() + \" \" + (2147483648.0).tointeger() + \" \" + (1.0 / 0).tointeger() + \" \" + "
     "(-1e10).tointeger()\n"
     "  + \" \" + (0.0 / 0.0).tointeger() + \" \" + (-2.9).tointeger() + \" \" + true.tointeger() + \" \" + "
     "(2147483520.0).tointeger())",
     "-2147483648 -2147483648 -2147483648 -2147483648 -2147483648 -2 1 2147483520", nullptr, nullptr},
    {"float_index_truncates", "local a = [1, 2, 3]; print(a[1.9] + \" \" + a[-0.5])", "2 1", nullptr, nullptr},
    {"number_conversions_take_no_base", "(5).tointeger(16)", "", "wrong number of parameters", nullptr},
    {"hex_no_digits", "print(0x + 1)", "1", nullptr, nullptr},
    {"hex_too_long", "print(0x000000001)", "", nullptr,
     "test.nut line = (1) column = (17) : error too many digits for an Hex number"},
    {"octal_bad_digit", "print(018);", "", nullptr, "test.nut line = (1) column = (8) : error invalid octal number"},
    {"leading_zero_decimal", "print(08 + \" \" + 09.5 + \" \" + 0 + \" \" + 017)", "8 9.5 0 15", nullptr, nullptr},
    {"float_text_forms",
     "print(1.2.3 + \" \" + 1.5e3.2 + \" \" + (typeof 1.) + \" \" + 1e+2 + \" \" + 2E-1 + \" \" + 1e39)",
     "1.2 1500 float 100 0.2 inf", nullptr, nullptr},
    // Literals and tofloat() round the double as the C cast does: below
    // FLT_MAX plus half an ulp (3.4028235677973366e38, a tie that goes to
    // even, i.e. inf) is FLT_MAX, at or above it an infinity.
    {"float_single_precision_limit",
     "local lit = [3.4028235e38, -3.4028235e38, 3.4028234e38, 3.40282356e38, 3.4028235677973362e38,\n"
     "             -3.4028235677973362e38, 3.4028235677973366e38, -3.4028235677973366e38, 3.4028236e38, "
     "-3.4028236e38, 1e39, -1e39]\n"
     "local txt = [\"3.4028235e38\", \"-3.4028235e38\", \"3.4028234e38\", \"3.40282356e38\", "
     "\"3.4028235677973362e38\",\n"
     "             \"-3.4028235677973362e38\", \"3.4028235677973366e38\", \"-3.4028235677973366e38\", "
     "\"3.4028236e38\",\n"
     "             \"-3.4028236e38\", \"1e39\", \"-1e39\"]\n"
     "foreach (i, v in lit) print(v + \"/\" + txt[i].tofloat() + \" \")\n"
     "print((3.4028235e38 == 3.4028234e38) + \" \" + (\"-3.4028235e38\".tofloat() == -3.4028234e38))",
     "3.40282e+38/3.40282e+38 -3.40282e+38/-3.40282e+38 3.40282e+38/3.40282e+38 3.40282e+38/3.40282e+38 "
     "3.40282e+38/3.40282e+38 -3.40282e+38/-3.40282e+38 inf/inf -inf/-inf inf/inf -inf/-inf inf/inf -inf/-inf "
     "true true",
     nullptr, nullptr},
    {"float_then_name", "local t = 1.tostring()", "", nullptr,
     "test.nut line = (1) column = (20) : error end of statement expected (; or lf)"},
    // Two arguments: 1.0 and the root table's tostring().
    {"float_then_call_argument", "print(1.tostring())", "", "wrong number of parameters", nullptr},
    {"float_then_array_item", "local a = [1.tostring()]; print(a.len() + \" \" + typeof a[0] + \" \" + typeof a[1])",
     "2 float string", nullptr, nullptr},
    {"exponent_needs_digit", "local x = 1e+;", "", nullptr,
     "test.nut line = (1) column = (13) : error exponent expected"},
    {"dot_is_not_a_number", "local x = .5", "", nullptr,
     "test.nut line = (1) column = (11) : error expression expected"},
    {"integer_literals_wrap",
     "print(2147483648 + \" \" + 4294967296 + \" \" + 99999999999 + \" \" + 0xFFFFFFFF + \" \" + 037777777777)",
     "-2147483648 0 1215752191 -1 -1", nullptr, nullptr},
};
// String conversion reads the longest leading number it can, so "42abc" gives 42 and "1.2.3" gives
// 1.2. Digit-only text clamps to 2147483647 or -2147483648. "1e10" and "infinite" give
// -2147483648, as out-of-range floats do. Integer literals instead wrap modulo 2^32: 4294967296 is
// 0, 99999999999 - 23 * 4294967296 is 1215752191, and 0xFFFFFFFF and 037777777777 are both -1.
// Floats print with six significant digits, so 2147483648 shows as 2.14748e+09.
INSTANTIATE_TEST_SUITE_P(Conversions, scriptBehaviour, ::testing::ValuesIn(kConversions), case_name);

// ---------------------------------------------------------------- error texts

const Case kErrorTexts[] = {
    {"mask_function", "[1].map(5)", "", "parameter 1 has an invalid type 'integer' ; expected: 'function|function'",
     nullptr},
    {"mask_sort", "[1].sort(\"x\")", "", "parameter 1 has an invalid type 'string' ; expected: 'function|function'",
     nullptr},
    {"mask_resize", "[].resize(\"3\")", "", "parameter 1 has an invalid type 'string' ; expected: 'integer|float'",
     nullptr},
    {"mask_remove", "[1].remove(\"0\")", "", "parameter 1 has an invalid type 'string' ; expected: 'integer|float'",
     nullptr},
    {"mask_insert", "[1].insert(null, 0)", "", "parameter 1 has an invalid type 'null' ; expected: 'integer|float'",
     nullptr},
    {"mask_null_or_table", "({}).setdelegate(5)", "",
     "parameter 1 has an invalid type 'integer' ; expected: 'null|table'", nullptr},
    {"mask_bindenv", "(function() {}).bindenv(5)", "",
     "parameter 1 has an invalid type 'integer' ; expected: 'table|class|instance'", nullptr},
    {"mask_names_closure_function", "print.bindenv(print)", "",
     "parameter 1 has an invalid type 'function' ; expected: 'table|class|instance'", nullptr},
    {"mask_string", "compilestring(5)", "", "parameter 1 has an invalid type 'integer' ; expected: 'string'", nullptr},
    {"mask_array_size", "array(\"x\")", "", "parameter 1 has an invalid type 'string' ; expected: 'integer|float'",
     nullptr},
    {"mask_acall", "print.acall(1)", "", "parameter 1 has an invalid type 'integer' ; expected: 'array'", nullptr},
    {"mask_find", "\"abc\".find(1)", "", "parameter 1 has an invalid type 'integer' ; expected: 'string'", nullptr},
    {"mask_readn", "stdout.readn(\"b\")", "", "parameter 1 has an invalid type 'string' ; expected: 'integer|float'",
     nullptr},
    {"mask_dofile_bool", "dofile(\"x.nut\", 1)", "", "parameter 2 has an invalid type 'integer' ; expected: 'bool'",
     nullptr},
    {"mask_string_slice", "\"abc\".slice(0, \"1\")", "",
     "parameter 2 has an invalid type 'string' ; expected: 'integer|float'", nullptr},
    {"resize_float", "local a = [1]; a.resize(2.7); print(a.len())", "2", nullptr, nullptr},
    {"file_too_few", "file(\"x\")", "", "wrong number of parameters", nullptr},
    {"file_too_many", "file(\"a\", \"w\", 1)", "", "wrong number of parameters", nullptr},
    {"file_wrong_types", "file(1, 2)", "", "wrong parameter", nullptr},
    {"file_wrong_mode_type", "file(\"x\", 5)", "", "wrong parameter", nullptr},
    {"file_bad_mode", "file(\"/tmp\", \"zz\")", "", "cannot open file", nullptr},
    {"dofile_missing", "dofile(\"/nonexistent/x.nut\")", "", "cannot open the file", nullptr},
    {"loadfile_missing", "loadfile(\"/nonexistent/x.nut\")", "", "cannot open the file", nullptr},
    {"index_text_cut", "local t = {}; t[\"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\"]", "",
     "the index 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN' does not exist", nullptr},
    {"index_text_type_name", "local t = {}; t[[]]", "", "the index 'array' does not exist", nullptr},
    {"postfix_on_expression_line2", "local a = 1\n(a + 1)++;", "", nullptr,
     "test.nut line = (2) column = (11) : error can't '++' or '--' an expression"},
    {"postfix_on_expression_line1", "(a + 1)++;", "", nullptr,
     "test.nut line = (1) column = (10) : error can't '++' or '--' an expression"},
    {"postfix_tab_spaces", "local a = 1\n\t(a+1)--  ;", "", nullptr,
     "test.nut line = (2) column = (12) : error can't '++' or '--' an expression"},
    {"postfix_then_lines", "local a = 1\n(a + 1)++\n\nprint(1);", "", nullptr,
     "test.nut line = (4) column = (6) : error can't '++' or '--' an expression"},
    {"prefix_on_expression", "local a = 1\n++(a + 1);", "", nullptr,
     "test.nut line = (2) column = (11) : error can't '++' or '--' an expression"},
    {"missing_expression_line2", "local a = 1\nlocal x = ;", "", nullptr,
     "test.nut line = (2) column = (12) : error expression expected"},
    {"missing_expression_at_end", "local x = ;", "", nullptr,
     "test.nut line = (1) column = (11) : error expression expected"},
    {"unfinished_string_line2", "local a = 1\nlocal s = \"abc\nprint(s)", "", nullptr,
     "test.nut line = (2) column = (15) : error newline in a constant"},
    {"column_after_block_comment", "/* a\nb */ local x = ;", "", nullptr,
     "test.nut line = (2) column = (21) : error expression expected"},
};
INSTANTIATE_TEST_SUITE_P(ErrorTexts, scriptBehaviour, ::testing::ValuesIn(kErrorTexts), case_name);

// ---------------------------------------------------------------- string find

// What find gives at the edges: start indexes outside the text, empty and
// long needles, units beyond ASCII, NUL units, and periodic needles.
#define SHOW "function show(x) { return x == null ? \"null\" : x } local nul = (0).tochar();\n"
// SHOW turns find's null result into the text null and adds a local nul holding a single NUL unit.
// Every case prints a space-separated list of results. A start at or past the end gives null even
// for an empty needle, and so does any start on empty text. Float starts truncate toward zero, so
// 2.9 searches from 2 and -0.5 from 0. Starts of 1e10 or -1e10 give null.
const Case kStringFind[] = {
    {"empty_needle", SHOW "print(show(\"abc\".find(\"\")) + \" \" + show(\"abc\".find(\"\", 2)))", "0 2", nullptr,
     nullptr},
    {"empty_needle_at_the_end", SHOW "print(show(\"abc\".find(\"\", 3)) + \" \" + show(\"abc\".find(\"\", -1)))",
     "null null", nullptr, nullptr},
    {"empty_text",
     SHOW "print(show(\"\".find(\"\")) + \" \" + show(\"\".find(\"\", 0)) + \" \" + show(\"\".find(\"a\")))",
     "null null null", nullptr, nullptr},
    {"needle_longer_than_text", SHOW "print(show(\"abc\".find(\"abcd\")) + \" \" + show(\"abc\".find(\"abc\", 1)))",
     "null null", nullptr, nullptr},
    {"whole_text", SHOW "print(show(\"abc\".find(\"abc\")))", "0", nullptr, nullptr},
    {"start_outside",
     SHOW "print(show(\"abc\".find(\"a\", -1)) + \" \" + show(\"abc\".find(\"c\", -3)) + \" \" + "
          "show(\"abc\".find(\"c\", 3)) + \" \" + show(\"abc\".find(\"c\", 99)))",
     "null null null null", nullptr, nullptr},
    {"float_start",
     SHOW "print(show(\"abc\".find(\"c\", 2.9)) + \" \" + show(\"abc\".find(\"c\", -0.5)) + \" \" + "
          "show(\"abc\".find(\"a\", 1e10)) + \" \" + show(\"abc\".find(\"a\", -1e10)))",
     "2 2 null null", nullptr, nullptr},
    {"start_skips_a_match",
     SHOW "print(show(\"abcabc\".find(\"abc\", 1)) + \" \" + show(\"aaa\".find(\"aa\", 1)) + \" \" + "
          "show(\"aaa\".find(\"aa\", 2)))",
     "3 1 null", nullptr, nullptr},
    {"nul_units",
     SHOW "print(show((\"ab\" + nul + \"cd\").find(nul + \"c\")) + \" \" + "
          "show((\"ab\" + nul + \"cd\" + nul + \"c\").find(nul + \"c\", 3)) + \" \" + "
          "show((\"ab\" + nul).find(\"b\" + nul + nul)))",
     "2 5 null", nullptr, nullptr},
    {"units_beyond_ascii",
     SHOW
     "print(show(\"\\u00e9\\U1F600x\".find(\"\\uDE00x\")) + \" \" + "
     "show(\"\\uffff\\u8000\\uffff\".find(\"\\u8000\\uffff\")) + \" \" + show(\"\\u8000\\u7fff\".find(\"\\u7fff\")))",
     "2 1 1", nullptr, nullptr},
    {"periodic_needles",
     SHOW "print(show(\"abababab\".find(\"abab\", 1)) + \" \" + show(\"aabaabaab\".find(\"abaab\")) + \" \" + "
          "show(\"abaabaabaabb\".find(\"abaabb\")) + \" \" + show(\"zzzzabcabcabd\".find(\"abcabd\")) + \" \" + "
          "show(\"ABCabc\".find(\"abc\")))",
     "2 1 6 7 3", nullptr, nullptr},
    {"long_repetitive_text",
     SHOW "local a = \"a\"; while (a.len() < 16384) a += a;\n"
          "local t = \"a\"; while (t.len() < 1024) t += t; t += \"b\";\n"
          "print(show(a.find(t)) + \" \" + show((a + \"b\").find(t)) + \" \" + show((a + \"b\" + a).find(t, 16000)) + "
          "\" \" + show((a + \"b\").find(t, 15360)) + \" \" + show((a + \"b\").find(t, 15361)))",
     "null 15360 null 15360 null", nullptr, nullptr},
};
#undef SHOW
// In long_repetitive_text, a holds 16384 units of a and t holds 1024 of them followed by b. In a +
// b the only match therefore starts at 16384 - 1024 = 15360: a search from 15360 finds it, and one
// from 15361 does not.
INSTANTIATE_TEST_SUITE_P(StringFind, scriptBehaviour, ::testing::ValuesIn(kStringFind), case_name);

// The search behind find against the standard library's, on every text and
// needle over small alphabets (the largest unit included, so that units
// compare unsigned) and on random ones.
TEST(scriptStringFind, AgreesWithTheStandardSearch) {
    using S = std::u16string;
    // Every mismatch is counted, but only the first ten are reported, so one broken case cannot
    // flood the output with thousands of lines.
    int failures = 0;
    // std::u16string::find gives npos when there is no match, so find_units must follow the same
    // convention. from may exceed the text length.
    auto check = [&](const S& text, const S& needle, size_t from) {
        const size_t want = text.find(needle, from), got = sqi::find_units(text, needle, from);
        if (got != want && ++failures <= 10) {
            ADD_FAILURE() << "text " << u8(text) << " needle " << u8(needle) << " from " << from << ": " << got
                          << " instead of " << want;
        }
    };
    // Including 0xFFFF next to a and b means any signed comparison of units would put it below
    // them and show up as a mismatch.
    const S letters = {u'a', u'b', u'\xFFFF'};
    // The exhaustive sizes keep the search space small: 2^10 = 1024 texts of length 10 over two
    // letters, and 3^6 = 729 texts of length 6 over three.
    for (size_t alphabet : {2, 3}) {
        const size_t longest_text = alphabet == 2 ? 10 : 6, longest_needle = alphabet == 2 ? 6 : 4;
        // words[n] holds every string of length n over the first alphabet letters. It is built by
        // appending each letter to every string in words[n - 1], starting from words[0], which
        // holds only the empty string.
        std::vector<std::vector<S>> words(longest_text + 1);
        words[0].push_back(S());
        for (size_t n = 1; n <= longest_text; ++n)
            for (const S& w : words[n - 1])
                for (size_t c = 0; c < alphabet; ++c) words[n].push_back(w + letters[c]);
        // from runs to n + 1, one past the end, so starts beyond the text are compared as well.
        for (size_t n = 0; n <= longest_text; ++n)
            for (const S& text : words[n])
                for (size_t m = 0; m <= longest_needle; ++m)
                    for (const S& needle : words[m])
                        for (size_t from = 0; from <= n + 1; ++from) check(text, needle, from);
    }
    // A fixed seed makes the random rounds the same on every run, so a reported failure can be
    // reproduced.
    uint32_t seed = 12345;
    // A linear congruential step that drops the low 8 bits of the state before reducing the result
    // modulo below. below must not be zero.
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    // Each round picks code units 0 to alphabet - 1, which include NUL, with alphabet between 1
    // and 4. Texts are 0 to 299 units long and needles 1 to 40.
    for (int round = 0; round < 20000; ++round) {
        const uint32_t alphabet = 1 + next(4);
        S text, needle;
        for (uint32_t i = 0, n = next(300); i < n; ++i) text += static_cast<char16_t>(next(alphabet));
        const uint32_t m = 1 + next(40);
        // Half the time the needle is cut from the text itself, so matches actually occur. Such a
        // cut near the end is shorter than m.
        if (!text.empty() && next(2)) {
            needle = text.substr(next(static_cast<uint32_t>(text.size())), m);
        } else {
            for (uint32_t i = 0; i < m; ++i) needle += static_cast<char16_t>(next(alphabet));
        }
        // The start ranges from 0 to size + 1, so starts past the end are covered here too.
        check(text, needle, next(static_cast<uint32_t>(text.size()) + 2));
    }
    // Checks the full count, including mismatches that were not printed.
    EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------- classes

const Case kClassChanges[] = {
    {"set_field", "class C { n = 1 } C.n = 7", "", "trying to set 'class'", nullptr},
    {"set_by_key", "class C { n = 1 } C[\"n\"] = 7", "", "trying to set 'class'", nullptr},
    {"set_compound", "class C { n = 1 } C.n += 1", "", "trying to set 'class'", nullptr},
    {"set_increment", "class C { n = 1 } C.n++", "", "trying to set 'class'", nullptr},
    {"set_static", "class C { static s = 1 } C.s = 2", "", "trying to set 'class'", nullptr},
    {"set_method", "class C { function f() {} } C.f = 1", "", "trying to set 'class'", nullptr},
    {"set_after_instance", "class C { n = 1 } C(); C.n = 2", "", "trying to set 'class'", nullptr},
    {"set_missing", "class C {} C.q = 2", "", "trying to set 'class'", nullptr},
    {"set_from_static_method", "class C { static n = 1; function f() { n = 5 } } C.f()", "", "trying to set 'class'",
     nullptr},
    {"newslot_locked", "class C { x = 1 } C(); C.z <- 5", "",
     "trying to modify a class that has already been instantiated", nullptr},
    {"newslot_locked_field", "class C { x = 1 } C(); C.x <- 5", "",
     "trying to modify a class that has already been instantiated", nullptr},
    {"newslot_locked_static", "class C { static n = 1 } C(); C.n <- 5", "",
     "trying to modify a class that has already been instantiated", nullptr},
    {"locked_by_instance_method", "class C {} C.instance(); C.z <- 5", "",
     "trying to modify a class that has already been instantiated", nullptr},
    {"locked_accepts_functions_and_statics",
     "class C { x = 1 } local i = C(); C.h <- function() { return 3 }; C.newmember(\"s2\", 5, null, true)\n"
     "print(i.h() + C.s2)",
     "8", nullptr, nullptr},
    {"locked_field_takes_function", "class C { x = 1 } C(); C.x <- function() { return 9 }; print(C().x())", "9",
     nullptr, nullptr},
    {"extends_does_not_lock_base", "class A { x = 1 } class B extends A {} A.y <- 2; print(A().y)", "2", nullptr,
     nullptr},
    {"instance_locks_bases", "class A {} class B extends A {} B(); A.y <- 1", "",
     "trying to modify a class that has already been instantiated", nullptr},
    {"static_becomes_field", "class C { static s = 1 } C.s <- 5; local i = C(); i.s = 9; print(i.s + \" \" + C.s)",
     "9 5", nullptr, nullptr},
    {"method_becomes_field", "class C { function f() {} } C.f <- 5; local i = C(); i.f = 6; print(i.f)", "6", nullptr,
     nullptr},
    {"redeclared_member", "class C { x = 1; x = 2 } print(C().x)", "2", nullptr, nullptr},
    {"rawset_refused_silently", "class C { x = 1 } C(); C.rawset(\"y\", 5); print(C.rawin(\"y\"))", "false", nullptr,
     nullptr},
    {"rawset_adds_before_instance", "class C {} C.rawset(\"y\", 5); print(C.y + C().y)", "10", nullptr, nullptr},
    {"instance_set_method", "class C { function f() {} } local i = C(); i.f = 1", "", "the index 'f' does not exist",
     nullptr},
    {"instance_set_static", "class C { static s = 1 } C().s = 2", "", "the index 's' does not exist", nullptr},
    {"instance_newslot", "class C { x = 1 } C().x <- 2", "", "class instances do not support the new slot operator",
     nullptr},
};
// Plain = on a class member fails with trying to set 'class', before or after instantiation. <-
// adds or replaces members only until the class, or any class derived from it, has been
// instantiated. After that, a slot may still take a function value and newmember can still add a
// static. rawset is then refused silently. Instances accept = only on fields, and never accept <-.
INSTANTIATE_TEST_SUITE_P(ClassChanges, scriptBehaviour, ::testing::ValuesIn(kClassChanges), case_name);

// ---------------------------------------------------------------- compound assignment

// `x op= e` runs e first, then reads x, applies op and stores, whatever kind
// of variable or slot x is; a slot's local object or key is read then too,
// so a setter that moves it to another slot makes the operation act there.
// Each row's setter stores its first value in the target (as it is after the
// setter) and gives its second, so every operation shows which value of the
// target it read.
struct CompoundCase {
    // This is the gtest name suffix, also printed through operator<< when a case fails.
    const char* name;
    // Only the first @ is replaced. A frame without one makes std::string::replace throw
    // std::out_of_range.
    const char* frame;   // the script; @ stands for the operations
    // The target is pasted verbatim into each operation, so it may be any assignable expression: a
    // name, ::g, this.m, t.x or an index.
    const char* target;  // the target as written
    // It is expanded by snprintf into 128 bytes, so the formatted expression must stay shorter
    // than that or it is cut.
    const char* setter;  // printf form of an expression: %s stored, %s given
};

// Lets gtest show a failing parameter by its name.
std::ostream& operator<<(std::ostream& os, const CompoundCase& c) { return os << c.name; }

// Each row is one kind of target. The _inline rows assign inside the comma expression itself,
// while the others call a function that assigns through a captured or outer variable. Take
// key_moved_by_value with +=: after t[k] = 1, the setter flips k to y, stores 10 in t.y and gives
// 2. += then reads t.y, giving 12, and stores the result there, and print(t[k]) now reads t.y and
// prints 12.
const CompoundCase kCompound[] = {
    {"local", "local x = 0; @", "x", "(x = %s, %s)"},
    {"captured_local", "local x = 0; local set = function(v, r) { x = v; return r }; @", "x", "set(%s, %s)"},
    {"captured_local_inline", "local x = 0; local get = function() { return x }; @", "x", "(x = %s, %s)"},
    {"outer", "local x = 0; local set = function(v, r) { x = v; return r }; (function() { @ })()", "x", "set(%s, %s)"},
    {"outer_inline", "local x = 0; (function() { @ })()", "x", "(x = %s, %s)"},
    {"global", "g <- 0; function set(v, r) { ::g = v; return r } @", "g", "set(%s, %s)"},
    {"global_in_function", "g <- 0; function set(v, r) { g = v; return r } function run() { @ } run()", "g",
     "set(%s, %s)"},
    {"global_inline", "g <- 0; @", "g", "(g = %s, %s)"},
    {"root_slot", "g <- 0; function set(v, r) { g = v; return r } @", "::g", "set(%s, %s)"},
    {"member", "class C { m = 0; function set(v, r) { m = v; return r } function run() { @ } } C().run()", "m",
     "set(%s, %s)"},
    {"member_of_this", "class C { m = 0; function set(v, r) { m = v; return r } function run() { @ } } C().run()",
     "this.m", "set(%s, %s)"},
    {"table_this", "local t = {m = 0, set = function(v, r) { m = v; return r }, run = function() { @ }}; t.run()", "m",
     "set(%s, %s)"},
    {"table_slot", "local t = {x = 0}; local set = function(v, r) { t.x = v; return r }; @", "t.x", "set(%s, %s)"},
    {"table_key", "local t = {x = 0}; local k = \"x\"; @", "t[k]", "(t.x = %s, %s)"},
    {"array_slot", "local a = [0, 0]; local i = 1; local set = function(v, r) { a[1] = v; return r }; @", "a[i]",
     "set(%s, %s)"},
    {"key_moved_by_value", "local t = {x = 0, y = 0}, k = \"x\"; @", "t[k]",
     "(k = k == \"x\" ? \"y\" : \"x\", t[k] = %s, %s)"},
    {"key_moved_by_call",
     "local t = {x = 0, y = 0}, k = \"x\"; local mv = function(v, r) { k = k == \"x\" ? \"y\" : \"x\"; t[k] = v; "
     "return r "
     "}; @",
     "t[k]", "mv(%s, %s)"},
    {"index_moved_by_value", "local a = [0, 0], i = 0; @", "a[i]", "(i = 1 - i, a[i] = %s, %s)"},
    {"object_moved_by_value", "local a = {m = 0}, b = {m = 0}, t = a; @", "t.m", "(t = t == a ? b : a, t.m = %s, %s)"},
    {"object_moved_by_call",
     "local a = {m = 0}, b = {m = 0}, t = a; local mv = function(v, r) { t = t == a ? b : a; t.m = v; return r }; @",
     "t.m", "mv(%s, %s)"},
};

// initial value, operator, value the setter stores, value it gives
const char* const kCompoundOps[][4] = {
    {"1", "+=", "10", "2"},  {"1", "-=", "10", "2"}, {"1", "*=", "10", "2"},
    {"20", "/=", "10", "2"}, {"7", "%=", "10", "4"},
};
// 10 + 2, 10 - 2, 10 * 2, 10 / 2, 10 % 4; then "b" + "c", as the value of
// the expression and as the target's. Reading first would give 3 -1 2 10 3 ac.
const char* const kCompoundOut = "12 8 20 5 2 bc bc";

// No state; each instantiation supplies one CompoundCase.
class scriptCompound : public ::testing::TestWithParam<CompoundCase> {};

// Builds one script per target holding all five numeric operations plus a string +=. It then
// requires the exact output of kCompoundOut, which only results if the target is read after the
// right side has run.
TEST_P(scriptCompound, ReadsTargetAfterValue) {
    const CompoundCase& c = GetParam();
    // Fills the setter's two %s with the value it stores and the value it gives, e.g. (x = 10, 2)
    // for the local row.
    auto set = [&](const char* v, const char* r) {
        char buf[128];
        std::snprintf(buf, sizeof buf, c.setter, v, r);
        return std::string(buf);
    };
    const std::string t = c.target;
    std::string ops;
    // For the local row and +=, this emits x = 1; x += (x = 10, 2); print(x + " "); and prints 12.
    for (const auto& o : kCompoundOps)
        ops += t + " = " + o[0] + "; " + t + " " + o[1] + " " + set(o[2], o[3]) + "; print(" + t + " + \" \"); ";
    // Prints the result of the += expression itself, then a space and the target. The numeric
    // prints end in a space and this one does not, which gives the final "bc bc" of kCompoundOut.
    ops += t + " = \"a\"; print(" + t + " += " + set("\"b\"", "\"c\"") + "); print(\" \" + " + t + ");";
    std::string src = c.frame;
    // Replaces the first @ in the frame with all of the operations.
    src.replace(src.find('@'), 1, ops);
    Result r = run(src);
    // Each failure message includes the generated source, since it appears nowhere else.
    ASSERT_TRUE(r.compiled) << r.cap.err << src;
    EXPECT_TRUE(r.ok) << r.cap.err << src;
    EXPECT_EQ(r.cap.out, kCompoundOut) << src;
}

// gtest needs a std::string name, and the generic lambda receives the TestParamInfo of a
// CompoundCase.
INSTANTIATE_TEST_SUITE_P(Targets, scriptCompound, ::testing::ValuesIn(kCompound),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- getinfos

const Case kGetinfos[] = {
    {"script_function",
     "function f(a, ...) {} local i = f.getinfos(); local p = i.parameters\n"
     "print(i.name + \" \" + i.native + \" \" + i.src + \" \" + p.len() + \" \" + p[0] + p[1] + p[2] + p[3] + \" \" + "
     "i.varargs + \" \" + typeof i.varargs + \" \" + i.defparams.len())",
     "f false test.nut 4 thisavargv... 1 integer 0", nullptr, nullptr},
    {"defparams",
     "function f2(a, b = 2, c = \"z\") {} local i = f2.getinfos(); print(i.defparams.len() + \" \" + i.defparams[0] + "
     "i.defparams[1] + \" \" + i.varargs)",
     "2 2z 0", nullptr, nullptr},
    {"anonymous_names", "print((typeof (function() {}).getinfos().name) + \" \" + (typeof (@(x) x).getinfos().name))",
     "null null", nullptr, nullptr},
    {"native_print",
     "local i = print.getinfos(); print(i.native + \" \" + i.name + \" \" + i.paramscheck + \" \" + i.typecheck)",
     "true print 2 (null : 0x(nil))", nullptr, nullptr},
    {"native_sort",
     "local i = [].sort.getinfos(); print(i.paramscheck + \" \" + i.typecheck.len() + \" \" + i.typecheck[0] + \" \" + "
     "i.typecheck[1])",
     "-1 2 64 768", nullptr, nullptr},
    {"native_any_mask", "local t = compilestring.getinfos().typecheck; print(t[0] + \" \" + t[1] + \" \" + t[2])",
     "-1 16 16", nullptr, nullptr},
    {"native_class_mask",
     "local t = ({}).setdelegate.getinfos().typecheck; print(t.len() + \" \" + t[0] + \" \" + t[1])", "2 -1 33",
     nullptr, nullptr},
};
// parameters for a script function starts with this, and a varargs function adds vargv and ..., so
// f(a, ...) has four entries. varargs is an integer. Functions without a name report a null name.
// Native functions report paramscheck and a typecheck value, which is null for print.
INSTANTIATE_TEST_SUITE_P(Getinfos, scriptBehaviour, ::testing::ValuesIn(kGetinfos), case_name);

// Performs the same refusal as set_field, but through the C API instead of a script. It also
// checks that the failure is only recorded as the last error and not printed.
TEST(scriptClassApi, SetIsRefused) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    std::u16string src = u16("class C { n = 1 }");
    // The length is counted in SQChar units, which are char16_t here. The final SQTrue asks the
    // compiler to report errors.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), u"t", SQTrue)));
    sq_pushroottable(v);
    // Runs the compiled closure with the root table as its single argument, this, so class C
    // becomes a root slot. No return value is kept.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    // Removes the closure left on the stack after the call, so only the root table pushed next
    // sits below C.
    sq_pop(v, 1);
    sq_pushroottable(v);
    sq_pushstring(v, u"C", -1);
    // sq_get replaces the key with its value, so the stack is now root table, C.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushstring(v, u"n", -1);
    sq_pushinteger(v, 7);
    // The stack is root table, C, "n", 7, so index -3 addresses the class. The set has to fail, as
    // the script assignment does.
    EXPECT_TRUE(SQ_FAILED(sq_set(v, -3)));
    // Pushes the error recorded by the failed sq_set, which sq_getstring then reads from the top.
    sq_getlasterror(v);
    const SQChar* err = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &err)));
    EXPECT_EQ(u8(err), "trying to set 'class'");
    sq_close(v);
    // A failed API call only sets the last error, so nothing may have reached the error stream.
    EXPECT_EQ(cap.err, "");
}

// Pins the hashes that decide bucket placement and so the iteration orders expected in TableOrder.
TEST(scriptTableHash, MatchesSquirrel) {
    using sqi::string_hash;
    // The empty string hashes to zero.
    EXPECT_EQ(string_hash(u""), 0u);
    EXPECT_EQ(string_hash(u"a"), 128u);
    EXPECT_EQ(string_hash(u"ab"), 5193u);
    EXPECT_EQ(string_hash(u"abc"), 200823u);
    EXPECT_EQ(string_hash(u"alpha"), 0x112F1DBCu);
    EXPECT_EQ(string_hash(u"beta"), 0x007671FAu);
    EXPECT_EQ(string_hash(u"gamma"), 0x129FC01Eu);
    EXPECT_EQ(string_hash(u"delta"), 0x10B763C7u);
    // From 64 characters on only the first third counts (the first fifth from 128).
    std::u16string a(64, u'x'), b = a, c = a;
    // Indices 20 and 21 sit on either side of 64 / 3, about 21 units: the change at 21 leaves the
    // hash alone and the change at 20 alters it.
    b[21] = u'y';
    c[20] = u'y';
    EXPECT_EQ(string_hash(a), string_hash(b));
    EXPECT_NE(string_hash(a), string_hash(c));
    // At 128 units the limit becomes 128 / 5, about 25.6, so a change at index 25 is ignored and
    // one at index 24 counts.
    std::u16string d(128, u'x'), e = d;
    e[25] = u'y';
    EXPECT_EQ(string_hash(d), string_hash(e));
    e[24] = u'y';
    EXPECT_NE(string_hash(d), string_hash(e));

    using sqi::NodeTable;
    using sqi::Value;
    // Integers hash as their 32-bit pattern, so -1 gives all ones, and bools hash as 0 or 1.
    EXPECT_EQ(NodeTable::hash_of(Value::integer(-1)), 0xFFFFFFFFu);
    EXPECT_EQ(NodeTable::hash_of(Value::boolean(true)), 1u);
    EXPECT_EQ(NodeTable::hash_of(Value::boolean(false)), 0u);
    // Floats hash as their value truncated toward zero: 2.5 gives 2, and -2.5 gives -2 read as
    // unsigned.
    EXPECT_EQ(NodeTable::hash_of(Value::flt(2.5f)), 2u);
    EXPECT_EQ(NodeTable::hash_of(Value::flt(-2.5f)), 0xFFFFFFFEu);
    // 1e10f and NaN both give the bit pattern of -2147483648, the same result float_to_integer
    // expects from tointeger on out-of-range values.
    EXPECT_EQ(NodeTable::hash_of(Value::flt(1e10f)), 0x80000000u);
    EXPECT_EQ(NodeTable::hash_of(Value::flt(std::nanf(""))), 0x80000000u);
}

}  // namespace
