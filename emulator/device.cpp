/*
 * Emulates the device's two faces. Command files are checked, cut into sectors and executed.
 * Device-class 0x04 is answered here, and every other sector goes to the modules in the order they
 * were added. read_reply_file rebuilds the reply file on each read: reply_ in the first 8192
 * bytes, then the information block or a pending label reply. HID writes answer 0x11 and 0x10 here
 * and pass other codes to the modules; replies queue until hid_read takes them. The entry points
 * take the recursive mutex, so nested calls such as reply_file_contents inside read_reply_file
 * lock it again. lose_command, lose_reply, reply_limit and short_read_fill let tests simulate lost
 * files and short reads.
 */
#include "emulator/emulator.h"

#include "device/command.h"
#include "emulator/wire.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

// The information block sits at 8192, making the reply file 9216 bytes.
constexpr std::uint32_t kInfoOffset = 8192;
constexpr std::uint32_t kBlockSize = 1024;
constexpr std::uint32_t kReplyFileSize = kInfoOffset + kBlockSize;

// Writes no terminator; a shorter text is ended by the zeros already in out.
void put_text(Bytes& out, std::size_t at, std::size_t capacity, const std::string& text) {
    std::size_t n = std::min(capacity, text.size());
    if (n > 0) std::memcpy(out.data() + at, text.data(), n);
}

// Whether a command file is the nth of the loss's class and command; counts it.
bool nth_of_its_kind(Device::CommandLoss& loss, const std::uint8_t* data, std::size_t size) {
    // nth of 0 or less disables it. Only matching files count, and the result is true once: with
    // nth 2, the second match alone gives true.
    if (loss.nth <= 0 || size < 3 || data[1] != loss.command_class || data[2] != loss.command) return false;
    if (++loss.seen != loss.nth) return false;
    loss.lost = true;
    return true;
}

bool sector_is_valid(const std::uint8_t* sector) {
    if (sector[0] != kSectorMarker) return false;
    // CRC-16 over bytes 0..509, stored high byte first in 510 and 511.
    std::uint16_t crc = crc16_bitwise(sector, 510);
    return sector[510] == (crc >> 8) && sector[511] == (crc & 0xFF);
}

}  // namespace

Device::Device() = default;
Device::~Device() = default;

void Device::add_module(std::unique_ptr<Module> module) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    modules_.push_back(std::move(module));
}

void Device::set_reply(const std::uint8_t* data, std::size_t size) {
    // An empty reply leaves the start of the reply file zero.
    if (size == 0)
        reply_.clear();
    else
        reply_.assign(data, data + size);
}

void Device::set_label_reply(const std::string& text) {
    label_reply_ = text;
    label_reply_pending_ = true;
}

void Device::push_hid_reply(const std::uint8_t* payload) {
    std::array<std::uint8_t, 64> r{};
    // Always copies 64 bytes, so payload must hold 64.
    std::memcpy(r.data(), payload, r.size());
    hid_replies_.push_back(r);
}

Bytes Device::info_block() const {
    Bytes block(kBlockSize, 0);
    // Label in 0..254, boot label in 256..510, boot id from 512, build text in 1016..1023.
    put_text(block, 0, 255, label);
    put_text(block, 256, 255, boot_label);
    std::memcpy(block.data() + 512, boot_device_id.data(), boot_device_id.size());
    put_text(block, 1016, 8, build_text);
    return block;
}

Bytes Device::reply_file_contents() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Bytes file(kReplyFileSize, 0);
    // A reply longer than 8192 bytes is cut, so it never covers the information block.
    if (!reply_.empty()) std::memcpy(file.data(), reply_.data(), std::min<std::size_t>(reply_.size(), kInfoOffset));
    if (label_reply_pending_) {
        // Capped at 1023 bytes, so the block's last byte stays zero.
        put_text(file, kInfoOffset, kBlockSize - 1, label_reply_);
    } else {
        Bytes block = info_block();
        std::memcpy(file.data() + kInfoOffset, block.data(), kBlockSize);
    }
    return file;
}

