// Conformance table: each script with the output it prints, or the runtime
// error (the text of the report's first line) or compile error it must end in.
#include <gtest/gtest.h>

#include "tests/script/script_harness.h"

using namespace scripttest;

namespace {

// Each row of the tables below is one parameter for the Runs test; the four fields are read only
// there, by operator<< and by the naming lambdas.
struct Case {
    // Becomes the generated test name through each naming lambda, so it must be unique within its
    // table and hold only letters, digits and underscores, as gtest requires of parameter names.
    const char* name;
    // Script text handed to run. Runs expects it to compile in every case, so a row that must end
    // in a runtime error is still valid source.
    const char* src;
    // Compared exactly with the captured output, whether or not the case ends in an error. A row
    // whose script fails before printing expects "", and a row that prints before failing lists
    // that partial output, as foreach_local_becomes_integer does with "1".
    const char* out;    // expected print output
    // Holds only the text that goes between the brackets of the report's first line. Runs adds the
    // surrounding header and newlines, so a row never includes them.
    const char* error;  // expected runtime error message, or nullptr
};

// Lets gtest show a failing parameter as its name instead of dumping the struct's bytes. gtest
// uses an operator<< found for the parameter type when it prints test values.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// An empty fixture. Each row's whole check lives in the one TEST_P below, and the INSTANTIATE
// lines bind a table of rows to it.
class scriptConformance : public ::testing::TestWithParam<Case> {};

// Every row is checked the same way. The script must compile, and its output must match. It must
// then either fail with exactly the expected first report line, or succeed with nothing captured
// on the error side.
TEST_P(scriptConformance, Runs) {
    const Case& c = GetParam();
    // Only four members of the Result are read here: compiled, ok, and the captured out, err and
    // pieces. When an expectation fails, err is streamed into the message so the script's own
    // report shows up beside it.
    Result r = run(c.src);
    // Checked for every row, error rows included, so a row cannot stand for a compile error.
    // Compile errors are only exercised from inside a script, as compilestring_error does by
    // catching one.
    EXPECT_TRUE(r.compiled) << r.cap.err;
    // Checked before the error branch on purpose, so output printed before a failure is held to
    // the same exact match as output from a successful run.
    EXPECT_EQ(r.cap.out, c.out);
    // A null error field selects the success branch. Any non-null pointer, even one to an empty
    // string, selects the failure branch.
    if (c.error) {
        EXPECT_FALSE(r.ok);
        // For the row div_by_zero this builds "\nAN ERROR HAS OCCURED [division by zero]\n". The
        // leading and trailing newlines are part of the expected piece, so the first captured
        // piece must equal that line exactly and not merely contain it.
        std::string head = std::string("\nAN ERROR HAS OCCURED [") + c.error + "]\n";
        // ASSERT rather than EXPECT, because the next line reads pieces[0], and that would be
        // undefined behaviour on an empty vector. ASSERT ends the test first.
        ASSERT_FALSE(r.cap.pieces.empty());
        EXPECT_EQ(r.cap.pieces[0], head) << r.cap.err;
    } else {
        // A success row must finish with ok set. Where the script throws and catches its own
        // error, as try_catch does, the run still counts as ok.
        EXPECT_TRUE(r.ok) << r.cap.err;
        // An empty err also rules out a report written for an error that was later caught. That is
        // why the case where closure.call reports an error caught outside it sits in its own TEST
        // at the end and not in a table.
        EXPECT_EQ(r.cap.err, "");
    }
}

// Number and string literal rows. Example from int_literals: 0x1F is 31, the leading-zero 010 is
// read as octal 8, 'a' is 97 and 0X10 is 16, giving 152. hex_wraps and decimal_wraps show that
// literals wider than 32 bits keep only the low 32 bits: 4294967297 is 2^32 + 1 and becomes 1. The
// float row's "1e+06" and "3.14159" match %g-style formatting with six significant digits.
const Case kLexical[] = {
    {"int_literals", "print(0x1F + 010 + 'a' + 0X10)", "152", nullptr},
    {"hex_wraps", "print(0xFFFFFFFF)", "-1", nullptr},
    {"decimal_wraps", "print(4294967297)", "1", nullptr},
    {"float_literals", "print(1.5e2 + \" \" + 1e6 + \" \" + 3.14159265 + \" \" + 1.e-2 + \" \" + 2.0)",
     "150 1e+06 3.14159 0.01 2", nullptr},
    {"escapes", "print(\"a\\tb\\\\n\\x41\\u00e9\\\"\\'\")", "a\tb\\nA\xC3\xA9\"'", nullptr},
    {"escape_x_takes_four_digits", "print(\"\\x0041B\".len())", "2", nullptr},
    {"verbatim", "print(@\"a\"\"b\\n\n c\")", "a\"b\\n\n c", nullptr},
    {"line_and_file", "\nprint(__LINE__ + __FILE__)", "2test.nut", nullptr},
    {"comments", "# hash\n// line\n/* block\n */ print(1) // tail", "1", nullptr},
    {"char_constant", "print('\\n' + 'A')", "75", nullptr},
    {"newslot_needs_space", "local x = 5; print(x < -1)", "false", nullptr},
    {"sixteen_bit_chars",
     "local s = \"\xE6\x97\xA5\xE6\x9C\xAC\"; print(s.len() + \" \" + s[0] + \" \" + (s == \"\\u65e5\\u672c\"))",
     "2 26085 true", nullptr},
    {"surrogate_escape", "print(\"\\U0001F600\".len())", "2", nullptr},
    {"statement_separators", "local a = 1; local b = 2\nlocal t = {} local c = 3\nprint(a + b + c)", "6", nullptr},
};
// The lambda turns each row's name into the test name, giving names such as
// Lexical/scriptConformance.Runs/int_literals. The same lambda is repeated for every table below.
INSTANTIATE_TEST_SUITE_P(Lexical, scriptConformance, ::testing::ValuesIn(kLexical),
                         [](const auto& i) { return std::string(i.param.name); });

// Integer and float operator rows. Integers wrap at 32 bits: 65536 * 65536 is 2^32, which wraps to
// 0, and adding 1 gives "1". Division truncates toward zero and a remainder takes the sign of the
// dividend, so -7 / 2 is -3 and -7 % 2 is -1. INT_MIN / -1 raises "integer overflow", while
// INT_MIN % -1 simply yields 0. In float_is_32bit, 16777216 is 2^24, where adding 1.0 is lost to
// single precision.
const Case kArithmetic[] = {
    {"int_overflow_wraps", "print(2147483647 + 1)", "-2147483648", nullptr},
    {"int_mul_wraps", "print(65536 * 65536 + 1)", "1", nullptr},
    {"div_truncates", "print(-7 / 2 + \" \" + 7 / -2 + \" \" + -7 % 2 + \" \" + 7 % -2)", "-3 -3 -1 1", nullptr},
    {"div_by_zero", "print(1 / 0)", "", "division by zero"},
    {"mod_by_zero", "print(1 % 0)", "", "modulo by zero"},
    {"int_min_div", "local m = -2147483647 - 1; print(m / -1)", "", "integer overflow"},
    {"int_min_mod", "local m = -2147483647 - 1; print(m % -1)", "0", nullptr},
    {"float_div_zero", "print(1.0 / 0 + \" \" + -1 / 0.0)", "inf -inf", nullptr},
    {"mixed_float", "print(5 / 2.0 + \" \" + 5 / 2 + \" \" + 7.5 % 2)", "2.5 2 1.5", nullptr},
    {"float_is_32bit", "print((16777216.0 + 1.0) == 16777216.0)", "true", nullptr},
    {"bitwise",
     "print((5&3) + \" \" + (5|3) + \" \" + (5^3) + \" \" + ~5 + \" \" + (1<<4) + \" \" + (-16>>2) + \" \" + "
     "(-16>>>28))",
     "1 7 6 -6 16 -4 15", nullptr},
    {"bitwise_float", "print(1 & 1.0)", "", "bitwise op between 'integer' and 'float'"},
    {"bitnot_float", "print(~1.0)", "", "attempt to perform a bitwise op on a float"},
    {"concat", "print(\"a\" + 1 + 2 + \" \" + (1 + 2 + \"b\") + true + null)", "a12 3btrue(null : 0x(nil))", nullptr},
    {"arith_error", "local t = {}; t + 1", "", "arith op + on between 'table' and 'integer'"},
    {"arith_error_sub", "local a = [] - \"x\"", "", "arith op - on between 'array' and 'string'"},
    {"negate_error", "local x = -\"a\"", "", "attempt to negate a string"},
    {"neg_literal_method", "print(-5.0 + 1)", "-4", nullptr},
    {"compound", "local a = 5; a += 2; a -= 1; a *= 3; a /= 2; a %= 5; print(a)", "4", nullptr},
    {"incdec", "local a = 1; local b = a++; local c = ++a; local d = a--; print(a + \" \" + b + \" \" + c + \" \" + d)",
     "2 1 3 3", nullptr},
    {"slot_incdec", "local t = {n = 1}; t.n++; ++t.n; t.n += 10; t[\"n\"] -= 1; print(t.n)", "12", nullptr},
};
// Binds the arithmetic rows with the same naming lambda.
INSTANTIATE_TEST_SUITE_P(Arithmetic, scriptConformance, ::testing::ValuesIn(kArithmetic),
                         [](const auto& i) { return std::string(i.param.name); });

// Comparison and logical rows. Equality is by value for numbers and strings, but two separately
// built arrays differ, and 1 does not equal true. The || and && operators return an operand rather
// than a bool: null || "x" gives "x", 0 && 1 gives 0, and 1 && 2 gives 2. The empty string counts
// as true because !"" is false. In the comma row, a = (1, 2) takes 2, then b = 3, a = a + b leaves
// a at 5.
const Case kCompare[] = {
    {"equality",
     "print((1 == 1.0) + \" \" + (1 == true) + \" \" + (null == 0) + \" \" + (\"a\" == \"a\") + \" \" + ([] == []))",
     "true false false true false", nullptr},
    {"relational",
     "print((1 < 2.5) + \" \" + (\"abc\" < \"abd\") + \" \" + (null < 1) + \" \" + (2 <=> 1) + \" \" + (1 <=> 1) + \" "
     "\" + (1 >= 1))",
     "true true true 1 0 true", nullptr},
    {"compare_error", "print(1 < \"a\")", "", "comparison between '1' and 'a'"},
    {"compare_error_types", "print([] > 1.5)", "", "comparison between 'array' and '1.5'"},
    {"logical_values",
     "print((null || \"x\") + \" \" + (0 && 1) + \" \" + (1 && 2) + \" \" + !0 + \" \" + !\"\" + \" \" + !0.0)",
     "x 0 2 true false true", nullptr},
    {"short_circuit", "local n = 0; function f() { ::n <- 1; return true } false && f(); true || f(); print(n)", "0",
     nullptr},
    {"ternary", "print(1 ? \"y\" : \"n\"); print(0 ? \"y\" : null ? 1 : \"z\")", "yz", nullptr},
    {"typeof",
     "print(typeof 1 + typeof 1.0 + typeof \"s\" + typeof null + typeof {} + typeof [] + typeof print + typeof "
     "function(){} + typeof true)",
     "integerfloatstringnulltablearrayfunctionfunctionbool", nullptr},
    {"in_operator",
     "local t = {a=1}; print((\"a\" in t) + \" \" + (\"b\" in t) + \" \" + (0 in [5]) + \" \" + (1 in [5]) + \" \" + "
     "(\"len\" in t))",
     "true false true false false", nullptr},
    {"instanceof",
     "class A {} class B extends A {} local b = B(); print((b instanceof A) + \" \" + (b instanceof B) + \" \" + (1 "
     "instanceof A) + \" \" + (A() instanceof B))",
     "true true false false", nullptr},
    {"instanceof_error", "print(1 instanceof 1)", "", "cannot apply instanceof between a integer and a integer"},
    {"comma", "local a = (1, 2); local b = 0; b = 3, a = a + b; print(a)", "5", nullptr},
};
// Binds the comparison rows.
INSTANTIATE_TEST_SUITE_P(Compare, scriptConformance, ::testing::ValuesIn(kCompare),
                         [](const auto& i) { return std::string(i.param.name); });

// Statement rows, and most of the evaluation-order rows. Example from switch: f(1) falls through
// from case 1 into case 2 and prints "onetwo". f(2.0) matches case 2 because 2.0 == 2 holds, and
// f(9) reaches default. Example from local_left_operand_read_after_right: with x = 3, x + (x = 5)
// reads the local after the assignment and gives 10. In x + x++, the postfix yields 3 and leaves x
// at 4, which is then read on the left, giving 7.
const Case kStatements[] = {
    {"if_else",
     "for (local i = 0; i < 3; i++) { if (i == 0) print(\"a\") else if (i == 1) print(\"b\") else print(\"c\") }",
     "abc", nullptr},
    {"while_break_continue", "local i = 0; while (true) { if (++i > 4) break; if (i == 2) continue; print(i) }", "134",
     nullptr},
    {"do_while", "local n = 0; do { n++ } while (n < 5); do { n += 10 } while (false)\nprint(n)", "15", nullptr},
    {"do_while_one_line", "local n = 0; do n++ while (n < 3)\nprint(n)", "3", nullptr},
    {"for_empty", "local i = 0; for (;;) { if (i++ == 3) break } print(i)", "4", nullptr},
    {"foreach_array", "foreach (i, v in [10, 20]) print(i + \":\" + v + \" \")", "0:10 1:20 ", nullptr},
    {"foreach_string", "foreach (c in \"AB\") print(c)", "6566", nullptr},
    {"foreach_table", "local s = 0; foreach (k, v in {x = 1, y = 2}) s += v; print(s)", "3", nullptr},
    {"foreach_class", "class C { a = 1 } foreach (k, v in C) print(k + v)", "a1", nullptr},
    {"foreach_error", "foreach (x in 5) {}", "", "cannot iterate integer"},
    // A local container is walked in its own register, so the body's
    // assignments to it carry the walk on from the same position in the new
    // value; any other container is walked as it was when the loop began.
    {"foreach_local_reassigned",
     "local c = [1, 2, 3], seen = [];\nforeach (v in c) { seen.push(v); c = [9, 9, 9, 9, 9]; }\nforeach (v in seen) "
     "print(v + \" \")",
     "1 9 9 9 9 ", nullptr},
    {"foreach_local_string_reassigned",
     "local s = \"abc\"; foreach (i, ch in s) { print(i + ch.tochar()); s = \"zzzzzz\" }", "0a1z2z3z4z5z", nullptr},
    {"foreach_local_shrunk", "local c = [1, 2, 3]; foreach (v in c) { print(v); c = [7] }", "1", nullptr},
    {"foreach_local_becomes_table",
     "local c = [1, 2]; foreach (k, v in c) { print(k + \"=\" + v + \" \"); c = {a = \"A\", b = \"B\"} }", "0=1 b=B ",
     nullptr},
    {"foreach_local_becomes_integer", "local c = [1, 2]; foreach (v in c) { print(v); c = 5 }", "1",
     "cannot iterate integer"},
    {"foreach_local_becomes_instance",
     "class R { function _nexti(i) { if (i == null) return 0; return i < 3 ? i + 1 : null } function _get(i) { return "
     "i * 10 } }\nlocal c = [1, 2, 3]; foreach (k, v in c) { print(k + \":\" + v + \" \"); c = R() }",
     "0:1 2:20 3:30 ", nullptr},
    {"foreach_instance_becomes_array",
     "class R { function _nexti(i) { if (i == null) return 0; return i < 3 ? i + 1 : null } function _get(i) { return "
     "i * 10 } }\nlocal c = R(); foreach (k, v in c) { print(k + \":\" + v + \" \"); c = [5, 6, 7] }",
     "0:0 0:5 1:6 2:7 ", nullptr},
    {"foreach_instance_end_clears_key",
     "class R { function _nexti(i) { return i == null ? 0 : null } function _get(i) { return 1 } }\nlocal f; foreach "
     "(k, v in R()) f = @() k; print(f())",
     "(null : 0x(nil))", nullptr},
    {"foreach_instance_name_then_array",
     "class R { function _nexti(i) { return i == null ? \"x\" : null } function _get(i) { return 0 } }\nlocal c = R(); "
     "foreach (k, v in c) { print(k + \":\" + v + \" \"); c = [5, 6] }",
     "x:0 0:5 1:6 ", nullptr},
    {"foreach_instance_negative_then_string",
     "class R { function _nexti(i) { return i == null ? -1 : i == -1 ? -2 : null } function _get(i) { return 0 } }\n"
     "local c = R(); foreach (k, v in c) { print(k + \":\" + v + \" \"); c = \"abc\" }",
     "-1:0 ", nullptr},
    {"foreach_captured_local_reassigned",
     "local c = [1, 2, 3]; local swap = function() { c = [9, 9, 9, 9] }; foreach (v in c) { print(v); swap() }", "1999",
     nullptr},
    {"foreach_member_container_kept", "local t = {c = [1, 2, 3]}; foreach (v in t.c) { print(v); t.c = [9, 9, 9, 9] }",
     "123", nullptr},
    {"foreach_outer_container_kept",
     "local c = [1, 2, 3]; (function() { foreach (v in c) { print(v); c = [9, 9, 9, 9] } })()", "123", nullptr},
    {"foreach_global_container_kept", "g <- [1, 2, 3]; foreach (v in g) { print(v); g = [9, 9, 9, 9] }", "123",
     nullptr},
    {"switch",
     "function f(x) { switch (x) { case 1: print(\"one\"); case 2: print(\"two\"); break; case \"s\": print(\"str\"); "
     "break; default: print(\"def\") } }\nf(1); f(2); f(\"s\"); f(9); f(2.0)",
     "onetwotwostrdeftwo", nullptr},
    {"switch_continue", "for (local i = 0; i < 3; i++) { switch (i) { case 1: continue; } print(i) }", "02", nullptr},
    {"try_catch", "try { throw \"boom\" } catch (e) { print(\"caught \" + e) }", "caught boom", nullptr},
    {"try_runtime_error", "try { local x = null; x.y } catch (e) { print(e) }", "the index 'y' does not exist",
     nullptr},
    {"throw_table", "try { throw {code = 5} } catch (e) { print(e.code) }", "5", nullptr},
    {"throw_uncaught", "throw \"up\"", "", "up"},
    {"try_nested_call", "function f() { throw 7 } try { f() } catch (e) { print(e + 1) }", "8", nullptr},
    {"scope", "local x = 1; { local x = 2; print(x) } print(x)", "21", nullptr},
    // The body of an if or else without braces opens no scope, so its local
    // stays declared after the statement; where that body did not run, the
    // local is null. Loop bodies and braces keep their scope.
    {"braceless_if_local_stays_declared",
     "local x = 1; if (x) local y = 5; print(y); x = 0; if (x) print(\"t\"); else local w = 6; print(\" \" + w);\n"
     "x = 1; if (x) local c = 7; local get = @() c; c = 8; print(\" \" + get())",
     "5 6 8", nullptr},
    {"braceless_if_local_not_run_is_null",
     "local x = 0; { local old = \"stale\" } if (x) local y = 5; print(y); { local old = \"stale\" } if (x) local c = "
     "5;\nlocal get = @() c; print(\" \" + get()); local i = 0; while (i < 2) { if (i == 0) local q = \"set\"; "
     "print(\" \" + q); i++ }",
     "(null : 0x(nil)) (null : 0x(nil)) set (null : 0x(nil))", nullptr},
    {"loop_and_block_bodies_keep_their_scope",
     "local i = 0; while (i++ < 1) if (i) local w = 1; try { print(w) } catch (e) { print(e) }\n"
     "for (local j = 0; j < 1; j++) local u = 2; try { print(u) } catch (e) { print(\" \" + e) }\n"
     "if (i) { local b = 3 } try { print(b) } catch (e) { print(\" \" + e) }",
     "the index 'w' does not exist the index 'u' does not exist the index 'b' does not exist", nullptr},
    {"return_in_loop", "function f() { foreach (v in [1, 2, 3]) if (v == 2) return v; return 0 } print(f())", "2",
     nullptr},
    {"globals", "g <- 5; function f() { g = g + 1 } f(); print(g)", "6", nullptr},
    {"global_missing", "function f() { zz = 1 } f()", "", "the index 'zz' does not exist"},
    {"read_missing", "print(nothere)", "", "the index 'nothere' does not exist"},
    {"const_enum", "const K = 10; enum E { a, b = 5, c } print(K + E.a + E.b + E.c)", "16", nullptr},
    {"const_string", "const S = \"s\"; const N = -2.5; print(S + N)", "s-2.5", nullptr},
    {"root_access", "x <- \"g\"; function f() { local x = \"l\"; return ::x + x } print(f())", "gl", nullptr},
    {"delete", "local t = {a = 1, b = 2}; print(delete t.a); print(t.len())", "11", nullptr},
    {"delete_missing", "local t = {}; delete t.x", "", "the index 'x' does not exist"},
    {"delete_array", "local a = [1]; delete a[0]", "", "attempt to delete a slot from a array"},
    {"clone", "local a = [1, [2]]; local b = clone a; b[0] = 9; b[1][0] = 8; print(a[0] + \",\" + a[1][0])", "1,8",
     nullptr},
    {"clone_table_delegate", "local d = {f = 1}; local t = {}.setdelegate(d); local c = clone t; print(c.f)", "1",
     nullptr},
    {"clone_error", "local x = clone 5", "", "cloning a integer"},
    // A slot's local object and key are read where the slot is set, after
    // the value (and the key) have run; free variables, globals and an
    // object that is itself a slot are read before.
    {"slot_key_read_after_value",
     "local buf = array(3, 0), pos = 0; function rd(n) { return n + 10 }\nbuf[pos] = rd(pos++); print(buf[0] + \" \" + "
     "buf[1] + \" \" + pos)",
     "0 10 1", nullptr},
    {"slot_key_set_by_value", "local t = {a = \"A\", b = \"B\"}, k = \"a\"; t[k] = (k = \"b\"); print(t.a + t.b)", "Ab",
     nullptr},
    {"slot_object_set_by_value", "local a = {x = 1}, b = {x = 2}, t = a; t.x = (t = b, 3); print(a.x + \" \" + b.x)",
     "1 3", nullptr},
    {"slot_object_set_by_key", "local a = {x = 1}, b = {x = 2}, t = a; t[(t = b, \"x\")] = 3; print(a.x + \" \" + b.x)",
     "1 3", nullptr},
    {"newslot_key_set_by_value",
     "local t = {}, k = \"p\"; t[k] <- (k = \"q\", 1); print((\"p\" in t) + \" \" + (\"q\" in t))", "false true",
     nullptr},
    {"newslot_object_set_by_value", "local a = {}, b = {}, t = a; t.n <- (t = b, 5); print(a.len() + \" \" + b.len())",
     "0 1", nullptr},
    {"slot_captured_key_set_by_call",
     "local t = {a = 0, b = 0}, k = \"a\"; local set = function() { k = \"b\"; return 1 }; t[k] = set(); print(t.a + "
     "\" "
     "\" + t.b)",
     "0 1", nullptr},
    {"slot_captured_object_set_by_call",
     "local a = {x = 0}, b = {x = 0}, t = a; local sw = function() { t = b; return 1 }; t.x = sw(); print(a.x + \" \" "
     "+ "
     "b.x)",
     "0 1", nullptr},
    {"slot_nested_last_key_read_after_value",
     "local m = [[0, 0], [0, 0]], i = 0, j = 0; m[i][j] = (i = 1, j = 1, 5); print(m[0][0] + \" \" + m[0][1] + \" \" + "
     "m[1][0] + \" \" + m[1][1])",
     "0 5 0 0", nullptr},
    {"slot_outer_key_read_before_value",
     "local k = \"a\"; local t = {a = 0, b = 0}; (function() { t[k] = (k = \"b\", 1) })(); print(t.a + \" \" + t.b)",
     "1 0", nullptr},
    {"slot_global_key_read_before_value",
     "k <- \"a\"; local t = {a = 0, b = 0}; t[k] = (k = \"b\", 1); print(t.a + \" "
     "\" + t.b)",
     "1 0", nullptr},
    {"delete_object_set_by_key",
     "local a = {x = 1}, b = {x = 2}, t = a; delete t[(t = b, \"x\")]; print(a.len() + \" \" + b.len())", "1 0",
     nullptr},
    {"incdec_object_set_by_key", "local a = {x = 1}, b = {x = 2}, t = a; t[(t = b, \"x\")]++; print(a.x + \" \" + b.x)",
     "1 3", nullptr},
    // A local operand (a plain local, a parameter, or a captured local of
    // the same function) is read where its instruction runs, after the
    // operands to its right; a free variable, a global, a member or a
    // computed expression is read where it stands.
    {"local_left_operand_read_after_right",
     "local x = 3; print(x + (x = 5)); x = 3; print(\" \" + (x + x++)); local s = \"a\"; print(\" \" + (s + (s = "
     "\"b\")))",
     "10 7 bb", nullptr},
    {"local_compared_after_right",
     "local x = 3; print(x < (x = 10)); x = 3; if (x == (x = 4)) print(\" same\"); else print(\" differ\")",
     "false same", nullptr},
    {"local_bitwise_and_in_operand_read_after_right",
     "local k = \"b\"; print(k in (k = \"a\", {a = 1})); local x = 12; print(\" \" + (x >> (x = 2)))", "true 0",
     nullptr},
    {"captured_local_operand_read_after_right",
     "local n = 1; local bump = function() { n += 10; return 1; }; n = n + bump(); print(n); n = 1; print(\" \" + (n "
     "- bump()))",
     "12 10", nullptr},
    {"parameter_operand_read_after_right",
     "function par(p) { return p * (p = 2); } function cap(p) { local get = @() p; return p - (p = 2) + get() }\n"
     "print(par(5) + \" \" + cap(5))",
     "4 2", nullptr},
    {"parenthesised_local_is_the_local", "local q = 3; print((q) + (q = 4)); q = 3; print(\" \" + ((q + 0) + (q = 4)))",
     "8 7", nullptr},
    {"outer_global_member_operands_read_first",
     "local x = 3; (function() { print(x + (x = 5)) })(); g <- 3; print(\" \" + (g + (g = 5))); local t = {m = 3}; "
     "print(\" \" + (t.m + (t.m = 5))); t.a <- [10, 20]; print(\" \" + t.a[(t.a = [30], 0)])",
     "8 8 8 10", nullptr},
    {"local_object_read_after_key",
     "local a = [10, 20], b = [30, 40]; print(a[(a = b, 0)]); local c = [1, 2], d = [3, 4]; local sw = function() { "
     "c = d; return 1 }; print(\" \" + c[sw()])",
     "30 4", nullptr},
    {"local_object_of_computed_method_read_after_key",
     "local ta = {n = \"a\", f = function(...) { return n }}, tb = {n = \"b\", f = function(...) { return n }};\n"
     "local o = ta; print(o[(o = tb, \"f\")]()); o = ta; print(\" \" + o.f((o = tb, 1)))",
     "b a", nullptr},
    {"local_table_key_read_after_value",
     "local k = \"a\"; local t = {[k] = (k = \"b\", 1)}, u = {[k + \"\"] = (k = \"c\", 2)};\n"
     "print((\"a\" in t) + \" \" + (\"b\" in t) + \" \" + (\"b\" in u))",
     "false true true", nullptr},
    {"local_class_key_read_after_value",
     "local k = \"a\"; class C { [k] = (k = \"b\", 1); } class D { [k + \"\"] = (k = \"c\", 2); }\n"
     "print(C.rawin(\"a\") + \" \" + C.rawin(\"b\") + \" \" + D.rawin(\"b\"))",
     "false true true", nullptr},
    {"local_callee_read_after_arguments",
     "function g1(a) { return \"g1\" } function g2(a) { return \"g2\" } function t(h) { return h((h = g2, 1)) }\n"
     "local f = g1; print(f((f = g2, 1)) + \" \" + t(g1)); f = g1; print(\" \" + (f)((f = g2, 1)));\n"
     "local cf = g1; local sw = function() { cf = g2; return 1 }; print(\" \" + cf(sw()))",
     "g2 g2 g2 g2", nullptr},
    {"nonlocal_callee_read_before_arguments",
     "function g1(a) { return \"g1\" } function g2(a) { return \"g2\" }\n"
     "::h <- g1; print(h((h = g2, 1))); local f = g1; (function() { print(\" \" + f((f = g2, 1))) })();\n"
     "local o = {m = g1}, a = [g1]; print(\" \" + o.m((o.m = g2, 1)) + \" \" + a[0]((a[0] = g2, 1)))",
     "g1 g1 g1 g1", nullptr},
    {"local_switch_subject_read_after_case",
     "local x = 3; switch (x) { case (x = 2): print(\"matched\"); break; default: print(\"default\") }\n"
     "local y = 3; local set = function() { y = 2; return 2 }; switch (y) { case set(): print(\" matched\"); break; "
     "default: print(\" default\") }",
     "matched matched", nullptr},
    // The same forms where nothing changes the local: each read still gives
    // the value the local has at its own instruction, not a later one.
    {"local_operands_unchanged",
     "local x = 3, n = 5; local get = function() { return n };\n"
     "local r = [x - x * 2, x - 1, n - get() * 2, (x = 10), n < get() + 1];\n"
     "print(r[0] + \" \" + r[1] + \" \" + r[2] + \" \" + r[3] + \" \" + r[4])",
     "-3 2 -5 10 true", nullptr},
    {"local_keys_callee_object_unchanged",
     "function g1(a) { return \"g1\" } function g2(a) { return \"g2\" }\n"
     "local k = \"a\"; local t = {[k] = 1, [(k = \"b\")] = 2}; class C { [k] = 3; [(k = \"c\")] = 4 }\n"
     "local f = g1, a = [10, 20], b = [30, 40];\n"
     "print(t.a + \" \" + t.b + \" \" + C.rawget(\"b\") + \" \" + C.rawget(\"c\") + \" \" + f(0) + (f = g2, f(0)) + "
     "\" \" + (a[0] + (a = b, a[1])))",
     "1 2 3 4 g1g2 50", nullptr},
    // The value of an assignment, a compound assignment, a prefix ++ or --
    // and a comma list ending in a local is that local, read likewise; a
    // postfix ++ or --, a ternary, a call's arguments and an array's items
    // take copies.
    {"assignment_value_is_its_local",
     "local x = 0; print((x = 5) + (x = 7)); x = 1; print(\" \" + ((x = 5) - (x += 2)) + \" \" + x); x = 0;\n"
     "print(\" \" + ((++x) + (++x)) + \" \" + ((--x) * (x = 3))); x = 1; print(\" \" + ((0, x) + (x = 9)));\n"
     "local s = \"a\"; print(\" \" + ((s = \"b\") + (s = \"c\")))",
     "14 0 7 4 9 18 cc", nullptr},
    {"captured_assignment_value_is_its_local",
     "local c = 0; local get = @() c; print((c = 5) + (c = 7)); c = 1; print(\" \" + ((++c) + (c += 10)) + \" \" + "
     "get())",
     "14 24 12", nullptr},
    {"assignment_value_read_where_used",
     "function g1(a) { return \"g1\" } function g2(a) { return \"g2\" }\n"
     "local a = [10, 20], b = [30, 40], c = null, f = null, k = null, x = 0; print((c = a)[(c = b, 0)]);\n"
     "print(\" \" + (f = g1)((f = g2, 1))); local t = {[(k = \"a\")] = (k = \"b\", 1)}; print(\" \" + (\"b\" in t));\n"
     "switch ((x = 3)) { case (x = 2): print(\" two\"); break; default: print(\" other\") }\n"
     "if ((x = 1) == (x = 2)) print(\" same\")",
     "30 g2 true two same", nullptr},
    {"assignment_value_unchanged",
     "function two(a, b) { return a + \",\" + b } local x = 0, y = 2; print((x = 5) + 1);\n"
     "print(\" \" + ((x += 2) * y) + \" \" + ((++x) - y) + \" \" + ((0, x) + 0) + \" \" + x); x = 1; print(\" \" + (x "
     "+ (x = "
     "9)));\n"
     "x = 1; print(\" \" + ((true ? x : 0) + (x = 9)) + \" \" + two((x = 5), (x = 7))); local r = [(x = 1), (x = 2)];\n"
     "print(\" \" + r[0] + r[1]); x = 1; x += (x = 5); print(\" \" + x); x = 1; print(\" \" + ((x++) + (x = 9)))",
     "6 14 6 8 8 18 10 5,7 12 10 10", nullptr},
    {"local_switch_subject_unchanged",
     "local x = 3, y = 0; switch (x) { case (y = 1): print(\"one\"); break; case 3: print(\"three\") }\n"
     "local z = 3; local get = @() z; switch (z) { case get(): print(\" three\"); break; default: print(\" other\") }",
     "three three", nullptr},
};
// Binds the statement rows.
INSTANTIATE_TEST_SUITE_P(Statements, scriptConformance, ::testing::ValuesIn(kStatements),
                         [](const auto& i) { return std::string(i.param.name); });

// Function and closure rows. In default_params, f(1) is 1 + 2 + "x" = "3x", then "6x" and "6y"
// follow. In defaults_read_after_all_defaults, a = k is read after b = (k = 5) has run, so f gives
// "5:5". In varargs, f(1, 2, 3) sums to 6 and appends vargv.len() of 2, giving "8". In getinfos,
// parameters.len() is 3 for a function declaring two. In call_acall, the bound this supplies k: 1
// + 2, 2 + 3 and 0 + 1.
const Case kFunctions[] = {
    {"default_params", "function f(a, b = 2, c = \"x\") { return a + b + c } print(f(1) + f(1, 5) + f(1, 5, \"y\"))",
     "3x6x6y", nullptr},
    {"defaults_evaluated_at_creation", "local d = 1; local f = function(a = d) { return a }; d = 2; print(f())", "1",
     nullptr},
    // A default whose value is a local is read once every default has run.
    {"defaults_read_after_all_defaults",
     "local k = 1; local f = function(a = k, b = (k = 5)) { return a + \":\" + b }; local c = 1; local get = @() c;\n"
     "local h = function(a = c, b = (c += 1)) { return a + \":\" + b }; print(f() + \" \" + h())",
     "5:5 2:2", nullptr},
    {"defaults_unchanged",
     "local k = 1; local f = function(a = k, b = k + 1, c = (k, 3)) { return a + \":\" + b + \":\" + c }; print(f())",
     "1:2:3", nullptr},
    {"varargs",
     "function f(a, ...) { local s = a; foreach (v in vargv) s += v; return s + vargv.len() } print(f(1, 2, 3))", "8",
     nullptr},
    {"too_few_args", "function f(a) {} f()", "", "wrong number of parameters"},
    {"too_many_args", "function f(a) {} f(1, 2)", "", "wrong number of parameters"},
    {"varargs_minimum", "function f(a, ...) {} f()", "", "wrong number of parameters"},
    {"closure_counter",
     "function make() { local n = 0; return function() { n++; return n } }\nlocal c = make(); c(); c(); print(c())",
     "3", nullptr},
    {"closures_share_variable",
     "local n = 0; local inc = function() { n++ }; local get = function() { return n }; inc(); inc(); print(get() + \" "
     "\" + n)",
     "2 2", nullptr},
    {"loop_closures",
     "local fs = []; for (local i = 0; i < 3; i++) { local j = i; fs.append(function() { return j }) }\nforeach (f in "
     "fs) print(f())",
     "012", nullptr},
    {"nested_outer",
     "function a() { local x = 1; return function() { return function() { x++; return x } } } print(a()()())", "2",
     nullptr},
    {"captured_param", "function mk(p) { return @() p * 2 } print(mk(21)())", "42", nullptr},
    {"lambda", "local sq = @(x) x * x; print(sq(7))", "49", nullptr},
    {"recursion", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } print(fib(15))", "610", nullptr},
    {"this_binding",
     "local t = { v = 3, get = function() { return this.v }, get2 = function() { return v } }; print(t.get() + "
     "t.get2())",
     "6", nullptr},
    {"plain_call_keeps_this",
     "local t = { v = 4, f = function() { local g = function() { return v }; return g() } }; print(t.f())", "4",
     nullptr},
    {"namespaced_function", "T <- {}; function T::hello() { return \"hi\" } print(T.hello())", "hi", nullptr},
    {"local_function", "local function add(a, b) { return a + b } print(add(2, 3))", "5", nullptr},
    {"call_acall",
     "function f(a) { return this.k + a } print(f.call({k = 1}, 2) + \" \" + f.acall([{k = 2}, 3]) + \" \" + "
     "f.pcall({k = 0}, 1))",
     "3 5 1", nullptr},
    {"bindenv", "function f(a) { return k + a } local g = f.bindenv({k = 10}); print(g(1))", "11", nullptr},
    {"getinfos",
     "function foo(a, b = 1) {} local i = foo.getinfos(); print(i.name + \" \" + i.parameters.len() + \" \" + "
     "i.defparams[0] + \" \" + i.native + \" \" + print.getinfos().native)",
     "foo 3 1 false true", nullptr},
    {"call_non_function", "local x = 5; x()", "", "attempt to call 'integer'"},
    {"table_call_meta", "local t = {}.setdelegate({ _call = function(self, a) { return a * 2 } }); print(t(21))", "42",
     nullptr},
};
// Binds the function rows.
INSTANTIATE_TEST_SUITE_P(Functions, scriptConformance, ::testing::ValuesIn(kFunctions),
                         [](const auto& i) { return std::string(i.param.name); });

// Inheritance script. The static counter is a table shared by the class, so the increment made
// through Dog's base.constructor call is visible as Animal.counter.n. After one Dog it reads 1.
// Dog.speak reaches the overridden Animal.speak through base.
const char kAnimals[] = R"nut(
class Animal {
  name = null
  static counter = {n = 0}
  constructor(n) { name = n; Animal.counter.n++ }
  function speak() { return name + " makes a sound" }
}
class Dog extends Animal {
  constructor(n) { base.constructor(n) }
  function speak() { return name + " barks; " + base.speak() }
}
local d = Dog("Rex")
print(d.speak() + " " + Animal.counter.n + " " + (d.getclass() == Dog) + " " + (Dog.getbase() == Animal))
)nut";

