// Runs scripts in a fresh VM set up like the mapper-script host does and
// captures what the print and error functions receive.
#pragma once

#include <string>
#include <vector>

#include "script/squirrel.h"

namespace scripttest {

struct Capture {
    std::string out;                  // print function, UTF-8
    std::string err;                  // error function, UTF-8
    std::vector<std::string> pieces;  // one entry per error-function call
};

struct Result {
    Capture cap;
    bool compiled = false;
    bool ok = false;  // compiled and ran without an uncaught error
};

// A VM with print/error capture, io library and standard error handlers.
HSQUIRRELVM open_vm(Capture* cap);
Result run(const std::string& src, const std::string& name = "test.nut");
std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& s);

}  // namespace scripttest
