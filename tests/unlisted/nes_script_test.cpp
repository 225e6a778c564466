// The mapper-script host and the natives, through NES jobs started from the
// window: what scripts see, what reaches the slot, and every failure's lines.
#include "systems/unlisted/nes/script_host.h"
#include "tests/unlisted/nes_path_fixture.h"

namespace {

// Drives NES script jobs through the window fixture. Each test inserts an emulated cartridge,
// writes mapper scripts with add_script, and chooses a script and sizes on the NES panel. It then
// presses a button or starts ThreadNES directly and inspects the log signals, the written file,
// bus operations, command files and the thread's record. NesScript adds an NROM helper that
// remembers the PRG and CHR it inserts, a dump helper, and lookups over the collected signals.
// Tests that start the thread by hand clear signals_ before start and call finish after it.
class NesScript : public NesPathTest {
protected:
    // An NROM cartridge, 32 KB PRG and 8 KB CHR, with save RAM.
    void nrom() {
        emu::NesCartridge c;
        c.prg = test_image(0x8000, 1);
        c.chr = test_image(0x2000, 2);
        c.prg_ram_size = 0x2000;
        // prg_ and chr_ keep the inserted images so tests can compare dumped files and slices
        // against them.
        prg_ = c.prg;
        chr_ = c.chr;
        insert(c);
    }
    // Dumps through the named script with the given CHR SIZE.
    void dump_with(const QString& script, const char* chr = "8 KB") {
        // Save RAM stays NONE and PRG stays 32 KB, so callers vary only the CHR size. Every call
        // writes out.nes in the same place, replacing the previous dump.
        select_nes(script);
        sizes("NONE", "32 KB", chr);
        run(w->dump_button, path("out.nes"));
    }
    bool has_err_containing(const QString& part) const {
        // Searches signals_ rather than lines(), so a red line anywhere in the recorded signals
        // counts.
        for (const Signal& s : signals_)
            if (s.kind == Signal::Err && s.text.contains(part)) return true;
        return false;
    }
    int index_of(const Signal& s) const {
        // Returns the position in lines() of the first line that same() matches, or -1 if none
        // matches.
        const std::vector<Signal> got = lines();
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i].same(s)) return static_cast<int>(i);
        return -1;
    }

    emu::Bytes prg_, chr_;
};

// A complete reader pair that copies all of PRG from CPU $8000 and all of CHR from PPU 0. Several
// scripts append or prepend it so that only the part under test differs.
const char* const kReadsAll = R"(
function cpu_dump(d, prg_size, crc) { cpu_read(d, 0x8000, prg_size); }
function ppu_dump(d, chr_size, crc) { ppu_read(d, 0, chr_size); }
)";