// Operator metamethod script. _cmp returns x - o.x, so V(1) < V(2) holds because the result -1 is
// below zero. _mul scales by a plain number instead of another V. _tostring supplies the text used
// both by print and by string concatenation, and _typeof changes what typeof reports.
const char kVector[] = R"nut(
class V {
  x = 0
  constructor(a) { x = a }
  function _add(o) { return V(x + o.x) }
  function _sub(o) { return V(x - o.x) }
  function _mul(o) { return V(x * o) }
  function _unm() { return V(-x) }
  function _tostring() { return "V(" + x + ")" }
  function _cmp(o) { return x - o.x }
  function _typeof() { return "vec" }
}
print(V(1) + V(2)); print(" " + (V(1) < V(2)) + " " + (V(5) - V(1)) + " " + V(2) * 3 + " " + -V(1) + " " + typeof V(0))
)nut";

// Custom iteration script. foreach first calls _nexti(null), which returns key 0, then feeds each
// returned key back in until it gets null. For Range(3) that yields keys 0, 1 and 2, and _get(i)
// maps them to 0, 10 and 20.
const char kNexti[] = R"nut(
class Range {
  n = 0
  constructor(k) { n = k }
  function _nexti(i) { if (i == null) return 0; return i + 1 < n ? i + 1 : null }
  function _get(i) { if (typeof i == "integer") return i * 10; throw null }
}
foreach (i, v in Range(3)) print(i + "=" + v + " ")
)nut";

