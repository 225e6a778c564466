// Realistic mapper scripts run the way the host runs them: natives in the
// root table, the file run with the root table as `this`, then job functions
// called by name with the job record as a user pointer.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "script/sqstdlib.h"
#include "tests/script/script_harness.h"

using namespace scripttest;

namespace {

// Collects what the natives and the print handler see: bus accesses in io, show_log texts in log,
// and printed output and error reports in err.
struct Rec {
    std::vector<std::string> io;
    std::vector<std::string> log;
    std::vector<std::string> err;
};

// Natives reach the record through the VM's foreign pointer, set in load, and not through the
// userpointer argument.
Rec* rec(HSQUIRRELVM v) { return static_cast<Rec*>(sq_getforeignptr(v)); }

// Stack slot 1 is this and slot 2 the job record, so (address, value) pairs start at 3. top < 4
// means no full pair. For cpu_write(d, 0x8000, 2, 0xA000), top is 5: the pair in 3 and 4 is
// recorded and the unpaired slot 5 is skipped.
SQInteger n_write(HSQUIRRELVM v) {
    SQInteger top = sq_gettop(v);
    if (top < 4) return sq_throwerror(v, _SC("argument number error"));
    for (SQInteger i = 3; i + 1 <= top; i += 2) {
        if (sq_gettype(v, i) != OT_INTEGER || sq_gettype(v, i + 1) != OT_INTEGER)
            return sq_throwerror(v, _SC("argument type error"));
        SQInteger a, b;
        sq_getinteger(v, i, &a);
        sq_getinteger(v, i + 1, &b);
        char buf[32];
        // The address is masked to 16 bits and the value to 8, so (0x8000, 0x80) is recorded as
        // "W8000=80".
        std::snprintf(buf, sizeof buf, "W%04X=%02X", static_cast<unsigned>(a & 0xFFFF),
                      static_cast<unsigned>(b & 0xFF));
        rec(v)->io.push_back(buf);
    }
    return 0;
}

// Types are checked before slot 2 must be a userpointer. (0x8000, 0x4000) is recorded as
// "R8000+4000".
SQInteger n_read(HSQUIRRELVM v) {
    if (sq_gettop(v) < 4) return sq_throwerror(v, _SC("argument number error"));
    if (sq_gettype(v, 3) != OT_INTEGER || sq_gettype(v, 4) != OT_INTEGER)
        return sq_throwerror(v, _SC("argument type error"));
    SQUserPointer p;
    if (SQ_FAILED(sq_getuserpointer(v, 2, &p))) return sq_throwerror(v, _SC("1st argument must be d (userpointer)"));
    SQInteger a, n;
    sq_getinteger(v, 3, &a);
    sq_getinteger(v, 4, &n);
    char buf[32];
    std::snprintf(buf, sizeof buf, "R%04X+%X", static_cast<unsigned>(a & 0xFFFF), static_cast<unsigned>(n & 0xFFFF));
    rec(v)->io.push_back(buf);
    return 0;
}

// Slot 3 holds the message, after this and the job record.
SQInteger n_log(HSQUIRRELVM v) {
    const SQChar* s;
    if (sq_gettop(v) < 3) return sq_throwerror(v, _SC("argument number error"));
    if (sq_gettype(v, 3) != OT_STRING) return sq_throwerror(v, _SC("show_log:wrong parameter"));
    sq_getstring(v, 3, &s);
    rec(v)->log.push_back(u8(s));
    return 0;
}

// Serves as both the print and the error function, so each call, whether output or one line of an
// error report, becomes one err entry after conversion to UTF-8.
void printer(HSQUIRRELVM v, const SQChar* fmt, ...) {
    SQChar buf[1024] = {};
    va_list ap;
    va_start(ap, fmt);
    scvsprintf(buf, 1024, fmt, ap);
    va_end(ap);
    rec(v)->err.push_back(u8(buf));
}

class scriptMapper : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ruriva-mapper-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    // v_ stays null unless load ran, so only an opened VM is closed.
    void TearDown() override {
        if (v_) sq_close(v_);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string file(const std::string& n, const std::string& content) {
        std::string p = dir_ + "/" + n;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Adds f to the root table under name and pops the root table, leaving the stack as it was.
    void native(const SQChar* name, SQFUNCTION f) {
        sq_pushroottable(v_);
        sq_pushstring(v_, name, -1);
        sq_newclosure(v_, f, 0);
        sq_newslot(v_, -3, SQFalse);
        sq_pop(v_, 1);
    }
    // The root table pushed here stays on the stack. Natives and mapper_dir go into it, and
    // sqstd_dofile then uses it as this when it runs the file.
    bool load(const std::string& path) {
        v_ = sq_open(1024);
        sq_setforeignptr(v_, &rec_);
        sq_setprintfunc(v_, printer, printer);
        sq_pushroottable(v_);
        sqstd_seterrorhandlers(v_);
        sqstd_register_iolib(v_);
        native(_SC("cpu_write"), n_write);
        native(_SC("cpu_read"), n_read);
        native(_SC("show_log"), n_log);
        sq_pushstring(v_, _SC("mapper_dir"), -1);
        sq_pushstring(v_, u16(dir_).c_str(), -1);
        sq_newslot(v_, -3, SQFalse);
        return SQ_SUCCEEDED(sqstd_dofile(v_, u16(path).c_str(), SQFalse, SQTrue));
    }
    // Calls the named global with the root table as this, the record as a userpointer, then a and
    // b. Returns -1 when the name is not found, otherwise the sq_call result, so 0 means success
    // and errors are negative. The stack is restored on both paths.
    SQInteger call(const SQChar* fn, SQInteger a, SQInteger b) {
        SQInteger top = sq_gettop(v_);
        sq_pushroottable(v_);
        sq_pushstring(v_, fn, -1);
        if (SQ_FAILED(sq_get(v_, -2))) {
            sq_settop(v_, top);
            return -1;
        }
        sq_pushroottable(v_);
        sq_pushuserpointer(v_, &rec_);
        sq_pushinteger(v_, a);
        sq_pushinteger(v_, b);
        SQRESULT r = sq_call(v_, 4, SQFalse, SQTrue);
        sq_settop(v_, top);
        return r;
    }
    std::string dir_;
    HSQUIRRELVM v_ = nullptr;
    Rec rec_;
};

const char kMmc1[] = R"nut(// SNROM-style board: serial writes into a 5-bit shift register
boards <- {
  SNROM = { prg_bank = 0x4000, chr_bank = 0x1000, regs = [0x8000, 0xA000, 0xC000, 0xE000] },
  NROM  = { prg_bank = 0x8000, chr_bank = 0x2000, regs = [] }
}

function mmc1_write(d, addr, value) {
  cpu_write(d, 0x8000, 0x80)          // reset the shift register
  for (local i = 0; i < 5; i++)
    cpu_write(d, addr, (value >> i) & 1)
}

function format_size(n) { return (n / 1024) + " KB" }

function cpu_dump(d, size, crc) {
  local b = boards.SNROM
  local banks = size / b.prg_bank
  for (local bank = 0; bank < banks - 1; bank++) {
    mmc1_write(d, b.regs[3], bank)
    cpu_read(d, 0x8000, b.prg_bank)
  }
  cpu_read(d, 0xC000, b.prg_bank)     // the last bank is fixed
  show_log(d, format_size(size) + " PRG in " + banks + " banks, crc " + format("%08X", crc))
}
)nut";

TEST_F(scriptMapper, BankSwitchingLoop) {
    // `format` is not part of the base library: the script defines it first.
    std::string p = file("1.nut", std::string("function format(f, n) { local s = \"\"; for (local i = 28; i >= 0; i -= "
                                              "4) s += \"0123456789ABCDEF\"[(n >> i) & 15].tochar(); return s }\n") +
                                      kMmc1);
    ASSERT_TRUE(load(p)) << (rec_.err.empty() ? "" : rec_.err[0]);
    EXPECT_EQ(call(_SC("cpu_dump"), 0x10000, 0x1234ABCD), SQ_OK);
    // size 0x10000 / 0x4000 gives 4 banks. Each of the first three needs one reset write, five bit
    // writes and one read, 7 entries each, 21 in all. The fixed last bank adds one read, for 22.
    ASSERT_EQ(rec_.io.size(), 22u);
    EXPECT_EQ(rec_.io[0], "W8000=80");
    EXPECT_EQ(rec_.io[1], "WE000=00");
    EXPECT_EQ(rec_.io[6], "R8000+4000");
    EXPECT_EQ(rec_.io[8], "WE000=01");   // bank 1, bit 0
    EXPECT_EQ(rec_.io[15], "WE000=00");  // bank 2, bit 0
    EXPECT_EQ(rec_.io[16], "WE000=01");  // bank 2, bit 1
    EXPECT_EQ(rec_.io[21], "RC000+4000");
    // format_size(0x10000) is 65536 / 1024 = 64.
    EXPECT_EQ(rec_.log, (std::vector<std::string>{"64 KB PRG in 4 banks, crc 1234ABCD"}));
    EXPECT_TRUE(rec_.err.empty());
    EXPECT_EQ(call(_SC("ppu_dump"), 0x2000, 0), -1);  // not defined by this script
}

const char kBoards[] = R"nut(enum Mirroring { HORIZONTAL, VERTICAL }
const CHR_WINDOW = 0x400

class Board {
  name = ""
  banks = 0
  constructor(n, b) { name = n; banks = b }
  function describe() { return name + ":" + banks }
}

local list = [Board("MMC3", 8), Board("VRC2", 4)]
chr_done <- 0

function ppu_dump(d, size, crc) {
  foreach (i, b in list) show_log(d, i + " " + b.describe())
  for (local a = 0; a < size; a += CHR_WINDOW * 2) {
    cpu_write(d, 0x8000, 0, 0x8001, a / CHR_WINDOW)   // two register pairs in one call
    cpu_read(d, 0x0000, CHR_WINDOW * 2)
    ::chr_done += CHR_WINDOW * 2
  }
  switch (Mirroring.VERTICAL) {
    case Mirroring.HORIZONTAL: show_log(d, "H"); break
    case Mirroring.VERTICAL: show_log(d, "V"); break
  }
}

function cpu_dump(d, size, crc) {
  show_log(d, "chr before prg: " + chr_done)
}
)nut";

