/*
 * Stands in for the operating system behind the platform interface, so tests can drive the real
 * device link against an emulated cartridge reader. Drive calls resolve a path to a drive in the
 * list, then either forward to the emulated device or serve plain in-memory files. HID calls list
 * the device and any extra interfaces, and hand out EmulatedHid handles that pass 64-byte reports
 * to and from the device. Device and drive calls hold the device's recursive lock; the event log
 * and handle counters use log_mutex_, always taken after the device lock where both are held.
 */
#include "emulator/emulator.h"

#include <cerrno>
#include <cstring>

namespace emu {

namespace {

// Per thread, like errno: an error set on one thread is never seen by last_error() on another.
thread_local platform::LastError last_error_here;

const std::string kDevicePath = "emulated-hid:device";
// Extra interfaces get this prefix plus their index in other_hid, so "emulated-hid:other:0" is the
// first of them.
const std::string kOtherPathPrefix = "emulated-hid:other:";

}  // namespace

// A handle on the device's HID face.
class EmulatedHid : public platform::HidDevice {
public:
    // The count is kept under log_mutex_, so open_hid_handles() and hid_enumerate() read a
    // consistent value while handles open and close on other threads.
    EmulatedHid(Emulator& owner, bool is_device) : owner_(owner), is_device_(is_device) {
        std::lock_guard<std::mutex> lock(owner_.log_mutex_);
        ++owner_.open_handles_;
    }
    ~EmulatedHid() override {
        std::lock_guard<std::mutex> lock(owner_.log_mutex_);
        --owner_.open_handles_;
    }

    // Byte 0 of data is the report ID and is not forwarded. Up to 64 of the following bytes form
    // the payload, zero-padded: len 65 sends 64 bytes, len 10 sends 9 followed by 55 zeros.
    // Handles that are not the device log the report and report success, but nothing receives it.
    int write(const std::uint8_t* data, std::size_t len, int timeout_ms) override {
        Device& d = owner_.device();
        if (!usable(d)) return -1;
        std::uint8_t payload[64] = {};
        std::memcpy(payload, data + 1, std::min<std::size_t>(len > 0 ? len - 1 : 0, 64));
        owner_.record(
            Event{Event::HidWrite, "", 0, static_cast<std::uint32_t>(len), Bytes(payload, payload + 64), timeout_ms});
        if (is_device_) d.hid_write(payload);
        return static_cast<int>(len);
    }

    // Returns 0 for a read that times out. Otherwise the caller gets report ID 0 followed by up to
    // len-1 payload bytes: len 65 returns 65, len 10 returns 10 with 9 payload bytes. A queued
    // reply is taken and logged before len is checked, so a read with len 0 still uses one up.
    int read(std::uint8_t* data, std::size_t len, int timeout_ms) override {
        Device& d = owner_.device();
        if (!usable(d)) return -1;
        std::uint8_t payload[64];
        if (!is_device_ || !d.hid_read(payload)) return 0;  // nothing came within the time-out
        owner_.record(Event{Event::HidRead, "", 0, 64, Bytes(payload, payload + 64), timeout_ms});
        if (len == 0) return 0;
        data[0] = 0;
        std::size_t n = std::min<std::size_t>(len - 1, 64);
        std::memcpy(data + 1, payload, n);
        return static_cast<int>(n + 1);
    }

private:
    // Only the device handle can fail. A Silent or Answering face passes this check, and other
    // interfaces always do.
    bool usable(Device& d) {
        if (!is_device_) return true;
        if (d.hid_face == HidFace::Absent) {
            owner_.set_error(ENODEV, u"No such device");
            return false;
        }
        if (d.hid_face == HidFace::Failing) {
            owner_.set_error(EIO, u"Input/output error");
            return false;
        }
        return true;
    }