TEST_F(NesScript, ScriptFailuresAndWhatDecidesTheResult) {
    // In prgfails.nut the throwing cpu_dump comes after kReadsAll and replaces its reader. The
    // case still expects result 1 and all four stage lines, with the throw reported in red.
    // noppu.nut lacks ppu_dump, yet the CHR stage lines appear, the result is 0 and no report
    // names the gap.
    struct Case {
        const char* name;
        std::string text;
        const char* chr;
        int result;
        std::vector<const char*> stages;  // the white stage lines, in order
        const char* report;               // a red line holds this; null: none
    } cases[] = {
        {"syntax.nut", "function cpu_dump(d, p, c) { local = ; }", "8 KB", 0, {}, "line = (1)"},
        {"toplevel.nut",
         std::string("throw \"at load\";\n") + kReadsAll,
         "8 KB",
         0,
         {},
         "AN ERROR HAS OCCURED [at load]"},
        {"prgfails.nut",
         std::string(kReadsAll) + "function cpu_dump(d, p, c) { throw \"no prg\"; }",
         "8 KB",
         1,
         {"Start dump PRG...", "Dump PRG finish.", "Start dump CHR...", "Dump CHR finish."},
         "AN ERROR HAS OCCURED [no prg]"},
        {"noppu.nut",
         "function cpu_dump(d, p, c) { cpu_read(d, 0x8000, p); }",
         "8 KB",
         0,
         {"Start dump PRG...", "Dump PRG finish.", "Start dump CHR...", "Dump CHR finish."},
         nullptr},
        {"nochr.nut",
         "function cpu_dump(d, p, c) { cpu_read(d, 0x8000, p); }",
         "NONE/CHR-RAM",
         1,
         {"Start dump PRG...", "Dump PRG finish."},
         nullptr},
        {"nochrfail.nut",
         "function cpu_dump(d, p, c) { cpu_read(d, 0x8000); }\nfunction ppu_dump(d, c, r) {}",
         "NONE/CHR-RAM",
         0,
         {"Start dump PRG...", "Dump PRG finish."},
         "AN ERROR HAS OCCURED [argument number error]"},
    };
    nrom();
    // All scripts are written first, so every case runs with the whole set present in the mapper
    // folder.
    for (const Case& k : cases) add_script(k.name, k.text);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        dump_with(k.name, k.chr);
        EXPECT_EQ(result(), k.result) << dump_signals();
        std::vector<Signal> stages;
        // Only white lines starting with "Start dump" or "Dump " count as stages; probe output and
        // file names are left out.
        for (const Signal& s : lines())
            if (s.kind == Signal::Msg && (s.text.startsWith("Start dump") || s.text.startsWith("Dump ")))
                stages.push_back(s);
        // ASSERT_EQ leaves the whole test, so a stage count mismatch skips the remaining cases.
        ASSERT_EQ(stages.size(), k.stages.size()) << dump_signals();
        for (std::size_t i = 0; i < stages.size(); ++i) EXPECT_EQ(stages[i].text, k.stages[i]);
        if (k.report != nullptr) {
            EXPECT_TRUE(has_err_containing(k.report)) << dump_signals();
        }
        // A missing function is not reported; only the job's own line is red.
        if (k.report == nullptr && k.result == 0) {
            int red = 0;
            for (const Signal& s : lines()) red += s.kind == Signal::Err;
            EXPECT_EQ(red, 1) << dump_signals();
        }
        // Only the scripts that fail while loading (a syntax error, or a top-level throw) may log
        // "dump core script error"; every other case must not.
        const bool loads = std::string(k.name) != "syntax.nut" && std::string(k.name) != "toplevel.nut";
        EXPECT_EQ(has_line(err("dump core script error\n")), !loads);
        if (k.result == 0) {
            // Every failed run ends with this exact red line, whatever came before it.
            EXPECT_TRUE(lines().back().same(err("Script execute error."))) << dump_signals();
        }
    }
}

TEST_F(NesScript, ScriptsRecurseDeepOnTheWorkerAndRunawaysStop) {
    // 100,000 nested calls on the worker thread; unbounded recursion through
    // a native that calls back ends in a report, not a crash.
    nrom();
    // The deep recursion below depends on the worker thread having been given kStackBytes of
    // stack.
    ASSERT_EQ(w->nes_thread->stackSize(), ThreadNES::kStackBytes);
    add_script("deep.nut", std::string(R"(
function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1) }
function cpu_dump(d, prg_size, crc) {
    if (depth(100000) != 100000) throw "too shallow";
    cpu_read(d, 0x8000, prg_size);
}
function ppu_dump(d, chr_size, crc) { ppu_read(d, 0, chr_size); }
)"));
    add_script("again.nut", std::string(R"(
function again(a) { return a.map(@(v) again(a)) }
function cpu_dump(d, prg_size, crc) { again([1]); }
)"));
    add_script("runaway.nut", "function r(n) { return 1 + r(n + 1) }\nfunction cpu_dump(d, p, c) { r(0) }");
    dump_with("deep.nut");
    EXPECT_EQ(result(), 1) << dump_signals();
    const emu::Bytes file = file_bytes(path("out.nes"));
    // 16-byte header plus 32 KB of PRG plus 8 KB of CHR is 0xA010 bytes. The PRG slice shows the
    // dump went through after the 100,000-deep call returned.
    ASSERT_EQ(file.size(), 16u + 0x8000 + 0x2000);
    EXPECT_EQ(slice(file, 16, 0x8000), prg_);

    // Through a native the count of natives and nested runs stops it first,
    // as in Squirrel 3.1.
    dump_with("again.nut", "NONE/CHR-RAM");
    EXPECT_EQ(result(), 0);
    EXPECT_TRUE(has_err_containing("AN ERROR HAS OCCURED [Native stack overflow]"));

    // A runaway script recursion stops 150,000 frames deep, and its report
    // reaches the log with the ends of the call stack only.
    dump_with("runaway.nut", "NONE/CHR-RAM");
    EXPECT_EQ(result(), 0);
    EXPECT_TRUE(has_err_containing("AN ERROR HAS OCCURED [stack overflow]"));
    // Counts red call-stack frame lines and the single elision line. The 15 frames shown plus
    // 149985 left out add up to the 150,000-frame depth at which recursion stops.
    int frames = 0, left_out = 0;
    for (const Signal& s : lines()) {
        frames += s.kind == Signal::Err && s.text.startsWith("*FUNCTION [");
        left_out += s.kind == Signal::Err && s.text == "... 149985 frames left out ...\n";
    }
    EXPECT_EQ(frames, 15);
    EXPECT_EQ(left_out, 1);
}