TEST_F(scriptMapper, BoardTablesClassesAndState) {
    std::string p = file("4.nut", kBoards);
    ASSERT_TRUE(load(p)) << (rec_.err.empty() ? "" : rec_.err[0]);
    // ppu_dump steps through 0x2000 in windows of CHR_WINDOW * 2 = 0x800, so it runs 4 windows.
    // Each cpu_write carries two pairs.
    EXPECT_EQ(call(_SC("ppu_dump"), 0x2000, 0), SQ_OK);
    EXPECT_EQ(call(_SC("cpu_dump"), 0x8000, 0), SQ_OK);
    ASSERT_EQ(rec_.io.size(), 12u);  // 4 windows x (2 writes + 1 read)
    EXPECT_EQ(rec_.io[0], "W8000=00");
    EXPECT_EQ(rec_.io[1], "W8001=00");
    EXPECT_EQ(rec_.io[2], "R0000+800");
    // The second window writes a / CHR_WINDOW = 0x800 / 0x400 = 2 to 0x8001.
    EXPECT_EQ(rec_.io[4], "W8001=02");
    // The script-level list is still there when ppu_dump is called. chr_done, kept in the root
    // table, reaches 4 * 0x800 = 8192 and is still set when cpu_dump runs later.
    EXPECT_EQ(rec_.log, (std::vector<std::string>{"0 MMC3:8", "1 VRC2:4", "V", "chr before prg: 8192"}));
}