// Class rows. Once a class has an instance, adding a new member is refused (class_locked), yet
// method_added_after_instance adds a function slot after instancing and finds it through the
// existing instance. In shared_default, the array default is one object shared by every instance,
// so appending through a shows up in b. The failed_ctor rows show that the assignment target keeps
// its old value when the constructor throws.
const Case kClasses[] = {
    {"inheritance", kAnimals, "Rex barks; Rex makes a sound 1 true true", nullptr},
    {"metamethods", kVector, "V(3) true V(4) V(6) V(-1) vec", nullptr},
    {"nexti_and_get", kNexti, "0=0 1=10 2=20 ", nullptr},
    {"ctor_args_ignored_without_ctor", "class C { a = 1 } print(C(1, 2).a)", "1", nullptr},
    {"instance_newslot", "class C {} local c = C(); c.x <- 1", "",
     "class instances do not support the new slot operator"},
    {"class_locked", "class C { a = 1 } local c = C(); C.b <- 2", "",
     "trying to modify a class that has already been instantiated"},
    {"method_added_after_instance", "class C {} local c = C(); C.m <- function() { return 5 }; print(c.m())", "5",
     nullptr},
    {"shared_default", "class C { list = [] } local a = C(), b = C(); a.list.append(1); print(b.list.len())", "1",
     nullptr},
    {"missing_member", "class C {} C().x = 1", "", "the index 'x' does not exist"},
    {"attributes",
     "class C </ tag = \"t\" /> { </ m = 1 /> x = 0 } print(C.getattributes(null).tag + C.getattributes(\"x\").m)",
     "t1", nullptr},
    {"class_in_table", "T <- {}; class T.K { function f() { return 3 } } print(T.K().f())", "3", nullptr},
    {"instance_rawin",
     "class C { a = 1; function f() {} } local c = C(); print(c.rawin(\"a\") + \" \" + (\"f\" in c) + \" \" + "
     "c.rawget(\"a\"))",
     "true true 1", nullptr},
    {"class_instance_no_ctor", "class C { a = 1; constructor() { a = 2 } } print(C.instance().a + \" \" + C().a)",
     "1 2", nullptr},
    {"inherit_from_non_class", "local x = 1; class C extends x {}", "", "trying to inherit from a integer"},
    {"newmember_metamethod",
     "class B { function _newmember(k, v, a, s) { ::seen <- k } } ::seen <- null; class D extends B { z = 1 } "
     "print(seen)",
     "z", nullptr},
    {"inherited_metamethod",
     "class B { function _inherited(a) { ::who <- a.n } } class D extends B </ n = \"dee\" /> {} print(who)", "dee",
     nullptr},
    {"static_member", "class C { static s = 5; function get() { return s } } print(C().get() + C.s)", "10", nullptr},
    {"cloned_instance", "class C { v = 1; function _cloned(o) { v = o.v + 1 } } local a = C(); print((clone a).v)", "2",
     nullptr},
    // The instance reaches the call's target only when the constructor returns.
    {"failed_ctor_leaves_target",
     "class A { constructor(n) { if (n) throw \"no\"; } }\n"
     "local a = \"old\"; try { a = A(1); } catch (e) {} print(a)",
     "old", nullptr},
    {"failed_native_ctor_leaves_target",
     "local f = null; try { f = file(\"no/such\", \"r\"); } catch (e) {} print(typeof f); if (f) f.len();", "null",
     nullptr},
    {"ctor_tail_call_sets_target_on_return",
     "class T { v = 0; constructor(n) { return set(n) } function set(n) { if (n < 0) throw \"no\"; v = n } }\n"
     "local a = \"old\"; try { a = T(-1) } catch (e) {} local b = T(7); print(a + \" \" + b.v)",
     "old 7", nullptr},
    // A constructor slot that holds no function is skipped, and so are the
    // call's arguments, whatever way the class is called.
    {"ctor_slot_integer", "class NF { } NF.constructor <- 5; print(typeof NF());", "instance", nullptr},
    {"ctor_slot_null", "class NF { x = 1 } NF.constructor <- null; print(NF(1, 2).x)", "1", nullptr},
    {"ctor_slot_table", "class NF { x = 1 } NF.constructor <- {}; print(NF(1).x)", "1", nullptr},
    {"ctor_slot_callable_table",
     "class NF { x = 1 } local c = {}; c.setdelegate({ _call = function(...) { print(\"called \") } });\n"
     "NF.constructor <- c; print(NF(1).x)",
     "1", nullptr},
    {"ctor_slot_in_class_body", "class NF { [\"constructor\"] = 5; x = 2 } print(NF(1, 2, 3).x)", "2", nullptr},
    {"ctor_slot_inherited", "class NF {} NF.constructor <- 5; class D extends NF {} print(typeof D(1))", "instance",
     nullptr},
    {"ctor_slot_arguments_still_run", "class NF {} NF.constructor <- 5; NF(print(\"a\"), print(\"b\")); print(\"c\")",
     "abc", nullptr},
    {"ctor_slot_tail_call",
     "class NF { x = 3 } NF.constructor <- 5; function mk(a) { return NF(a, a); } local i = mk(1); print(i.x)", "3",
     nullptr},
    {"ctor_slot_through_call_metamethod",
     "class NF { x = 4 } NF.constructor <- 5; local t = {}; t.setdelegate({ _call = NF }); print(t(1, 2).x)", "4",
     nullptr},
};
// Binds the class rows.
INSTANTIATE_TEST_SUITE_P(Classes, scriptConformance, ::testing::ValuesIn(kClasses),
                         [](const auto& i) { return std::string(i.param.name); });

