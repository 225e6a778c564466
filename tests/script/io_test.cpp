// The io library: file streams in a temporary folder, dofile and loadfile,
// and how script files are decoded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "script/sqstdlib.h"
#include "tests/script/script_harness.h"

using namespace scripttest;

namespace {

class scriptIo : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ruriva-io-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string path(const std::string& n) const { return dir_ + "/" + n; }
    void write(const std::string& n, const std::string& content) const {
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
        for (size_t p; (p = src.find('@')) != std::string::npos;) src.replace(p, 1, dir_);
        return run(src);
    }
    std::string dir_;
};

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
    EXPECT_EQ(r.cap.out, "file 22 22 65 4660 -2 1.5 -1 48879 0.25 1 1 52 63 2");
    std::string bytes = read("n.bin");
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x34);  // little endian
}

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
        EXPECT_EQ(r.cap.pieces[0], std::string("\nAN ERROR HAS OCCURED [") + c.err + "]\n") << c.src;
    }
}

TEST_F(scriptIo, StreamRules) {
    struct C {
        const char* src;
        const char* out;
    };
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

TEST_F(scriptIo, StandardStreams) {
    Result r = run(
        "print(typeof stdout + typeof stderr + typeof stdin + (stdout instanceof file) + (file instanceof stream))");
    // `file` is a class, not an instance, so the last test is false.
    EXPECT_EQ(r.cap.out, "filefilefiletruefalse");
    r = run("print((stdout instanceof stream) + \" \" + stdout.flush())");
    EXPECT_EQ(r.cap.out, "true 1");
}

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

TEST_F(scriptIo, DofileWithSyntaxError) {
    write("broken.nut", "local a = \n");
    Result r = run_here("try { dofile(\"@/broken.nut\") } catch (e) { print(e) }");
    EXPECT_EQ(r.cap.out, "expression expected");
    EXPECT_TRUE(r.cap.pieces.empty());  // raiseerror defaults to false
    r = run_here("try { dofile(\"@/broken.nut\", true) } catch (e) { print(e) }");
    EXPECT_EQ(r.cap.out, "expression expected");
    ASSERT_EQ(r.cap.pieces.size(), 1u);
    EXPECT_EQ(r.cap.pieces[0], dir_ + "/broken.nut line = (2) column = (1) : error expression expected\n");
    r = run_here("try { loadfile(\"@/none.nut\") } catch (e) { print(e) }");
    EXPECT_EQ(r.cap.out, "cannot open the file");
}

TEST_F(scriptIo, HostFileObjects) {
    Capture cap;
    HSQUIRRELVM v = open_vm(&cap);
    FILE* f = std::fopen(path("host.bin").c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    sq_pushroottable(v);
    sq_pushstring(v, _SC("out"), -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_createfile(v, f, SQFalse)));
    FILE* back = nullptr;
    EXPECT_TRUE(SQ_SUCCEEDED(sqstd_getfile(v, -1, &back)));
    EXPECT_EQ(back, f);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    std::u16string src = u16("out.writen(0x41, 'b'); out.writen(0x42, 'b'); out.flush()");
    sq_compilebuffer(v, src.c_str(), static_cast<SQInteger>(src.size()), _SC("t"), SQTrue);
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << cap.err;
    sq_close(v);  // not owned: still open
    EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    char buf[3] = {};
    EXPECT_EQ(std::fread(buf, 1, 2, f), 2u);
    EXPECT_EQ(std::string(buf), "AB");
    std::fclose(f);
}

TEST_F(scriptIo, FileEncodings) {
    // UTF-8 with BOM decodes; without BOM every byte is one character.
    write("bom.nut", "\xEF\xBB\xBFprint(\"\xC3\xA9\".len())");
    write("plain.nut", "print(\"\xC3\xA9\".len())");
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
        write("bad.nut", std::string("\xEF\xBB\xBFlocal s = \"") + c.bytes + "\"; print(s.len() + \" \" + (s == \"" +
                             c.same_as + "\"))");
        Result r = run_here("dofile(\"@/bad.nut\")");
        EXPECT_EQ(r.cap.out, std::string(c.len) + " true") << r.cap.err;
    }
}

}  // namespace