void Device::write_command_file(const std::string& name, const std::uint8_t* data, std::size_t size,
                                std::vector<Event>& log) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Only the names CMD0.CMD to CMD3.CMD are executed; any other name is logged as rejected.
    bool command_name = name.size() == 8 && name.compare(0, 3, "CMD") == 0 && name[3] >= '0' && name[3] <= '3' &&
                        name.compare(4, 4, ".CMD") == 0;
    Event e{command_name ? Event::CommandFile : Event::RejectedFile, name, 0, static_cast<std::uint32_t>(size),
            Bytes(data, data + size)};
    log.push_back(e);
    if (!command_name) return;
    // Cleared for each accepted file, so only the file lose_reply picks hides a reply.
    reply_lost_ = false;
    // Each sector stands on its own: one with a bad marker or CRC is dropped,
    // and so is a last sector cut short, whose CRC never arrived.
    for (std::size_t pos = 0; pos + kSectorSize <= size; pos += kSectorSize) {
        if (sector_is_valid(data + pos)) execute(data + pos);
    }
    // Checked after execution: the commands still act, and only their reply is hidden.
    if (nth_of_its_kind(lose_reply, data, size)) reply_lost_ = true;
}

bool Device::loses_file(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Counts separately from lose_reply; true for the nth matching file only.
    return nth_of_its_kind(lose_command, data, size);
}

void Device::execute(const std::uint8_t* sector) {
    // Recorded for every valid sector, even one that no module claims.
    last_class_ = sector[1];
    if (sector[1] == kClassDevice && sector[2] == 0x04) {
        set_reply(id.data(), id.size());
        return;
    }
    // The first module to return true claims the sector.
    for (auto& m : modules_)
        if (m->on_command(*this, sector)) return;
}

int Device::read_reply_file(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Bytes file = reply_file_contents();
    // The label reply is there for the read that follows its query only.
    if (label_reply_pending_ && offset <= kInfoOffset && std::uint64_t(offset) + count > kInfoOffset)
        label_reply_pending_ = false;
    // Clipped to the file's end: offset 9000 with count 1024 gives 216.
    std::uint32_t n =
        offset >= file.size() ? 0 : std::min<std::uint32_t>(count, static_cast<std::uint32_t>(file.size()) - offset);
    if (reply_limit >= 0) n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(reply_limit));
    // A lost reply reads as 0 bytes once; the flag clears, so the next read sees the file.
    if (reply_lost_) n = 0;
    reply_lost_ = false;
    if (n > 0) std::memcpy(dst, file.data() + offset, n);
    // A non-negative fill pads whatever the read left short, up to count.
    if (short_read_fill >= 0 && n < count) std::memset(dst + n, short_read_fill, count - n);
    return static_cast<int>(n);
}

int Device::read_window_file(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The first module that claims the window fills it.
    for (auto& m : modules_)
        if (m->read_window(*this, offset, dst, count)) return static_cast<int>(count);
    // No cartridge behind the window: an open bus.
    std::memset(dst, 0xFF, count);
    return static_cast<int>(count);
}

void Device::hid_write(const std::uint8_t* payload) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // While the face is not answering, writes are dropped and nothing is queued.
    if (hid_face != HidFace::Answering) return;
    std::uint8_t reply[64] = {};
    switch (payload[0]) {
        case 0x11:
            // At most 63 label bytes, so the last byte stays zero.
            if (!label.empty()) std::memcpy(reply, label.data(), std::min<std::size_t>(label.size(), 63));
            push_hid_reply(reply);
            return;
        case 0x10:
            std::memcpy(reply, id.data(), id.size());
            push_hid_reply(reply);
            return;
        default:
            for (auto& m : modules_)
                if (m->on_report(*this, payload)) return;
    }
}

bool Device::hid_read(std::uint8_t* payload) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Returns false and leaves payload untouched when nothing is queued.
    if (hid_replies_.empty()) return false;
    std::memcpy(payload, hid_replies_.front().data(), 64);
    hid_replies_.pop_front();
    return true;
}

void Device::hid_opened() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Replies queued before the open are discarded.
    hid_replies_.clear();
}

}  // namespace emu