TEST_F(NesScript, AMissingScriptStillCostsTheIdentificationRead) {
    nrom();
    add_script("gone.nut", kReadsAll);
    select_nes("gone.nut");
    // The script is deleted after it is selected, so the job finds the name but not the file.
    ASSERT_TRUE(QFile::remove(mapper_dir_ + "gone.nut"));
    run(w->dump_button, path("x.nes"));
    EXPECT_EQ(result(), 0);
    expect_lines(
        {ok("Start dump cartridge please wait..."), msg(script_path("gone.nut")), err("Script fail not exists.")});
    // The 0x2000-byte identification read at $E000 happens once, before the missing script is
    // noticed.
    EXPECT_EQ(window_reads(0xE000, 0x2000), 1);
    // The failed job must not leave an output file behind.
    EXPECT_FALSE(QFile::exists(path("x.nes")));
}

TEST_F(NesScript, PrintIsCutTo1023UnitsAndNativesExistAtLoad) {
    nrom();
    // The prints run at load, before any dump function is called. The second prints 2000 digits.
    add_script("print.nut", std::string(R"(
print(typeof cpu_read + " " + typeof show_log + " " + ("prg_flash" in getroottable()));
local long = "";
for (local i = 0; i < 2000; i++) long += (i % 10).tostring();
print(long);
)") + kReadsAll);
    dump_with("print.nut");
    EXPECT_EQ(result(), 1) << dump_signals();
    // At load in a dump job, cpu_read and show_log are already functions, while prg_flash is not
    // in the root table.
    EXPECT_TRUE(has_line(err("function function false"))) << dump_signals();
    QString expected;
    // Digits cycling 0 to 9 for 1023 units: the first 1023 of the 2000 printed, shown as a red
    // line.
    for (int i = 0; i < 1023; ++i) expected += QChar(u'0' + i % 10);
    EXPECT_TRUE(has_line(err(expected)));
    // No signal of any kind may carry more than 1023 units of text.
    for (const Signal& s : signals_) EXPECT_LE(s.text.size(), 1023);
    // Both prints come before the first stage line.
    EXPECT_LT(index_of(err(expected)), index_of(msg("Start dump PRG...")));
}

// Each probe calls one native and logs what it raised.
const char* const kProbes = R"(
function probe(d, label, f) {
    try { f(); show_log(d, label + ": ok"); }
    catch (e) { show_log(d, label + ": " + e); }
}
function cpu_dump(d, prg_size, crc) {
    probe(d, "two arguments", @() cpu_read(d, 0x8000));
    probe(d, "float length", @() cpu_read(d, 0x8000, 1.5));
    probe(d, "null d", @() cpu_read(null, 0x8000, 16));
    probe(d, "null d, text length", @() cpu_read(null, 0x8000, "x"));
    probe(d, "show_log number", @() show_log(d, 5));
    probe(d, "show_log alone", @() show_log(d));
    probe(d, "set_synphi2 text", @() set_synphi2(d, "on"));
    probe(d, "cpu_wd float pair", @() cpu_wd(d, 0x8000, 0, 0x6000, 1.0));
    // 16 + 40961 passes the 40976 bytes of the job buffer.
    probe(d, "past the buffer", @() cpu_read(d, 0x8000, 40961));
    probe(d, "wide length", @() cpu_read(d, 0x8000, 65792));
    probe(d, "rest of prg", @() cpu_read(d, 0x8000, prg_size - 256));
    probe(d, "ppu_wd no length", @() ppu_wd(d, 0x8000, 0));
    probe(d, "cpu_write lone address", @() cpu_write(d, 0x9000, 0x80, 0xA000));
    probe(d, "cpu_write null d", @() cpu_write(null, 0x9001, 0x81));
    probe(d, "set_synphi2 7", @() set_synphi2(d, 7));
    probe(d, "set_synphi2 0", @() set_synphi2(d, 0));
}
function ppu_dump(d, chr_size, crc) {
    probe(d, "ppu mirror", @() ppu_read(d, 0x5000, 16));
    probe(d, "rest of chr", @() ppu_read(d, 0, chr_size - 16));
    probe(d, "ppu at the end", @() ppu_read(d, 0, 1));
    // The PRG cursor may go on into the CHR area, but not past the buffer.
    probe(d, "cpu past the end", @() cpu_wd(d, 0x8000, 8193));
    probe(d, "cpu_write bad pair", @() cpu_write(d, 0x9002, 0x82, 0xA000, "x"));
}
)";