// Delegate and metamethod rows for tables. A _get that throws null is reported as the missing
// index, while any other thrown value, such as "custom", propagates as the error itself. In
// meta_newslot, the _newslot hook takes the slot instead of the table, so ns is "q" + 1 = "q1" and
// "q" is not in t. In delegate_set_assigns_delegate, assigning to a key found only in the delegate
// writes the delegate's slot.
const Case kDelegation[] = {
    {"delegate_get",
     "local proto = { hello = function() { return \"hi\" } }; local t = {}.setdelegate(proto); print(t.hello() + "
     "(t.getdelegate() == proto))",
     "hitrue", nullptr},
    {"meta_get", "local t = {}.setdelegate({ _get = function(k) { return \"dyn_\" + k } }); print(t.foo)", "dyn_foo",
     nullptr},
    {"meta_get_not_found", "local t = {}.setdelegate({ _get = function(k) { throw null } }); print(t.foo)", "",
     "the index 'foo' does not exist"},
    {"meta_get_error", "local t = {}.setdelegate({ _get = function(k) { throw \"custom\" } }); print(t.foo)", "",
     "custom"},
    {"meta_set",
     "logs <- \"\"; local t = {}.setdelegate({ _set = function(k, v) { ::logs = ::logs + k + \"=\" + v } }); t.a = 1; "
     "print(logs)",
     "a=1", nullptr},
    {"meta_newslot",
     "local t = {}.setdelegate({ _newslot = function(k, v) { ::ns <- k + v } }); t.q <- 1; print(ns + (\"q\" in t))",
     "q1false", nullptr},
    {"meta_delslot",
     "local t = {a = 1}.setdelegate({ _delslot = function(k) { return \"del \" + k } }); print(delete t.a)", "del a",
     nullptr},
    {"delegate_set_assigns_delegate",
     "local d = {v = 1}; local t = {}.setdelegate(d); t.v = 5; print(d.v + \" \" + t.rawin(\"v\"))", "5 false",
     nullptr},
    {"delegate_cycle", "local a = {}; local b = {}.setdelegate(a); a.setdelegate(b)", "", "delagate cycle"},
    {"table_tostring_meta", "local t = {}.setdelegate({ _tostring = function() { return \"T!\" } }); print(t + \"\")",
     "T!", nullptr},
};
// Binds the delegation rows.
INSTANTIATE_TEST_SUITE_P(Delegation, scriptConformance, ::testing::ValuesIn(kDelegation),
                         [](const auto& i) { return std::string(i.param.name); });

