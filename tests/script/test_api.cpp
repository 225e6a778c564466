/*
 * Checks that print output, with a number joined to a string, reaches the capture.
 */
#include <gtest/gtest.h>

#include "tests/script/script_harness.h"

using namespace scripttest;

TEST(scriptApi, PrintsHello) {
    Result r = run("print(\"hello \" + (1 + 2))");
    EXPECT_TRUE(r.ok) << r.cap.err;
    EXPECT_EQ(r.cap.out, "hello 3");
}
