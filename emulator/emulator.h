// The emulated cartridge reader: one model of the device, its drive and its
// HID face, standing behind the platform seam. Tests install it with
// platform::install(&emulator) and then drive the real device link.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace emu {

using Bytes = std::vector<std::uint8_t>;

class Device;

// What crossed the seam, in order.
struct Event {
    enum Kind {
        CommandFile,   // a command file was written; bytes = its contents
        RejectedFile,  // a file write the device ignored (bad marker/CRC or unknown name)
        FileRead,      // a device file was read (name, offset, count)
        HidWrite,      // an output report; bytes = the 64 payload bytes
        HidRead,       // an input report was taken; bytes = the payload
    };
    Kind kind;
    std::string name;  // file name within the drive, e.g. "CMD0.CMD"
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    Bytes bytes;
    int timeout_ms = -1;  // HID transfers: the time-out the link asked for
};

// A part of the device that answers commands: a cartridge slot, the bootloader.
// Called with the device's lock held; a module talks back only through the
// Device's module-side calls.
class Module {
public:
    virtual ~Module() = default;
    // One valid command sector; false when the command is not this module's.
    virtual bool on_command(Device& device, const std::uint8_t* sector) = 0;
    // One HID output report (64 payload bytes); false when not this module's.
    virtual bool on_report(Device& device, const std::uint8_t* report) {
        (void)device;
        (void)report;
        return false;
    }
    // Reads of the window file "DUMP.ROM"; false when this module has no window.
    virtual bool read_window(Device& device, std::uint32_t offset, std::uint8_t* dst, std::uint32_t count) {
        (void)device;
        (void)offset;
        (void)dst;
        (void)count;
        return false;
    }
};

enum class HidFace {
    Absent,     // not enumerated
    Answering,  // answers every report that has a reply
    Silent,     // accepts reports, never answers (reads time out)
    Failing,    // every transfer fails with a system error
};

// The emulated device. Its configuration fields may be set directly before a
// test runs; while the device link works, use the calls, which take the lock.
class Device {
public:
    Device();
    ~Device();

    // --- Identity as the information block reports it ---
    std::string label = "SFC_PCB02_V100";
    std::string boot_label;  // empty: no boot block
    std::array<std::uint8_t, 8> boot_device_id{};
    std::string build_text = "20210926";
    std::array<std::uint8_t, 8> id{
        {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};  // answered to F0 04 and report 0x10

    // --- Faces ---
    bool drive_face = true;  // the drive is mounted
    HidFace hid_face = HidFace::Absent;
    int hid_vendor_id = 0x0483;
    int hid_product_id = 0x5750;
    int hid_usage_page = 0xFF00;
    int hid_usage = 0x01;

    // --- Faults ---
    bool refuse_create = false;  // command files cannot be created
    // >= 0: the drive has room for this many bytes of a command file. A longer
    // file is cut there as a full drive cuts it: the write reports the bytes
    // stored (ENOSPC as the last error) and the device sees only those.
    int drive_room = -1;
    // The drive loses one command file: the nth (1 = the first) written since
    // this was set whose first sector has this class and command. Its write
    // fails with EIO, nothing is stored and the device never sees it; lost
    // tells that it happened.
    struct CommandLoss {
        std::uint8_t command_class = 0;
        std::uint8_t command = 0;
        int nth = 0;  // 0: none is lost
        int seen = 0;
        bool lost = false;
    };
    CommandLoss lose_command;
    // The device runs the nth command file (counted as lose_command counts)
    // of this class and command, but its answer is lost: the first read of
    // the reply file before the next command file delivers nothing.
    CommandLoss lose_reply;
    int reply_limit = -1;  // >= 0: reads of the reply file deliver at most this many bytes
    // >= 0: a reply file read that delivers less than asked leaves this byte in
    // the rest of the buffer, as a platform whose whole blocks land there may.
    int short_read_fill = -1;

    // --- Module-side calls (lock held by the caller) ---
    void set_reply(const std::uint8_t* data, std::size_t size);  // reply file at offset 0
    void set_label_reply(const std::string& text);               // next read at offset 8192
    void push_hid_reply(const std::uint8_t* payload);            // 64 bytes, read by the next input report
    Bytes info_block() const;                                    // the 1024-byte block as configured

    // Modules in the order they are asked; the device owns them.
    void add_module(std::unique_ptr<Module> module);
    template <class M>
    M* find_module() {
        for (auto& m : modules_)
            if (auto* p = dynamic_cast<M*>(m.get())) return p;
        return nullptr;
    }

    // --- Seen by the emulator ---
    // The reply file as the device holds it now (reply at 0, block or label reply at 8192).
    Bytes reply_file_contents();
    void write_command_file(const std::string& name, const std::uint8_t* data, std::size_t size,
                            std::vector<Event>& log);
    // Whether the drive loses this file (see lose_command); counts it.
    bool loses_file(const std::uint8_t* data, std::size_t size);
    int read_reply_file(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count);
    int read_window_file(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count);
    void hid_write(const std::uint8_t* payload);
    bool hid_read(std::uint8_t* payload);  // false: nothing to read
    void hid_opened();                     // a new handle sees no stale replies

    std::recursive_mutex& mutex() { return mutex_; }

private:
    void execute(const std::uint8_t* sector);

    std::recursive_mutex mutex_;
    std::vector<std::unique_ptr<Module>> modules_;
    Bytes reply_;  // offset 0
    std::string label_reply_;
    bool label_reply_pending_ = false;
    bool reply_lost_ = false;  // see lose_reply
    std::deque<std::array<std::uint8_t, 64>> hid_replies_;
    std::uint8_t last_class_ = 0x0F;  // the window follows the slot last addressed
public:
    std::uint8_t last_command_class() const { return last_class_; }
};

// A mounted drive in the emulated system.
struct Drive {
    std::u16string root;  // ends with '/'
    bool removable = true;
    std::u16string label;
    Device* device = nullptr;            // the device's own drive when set (not owned)
    std::map<std::string, Bytes> files;  // plain files of a drive that is not the device
};

// The emulated system: a drive list and the device's faces behind the
// platform interface, with a record of every exchange.
class Emulator : public platform::Platform {
public:
    Emulator();
    ~Emulator() override;