// Built-in method rows for tables, arrays, strings and numbers. In array_insert_remove, [1, 3]
// becomes [1, 2, 3] and then [1, 2, 3, 4]. remove(0) returns 1, leaving "234", where find(4) is 2
// and find(9) is null. In array_basic, the array grows to six items, pop returns 6, and top is
// then 5 with a length of 5. In string_methods, find("o", 5) skips the first o at index 4 and
// returns 7.
const Case kDefaultMethods[] = {
    {"table_methods",
     "local t = {a = 1}; t.rawset(\"b\", 2); print(t.len() + \" \" + t.rawget(\"b\") + \" \" + t.rawin(\"a\") + \" \" "
     "+ t.rawdelete(\"a\") + \" \" + t.rawdelete(\"zz\") + \" \" + t.len()); t.clear(); print(\" \" + t.len())",
     "2 2 true 1 (null : 0x(nil)) 1 0", nullptr},
    {"table_rawget_missing", "local t = {}; t.rawget(\"x\")", "", "the index doesn't exist"},
    {"array_basic",
     "local a = [1, 2]; a.append(3); a.push(4); a.extend([5, 6]); print(a.len() + \" \" + a.pop() + \" \" + a.top() + "
     "\" \" + a.len())",
     "6 6 5 5", nullptr},
    {"array_insert_remove",
     "local a = [1, 3]; a.insert(1, 2); a.insert(3, 4); print(a.remove(0) + \" \" + a[0] + a[1] + a[2] + \" \" + "
     "a.find(4) + \" \" + a.find(9))",
     "1 234 2 (null : 0x(nil))", nullptr},
    {"array_resize",
     "local a = [1]; a.resize(3, 7); print(a[2] + \" \" + a.len()); a.resize(1); print(\" \" + a.len())", "7 3 1",
     nullptr},
    {"array_sort",
     "local a = [3, 1, 2, 5, 4]; a.sort(); local s = \"\"; foreach (v in a) s += v; a.sort(@(x, y) y <=> x); foreach "
     "(v in a) s += v; print(s)",
     "1234554321", nullptr},
    {"array_sort_strings", "local a = [\"b\", \"a\", \"c\"]; a.sort(); print(a[0] + a[1] + a[2])", "abc", nullptr},
    {"array_sort_bad_cmp", "local a = [2, 1]; a.sort(@(x, y) \"no\")", "",
     "numeric value expected as return value of the compare function"},
    {"array_reverse_slice",
     "local a = [1, 2, 3, 4]; a.reverse(); local b = a.slice(1, -1); print(a[0] + \" \" + b.len() + b[0] + b[1] + \" "
     "\" + a.slice(2).len())",
     "4 232 2", nullptr},
    {"array_functional",
     "local a = [1, 2, 3, 4]; local m = a.map(@(v) v * 10); local f = a.filter(@(i, v) v % 2 == 0); local r = "
     "a.reduce(@(p, c) p + c); a.apply(@(v) -v); print(m[3] + \" \" + f.len() + f[0] + \" \" + r + \" \" + a[0])",
     "40 22 10 -1", nullptr},
    {"array_reduce_empty", "print([].reduce(@(a, b) a + b))", "(null : 0x(nil))", nullptr},
    {"array_pop_empty", "[].pop()", "", "empty array"},
    {"array_top_empty", "[].top()", "", "top() on a empty array"},
    {"array_insert_range", "[1].insert(5, 0)", "", "index out of range"},
    {"array_remove_range", "[1].remove(1)", "", "idx out of range"},
    {"array_out_of_range_get", "local a = [1]; print(a[5])", "", "the index '5' does not exist"},
    {"array_negative_index", "local a = [1]; print(a[-1])", "", "the index '-1' does not exist"},
    {"array_out_of_range_set", "local a = [1]; a[3] = 1", "", "the index '3' does not exist"},
    {"array_bad_key_set", "local a = [1]; a.x = 1", "", "indexing array with string"},
    {"array_func", "local a = array(3, 0); a[1] = 5; print(a.len() + \" \" + a[1] + \" \" + array(2)[0])",
     "3 5 (null : 0x(nil))", nullptr},
    {"string_methods",
     "local s = \"Hello World\"; print(s.len() + \" \" + s.slice(6) + \" \" + s.slice(0, 5) + \" \" + s.slice(-5, -1) "
     "+ \" \" + s.find(\"o\") + \" \" + s.find(\"o\", 5) + \" \" + s.find(\"z\") + \" \" + s.tolower() + \" \" + "
     "s.toupper())",
     "11 World Hello Worl 4 7 (null : 0x(nil)) hello world HELLO WORLD", nullptr},
    {"string_case_range", "print(\"abcd\".toupper(1, 3))", "aBCd", nullptr},
    {"string_index", "local s = \"abc\"; print(s[1] + \" \" + s[-1])", "98 99", nullptr},
    {"string_index_range", "print(\"abc\"[5])", "", "the index '5' does not exist"},
    {"string_slice_range", "print(\"abc\".slice(1, 9))", "", "slice out of range"},
    {"string_slice_order", "print(\"abc\".slice(2, 1))", "", "wrong indexes"},
    {"string_convert",
     "print(\"12abc\".tointeger() + \" \" + \"ff\".tointeger(16) + \" \" + \"1.9\".tointeger() + \" \" + "
     "\"2.5\".tofloat() + \" \" + \" -7\".tointeger())",
     "12 255 1 2.5 -7", nullptr},
    {"string_convert_error", "print(\"x\".tointeger())", "", "cannot convert the string"},
    {"number_methods",
     "print((3.7).tointeger() + \" \" + (5).tofloat() + \" \" + (65).tochar() + \" \" + (1).tostring() + "
     "true.tointeger() + \" \" + (2.5).tostring())",
     "3 5 A 11 2.5", nullptr},
    {"param_type_check", "\"abc\".slice(\"x\")", "",
     "parameter 1 has an invalid type 'string' ; expected: 'integer|float'"},
    {"param_count_check", "[].append()", "", "wrong number of parameters"},
};
// Binds the default-method rows.
INSTANTIATE_TEST_SUITE_P(DefaultMethods, scriptConformance, ::testing::ValuesIn(kDefaultMethods),
                         [](const auto& i) { return std::string(i.param.name); });

