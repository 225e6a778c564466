#include "systems/unlisted/nes/script_host.h"

#include <cstdarg>
#include <cstring>

#include "device/local_files.h"
#include "script/sqstdlib.h"
#include "systems/common/delay.h"
#include "systems/common/log_sink.h"
#include "systems/unlisted/nes/nes_slot.h"
#include "systems/unlisted/nes/script_natives.h"

namespace {

constexpr int kPrintUnits = 1024;  // 1,023 of them text
constexpr int kEraseWaitMs = 1000;
constexpr int kWaitBytes = 1024;
constexpr std::uint16_t kCpuPoll = 0xE000;
constexpr std::uint16_t kPpuPoll = 0x0000;

struct Native {
    const SQChar* name;
    SQFUNCTION function;
};

// Registration order per job.
const Native dump_natives[] = {
    {u"cpu_write", native_cpu_write}, {u"cpu_read", native_cpu_read}, {u"ppu_read", native_ppu_read},
    {u"cpu_wd", native_cpu_wd},       {u"ppu_wd", native_cpu_wd},     {u"set_synphi2", native_set_synphi2},
    {u"show_log", native_show_log},
};
const Native flash_natives[] = {
    {u"cpu_write", native_cpu_write},
    {u"ppu_write", native_ppu_write},
    {u"flash_configure", native_flash_configure},
    {u"cpu_write_flash", native_cpu_write_flash},
    {u"prg_flash", native_prg_flash},
    {u"chr_flash", native_chr_flash},
    {u"show_log", native_show_log},
};
const Native save_read_natives[] = {
    {u"cpu_write", native_cpu_write}, {u"ram_read_write", native_cpu_read}, {u"show_log", native_show_log}};
const Native save_write_natives[] = {
    {u"cpu_write", native_cpu_write}, {u"ram_read_write", native_ram_write}, {u"show_log", native_show_log}};

struct NativeSet {
    const Native* natives;
    int count;
};

template <int N>
constexpr NativeSet set_of(const Native (&n)[N]) {
    return {n, N};
}

int call2(HSQUIRRELVM v, const SQChar* name, NesJobRecord* d, std::int32_t a, std::int32_t b) {
    const std::int32_t values[2] = {a, b};
    return call_script(v, name, d, 2, values);
}

// Polls the erased chip until its first byte reads 0xFF; false on Cancel, or
// when a poll's command file was lost: the erase is then in an unknown state,
// and nothing may be programmed over it. A poll whose reply does not arrive
// whole is not taken and is polled again; it changed nothing, so the slot's
// record forgets it (the driver stops at any other loss, so the record is
// empty when a wait starts). The wait buffer starts non-0xFF.
bool erase_wait(NesJobRecord* d, bool ppu) {
    std::uint8_t wait[kWaitBytes];
    std::memset(wait, 0x00, sizeof wait);
    for (;;) {
        delay_ms(kEraseWaitMs);
        if (ppu)
            nes_ppu_read(kPpuPoll, wait, kWaitBytes);
        else
            nes_cpu_read(kCpuPoll, wait, kWaitBytes);
        const unsigned lost = nes_command_losses();
        if ((lost & kNesLostFile) != 0) return false;
        if (lost == 0 && wait[0] == 0xFF) return true;
        nes_clear_command_lost();
        if (d->cancel_flag.load()) return false;
    }
}

}  // namespace

void script_print(HSQUIRRELVM v, const SQChar* format, ...) {
    SQChar text[kPrintUnits] = {};
    va_list args;
    va_start(args, format);
    scvsprintf(text, kPrintUnits, format, args);
    va_end(args);
    auto* d = static_cast<NesJobRecord*>(sq_getforeignptr(v));
    if (d != nullptr) d->report_err(outside_text(QString::fromUtf16(text)));
}

HSQUIRRELVM open_vm(NesJobRecord* d) {
    HSQUIRRELVM v = sq_open(1024);
    sq_setforeignptr(v, d);
    // Cancel stops the script at its next statement, with a script error.
    sq_setinterruptflag(v, &d->cancel_flag);
    sq_setprintfunc(v, script_print, script_print);
    // Stays at the bottom for the whole run: the io library and the natives go
    // into it, and it is the script file's this.
    sq_pushroottable(v);
    sqstd_seterrorhandlers(v);
    sqstd_register_iolib(v);
    return v;
}