TEST_F(NesScript, NativesCheckTheirArgumentsAndStayInsideTheBuffer) {
    nrom();
    add_script("probe.nut", kProbes);
    dump_with("probe.nut");
    ASSERT_EQ(result(), 1) << dump_signals();
    std::vector<QString> probes;
    // Probe lines are white lines holding ": ". Lines holding " CRC: " are excluded, as they share
    // the pattern without coming from probes.
    for (const Signal& s : lines())
        if (s.kind == Signal::Msg && s.text.contains(": ") && !s.text.contains(" CRC: ")) probes.push_back(s.text);
    // past the buffer asks for 16 + 40961 = 40977 bytes, one more than 40976, and fails. wide
    // length asks for 65792 (0x10100) and succeeds; the file shows 256 bytes from it. cpu past the
    // end starts with the PRG cursor at 16 + 32768 = 32784, and 32784 + 8193 = 40977 overruns by
    // one.
    const std::vector<QString> expected = {
        "two arguments: argument number error",
        "float length: argument type error",
        "null d: 1st argument must be d (userpointer)",
        "null d, text length: argument type error",
        "show_log number: show_log:wrong parameter",
        "show_log alone: argument number error",
        "set_synphi2 text: argument type error",
        "cpu_wd float pair: argument type error",
        "past the buffer: transfer outside the job buffer",
        "wide length: ok",
        "rest of prg: ok",
        "ppu_wd no length: ok",
        "cpu_write lone address: ok",
        "cpu_write null d: ok",
        "set_synphi2 7: ok",
        "set_synphi2 0: ok",
        "ppu mirror: ok",
        "rest of chr: ok",
        "ppu at the end: transfer outside the job buffer",
        "cpu past the end: transfer outside the job buffer",
        "cpu_write bad pair: argument type error",
    };
    EXPECT_EQ(probes, expected);

    // The buffer: 256 bytes of the wide read, then the rest of PRG read again
    // from $8000; CHR from PPU $1000 (0x5000 cut to 14 bits), then from 0.
    const emu::Bytes file = file_bytes(path("out.nes"));
    ASSERT_EQ(file.size(), 16u + 0x8000 + 0x2000);
    // After the 16-byte header, the wide read left 256 PRG bytes, and rest of prg restarted at
    // $8000 for the remaining 32512.
    EXPECT_EQ(slice(file, 16, 256), slice(prg_, 0, 256));
    EXPECT_EQ(slice(file, 16 + 256, 0x8000 - 256), slice(prg_, 0, 0x8000 - 256));
    // CHR begins with 16 bytes from $1000, from ppu mirror, then 8176 bytes from 0, which fill the
    // CHR area exactly, so ppu at the end has no room.
    EXPECT_EQ(slice(file, 16 + 0x8000, 16), slice(chr_, 0x1000, 16));
    EXPECT_EQ(slice(file, 16 + 0x8000 + 16, 0x2000 - 16), slice(chr_, 0, 0x2000 - 16));
    const int total = 16 + 0x8000 + 0x2000;
    std::vector<Signal> progress_seen;
    for (const Signal& s : signals_)
        if (s.kind == Signal::Progress) progress_seen.push_back(s);
    // One progress signal per successful transfer, plus ppu_wd with length 0, which repeats the
    // last value. The final (1, 1) is the job's own close.
    const std::vector<Signal> expected_progress = {progress(16 + 256, total),
                                                   progress(16 + 0x8000, total),
                                                   progress(16 + 0x8000, total),  // ppu_wd, length 0
                                                   progress(16 + 0x8000 + 16, total),
                                                   progress(total, total),
                                                   progress(1, 1)};
    ASSERT_EQ(progress_seen.size(), expected_progress.size()) << dump_signals();
    for (std::size_t i = 0; i < expected_progress.size(); ++i) EXPECT_TRUE(progress_seen[i].same(expected_progress[i]));

    // Register writes: the pair without a value is dropped, null d writes,
    // and the pair before a bad one stays queued.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    // Only CPU writes reaching the cartridge bus count. The trailing 0xA000 without a value adds
    // nothing, and the null-d write still goes through.
    for (const emu::NesBusOp& op : cart_->bus())
        if (op.kind == emu::NesBusOp::CpuWrite) writes.push_back({op.address, op.value});
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected_writes = {{0x9000, 0x80}, {0x9001, 0x81}};
    EXPECT_EQ(writes, expected_writes);
    // The pair 0x9002/0x82 before the string value stays in the queue, since the call raised
    // before the queue was sent.
    ASSERT_EQ(write_queue.count, 1);
    EXPECT_EQ(write_queue.addresses[0], 0x9002);
    EXPECT_EQ(write_queue.values[0], 0x82);
    EXPECT_EQ(write_queue.queue_mode, 0);  // set_synphi2 0 came last
}

