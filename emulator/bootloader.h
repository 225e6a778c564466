// The device's bootloader and the application area of its flash.
#pragma once

#include "emulator/emulator.h"

#include <array>
#include <cstdint>
#include <string>

namespace emu {

enum class BootKind {
    V2_400,     // "BOOT_SFC_V2_400": 1 KB erase to 0xFF, CRC-16/XMODEM page check, no boot block
    V2_V002,    // "BOOT_SFC_V2_V002": 1 KB erase to 0xFF, CRC-32 page check
    L072_V002,  // "BOOT_SFC_L072_V002": 128-byte erase to 0x00, CRC-32, programs 32-byte rows only
};

struct BootloaderSetup {
    BootKind kind = BootKind::V2_V002;
    bool boot_on_hid = true;  // the bootloader answers on the HID face, else on the drive
    bool start_in_boot = false;
    std::string app_label;     // empty: "SFC_L072_FW400" for L072, else "SFC_PCB02_FW400"
    std::uint32_t pages = 32;  // size of the application area in 1 KB pages
};

// Reboots follow the request: into the bootloader only with the reboot guard
// (report 0x14) or a 0x07 sector followed by its 0xFF twin with the flag set;
// the device label, the information block's boot block and the faces change
// as a real device's do. Flash commands are obeyed only in the bootloader and
// only inside the application area. Programming moves bits away from the
// erased value only, so a page written without an erase holds a mix. Each
// programmed byte is combined with byte (address mod 8) of the device id, the
// inverse of what the update does to its image.
class Bootloader : public Module {
public:
    static constexpr std::uint32_t kAppBase = 0x08004000;
    static constexpr std::uint32_t kPageSize = 1024;

    // Adds the bootloader to the device and sets the device's labels and faces
    // to match; the device's id is the one the boot block reports.
    static Bootloader& install(Device& device, const BootloaderSetup& setup);

    static const char* boot_label_of(BootKind kind);

    BootKind kind() const { return kind_; }
    bool in_boot() const { return in_boot_; }
    std::uint8_t erased_value() const { return kind_ == BootKind::L072_V002 ? 0x00 : 0xFF; }
    std::uint32_t area_size() const { return static_cast<std::uint32_t>(flash_.size()); }

    // The application area as stored; tests read and preset it.
    Bytes read_flash(std::uint32_t address, std::uint32_t count) const;
    void load_flash(std::uint32_t address, const Bytes& bytes);
    // The page check this bootloader reports for the page holding address
    // (16 significant bits under V2_400); 0 outside the area.
    std::uint32_t page_crc(std::uint32_t address) const;

    int prepares() const { return prepares_; }
    int reboots() const { return reboots_; }

    bool on_command(Device& device, const std::uint8_t* sector) override;
    bool on_report(Device& device, const std::uint8_t* report) override;

private:
    Bootloader(BootKind kind, bool boot_on_hid, std::string app_label, std::uint32_t pages);

    void enter(Device& device, bool boot);
    bool in_area(std::uint32_t address) const;
    void erase(std::uint32_t address);
    void program(const Device& device, std::uint32_t address, const std::uint8_t* data, std::uint32_t count);
    void ack(Device& device, std::uint8_t code);

    BootKind kind_;
    bool boot_on_hid_;
    std::string app_label_;
    Bytes flash_;
    bool in_boot_ = false;
    int prepares_ = 0;
    int reboots_ = 0;
    // A drive-face reboot takes the 0x07 sector and then its 0xFF twin.
    bool reboot_armed_ = false;
    std::array<std::uint8_t, 507> armed_parameters_{};
};

}  // namespace emu
