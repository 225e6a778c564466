#include "systems/unlisted/nes/script_natives.h"

#include <cstdint>

#include "systems/common/log_sink.h"
#include "systems/unlisted/nes/nes_slot.h"
#include "systems/unlisted/nes/write_queue.h"

namespace {

constexpr int kMaxPairs = 128;  // collected by cpu_wd; the command carries 124

// Stack slots: 1 is the call's this, 2 is d, slot k + 1 the k-th argument.
constexpr SQInteger kD = 2;
constexpr SQInteger kAddr = 3;
constexpr SQInteger kLen = 4;

SQInteger number_error(HSQUIRRELVM v) { return sq_throwerror(v, u"argument number error"); }
SQInteger type_error(HSQUIRRELVM v) { return sq_throwerror(v, u"argument type error"); }

// Fewer script arguments than min (d counted), this not counted.
bool too_few(HSQUIRRELVM v, int min) { return sq_gettop(v) - 1 < min; }

bool integer_at(HSQUIRRELVM v, SQInteger slot, SQInteger* out) {
    if (sq_gettype(v, slot) != OT_INTEGER) return false;
    sq_getinteger(v, slot, out);
    return true;
}

enum class Cursor { Prg, Chr };

// Whether length bytes from the cursor lie inside the job buffer; a script
// may ask for more than the job's sizes, and nothing outside may be touched.
bool fits(const NesJobRecord& d, std::int32_t cursor, long long length) {
    return d.buffer != nullptr && cursor >= 0 && length >= 0 &&
           static_cast<long long>(cursor) + length <= static_cast<long long>(d.total_size);
}

SQInteger outside_buffer(HSQUIRRELVM v) { return sq_throwerror(v, u"transfer outside the job buffer"); }

// Once a slot command of the job is lost, the cartridge is not in the state
// the script believes, and a reply it reads may be an earlier one: the native
// that finds the loss, after its own command or before one, stops the script.
SQInteger command_lost(HSQUIRRELVM v) { return sq_throwerror(v, u"slot command lost"); }

using Transfer = void (*)(std::uint16_t address, std::uint8_t* at, int length);

// The transfer natives: (d, addr, len), len cut to 16 bits unless wide.
SQInteger transfer(HSQUIRRELVM v, Cursor which, bool wide, Transfer command) {
    if (too_few(v, 3)) return number_error(v);
    SQInteger addr = 0, len = 0;
    if (!integer_at(v, kAddr, &addr)) return type_error(v);
    if (!integer_at(v, kLen, &len)) return type_error(v);
    const long long n = wide ? static_cast<long long>(len) : static_cast<long long>(len & 0xFFFF);
    NesJobRecord* d = nullptr;
    if (SQ_FAILED(get_job(v, &d))) return SQ_ERROR;
    std::int32_t& cursor = which == Cursor::Prg ? d->prg_pos : d->chr_pos;
    if (!fits(*d, cursor, n)) return outside_buffer(v);
    if (nes_command_lost()) return command_lost(v);
    command(static_cast<std::uint16_t>(addr), d->buffer + cursor, static_cast<int>(n));
    if (nes_command_lost()) return command_lost(v);
    cursor += static_cast<std::int32_t>(n);
    d->report_progress(cursor, d->total_size);
    return 0;
}

// Pairs from slot first on: (address, value) while both are there.
SQInteger queue_pairs(HSQUIRRELVM v, void (*flush)()) {
    if (too_few(v, 3)) return number_error(v);
    if (nes_command_lost()) return command_lost(v);
    const SQInteger top = sq_gettop(v);
    for (SQInteger slot = kAddr; slot + 1 <= top; slot += 2) {
        SQInteger address = 0, value = 0;
        if (!integer_at(v, slot, &address) || !integer_at(v, slot + 1, &value)) return type_error(v);
        queue_write(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(value));
    }
    flush();
    if (nes_command_lost()) return command_lost(v);
    return 0;
}

}  // namespace

SQRESULT get_job(HSQUIRRELVM v, NesJobRecord** d) {
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getuserpointer(v, kD, &p))) return sq_throwerror(v, u"1st argument must be d (userpointer)");
    *d = static_cast<NesJobRecord*>(p);
    return SQ_OK;
}

SQInteger native_cpu_read(HSQUIRRELVM v) {
    return transfer(v, Cursor::Prg, false, [](std::uint16_t a, std::uint8_t* at, int n) {
        flush_then_cpu_read(a, at, static_cast<std::uint16_t>(n));
    });
}