    // The device, created with the emulator; its drive is added by add_device_drive.
    Device& device() { return device_; }

    // Drives in the order the system lists them.
    Drive& add_drive(const std::u16string& root, bool removable, const std::u16string& label = u"");
    Drive& add_device_drive(const std::u16string& root = u"/media/user/RURIVA/",
                            const std::u16string& label = u"RURIVA");
    void remove_drive(const std::u16string& root);  // the drive vanishes
    std::list<Drive>& drives() { return drives_; }

    // Everything recorded since the start or the last clear_log().
    std::vector<Event> log();
    void clear_log();
    // Only the command files, in order.
    std::vector<Bytes> command_files();

    // platform::Platform
    std::vector<std::u16string> drive_roots() override;
    bool is_removable(const std::u16string& root) override;
    std::u16string volume_label(const std::u16string& root) override;
    int write_device_file(const std::u16string& path, const void* data, std::uint32_t size) override;
    int read_device_file(const std::u16string& path, void* dst, std::uint32_t count, std::uint32_t offset) override;
    std::vector<platform::HidInfo> hid_enumerate() override;
    std::unique_ptr<platform::HidDevice> hid_open_path(const std::string& path) override;
    platform::LastError last_error() override;

    // Extra HID interfaces that are not the device (for filter tests).
    std::vector<platform::HidInfo> other_hid;
    // Number of hid devices currently open, and of HID enumerations so far.
    int open_hid_handles() const;
    int hid_enumerations() const;
    // Handles that were open when the last enumeration started.
    int hid_handles_at_last_enumeration() const;

    // Internal, for the HID handle.
    void record(Event e);
    void set_error(long code, const std::u16string& text);

private:
    // The drive a file path names and the file's name on it; null, with
    // ENOENT as the last error, where no drive face holds such a file.
    Drive* find_drive(const std::u16string& path, std::string* name);

    mutable std::mutex log_mutex_;
    Device device_;
    std::list<Drive> drives_;
    std::vector<Event> log_;
    int open_handles_ = 0;
    int enumerations_ = 0;
    int handles_at_enumeration_ = 0;
    friend class EmulatedHid;
};

// Makes a test's emulator the platform for its lifetime.
class Installed {
public:
    explicit Installed(Emulator& e) { platform::install(&e); }
    ~Installed() { platform::install(nullptr); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

}  // namespace emu