// Base library rows, including the features that raise "not supported" errors: generators,
// threads, weak references to containers and the debug hook. weakref on a scalar just returns the
// scalar, printing 5. getstackinfos(1) describes the frame of foo, whose source is "test.nut" and
// whose line is 1. collectgarbage must report a positive count once a table that refers to itself
// has been dropped.
const Case kBaseLib[] = {
    {"type_and_typeof", "print(type(1) + type(print) + type(null))", "integerfunctionnull", nullptr},
    {"roottable", "x <- 1; print(getroottable().x + \" \" + (getroottable() == ::getroottable()))", "1 true", nullptr},
    {"compilestring", "local f = compilestring(\"return 1 + 1\"); print(f())", "2", nullptr},
    {"compilestring_error", "try { compilestring(\"+\") } catch (e) { print(e) }", "expression expected", nullptr},
    {"assert", "assert(1); assert(false)", "", "assertion failed"},
    {"versions", "print(_version_ + \" \" + _versionnumber_ + \" \" + _charsize_ + _intsize_ + _floatsize_)",
     "Squirrel 3.1 stable 310 244", nullptr},
    {"getstackinfos",
     "function foo() { local i = getstackinfos(1); return i.func + \" \" + i.src + \" \" + i.line }\nprint(foo())",
     "foo test.nut 1", nullptr},
    {"callee", "function f() { return callee() == f } print(f())", "true", nullptr},
    {"consttable", "const Q = 3; print(getconsttable().Q)", "3", nullptr},
    {"collectgarbage", "local t = {}; t.self <- t; t = null; print(collectgarbage() > 0)", "true", nullptr},
    {"seterrorhandler",
     "seterrorhandler(function(e) { ::print(\"handled \" + e) }); try { throw \"x\" } catch (e) {} print(\"ok\")", "ok",
     nullptr},
    {"generators_unsupported", "function g() { yield 1 } g()", "", "generators are not supported"},
    {"resume_unsupported", "resume 1", "", "trying to resume a 'integer',only genenerator can be resumed"},
    {"threads_unsupported", "newthread(print)", "", "threads are not supported"},
    {"weakref_unsupported", "[].weakref()", "", "weak references are not supported"},
    {"weakref_scalar", "print((5).weakref())", "5", nullptr},
    {"debughook_unsupported", "setdebughook(print)", "", "the debug hook is not supported"},
    // callee() gives the function of the frame below its own, a native too.
    {"callee_through_call", "local viaCall = function() { return callee.call(this); };\nprint(typeof viaCall());",
     "function", nullptr},
    {"callee_through_call_is_call", "print(callee.call(this) == callee.call)", "true", nullptr},
    {"callee_through_pcall_is_pcall", "print(callee.pcall(this) == callee.pcall)", "true", nullptr},
    {"callee_through_acall_is_acall", "function f() { return callee.acall([this]) } print(f() == f.acall)", "true",
     nullptr},
    {"callee_through_map_is_map", "local m = [1].map(callee); print(m.len() + \" \" + (m[0] == [].map))", "1 true",
     nullptr},
};
// Binds the base library rows.
INSTANTIATE_TEST_SUITE_P(BaseLib, scriptConformance, ::testing::ValuesIn(kBaseLib),
                         [](const auto& i) { return std::string(i.param.name); });