SQInteger native_ppu_read(HSQUIRRELVM v) {
    return transfer(v, Cursor::Chr, false, [](std::uint16_t a, std::uint8_t* at, int n) {
        flush_then_ppu_read(a & 0x3FFF, at, static_cast<std::uint16_t>(n));
    });
}

SQInteger native_prg_flash(HSQUIRRELVM v) {
    return transfer(v, Cursor::Prg, false, [](std::uint16_t a, std::uint8_t* at, int n) { nes_prg_flash(a, at, n); });
}

SQInteger native_chr_flash(HSQUIRRELVM v) {
    return transfer(v, Cursor::Chr, false, [](std::uint16_t a, std::uint8_t* at, int n) { nes_chr_flash(a, at, n); });
}

// The 32-bit length goes to the command and the cursor whole.
SQInteger native_ram_write(HSQUIRRELVM v) {
    return transfer(v, Cursor::Prg, true,
                    [](std::uint16_t a, std::uint8_t* at, int n) { nes_cpu_write_block(a, at, n); });
}

SQInteger native_cpu_wd(HSQUIRRELVM v) {
    if (too_few(v, 3)) return number_error(v);
    SQInteger addr = 0, len = 0;
    if (!integer_at(v, kAddr, &addr)) return type_error(v);
    if (!integer_at(v, kLen, &len)) return type_error(v);
    const int n = len & 0xFFFF;

    std::uint16_t addresses[kMaxPairs];
    std::uint8_t values[kMaxPairs];
    int pairs = 0;
    const SQInteger top = sq_gettop(v);
    for (SQInteger slot = kLen + 1; pairs < kMaxPairs && slot + 1 <= top; slot += 2, ++pairs) {
        SQInteger a = 0, value = 0;
        if (!integer_at(v, slot, &a) || !integer_at(v, slot + 1, &value)) return type_error(v);
        addresses[pairs] = static_cast<std::uint16_t>(a);
        values[pairs] = static_cast<std::uint8_t>(value);
    }

    NesJobRecord* d = nullptr;
    if (SQ_FAILED(get_job(v, &d))) return SQ_ERROR;
    if (!fits(*d, d->prg_pos, n)) return outside_buffer(v);
    if (nes_command_lost()) return command_lost(v);
    nes_batched_access(static_cast<std::uint16_t>(addr), d->buffer + d->prg_pos, static_cast<std::uint16_t>(n),
                       addresses, values, static_cast<std::uint8_t>(pairs));
    if (nes_command_lost()) return command_lost(v);
    d->prg_pos += n;
    d->report_progress(d->prg_pos, d->total_size);
    return 0;
}

SQInteger native_cpu_write(HSQUIRRELVM v) { return queue_pairs(v, flush_if_write_through); }
SQInteger native_ppu_write(HSQUIRRELVM v) { return queue_pairs(v, flush_as_ppu_writes); }
SQInteger native_cpu_write_flash(HSQUIRRELVM v) { return queue_pairs(v, flush_as_flash_writes); }

SQInteger native_flash_configure(HSQUIRRELVM v) {
    if (too_few(v, 5)) return number_error(v);
    SQInteger values[4] = {};
    for (int i = 0; i < 4; ++i)
        if (!integer_at(v, kAddr + i, &values[i])) return type_error(v);
    if (nes_command_lost()) return command_lost(v);
    nes_flash_configure(values[0], values[1], values[2], values[3]);
    if (nes_command_lost()) return command_lost(v);
    return 0;
}

SQInteger native_show_log(HSQUIRRELVM v) {
    if (too_few(v, 2)) return number_error(v);
    if (sq_gettype(v, kAddr) != OT_STRING) return sq_throwerror(v, u"show_log:wrong parameter");
    const SQChar* text = nullptr;
    sq_getstring(v, kAddr, &text);
    NesJobRecord* d = nullptr;
    if (SQ_FAILED(get_job(v, &d))) return SQ_ERROR;
    d->report_msg(outside_text(QString::fromUtf16(text)));
    return 0;
}

SQInteger native_set_synphi2(HSQUIRRELVM v) {
    if (too_few(v, 2)) return number_error(v);
    SQInteger flag = 0;
    if (!integer_at(v, kAddr, &flag)) return type_error(v);
    set_queue_mode(flag != 0 ? 1 : 0);
    return 0;
}