// The nested dofile also runs with the root table as this, so write_regs and RESET are globals
// that cpu_dump can reach.
TEST_F(scriptMapper, SharedFileThroughDofile) {
    file("common.nut",
         "function write_regs(d, regs) { foreach (addr, val in regs) cpu_write(d, addr, val) }\n"
         "RESET <- { [0x8000] = 0x80 }\n");
    std::string p = file("2.nut",
                         "dofile(mapper_dir + \"/common.nut\")\n"
                         "function cpu_dump(d, size, crc) {\n"
                         "  write_regs(d, RESET)\n"
                         "  cpu_read(d, 0x8000, size)\n"
                         "}\n");
    ASSERT_TRUE(load(p)) << (rec_.err.empty() ? "" : rec_.err[0]);
    EXPECT_EQ(call(_SC("cpu_dump"), 0x8000, 0), SQ_OK);
    // RESET maps 0x8000 to 0x80, and size 0x8000 appears as the read length.
    EXPECT_EQ(rec_.io, (std::vector<std::string>{"W8000=80", "R8000+8000"}));
}

TEST_F(scriptMapper, ErrorInHelperReportsWholeStack) {
    std::string p = file("3.nut",
                         "function select_bank(d, bank) {\n"
                         "  cpu_write(d, 0x8000, bank, 0xA000)\n"
                         "  cpu_write(d, 0x8000, \"x\")\n"
                         "}\n"
                         "function cpu_dump(d, size, crc) {\n"
                         "  local banks = size / 0x4000\n"
                         "  select_bank(d, banks)\n"
                         "}\n");
    ASSERT_TRUE(load(p));
    EXPECT_LT(call(_SC("cpu_dump"), 0x8000, 7), 0);
    EXPECT_EQ(rec_.io, (std::vector<std::string>{"W8000=02"}));
    // The error handlers print, each through its own printer call, the report, both frames
    // innermost first with their lines, and each frame's locals, with the innermost frame's listed
    // first.
    std::vector<std::string> want = {
        "\nAN ERROR HAS OCCURED [argument type error]\n",
        "\nCALLSTACK\n",
        "*FUNCTION [select_bank()] " + p + " line [3]\n",
        "*FUNCTION [cpu_dump()] " + p + " line [7]\n",
        "\nLOCALS\n",
        "[bank] 2\n",
        "[d] USERPOINTER\n",
        "[this] TABLE\n",
        "[banks] 2\n",
        "[crc] 7\n",
        "[size] 32768\n",
        "[d] USERPOINTER\n",
        "[this] TABLE\n",
    };
    EXPECT_EQ(rec_.err, want);
}

TEST_F(scriptMapper, SyntaxErrorInScriptFile) {
    // Call arguments need no commas, so only the missing brace is an error.
    std::string p = file("5.nut", "function cpu_dump(d, size, crc) {\n  cpu_read(d, 0x8000 size)\n");
    EXPECT_FALSE(load(p));
    EXPECT_EQ(rec_.err, (std::vector<std::string>{p + " line = (3) column = (1) : error expression expected\n"}));
}

}  // namespace