// Assorted syntax, key and member rows. In table_literal_forms, all six slot forms are summed: 1 +
// 2 + 3 + 4 + 5 + 6 = 21. The keys 1, 1.0 and true stay three distinct slots. In
// for_comma_clauses, (i, j) runs (0, 4) then (1, 3) and stops at (2, 2), so n is 2, and " " + i +
// j concatenates to "2 22". In return_newline, a bare return ends the statement at the newline and
// yields null.
const Case kMore[] = {
    {"table_literal_forms",
     "local t = { a = 1, [\"b\"] = 2, \"c\": 3, [4] = 4, function f() { return 5 }\n g = 6 }; print(t.a + t.b + t.c + "
     "t[4] + t.f() + t.g)",
     "21", nullptr},
    {"int_float_bool_keys",
     "local t = {}; t[1] <- \"i\"; t[1.0] <- \"f\"; t[true] <- \"b\"; print(t.len() + t[1] + t[1.0] + t[true])", "3ifb",
     nullptr},
    {"null_key", "local t = {}; t[null] <- 1", "", "null cannot be used as index"},
    // A null key is in no table, class or instance: it behaves as an absent
    // key everywhere, metamethods and delegates included.
    {"null_key_absent_from_table",
     "local k = null, t = {}; print((k in t) + \" \" + t.rawin(k) + \" \"); try { print(t[k]) } catch (e) { print(e) }",
     "false false the index 'null' does not exist", nullptr},
    {"null_key_absent_after_delete",
     "local t = {[0] = 1}; delete t[0]; print((null in t) + \" \"); try { t.rawget(null) } catch (e) { print(e) }",
     "false the index doesn't exist", nullptr},
    {"null_key_delete",
     "local t = {[1] = 1}; try { delete t[null] } catch (e) { print(e) } print(\" \" + t.rawdelete(null) + \" \" + "
     "t.len())",
     "the index 'null' does not exist (null : 0x(nil)) 1", nullptr},
    {"null_key_string_and_array", "foreach (o in [\"hi\", [1]]) try { print(o[null]) } catch (e) { print(e + \";\") }",
     "the index 'null' does not exist;the index 'null' does not exist;", nullptr},
    {"null_key_instance",
     "class C { x = 10 } local c = C(); try { c[null] = 5 } catch (e) { print(e + \" \") } try { print(c[null]) } "
     "catch (e) { print(e + \" \") } print(c.x + \" \" + c.rawin(null))",
     "the index 'null' does not exist the index 'null' does not exist 10 false", nullptr},
    {"null_key_metamethods",
     "class G { x = 1; function _get(k) { return \"get:\" + typeof k } function _set(k, v) { ::seen <- typeof k + "
     "\"=\" + v } } local g = G(); print(g[null] + \" \"); g[null] = 7; print(seen + \" \" + g.x + \" \"); local t = "
     "{}.setdelegate({ _get = function(k) { return \"d:\" + typeof k } }); print(t[null])",
     "get:null null=7 1 d:null", nullptr},
    {"keys_hashing_as_null_does",
     "local t = {[0] = \"i\", [false] = \"b\", [0.0] = \"f\", [-1] = \"m\"}; print(t[0] + t[false] + t[0.0] + t[-1] + "
     "(0 in t) + (false in t)); delete t[0]; print(\" \" + t.len() + (false in t) + (0 in t))",
     "ibfmtruetrue 3truefalse", nullptr},
    {"first_member_by_name",
     "class C { x = 10; y = 20 } local c = C(); c[\"x\"] = 5; print(c[\"x\"] + \" \" + c.y + \" \" + c.rawin(\"x\") + "
     "\" \" + C.rawget(\"x\"))",
     "5 20 true 10", nullptr},
    {"nested_missing", "local a = {}; a.b.c = 1", "", "the index 'b' does not exist"},
    {"set_on_integer", "local n = 5; n.x = 1", "", "trying to set 'integer'"},
    {"newslot_on_integer", "local n = 5; n.x <- 1", "", "indexing integer with string"},
    {"string_missing_member", "print(\"abc\".foo)", "", "the index 'foo' does not exist"},
    {"null_member", "local n = null; print(n.x)", "", "the index 'x' does not exist"},
    {"call_null", "local f = null; f()", "", "attempt to call 'null'"},
    {"array_literal_forms", "local a = [1 2 3,]; print(a.len() + \" \" + [].len() + \" \" + [[1], [2, 3]][1][1])",
     "3 0 3", nullptr},
    {"for_comma_clauses", "local i, j, n = 0; for (i = 0, j = 4; i < j; i++, j--) n++; print(n + \" \" + i + j)",
     "2 22", nullptr},
    {"if_else_semicolons", "local a = 0; if (a) print(\"t\"); else print(\"f\"); print(\"!\")", "f!", nullptr},
    {"return_newline", "function f() { return\n 5 } print(f())", "(null : 0x(nil))", nullptr},
    {"switch_no_match", "switch (3) { case 1: print(1) } print(\"x\")", "x", nullptr},
    {"in_string", "print((1 in \"ab\") + \" \" + (2 in \"ab\"))", "true false", nullptr},
    {"string_order_16bit", "print((\"\\u0100\" > \"z\") + \" \" + (\"a\" < \"ab\"))", "true true", nullptr},
    {"typeof_class_instance", "class C {} print(typeof C + typeof C() + typeof C.instance)", "classinstancefunction",
     nullptr},
    {"tostring_pointer_form", "print(({}).tostring().slice(0, 11) + \" \" + [].tostring().slice(0, 11))",
     "(table : 0x (array : 0x", nullptr},
    {"class_members_api",
     "class C { a = 1 } C.newmember(\"b\", 2); C.rawnewmember(\"c\", 3, {k = 9}); C.rawset(\"a\", 5); "
     "print(C.rawget(\"a\") + C().b + C.getattributes(\"c\").k + \" \" + C.rawin(\"c\"))",
     "16 true", nullptr},
    {"class_setattributes",
     "class C { x = 1 } local old = C.setattributes(\"x\", {n = 2}); print(old + \" \" + C.getattributes(\"x\").n)",
     "(null : 0x(nil)) 2", nullptr},
    {"instance_rawset", "class C { x = 1 } local c = C(); c.rawset(\"x\", 4); print(c.x + \" \" + C().x)", "4 1",
     nullptr},
    {"closure_root",
     "local r = {}; local old = setroottable(r); local f = compilestring(\"return 1\"); setroottable(old); "
     "print((f.getroot() == r) + \" \" + (getroottable() == old))",
     "true true", nullptr},
    {"pacall", "function f(a) { return a * 2 } print(f.pacall([this, 4]))", "8", nullptr},
    {"pcall_error_caught_silently", "function f() { throw \"inner\" } try { f.pcall(this) } catch (e) { print(e) }",
     "inner", nullptr},
    {"misc_base_functions", "dummy(); enabledebuginfo(true); print(resurrectunreachable() == null)", "true", nullptr},
    {"string_slice_default", "print(\"abcdef\".slice(-2) + \"abc\".slice(0))", "efabc", nullptr},
    {"string_tostring", "print(\"s\".tostring() + (12).tostring().len())", "s2", nullptr},
    {"bool_methods", "print(true.tofloat() + \" \" + false.tointeger() + \" \" + true.tostring())", "1 0 true",
     nullptr},
    {"table_getdelegate_null", "print({}.getdelegate() == null)", "true", nullptr},
    {"array_clear", "local a = [1, 2]; a.clear(); print(a.len())", "0", nullptr},
    {"nested_functions_in_tables", "local t = { inner = { f = function() { return \"deep\" } } }; print(t.inner.f())",
     "deep", nullptr},
    {"base_outside_class", "function f() { return base } print(f() == null)", "true", nullptr},
};
// Binds the miscellaneous rows.
INSTANTIATE_TEST_SUITE_P(More, scriptConformance, ::testing::ValuesIn(kMore),
                         [](const auto& i) { return std::string(i.param.name); });

// Kept out of the tables because it succeeds while still leaving an error report behind. Runs
// would reject that, since its success branch demands an empty err.
TEST(scriptConformanceQuirks, CallReportsInsideEvenWhenCaughtOutside) {
    // closure.call runs its own execution that reports errors; pcall does not.
    Result r = run("function f() { throw \"inner\" } try { f.call(this) } catch (e) { print(e) }");
    // The throw from f is caught by the script's own try, so the run as a whole still succeeds.
    EXPECT_TRUE(r.ok);
    // The catch block receives the thrown value unchanged and prints it.
    EXPECT_EQ(r.cap.out, "inner");
    // ASSERT again guards the read of pieces[0] below.
    ASSERT_FALSE(r.cap.pieces.empty());
    // The report appears even though the script handled the error. The row
    // pcall_error_caught_silently in kMore runs the same script through pcall and expects no
    // report at all.
    EXPECT_EQ(r.cap.pieces[0], "\nAN ERROR HAS OCCURED [inner]\n");
}

}  // namespace
