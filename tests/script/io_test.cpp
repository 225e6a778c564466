// The io library: file streams in a temporary folder, dofile and loadfile,
// and how script files are decoded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "script/sqstdlib.h"
#include "tests/platform/fifo.h"
#include "tests/script/script_harness.h"

using namespace scripttest;

namespace {

// Gives each test a fresh folder made by mkdtemp under /tmp and removes it with rm -rf afterwards.
// path() builds names inside it, write() and read() move raw bytes, and run_here() lets scripts
// name the folder as @.
class scriptIo : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's of the template in place, so the template is a writable local
        // array and not a string literal.
        char tmpl[] = "/tmp/ruriva-io-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    // The folder name is wrapped in single quotes so the shell takes it as one word.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string path(const std::string& n) const { return dir_ + "/" + n; }
    void write(const std::string& n, const std::string& content) const {
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement
        // and the file is complete before any script opens it.
        std::ofstream(path(n), std::ios::binary) << content;
    }
    std::string read(const std::string& n) const {
        std::ifstream in(path(n), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Replaces every @ in src with the temporary folder.
    Result run_here(std::string src) const {
        // Each pass replaces the first @ left and searches again from the start. The loop ends
        // because the folder name made from the template holds no @.
        for (size_t p; (p = src.find('@')) != std::string::npos;) src.replace(p, 1, dir_);
        return run(src);
    }
    std::string dir_;
};

// The expected length of 22 is the sum of the widths of the seven formats written: 1 ('b') + 2
// ('s') + 4 ('i') + 4 ('f') + 1 ('c') + 2 ('w') + 8 ('d').
TEST_F(scriptIo, WriteAndReadNumbers) {
    Result r = run_here(
        "local f = file(\"@/n.bin\", \"wb\")\n"
        "f.writen(65, 'b'); f.writen(0x1234, 's'); f.writen(-2, 'i'); f.writen(1.5, 'f'); f.writen(-1, 'c')\n"
        "f.writen(0xBEEF, 'w'); f.writen(0.25, 'd')\n"
        "print(typeof f + \" \" + f.len() + \" \" + f.tell()); f.close()\n"
        "local g = file(\"@/n.bin\", \"rb\")\n"
        "print(\" \" + g.readn('b') + \" \" + g.readn('s') + \" \" + g.readn('i') + \" \" + g.readn('f') + \" \" + "
        "g.readn('c'))\n"
        "print(\" \" + g.readn('w') + \" \" + g.readn('d') + \" \" + g.eos())\n"
        "g.seek(1); print(\" \" + g.tell() + \" \" + g.readn('b')); g.seek(-1, 'e'); print(\" \" + g.readn('b'))\n"
        "g.seek(0); g.seek(2, 'c'); print(\" \" + g.tell())\n");
    EXPECT_TRUE(r.ok) << r.cap.err;
    // 0x1234 reads back as 4660 and 0xBEEF as 48879. -1 written as 'c' reads back as -1, so 'c' is
    // signed. eos() is 1 once all 22 bytes are read. seek(1) lands on the low byte of 0x1234, 0x34
    // = 52, and the last byte of the little-endian double 0.25 is 0x3F = 63.
    EXPECT_EQ(r.cap.out, "file 22 22 65 4660 -2 1.5 -1 48879 0.25 1 1 52 63 2");
    std::string bytes = read("n.bin");
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(bytes[0], 'A');
    // bytes[1] is the first byte of the 's' value written right after 'A', so it must be the low
    // byte of 0x1234.
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x34);  // little endian
}

// Each script here must fail, and the first printed piece must be the error report holding the
// listed message.
TEST_F(scriptIo, StreamErrors) {
    struct C {
        const char* src;
        const char* err;
    };
    const C cases[] = {
        {"file(\"@/absent/x\", \"r\")", "cannot open file"},
        {"file(1, \"r\")", "wrong parameter"},
        {"local f = file(\"@/e.bin\", \"wb\"); f.close(); f.tell()", "the stream is invalid"},
        {"local f = file(\"@/e.bin\", \"wb\"); f.close(); f = file(\"@/e.bin\", \"rb\"); f.readn('i')", "io error"},
        {"local f = file(\"@/e.bin\", \"wb\"); f.readn('z')", "invalid format"},
        {"local f = file(\"@/e.bin\", \"wb\"); f.seek(0, 'x')", "invalid origin"},
        {"local f = file(\"@/e.bin\", \"wb\"); clone f", "this object cannot be cloned"},
        {"writeclosuretofile(\"@/c.cnut\", print)", "writeclosuretofile is not supported"},
        {"local f = file(\"@/e.bin\", \"wb\"); f.readblob(1)", "the blob library is not supported"},
    };
    for (const C& c : cases) {
        Result r = run_here(c.src);
        EXPECT_FALSE(r.ok) << c.src;
        ASSERT_FALSE(r.cap.pieces.empty()) << c.src;
        // The report is a blank line, the fixed heading and the message in brackets, then a
        // newline.
        EXPECT_EQ(r.cap.pieces[0], std::string("\nAN ERROR HAS OCCURED [") + c.err + "]\n") << c.src;
    }
}

// Each script here must succeed and print exactly the listed text, so errors that are expected are
// caught inside the script.
TEST_F(scriptIo, StreamRules) {
    struct C {
        const char* src;
        const char* out;
    };
    // First case: "w" gives 1 + 4 + 1 = 6 bytes, a second close() is harmless, and 66.9 stored as
    // 'b' reads back as 66. 0x44434241 reads back as 1145258561, and reading past the end throws
    // "io error" without moving tell from 6. A failed 'i' read on a 2-byte file leaves tell at 2.
    // Every method called on a closed file prints i. Closed standard streams still answer flush()
    // and tell(). A seek before the start returns -1 and keeps position 2, while a seek past the
    // end succeeds.
    const C cases[] = {
        // Writing to a file opened "r" fails here (Squirrel drops the data silently).
        {"local f = file(\"@/v.bin\", \"w\")\n"
         "f.writen(65, 'b'); f.writen(0x44434241, 'i'); f.writen(66.9, 'b'); print(f.tell() + \" \"); f.close(); "
         "f.close()\n"
         "f = file(\"@/v.bin\", \"r\")\n"
         "try { f.writen(1, 'b'); print(\"wrote \") } catch (e) { print(e + \" \") }\n"
         "print(f.readn('b') + \" \" + f.readn('i') + \" \" + f.readn('b') + \" \" + f.eos() + \" \")\n"
         "try { f.readn('b') } catch (e) { print(e + \" \") } print(f.tell())",
         "6 io error 65 1145258561 66 1 io error 6"},
        {"local g = file(\"@/two.bin\", \"w\"); g.writen(0x4142, 's'); g.close()\n"
         "g = file(\"@/two.bin\", \"r\"); try { g.readn('i') } catch (e) { print(e + \" \") } print(g.tell() + \" \" + "
         "g.eos())",
         "io error 2 1"},
        {"local h = file(\"@/c.bin\", \"w\"); h.close()\n"
         "foreach (m, a in {readn = ['b'], writen = [1, 'b'], seek = [0], tell = [], len = [], eos = [], flush = []}) "
         "{\n"
         "  local args = [h]; args.extend(a)\n"
         "  try { h[m].acall(args); print(\"ok \") } catch (e) { print(e == \"the stream is invalid\" ? \"i\" : e) }\n"
         "}",
         "iiiiiii"},
        {"stdout.close(); stderr.close(); stdin.close(); print(stdout.flush() + \" \" + typeof stderr.tell())",
         "1 integer"},
        {"local w = file(\"@/w.bin\", \"w\"); try { w.readn('b') } catch (e) { print(e) }", "io error"},
        {"local s = file(\"@/s.bin\", \"w+\"); s.writen(1, 'l'); s.seek(2)\n"
         "print(s.seek(-5) + \" \" + s.tell() + \" \" + s.seek(10) + \" \" + s.tell() + \" \" + s.seek(0, 'e') + \" \" "
         "+ s.tell())",
         "-1 2 0 10 0 4"},
    };
    for (const C& c : cases) {
        Result r = run_here(c.src);
        EXPECT_TRUE(r.ok) << c.src << r.cap.err;
        EXPECT_EQ(r.cap.out, c.out) << c.src;
    }
}

// stdout, stderr and stdin are instances of file, and file derives from stream. The class itself
// is not an instance of stream.
TEST_F(scriptIo, StandardStreams) {
    Result r = run(
        "print(typeof stdout + typeof stderr + typeof stdin + (stdout instanceof file) + (file instanceof stream))");
    // `file` is a class, not an instance, so the last test is false.
    EXPECT_EQ(r.cap.out, "filefilefiletruefalse");
    // flush() on stdout returns 1 on success.
    r = run("print((stdout instanceof stream) + \" \" + stdout.flush())");
    EXPECT_EQ(r.cap.out, "true 1");
}

// dofile runs the file with the root table as this, so bank_of and BANK_SIZE become globals.
// bank_of(0xC000) is (0xC000 - 0x8000) / 0x2000 = 2. loadfile only compiles the file, and
// f.call(t) runs it with t as this, so BANK_SIZE <- makes a slot in t.
TEST_F(scriptIo, DofileSharedHelpersAndResult) {
    write("common.nut",
          "function bank_of(addr) { return (addr - 0x8000) / 0x2000 }\n"
          "BANK_SIZE <- 0x2000\n"
          "return \"common loaded\"\n");
    Result r = run_here(
        "print(dofile(\"@/common.nut\") + \" \")\n"
        "print(bank_of(0xC000) + \" \" + BANK_SIZE)\n"
        "local t = { x = 5 }\n"
        "local f = loadfile(\"@/common.nut\")\n"
        "print(\" \" + typeof f + \" \" + f.call(t) + \" \" + (\"BANK_SIZE\" in t))\n");
    EXPECT_TRUE(r.ok) << r.cap.err;
    EXPECT_EQ(r.cap.out, "common loaded 2 8192 function common loaded true");
}

// Without raiseerror the compile error only reaches the catch. With true, the compiler also prints
// one report naming the file, line and column.
TEST_F(scriptIo, DofileWithSyntaxError) {
    write("broken.nut", "local a = \n");
    Result r = run_here("try { dofile(\"@/broken.nut\") } catch (e) { print(e) }");
    EXPECT_EQ(r.cap.out, "expression expected");
    EXPECT_TRUE(r.cap.pieces.empty());  // raiseerror defaults to false
    r = run_here("try { dofile(\"@/broken.nut\", true) } catch (e) { print(e) }");
    EXPECT_EQ(r.cap.out, "expression expected");
    ASSERT_EQ(r.cap.pieces.size(), 1u);
    EXPECT_EQ(r.cap.pieces[0], dir_ + "/broken.nut line = (2) column = (1) : error expression expected\n");
    // A missing file gives loadfile's own message, which differs from the "cannot open file" of
    // file().
    r = run_here("try { loadfile(\"@/none.nut\") } catch (e) { print(e) }");
    EXPECT_EQ(r.cap.out, "cannot open the file");
}

// sqstd_createfile with SQFalse wraps a host FILE* without taking ownership, and sqstd_getfile
// gives back the same pointer.
TEST_F(scriptIo, HostFileObjects) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    FILE* f = std::fopen(path("host.bin").c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    sq_pushroottable(v);
    sq_pushstring(v, _SC("out"), -1);
    // The file object is pushed above the key "out", so newslot at -3 stores it in the root table
    // under that name.
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_createfile(v, f, SQFalse)));
    FILE* back = nullptr;
    EXPECT_TRUE(SQ_SUCCEEDED(sqstd_getfile(v, -1, &back)));
    EXPECT_EQ(back, f);
    sq_newslot(v, -3, SQFalse);
    // Pops the root table so the compiled closure is called on a balanced stack.
    sq_pop(v, 1);
    std::u16string src = u16("out.writen(0x41, 'b'); out.writen(0x42, 'b'); out.flush()");
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue);
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << cap.err;
    sq_close(v);  // not owned: still open
    // The script left the position after the two written bytes, so the test rewinds before reading
    // them back.
    EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    // The zeroed third byte ends the two bytes read as a C string.
    char buf[3] = {};
    EXPECT_EQ(std::fread(buf, 1, 2, f), 2u);
    EXPECT_EQ(std::string(buf), "AB");
    std::fclose(f);
}