// cpu_wd collects 128 pairs and the command carries 124; ppu_wd is the same
// native under another name.
TEST_F(NesScript, BatchedAccessSendsAtMost124PairsUnderEitherName) {
    nrom();
    std::string pairs;
    // 130 address/value pairs, address 0x6000 + i and value i, passed to both natives.
    for (int i = 0; i < 130; ++i) pairs += ", " + std::to_string(0x6000 + i) + ", " + std::to_string(i);
    add_script("wd.nut", "function cpu_dump(d, p, c) {\n  cpu_wd(d, 0x8000, 16" + pairs + ");\n  ppu_wd(d, 0x8000, 16" +
                             pairs + ");\n  cpu_read(d, 0x8000, p - 32);\n}\n");
    dump_with("wd.nut", "NONE/CHR-RAM");
    ASSERT_EQ(result(), 1) << dump_signals();
    std::vector<emu::Bytes> batches;
    for (const emu::Bytes& f : emu_.command_files())
        if (f.size() == 512 && f[1] == 0x0E && f[2] == 0x13) batches.push_back(f);
    ASSERT_EQ(batches.size(), 2u);
    // The count byte is 124 although 130 pairs were given.
    EXPECT_EQ(batches[0][3], 124);
    for (int k = 0; k < 124; ++k) {
        // Each pair takes 4 bytes from offset 12: a little-endian address, then the value. For k =
        // 1, bytes 16 and 17 give 0x6001 and byte 18 holds 1.
        EXPECT_EQ(batches[0][std::size_t(12 + 4 * k)] | batches[0][std::size_t(13 + 4 * k)] << 8, 0x6000 + k);
        EXPECT_EQ(batches[0][std::size_t(14 + 4 * k)], k);
    }
    // The first 510 bytes of both batches are equal, so the two names build the same command.
    EXPECT_TRUE(std::equal(batches[0].begin(), batches[0].begin() + 510, batches[1].begin()));
    int ram_writes = 0;
    for (const emu::NesBusOp& op : cart_->bus()) ram_writes += op.kind == emu::NesBusOp::CpuWrite;
    // Each batch produced 124 bus writes, 248 in all; pairs 125 to 130 never reach the cartridge.
    EXPECT_EQ(ram_writes, 2 * 124);
    const emu::Bytes file = file_bytes(path("out.nes"));
    EXPECT_EQ(slice(file, 16, 16), slice(prg_, 0, 16));
    // Each call's 16-byte read of $8000 advances the PRG cursor, so file bytes 16 to 31 and 32 to
    // 47 both hold the first 16 PRG bytes; the final read of p - 32 fills the rest.
    EXPECT_EQ(slice(file, 32, 16), slice(prg_, 0, 16));  // ppu_wd reads CPU space into the PRG cursor
}

// A script that catches the error of a lost command and goes on gets no
// further: each native that would reach the slot raises the loss again before
// its command, so nothing more goes out, and the run fails all the same.
TEST_F(NesScript, AScriptThatCatchesALostCommandSendsNothingMore) {
    nrom();
    cart_->firmware_label = "NES_PCB02_FW402";  // reads go out as commands
    add_script("goes_on.nut", R"(
function attempt(d, label, f) {
    try { f(); show_log(d, label + ": ok"); }
    catch (e) { show_log(d, label + ": " + e); }
}
function cpu_dump(d, prg_size, crc) {
    attempt(d, "lost", @() cpu_read(d, 0x8000, 16));
    attempt(d, "read", @() cpu_read(d, 0x8000, 16));
    attempt(d, "write", @() cpu_write(d, 0x8000, 1));
    attempt(d, "batch", @() cpu_wd(d, 0x8000, 16, 0x8000, 1));
}
)");
    emu_.device().lose_command = {0x0E, 0x04, 5};  // the first after the identification read
    dump_with("goes_on.nut", "NONE/CHR-RAM");
    // The lost command must really have been dropped. The trap is then cleared so later jobs on
    // the same device are unaffected.
    EXPECT_TRUE(emu_.device().lose_command.lost);
    emu_.device().lose_command = {};
    EXPECT_EQ(result(), 0);
    expect_lines({ok("Start dump cartridge please wait..."), msg(script_path("goes_on.nut")), msg("Start dump PRG..."),
                  msg("lost: slot command lost"), msg("read: slot command lost"), msg("write: slot command lost"),
                  msg("batch: slot command lost"), err("Script execute error.")});
    // The command list must match exactly, so any command sent after the loss would appear as an
    // extra entry.
    EXPECT_EQ(nes_commands(), (std::vector<std::uint8_t>{0x01, 0x04, 0x04, 0x04, 0x04}));
}

