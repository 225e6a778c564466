// ruriva-emulated-device: the emulated cartridge reader mounted as a drive, so
// the program can be tried, and its real file path tested, without a device.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "emulator/emulator.h"
#include "emulator/sfc_cart.h"
#include "platform/linux/files.h"
#include "tools/emulated-device/fuse_drive.h"

namespace {

// Printed alone on --help and after the message for an unknown option; it is the only description
// of the options.
const char* const kUsage =
    "usage: ruriva-emulated-device [options]\n"
    "Mounts the emulated device's drive (Q-DRIVER.DMP, CMD0.CMD..CMD3.CMD, DUMP.ROM)\n"
    "and serves it until interrupted (Ctrl-C) or unmounted.\n"
    "\n"
    "  --rom FILE        cartridge ROM image, raw (no cartridge: the slot reads 0xFF)\n"
    "  --mapping TYPE    lorom, hirom, exhirom, derby96, spc7110, sdd1, cx4 or 1..7 (default lorom)\n"
    "  --save FILE       save RAM file: loaded at start, written after every save write and at exit\n"
    "  --save-size N     save RAM bytes, K suffix allowed (default: the save file's size)\n"
    "  --label TEXT      device label (default SFC_PCB02_V100)\n"
    "  --build NUMBER    firmware build number (default 20210926)\n"
    "  --firmware TEXT   SFC slot firmware label (default SFC_PCB02_FW400); a number\n"
    "                    below 320 gives the firmware that windows half the bus\n"
    "  --volume NAME     mount at /run/media/<user>/NAME (default RURIVA)\n"
    "  --mount FOLDER    mount at FOLDER instead\n"
    "  --debug           trace every file system request\n";

// Settings from the command line, with the defaults that apply when an option is not given. A
// save_size of -1 means --save-size was not given, so main takes the save file's own size instead.
struct Config {
    std::string rom;
    emu::SfcMapping mapping = emu::SfcMapping::LoRom;
    std::string save;
    long save_size = -1;
    std::string label = "SFC_PCB02_V100";
    std::string build = "20210926";
    std::string firmware = "SFC_PCB02_FW400";
    std::string volume = "RURIVA";
    std::string mount;
    bool debug = false;
};

// Matches the names case-insensitively, so "HiRom" and "HIROM" both become "hirom". A single digit
// from 1 to 7 is cast straight to the enum value. Anything else, such as "8", "12" or "", is
// refused and leaves *out unchanged.
bool parse_mapping(const std::string& text, emu::SfcMapping* out) {
    static const std::map<std::string, emu::SfcMapping> names = {
        {"lorom", emu::SfcMapping::LoRom},     {"hirom", emu::SfcMapping::HiRom},
        {"exhirom", emu::SfcMapping::ExHiRom}, {"derby96", emu::SfcMapping::Derby96},
        {"spc7110", emu::SfcMapping::Spc7110}, {"sdd1", emu::SfcMapping::Sdd1},
        {"cx4", emu::SfcMapping::Cx4},
    };
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = names.find(lower);
    if (it != names.end()) {
        *out = it->second;
        return true;
    }
    if (lower.size() == 1 && lower[0] >= '1' && lower[0] <= '7') {
        *out = static_cast<emu::SfcMapping>(lower[0] - '0');
        return true;
    }
    return false;
}

// Base 0 lets strtol also take 0x hex and leading-0 octal. A K suffix multiplies by 1024, so "32K"
// gives 32768. Negative values, trailing text and results above 16 MiB are refused, and *out is
// only written on success.
bool parse_size(const std::string& text, long* out) {
    char* end = nullptr;
    // Clearing errno first lets an ERANGE from strtol be told apart from a leftover error.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || v < 0) return false;
    if (*end == 'K' || *end == 'k') {
        v *= 1024;
        ++end;
    }
    if (*end != '\0' || v > 16L * 1024 * 1024) return false;
    *out = v;
    return true;
}

// Reads the options left to right, so a repeated option keeps its last value. It returns false
// after printing why, and --help exits the process with status 0 instead of returning.
bool parse(int argc, char** argv, Config* c) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument by advancing i, so the loop never sees a value as an option.
        // An option given last with no value is an error.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        // A value that read turns into *out; refused names it after what.
        auto parsed = [&](auto read, auto* out, const char* refused) {
            std::string v;
            if (!value(&v)) return false;
            if (read(v, out)) return true;
            std::cerr << refused << " " << v << "\n";
            return false;
        };
        if (a == "--rom") {
            if (!value(&c->rom)) return false;
        } else if (a == "--mapping") {
            if (!parsed(parse_mapping, &c->mapping, "unknown mapping type")) return false;
        } else if (a == "--save") {
            if (!value(&c->save)) return false;
        } else if (a == "--save-size") {
            if (!parsed(parse_size, &c->save_size, "bad save size")) return false;
        } else if (a == "--label") {
            if (!value(&c->label)) return false;
        } else if (a == "--build") {
            if (!value(&c->build)) return false;
        } else if (a == "--firmware") {
            if (!value(&c->firmware)) return false;
        } else if (a == "--volume") {
            if (!value(&c->volume)) return false;
            // The volume is joined into /run/media/<user>/NAME, so it must be exactly one path
            // component.
            if (c->volume.empty() || c->volume.find('/') != std::string::npos || c->volume == "." ||
                c->volume == "..") {
                std::cerr << "a volume name is one folder name\n";
                return false;
            }
        } else if (a == "--mount") {
            if (!value(&c->mount)) return false;
        } else if (a == "--debug") {
            c->debug = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            std::cerr << "unknown option " << a << "\n" << kUsage;
            return false;
        }
    }
    return true;
}