    Emulator& owner_;
    bool is_device_;
};

Emulator::Emulator() = default;
Emulator::~Emulator() = default;

// Drives live in a std::list, so the returned reference stays valid while more drives are added.
Drive& Emulator::add_drive(const std::u16string& root, bool removable, const std::u16string& label) {
    drives_.push_back(Drive{root, removable, label, nullptr, {}});
    return drives_.back();
}

Drive& Emulator::add_device_drive(const std::u16string& root, const std::u16string& label) {
    drives_.push_back(Drive{root, true, label, &device_, {}});
    return drives_.back();
}

void Emulator::remove_drive(const std::u16string& root) {
    // Readers and writers keep a Drive pointer for the whole call under this lock, so a drive
    // cannot disappear while one of them is using it.
    std::lock_guard<std::recursive_mutex> lock(device_.mutex());
    drives_.remove_if([&](const Drive& d) { return d.root == root; });
}

std::vector<Event> Emulator::log() {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return log_;
}

void Emulator::clear_log() {
    std::lock_guard<std::mutex> lock(log_mutex_);
    log_.clear();
}

// Filters a snapshot taken by log(), so the log lock is not held during the loop.
std::vector<Bytes> Emulator::command_files() {
    std::vector<Bytes> files;
    for (const Event& e : log())
        if (e.kind == Event::CommandFile) files.push_back(e.bytes);
    return files;
}

void Emulator::record(Event e) {
    std::lock_guard<std::mutex> lock(log_mutex_);
    log_.push_back(std::move(e));
}

void Emulator::set_error(long code, const std::u16string& text) { last_error_here = platform::LastError{code, text}; }

platform::LastError Emulator::last_error() { return last_error_here; }

int Emulator::open_hid_handles() const {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return open_handles_;
}

// A path matches a drive only if it is longer than the root, starts with it, and the rest holds no
// '/'. So only files directly in the root are found: "/media/user/RURIVA/CMD0.CMD" yields
// "CMD0.CMD". Device drives whose face is unmounted are skipped, and the first match in list order
// wins.
Drive* Emulator::find_drive(const std::u16string& path, std::string* name) {
    if (path.size() <= platform::kMaxPath) {
        for (Drive& d : drives_) {
            if (d.device != nullptr && !d.device->drive_face) continue;
            if (path.size() <= d.root.size() || path.compare(0, d.root.size(), d.root) != 0) continue;
            std::u16string rest = path.substr(d.root.size());
            if (rest.find(u'/') != std::u16string::npos) continue;
            *name = platform::to_utf8(rest);
            return &d;
        }
    }
    set_error(ENOENT, u"No such file or directory");
    return nullptr;
}

// An unmounted device drive is left out, just as find_drive skips it.
std::vector<std::u16string> Emulator::drive_roots() {
    std::lock_guard<std::recursive_mutex> lock(device_.mutex());
    std::vector<std::u16string> roots;
    for (const Drive& d : drives_)
        if (d.device == nullptr || d.device->drive_face) roots.push_back(d.root);
    return roots;
}

bool Emulator::is_removable(const std::u16string& root) {
    std::lock_guard<std::recursive_mutex> lock(device_.mutex());
    for (const Drive& d : drives_)
        if (d.root == root) return d.removable;
    return false;
}

std::u16string Emulator::volume_label(const std::u16string& root) {
    std::lock_guard<std::recursive_mutex> lock(device_.mutex());
    for (const Drive& d : drives_)
        if (d.root == root) return d.label;
    return u"";
}

// Checks run in a fixed order: refusal, then loss, then room. A refused write is never counted by
// loses_file, and loses_file sees the full size before any cut. With drive_room 512, a 1024-byte
// write hands the device 512 bytes and returns 512, leaving ENOSPC as the last error. Writes to
// plain drives replace the whole file.
int Emulator::write_device_file(const std::u16string& path, const void* data, std::uint32_t size) {
    std::lock_guard<std::recursive_mutex> lock(device_.mutex());
    std::string name;
    Drive* d = find_drive(path, &name);
    if (d == nullptr) return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (d->device != nullptr) {
        if (d->device->refuse_create) {
            set_error(EROFS, u"Read-only file system");
            return -1;
        }
        if (d->device->loses_file(bytes, size)) {
            set_error(EIO, u"Input/output error");
            return -1;
        }
        if (d->device->drive_room >= 0 && size > static_cast<std::uint32_t>(d->device->drive_room)) {
            size = static_cast<std::uint32_t>(d->device->drive_room);
            set_error(ENOSPC, u"No space left on device");
        }
        std::vector<Event> events;
        d->device->write_command_file(name, bytes, size, events);
        for (Event& e : events) record(std::move(e));
    } else {
        d->files[name] = Bytes(bytes, bytes + size);
    }
    return static_cast<int>(size);
}

// The device drive serves only the reply file and the window file; any other name, or a negative
// result from the device, becomes ENOENT. For a plain 100-byte file, offset 90 with count 20
// delivers 10 bytes. The logged count is the one asked for, not the one delivered.
int Emulator::read_device_file(const std::u16string& path, void* dst, std::uint32_t count, std::uint32_t offset) {
    std::lock_guard<std::recursive_mutex> lock(device_.mutex());
    std::string name;
    Drive* d = find_drive(path, &name);
    if (d == nullptr) return -1;
    auto* out = static_cast<std::uint8_t*>(dst);
    int got = -1;
    if (d->device != nullptr) {
        if (name == "Q-DRIVER.DMP")
            got = d->device->read_reply_file(offset, out, count);
        else if (name == "DUMP.ROM")
            got = d->device->read_window_file(offset, out, count);
    } else {
        auto it = d->files.find(name);
        if (it != d->files.end()) {
            const Bytes& f = it->second;
            std::uint32_t n =
                offset >= f.size() ? 0 : std::min<std::uint32_t>(count, static_cast<std::uint32_t>(f.size()) - offset);
            if (n > 0) std::memcpy(out, f.data() + offset, n);
            got = static_cast<int>(n);
        }
    }
    if (got < 0) {
        set_error(ENOENT, u"No such file or directory");
        return -1;
    }
    record(Event{Event::FileRead, name, offset, count, {}});
    return got;
}

int Emulator::hid_enumerations() const {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return enumerations_;
}

int Emulator::hid_handles_at_last_enumeration() const {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return handles_at_enumeration_;
}

// The counters are updated before the list is built, so a test can see how many handles were still
// open when the link enumerated again.
std::vector<platform::HidInfo> Emulator::hid_enumerate() {
    std::lock_guard<std::recursive_mutex> lock(device_.mutex());
    {
        std::lock_guard<std::mutex> count(log_mutex_);
        ++enumerations_;
        handles_at_enumeration_ = open_handles_;
    }
    std::vector<platform::HidInfo> list;
    for (std::size_t i = 0; i < other_hid.size(); ++i) {
        platform::HidInfo info = other_hid[i];
        info.path = kOtherPathPrefix + std::to_string(i);
        list.push_back(info);
    }
    // Silent and Failing devices are still listed; only Absent hides them.
    if (device_.hid_face != HidFace::Absent)
        list.push_back(platform::HidInfo{kDevicePath, device_.hid_vendor_id, device_.hid_product_id,
                                         device_.hid_usage_page, device_.hid_usage});
    return list;
}

std::unique_ptr<platform::HidDevice> Emulator::hid_open_path(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(device_.mutex());
    // hid_opened() runs before the handle exists, so the new handle never reads replies queued for
    // an earlier one.
    if (path == kDevicePath && device_.hid_face != HidFace::Absent) {
        device_.hid_opened();
        return std::make_unique<EmulatedHid>(*this, true);
    }
    // Any suffix after the prefix is accepted; the index is not looked up.
    if (path.compare(0, kOtherPathPrefix.size(), kOtherPathPrefix) == 0)
        return std::make_unique<EmulatedHid>(*this, false);
    set_error(ENOENT, u"No such file or directory");
    return nullptr;
}

}  // namespace emu