TEST_F(NesScript, SaveWriteWithTheCheckRunsTwoFreshVmsAndHandsOnTheCrc) {
    nrom();
    add_script("ram.nut", R"(
function ram_dump(d, ram_size, crc) {
    show_log(d, ("marker" in getroottable()) ? "marker kept" : "fresh VM");
    ::marker <- 1;
    show_log(d, "crc " + crc);
    ram_read_write(d, 0x6000, ram_size);
}
function cpu_dump(d, prg_size, crc) { cpu_read(d, 0x8000, prg_size); }
)");
    select_nes("ram.nut");
    sizes("8 KB", "32 KB", "NONE/CHR-RAM");
    // Turns on the check after writing, which makes the job run ram_dump in two VMs. Both log
    // "fresh VM", so ::marker from the first does not survive into the second.
    w->settings->check[0]->setChecked(true);
    const QString save = path("s.sav");
    const emu::Bytes data = test_image(0x2000, 3);
    ASSERT_TRUE(write_file(save, data));
    run(w->write_button, save);
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_EQ(cart_->prg_ram(), data);
    std::vector<QString> said;
    for (const Signal& s : lines())
        if (s.text == "fresh VM" || s.text == "marker kept" || s.text.startsWith("crc ")) said.push_back(s.text);
    // Without an earlier dump, both runs receive crc 0.
    EXPECT_EQ(said, (std::vector<QString>{"fresh VM", "crc 0", "fresh VM", "crc 0"}));

    run(w->dump_button, path("d.nes"));
    ASSERT_EQ(result(), 1) << dump_signals();
    // The expected value is the CRC of PRG bytes 0x6000 to 0x7FFF, cast to signed 32 bits as the
    // script prints it.
    const auto crc = static_cast<std::int32_t>(crc32_of(prg_.data() + 0x6000, 0x2000));
    run(w->write_button, save);
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_TRUE(has_line(msg(QStringLiteral("crc %1").arg(crc))));
}

TEST_F(NesScript, ScriptPathIsClearedBetweenJobsAndALongOneIsRefused) {
    nrom();
    add_script("004_MMC3_TLROM.nut", kReadsAll);  // listed as 004_MMC3_TLROM
    // The listed name without .nut reaches this extensionless file, which is the one the job
    // loads.
    add_script("004_MMC3_TLROM", kReadsAll);      // the file that name reaches
    add_script("0.nut", kReadsAll);
    select_nes("004_MMC3_TLROM");
    EXPECT_EQ(nes_get_mapper(), 4);
    sizes("NONE", "32 KB", "8 KB");
    run(w->dump_button, path("a.nes"));
    ASSERT_EQ(result(), 1) << dump_signals();
    // Byte 6 of the iNES header carries the low mapper nibble in its top four bits: mapper 4 gives
    // 0x40.
    EXPECT_EQ(file_bytes(path("a.nes"))[6], 0x40);
    w->settings->combo[0]->setCurrentIndex(w->settings->combo[0]->findText("0.nut"));
    run(w->dump_button, path("b.nes"));
    ASSERT_EQ(result(), 1) << dump_signals();
    const QString expected = script_path("0.nut");
    const char16_t* units = w->nes_thread->script_path;
    EXPECT_EQ(QString::fromUtf16(units), expected);
    // After the shorter 0.nut path, every unit up to kScriptPathUnits must be zero, so nothing of
    // the earlier, longer path lingers.
    for (int i = expected.size(); i < kScriptPathUnits; ++i) ASSERT_EQ(units[i], 0) << i;

    // A script name that makes the path longer than the record holds.
    ThreadNES* t = w->nes_thread;
    // Together with mapper_dir_, the name makes a 300-unit path, which the test expects the job to
    // refuse before loading anything.
    t->script_name = QString(300 - mapper_dir_.size(), QLatin1Char('a'));
    signals_.clear();
    t->start();
    finish();
    EXPECT_EQ(result(), 0);
    expect_lines(
        {ok("Start dump cartridge please wait..."), err("Script path too long: " + mapper_dir_ + t->script_name)});
}