// Returns false when the file cannot be opened, leaving errno for the caller's message. Reaching
// end of file sets failbit, which is why only bad() counts as a read error.
bool read_whole(const std::string& path, emu::Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Replaced as the program replaces its own files: through a temporary that
// is renamed over the save only once all of it is synced and closed, so an
// interruption or a full disk never leaves half a save; errno says why not.
bool write_whole(const std::string& path, const emu::Bytes& data) {
    return platform::files::replace_file(path, data.data(), data.size()) == 0;
}

// The number a slot firmware label ends with; below 320 the window covers half the bus.
bool half_window_firmware(const std::string& label) {
    // Scans back over the label's trailing digits. "SFC_PCB02_FW400" gives 400, which is not below
    // 320, so the full window is used. "..._FW300" gives true, and a label ending in no digit also
    // gives true.
    std::size_t end = label.size();
    std::size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(label[start - 1]))) --start;
    if (start == end) return true;
    return std::strtol(label.c_str() + start, nullptr, 10) < 320;
}

// Under sudo the effective uid is 0, so SUDO_USER picks the invoking user's media folder.
// Otherwise the passwd entry's name is used, and the numeric uid is the fallback when no entry
// exists.
std::string user_name() {
    if (::geteuid() == 0)
        if (const char* sudo = std::getenv("SUDO_USER"); sudo && *sudo) return sudo;
    if (passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
    return std::to_string(::geteuid());
}

}  // namespace