TEST_F(scriptIo, FileEncodings) {
    // UTF-8 with BOM decodes; without BOM every byte is one character.
    write("bom.nut", "\xEF\xBB\xBFprint(\"\xC3\xA9\".len())");
    write("plain.nut", "print(\"\xC3\xA9\".len())");
    // The bytes FF FE mark little-endian UTF-16. Each source byte follows as one 16-bit unit, with
    // a zero high byte appended.
    std::string le = std::string("\xFF\xFE", 2);
    for (char c : std::string("print(\"\xE9\".len())")) {
        le.push_back(c);
        le.push_back('\0');
    }
    write("utf16.nut", le);
    write("bytecode.cnut", "\xFA\xFA rest");
    Result r = run_here("dofile(\"@/bom.nut\"); dofile(\"@/plain.nut\"); dofile(\"@/utf16.nut\")");
    EXPECT_EQ(r.cap.out, "121");
    r = run_here("try { dofile(\"@/bytecode.cnut\") } catch (e) { print(e) }");
    EXPECT_EQ(r.cap.out, "bytecode files are not supported");
}

// bytes is the raw content of the literal, same_as an escaped literal it must equal, and len its
// length in 16-bit units. The last case is a four-byte sequence beyond 16 bits, so it becomes a
// surrogate pair and len is 2.
TEST_F(scriptIo, Utf8SourceBytesThatAreNoUtf8) {
    // Each byte that is no UTF-8 is one U+FFFD; an encoded lone surrogate is
    // that surrogate, as the escape writes it.
    struct Case {
        const char* bytes;
        const char* same_as;
        const char* len;
    } cases[] = {
        {"\xC3(", "\\uFFFD(", "2"},
        {"a\xBF", "a\\uFFFD", "2"},
        {"\xC0\xAF", "\\uFFFD\\uFFFD", "2"},
        {"\xF8\x88\x80", "\\uFFFD\\uFFFD\\uFFFD", "3"},
        {"\xE3\x82", "\\uFFFD\\uFFFD", "2"},
        {"\xED\xA0\x80", "\\uD800", "1"},
        {"\xF0\x9F\x8E\xAE", "\\U0001F3AE", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The BOM makes the file decode as UTF-8, and the script compares the decoded literal with
        // the escaped one.
        write("bad.nut", std::string("\xEF\xBB\xBFlocal s = \"") + c.bytes + "\"; print(s.len() + \" \" + (s == \"" +
                             c.same_as + "\"))");
        Result r = run_here("dofile(\"@/bad.nut\")");
        EXPECT_EQ(r.cap.out, std::string(c.len) + " true") << r.cap.err;
    }
}

// Only regular files are opened, or with a writing mode a file that is not
// there yet: a FIFO would hold the open until someone opens its other end,
// and no stop request reaches a script inside a native. A call that does
// block is let go from here, so the case fails instead of hanging.
TEST_F(scriptIo, OpensOnlyRegularFilesAndNeverWaits) {
    const std::string fifo = path("fifo");
    ASSERT_TRUE(fifo_test::make_fifo(fifo));
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
    const std::string file_error = "cannot open file: not a regular file";
    const std::string load_error = "cannot open the file: not a regular file";
    struct Case {
        std::string call;
        std::string error;
    };
    std::vector<Case> cases;
    // The three paths are a FIFO, a directory and a character device. Each gets seven file() modes
    // plus loadfile, loadfile with true and dofile, which makes 10 cases per path.
    for (const std::string& p : {fifo, path("folder"), std::string("/dev/zero")}) {
        for (const char* mode : {"r", "rb", "r+", "w", "wb", "a", "a+"})
            cases.push_back({"file(\"" + p + "\", \"" + mode + "\")", file_error});
        cases.push_back({"loadfile(\"" + p + "\")", load_error});
        cases.push_back({"loadfile(\"" + p + "\", true)", load_error});
        cases.push_back({"dofile(\"" + p + "\")", load_error});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Result r;
        // The FIFO path is handed over so that an open blocked on it can be released and the case
        // fail instead of hanging.
        EXPECT_TRUE(fifo_test::returns_without_blocking(
            [&] { r = run("try { " + c.call + "; print(\"opened\") } catch (e) { print(e) }"); }, {fifo}));
        EXPECT_EQ(r.cap.out, c.error) << r.cap.err;
    }
    // The host's own loads refuse the same way.
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    for (const std::string& p : {fifo, path("folder"), std::string("/dev/zero")}) {
        SCOPED_TRACE(p);
        const std::u16string name = u16(p);
        const SQInteger top = sq_gettop(v);
        SQRESULT loaded = SQ_OK, done = SQ_OK;
        std::u16string load_text, do_text;
        // Copies the last error before popping it, because the string lives in the VM. text starts
        // as an empty literal so a failed sq_getstring leaves a valid pointer.
        auto last_error = [v] {
            const SQChar* text = u"";
            sq_getlasterror(v);
            sq_getstring(v, -1, &text);
            std::u16string s = text;
            sq_pop(v, 1);
            return s;
        };
        EXPECT_TRUE(fifo_test::returns_without_blocking(
            [&] {
                // Both loads ask for error printing. The settop at the end of each pass drops
                // whatever either call left on the stack.
                loaded = sqstd_loadfile(v, name.c_str(), SQTrue);
                load_text = last_error();
                // sqstd_dofile takes the value on top, here the root table, as this.
                sq_pushroottable(v);
                done = sqstd_dofile(v, name.c_str(), SQFalse, SQTrue);
                do_text = last_error();
            },
            {fifo}));
        EXPECT_TRUE(SQ_FAILED(loaded));
        EXPECT_TRUE(SQ_FAILED(done));
        EXPECT_EQ(u8(load_text), load_error);
        EXPECT_EQ(u8(do_text), load_error);
        sq_settop(v, top);
    }
    sq_close(v);
    // Even with error printing requested, a refused open prints no report: the refusal reaches the
    // host only through the result and the last error.
    EXPECT_TRUE(cap.pieces.empty()) << cap.err;
    // A new file is still created, and a missing one is still "cannot open".
    Result r = run_here(
        "local f = file(\"@/new.bin\", \"w\"); f.writen(7, 'b'); f.close()\n"
        "f = file(\"@/new.bin\", \"a+\"); f.writen(8, 'b'); f.seek(0); print(f.readn('b') + \" \" + f.readn('b'))\n"
        "f.close(); f = file(\"@/new.bin\", \"a\"); print(\" \" + f.tell()); f.close()\n"
        "f = file(\"@/new.bin\", \"a+\"); print(\" \" + f.tell()); f.close()\n"
        "try { file(\"@/none.bin\", \"r+\") } catch (e) { print(\" \" + e) }\n"
        "try { file(\"@/new.bin\", \"zz\") } catch (e) { print(\" \" + e) }");
    // "w" writes 7 and "a+" appends 8, so reading from 0 gives 7 8. A file opened "a" reports
    // position 2 and one opened "a+" reports 0. Opening a missing file "r+" and an unknown mode
    // "zz" both give "cannot open file".
    EXPECT_TRUE(r.ok) << r.cap.err;
    // "a" starts at the end and "a+" at the start, as fopen has them.
    EXPECT_EQ(r.cap.out, "7 8 2 0 cannot open file cannot open file");
}

// A source is held as 16-bit units within the VM's memory limit (16 MiB in
// these tests): a larger file is refused with "not enough memory", which the
// script catches like any error, and a file whose size says less than it
// holds is cut off at the same bound.
TEST_F(scriptIo, SourcesLargerThanTheMemoryLimitAreRefused) {
    // huge.nut is 9 MiB, which is 18 MiB as 16-bit units and over the 16 MiB limit. bigger.nut is
    // 4 GiB.
    for (const char* name : {"huge.nut", "bigger.nut"}) {
        const int fd = ::open(path(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sparse: the size costs no disk.
        EXPECT_EQ(::ftruncate(fd, std::string(name) == "huge.nut" ? off_t(9) << 20 : off_t(4) << 30), 0);
        ::close(fd);
    }
    // All four attempts must be caught with "not enough memory", and the VM must still throw,
    // catch and build arrays afterwards.
    Result r = run_here(
        "foreach (name in [\"huge\", \"bigger\"]) {\n"
        "  try { loadfile(\"@/\" + name + \".nut\"); print(\"loaded \") } catch (e) { print(e + \" \") }\n"
        "  try { dofile(\"@/\" + name + \".nut\"); print(\"done \") } catch (e) { print(e + \" \") }\n"
        "}\n"
        "try { throw \"still caught\" } catch (e) { print(e) }\n"
        "print(\" \" + [1, 2, 3].len())");
    EXPECT_TRUE(r.ok) << r.cap.err;
    EXPECT_EQ(r.cap.out, "not enough memory not enough memory not enough memory not enough memory still caught 3");

    // /proc/self/maps is a regular file whose size reads 0 however much it
    // holds: the bound on reading stops it when the VM has no room left.
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    // A limit of 1 leaves no room, so reading a file whose size reads 0 must still stop on the
    // memory bound.
    sq_setmemorylimit(v, 1);
    EXPECT_TRUE(SQ_FAILED(sqstd_loadfile(v, u"/proc/self/maps", SQTrue)));
    const SQChar* text = u"";
    sq_getlasterror(v);
    sq_getstring(v, -1, &text);
    EXPECT_EQ(u8(text), "not enough memory");
    sq_pop(v, 1);
    sq_close(v);
    EXPECT_TRUE(cap.pieces.empty()) << cap.err;
}

}  // namespace