TEST_F(NesScript, DiagnosticBranchAndNoDevice) {
    nrom();
    ThreadNES* t = w->nes_thread;
    struct Case {
        int verify;
        const char* line;
    } cases[] = {{0, "Not Check afterwrite."}, {1, "Check afterwrite."}};
    for (const Case& k : cases) {
        // Job 7 takes the diagnostic branch. It logs the file name, the mapper and sizes, and a
        // line chosen by verify, then ends with result 1.
        t->job = 7;
        t->file_name = "some.nes";
        t->mapper = 4;
        t->prg_size = 131072;
        t->chr_size = 0;
        t->verify = k.verify;
        signals_.clear();
        t->start();
        finish();
        expect_signals({msg("some.nes"), msg("MMC:4,P:131072,C:0"), msg(k.line), progress(1, 1), ended(1)});
    }

    // With the drive gone, every listed job fails at device init and writes no command file.
    emu_.remove_drive(u"/media/user/RURIVA/");
    emu_.clear_log();
    for (int job : {0, 1, 2, 3, 9}) {
        t->job = job;
        signals_.clear();
        t->start();
        finish();
        expect_signals({err("Device init error."), progress(1, 1), ended(0)});
        EXPECT_TRUE(emu_.command_files().empty());
    }
}

// Without cpu_erase the host still waits for the chip at $E000; an erased
// chip ends the wait at the first poll, one wait after the call.
TEST_F(NesScript, AFlashScriptWithoutEraseFunctionsStillWaits) {
    emu::NesCartridge c;
    // A PRG filled with 0xFF stands for an erased chip, so the wait at $E000 ends at the first
    // poll.
    c.prg.assign(0x8000, 0xFF);
    insert(c);
    add_script("0.nut", "function cpu_flash(d, p, q) { prg_flash(d, 0x8000, p); }");
    select_nes();
    const emu::Bytes prg = test_image(0x8000, 5);
    ASSERT_TRUE(write_file(path("f.nes"), ines_image(0, prg, {})));
    run(w->flash_button, path("f.nes"));
    ASSERT_EQ(result(), 1) << dump_signals();
    // The wait issues one 1024-byte read at $E000 and one delay.
    EXPECT_EQ(window_reads(0xE000, 1024), 1);
    EXPECT_EQ(nes_delays.load(), 1);
    EXPECT_TRUE(cart_->prg() == prg);
    EXPECT_TRUE(has_line(msg("Erase PRG finish.")));
}

// Each file launcher of a kind-14 row fills the whole record from the NES
// panel and starts ThreadNES; without a device the job ends at once.
TEST_F(NesScript, TheFourLaunchersFillTheWholeRecord) {
    add_script("004_MMC3.nut", kReadsAll);
    add_script("0.nut", kReadsAll);
    select_nes("004_MMC3.nut");
    sizes("16 KB", "256 KB", "128 KB");
    w->settings->check[0]->setChecked(true);
    w->settings->check[1]->setChecked(true);
    emu_.remove_drive(u"/media/user/RURIVA/");
    struct Case {
        QPushButton* button;
        int job;
        bool save_dialog;
        const char* filter;
    } cases[] = {
        {w->dump_button, kNesDump, true, "NES Rom (*.nes);;All Rom (*.*)"},
        {w->flash_button, kNesFlash, false, "NES Rom (*.nes);;All Rom (*.*)"},
        {w->read_button, kNesReadSave, true, "NES save (*.sav);;All files (*.*)"},
        {w->write_button, kNesWriteSave, false, "NES save (*.sav);;All files (*.*)"},
    };
    ThreadNES* t = w->nes_thread;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.job);
        // Every field is reset to -1 or empty, so each value checked below must have been written
        // by the launcher itself.
        t->job = -1;
        t->mapper = t->ram_size = t->prg_size = t->chr_size = t->verify = t->sync_phi2 = -1;
        t->script_name.clear();
        dialog_calls.clear();
        const QString file = path(QStringLiteral("job%1").arg(k.job));
        run(k.button, file);
        // The launcher still shows a dialog and fills the record, but the job fails at device
        // init.
        expect_signals({err("Device init error."), progress(1, 1), ended(0)});
        ASSERT_EQ(dialog_calls.size(), 1u);
        EXPECT_EQ(dialog_calls[0].save, k.save_dialog);
        EXPECT_EQ(dialog_calls[0].filter, k.filter);
        EXPECT_EQ(t->job, k.job);
        EXPECT_EQ(t->mapper, 4);
        // The 16 KB, 256 KB and 128 KB choices appear in bytes: 16384, 262144 and 131072.
        EXPECT_EQ(t->ram_size, 16384);
        EXPECT_EQ(t->script_name, "004_MMC3.nut");
        EXPECT_EQ(t->prg_size, 262144);
        EXPECT_EQ(t->chr_size, 131072);
        EXPECT_EQ(t->file_name, file);
        EXPECT_EQ(t->verify, 1);
        EXPECT_EQ(t->sync_phi2, 1);
        EXPECT_TRUE(w->dump_button->isEnabled());  // idle again
    }
}