// Exit status: 2 for bad options or a save size that cannot be known, 1 for an unreadable ROM, a
// failed mount or any failed save write, and 0 otherwise.
int main(int argc, char** argv) {
    Config cfg;
    if (!parse(argc, argv, &cfg)) return 2;

    emu::Bytes rom;
    if (!cfg.rom.empty() && !read_whole(cfg.rom, &rom)) {
        std::cerr << "cannot read the ROM image " << cfg.rom << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    emu::Bytes save;
    // have_save is false both when no --save is given and when the named file cannot be read.
    bool have_save = !cfg.save.empty() && read_whole(cfg.save, &save);
    // --save-size wins over the file: an 8K save file with no flag gives 8192, while --save-size
    // 2K with that file gives 2048.
    long save_size = cfg.save_size >= 0 ? cfg.save_size : static_cast<long>(save.size());
    if (!cfg.save.empty() && !have_save && cfg.save_size < 0) {
        std::cerr << "the save file " << cfg.save << " does not exist yet: give its size with --save-size\n";
        return 2;
    }

    emu::Device device;
    device.label = cfg.label;
    device.build_text = cfg.build;
    auto slot = std::make_unique<emu::SfcSlot>();
    slot->set_firmware_label(cfg.firmware, half_window_firmware(cfg.firmware));
    // A cartridge is created only when there is a ROM or a nonzero save size; otherwise the slot
    // is left empty.
    if (!rom.empty() || save_size > 0) {
        auto cart = std::make_unique<emu::SfcCart>(cfg.mapping, rom, static_cast<std::size_t>(save_size));
        // Copies only what fits. A longer file is truncated, and a shorter one leaves the rest of
        // the SRAM as the cartridge was created.
        std::copy_n(save.begin(), std::min(save.size(), cart->sram().size()), cart->sram().begin());
        slot->insert(std::move(cart));
    }
    // The raw pointer is taken before ownership moves into the device, so persist can still reach
    // the slot's cartridge.
    emu::SfcSlot* slot_ptr = slot.get();
    device.add_module(std::move(slot));

    emu::FuseDrive::Options options;
    options.source_name = "ruriva-" + cfg.volume;
    // A drive that root mounts is for the desktop user to open.
    options.allow_other = ::geteuid() == 0;
    options.debug = cfg.debug;
    emu::FuseDrive drive(device, options);

    // The SRAM contents last written, or loaded at start; persist compares against this to skip
    // writes that change nothing.
    emu::Bytes persisted = slot_ptr->cart() ? slot_ptr->cart()->sram() : emu::Bytes{};
    // A save file named but not there yet is made at the latest on exit.
    bool save_on_disk = have_save;
    bool save_failed = false;
    // Runs after each command with the device lock held and once more at exit. It writes only when
    // a save path and a cartridge exist and either the file is not on disk yet or the SRAM
    // differs. A write failure is reported once, but every later change is still retried.
    auto persist = [&](emu::Device&) {
        emu::SfcCart* cart = slot_ptr->cart();
        if (cfg.save.empty() || !cart || (save_on_disk && cart->sram() == persisted)) return;
        if (write_whole(cfg.save, cart->sram())) {
            persisted = cart->sram();
            save_on_disk = true;
        } else if (!save_failed) {
            save_failed = true;
            std::cerr << "cannot write the save file " << cfg.save << ": " << std::strerror(errno) << "\n";
        }
    };
    drive.after_command = persist;

    // Without --mount, a user "alice" and the default volume give /run/media/alice/RURIVA.
    std::string folder = cfg.mount.empty() ? "/run/media/" + user_name() + "/" + cfg.volume : cfg.mount;
    std::string error;
    if (!drive.mount(folder, &error)) {
        std::cerr << error << "\n";
        std::string why;
        // Availability is checked only after a failed mount, to add a likely cause to the mount
        // error.
        if (!emu::FuseDrive::available(&why)) std::cerr << "FUSE is not usable here: " << why << "\n";
        return 1;
    }
    std::cerr << "Emulated device at " << drive.folder() << " (mapping " << static_cast<int>(cfg.mapping) << ", "
              << rom.size() << "-byte ROM, " << save_size << "-byte save, firmware " << cfg.firmware
              << "). Ctrl-C unmounts it.\n";

    // Blocks until unmount or a signal; the signal number only changes the closing message.
    int signal = drive.serve_until_signal();
    drive.unmount();
    {
        // The device mutex is taken as the serving thread took it, and being recursive it
        // tolerates persist touching the device under it. This final call also creates a named
        // save file that was never written.
        std::lock_guard<std::recursive_mutex> lock(device.mutex());
        persist(device);
    }
    std::cerr << (signal ? "Unmounted on a signal.\n" : "Unmounted.\n");
    // A save write that failed at any point makes the exit status 1, even if a later write
    // succeeded.
    return save_failed ? 1 : 0;
}