void add_native(HSQUIRRELVM v, const SQChar* name, SQFUNCTION function) {
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, function, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

int call_script(HSQUIRRELVM v, const SQChar* name, NesJobRecord* d, int n, const std::int32_t* values) {
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sq_get(v, -2))) {
        sq_settop(v, top);
        return -1;
    }
    sq_pushroottable(v);
    sq_pushuserpointer(v, d);
    for (int i = 0; i < n; ++i) sq_pushinteger(v, values[i]);
    const SQRESULT result = sq_call(v, n + 2, SQFalse, SQTrue);
    sq_settop(v, top);
    return result;
}

bool script_driver(HSQUIRRELVM v, NesJobRecord* d) {
    // Anything but a regular file fails as a file that cannot be opened.
    if (!local_file_is_regular(d->script_path) || SQ_FAILED(sqstd_dofile(v, d->script_path, SQFalse, SQTrue))) {
        d->report_err(QStringLiteral("dump core script error\n"));
        return false;
    }
    auto line = [d](const char* text) { d->report_msg(nes_text(text)); };
    // A cancelled call, or one during which a slot command was lost, ends the
    // run at once, as Cancel in an erase wait does: no later stage runs, and a
    // later function that happens to succeed cannot turn the run into a
    // success.
    auto stopped = [d] { return d->cancel_flag.load() || nes_command_lost(); };
    int last = -1;
    // A stage that reads or writes: its start line, the script function with
    // its two arguments, and its finish line unless the run was stopped,
    // which the false it gives then ends.
    auto stage = [&](const char* start, const SQChar* function, std::int32_t a, std::int32_t b, const char* finish) {
        line(start);
        last = call2(v, function, d, a, b);
        if (stopped()) return false;
        line(finish);
        return true;
    };
    const auto crc = static_cast<std::int32_t>(d->crc);
    switch (d->job) {
        case kNesReadSave:
            if (!stage("Read SRAM...", u"ram_dump", d->ram_size, crc, "SRAM read finish.")) return false;
            break;
        case kNesWriteSave:
            if (!stage("Write SRAM...", u"ram_dump", d->ram_size, crc, "SRAM write finish.")) return false;
            break;
        case kNesDump:
            if (!stage("Start dump PRG...", u"cpu_dump", d->prg_size, crc, "Dump PRG finish.")) return false;
            if (d->chr_size != 0 && !stage("Start dump CHR...", u"ppu_dump", d->chr_size, crc, "Dump CHR finish."))
                return false;
            break;
        case kNesFlash:
            line("Start erase PRG...");
            call2(v, u"cpu_erase", d, d->prg_size, crc);
            if (stopped() || !erase_wait(d, false)) return false;
            line("Erase PRG finish.");
            if (d->chr_size != 0) {
                line("Start erase CHR...");
                call2(v, u"ppu_erase", d, d->chr_size, d->chr_size);
                if (stopped() || !erase_wait(d, true)) return false;
                line("Erase CHR finish.");
            }
            if (!stage("Start flash PRG...", u"cpu_flash", d->prg_size, d->prg_size, "Flash PRG finish.")) return false;
            if (d->chr_size != 0 &&
                !stage("Start flash CHR...", u"ppu_flash", d->chr_size, d->chr_size, "Flash CHR finish."))
                return false;
            break;
        default: break;
    }
    return last >= 0;
}

bool run_script_job(NesJobRecord* d) {
    NativeSet natives{};
    switch (d->job) {
        case kNesDump: natives = set_of(dump_natives); break;
        case kNesFlash: natives = set_of(flash_natives); break;
        case kNesReadSave: natives = set_of(save_read_natives); break;
        case kNesWriteSave: natives = set_of(save_write_natives); break;
        default: d->report_msg(nes_text("Unknow operate!")); return false;
    }
    HSQUIRRELVM v = open_vm(d);
    for (int i = 0; i < natives.count; ++i) add_native(v, natives.natives[i].name, natives.natives[i].function);
    const bool result = script_driver(v, d);
    sq_pop(v, 1);
    sq_close(v);
    return result;
}