TEST_F(NesScript, AnUnknownJobMakesNoVm) {
    ThreadNES* t = w->nes_thread;
    // Job 5 is not a script job. run_script_job returns false and logs a single line without
    // creating a VM.
    t->job = 5;
    signals_.clear();
    EXPECT_FALSE(run_script_job(t));
    expect_signals({msg("Unknow operate!")});
}

TEST_F(NesScript, NamesAndScriptOutputHoldingMarkupShowAsWritten) {
    // File and script names come from the user, script output from the
    // script: each is text on its line, never rich text nor format.
    nrom();
    // Holds a tag, an entity, an argument marker and a percent sign, so rich-text display or
    // argument substitution would change how it shows.
    const QString marked = QStringLiteral("<b>&amp;%1 100%");
    const QString script = QStringLiteral("<b>&amp;%1.nut");  // as long as a listed name may be
    add_script(script, std::string(R"(
print("<i>&lt;%2 100%");
function cpu_dump(d, prg_size, crc) { show_log(d, "<u>&amp;%1</u> 100%"); cpu_read(d, 0x8000, prg_size); }
function ppu_dump(d, chr_size, crc) { ppu_read(d, 0, chr_size); }
)"));
    const QString file = path(marked + QStringLiteral(".bin"));
    const QString short_file = path(marked + QStringLiteral(" short.bin"));
    const QString missing = path(QStringLiteral("missing folder/") + marked + QStringLiteral(".bin"));
    ASSERT_TRUE(write_file(file, ines_image(0, test_image(0x8000, 3), test_image(0x2000, 4))));
    ASSERT_TRUE(write_file(short_file, emu::Bytes(0x1000, 1)));
    const emu::Bytes file_bytes_now = file_bytes(file);
    const emu::Bytes save(file_bytes_now.begin(), file_bytes_now.begin() + 0x2000);
    const auto white = [](const QString& t) { return LogLine{t, kWhite}; };
    const auto red = [](const QString& t) { return LogLine{t, kRed}; };
    struct Case {
        const char* name;
        QPushButton* button;  // null: the record's diagnostic branch
        const char* ram;
        QString file;
        std::vector<LogLine> lines;
    } cases[] = {
        {"dump",
         w->dump_button,
         "NONE",
         path(marked + QStringLiteral(".nes")),
         {white(script_path(script)), red("<i>&lt;%2 100%"), white("<u>&amp;%1</u> 100%"),
          white(path(marked + QStringLiteral(".nes")))}},
        {"dump to a folder that is not there",
         w->dump_button,
         "NONE",
         missing,
         {red("Can not write file :" + missing)}},
        {"save write",
         w->write_button,
         "8 KB",
         file,
         {white(QStringLiteral("Read sram file %1(0x%2)").arg(file, crc_text(save))), white(script_path(script)),
          red("<i>&lt;%2 100%"), red("Script execute error:" + script_path(script))}},
        {"save write from a short file",
         w->write_button,
         "8 KB",
         short_file,
         {red("Load sram file error(size error): " + short_file)}},
        {"flash", w->flash_button, "NONE", file, {white("Read rom file " + file)}},
        {"flash from a file that is not there",
         w->flash_button,
         "NONE",
         missing,
         {red("Load rom file error(size error): " + missing)}},
        {"diagnostic branch", nullptr, "NONE", file, {white(file)}},
    };
    // known gathers every expected line of all cases for the percent check below.
    std::vector<LogLine> known;
    for (const Case& k : cases) known.insert(known.end(), k.lines.begin(), k.lines.end());
    select_nes(script);
    sizes("NONE", "32 KB", "8 KB");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Sets the save RAM size for this case; the save write cases need 8 KB.
        choose(1, k.ram);
        w->console->clear();
        if (k.button != nullptr) {
            run(k.button, k.file);
        } else {
            // With no button, the job is started by hand through the diagnostic branch, which logs
            // only the file name.
            w->nes_thread->job = 7;
            w->nes_thread->file_name = k.file;
            signals_.clear();
            w->nes_thread->start();
            finish();
        }
        const std::vector<LogLine> log = log_lines(w->console);
        for (const LogLine& want : k.lines) EXPECT_NE(std::find(log.begin(), log.end(), want), log.end()) << want;
        // Any line showing part of a name or of the script's text shows all of it.
        for (const LogLine& line : log) {
            if (line.text.contains(QLatin1Char('%'))) {
                EXPECT_NE(std::find(known.begin(), known.end(), line), known.end()) << line;
            }
        }
    }
}

}  // namespace
