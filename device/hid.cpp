#include "device/hid.h"

#include "platform/platform.h"
#include "platform/text.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int kTransferBuffer = 516;  // report id + at most 515 payload bytes

struct HidNode {
    std::unique_ptr<platform::HidDevice> handle;
    bool open = false;
};

// The devices of the last hid_open, in the order opened. Written by hid_open,
// read by the transfers, in the link's one user's thread (see drive_root in
// device/command.h).
std::list<HidNode> hid_devices;

// One transfer per direction at a time, from any thread; a read and a write
// may overlap.
std::mutex read_lock;
std::mutex write_lock;

platform::HidDevice* device_at(int index) {
    if (index < 0) return nullptr;
    int i = 0;
    for (auto& node : hid_devices) {
        if (i++ == index) return node.open ? node.handle.get() : nullptr;
    }
    return nullptr;
}

}  // namespace

int hid_open(int count, int vendor_id, int product_id, int usage_page, int usage) {
    hid_devices.clear();
    if (count < 1) return 0;

    int opened = 0;
    for (const platform::HidInfo& info : platform::current().hid_enumerate()) {
        if (vendor_id >= 1 && info.vendor_id != vendor_id) continue;
        if (product_id >= 1 && info.product_id != product_id) continue;
        if (usage_page > 0 && info.usage_page != usage_page) continue;
        if (usage > 0 && info.usage != usage) continue;
        auto handle = platform::current().hid_open_path(info.path);
        if (!handle) continue;
        hid_devices.push_back(HidNode{std::move(handle), true});
        if (++opened == count) break;
    }
    return opened;
}

int hid_open_count() { return static_cast<int>(hid_devices.size()); }

int hid_read_report(int index, std::uint8_t* destination, int length, int timeout_ms) {
    if (length < 0 || length + 1 > kTransferBuffer || destination == nullptr) return -1;
    platform::HidDevice* dev = device_at(index);
    if (dev == nullptr) return -1;

    std::lock_guard<std::mutex> guard(read_lock);
    std::uint8_t buffer[kTransferBuffer] = {};
    int transferred = dev->read(buffer, static_cast<std::size_t>(length) + 1, timeout_ms);
    if (transferred < 0) {
        print_last_error();
        return -1;
    }
    if (transferred == 0) return 0;  // timed out; the platform cancelled the read
    int copied = transferred - 1 < length ? transferred - 1 : length;
    std::memcpy(destination, buffer + 1, static_cast<std::size_t>(copied));
    return copied;
}

int hid_write_report(int index, const std::uint8_t* source, int length, int timeout_ms) {
    if (length < 0 || length + 1 > kTransferBuffer || source == nullptr) return -1;
    platform::HidDevice* dev = device_at(index);
    if (dev == nullptr) return -1;

    std::lock_guard<std::mutex> guard(write_lock);
    std::uint8_t buffer[kTransferBuffer] = {};
    buffer[0] = 0;  // unnumbered reports: report id 0
    std::memcpy(buffer + 1, source, static_cast<std::size_t>(length));
    int transferred = dev->write(buffer, static_cast<std::size_t>(length) + 1, timeout_ms);
    if (transferred < 0) {
        print_last_error();
        return -1;
    }
    if (transferred == 0) return 0;
    return transferred - 1;
}

void print_last_error() {
    platform::LastError e = platform::current().last_error();
    std::wstring text;
    // %ls wants wchar_t (UTF-32 here): widen the UTF-16 text, pairing surrogates.
    for (std::size_t i = 0; i < e.text.size();) {
        text.push_back(static_cast<wchar_t>(platform::next_code_point(e.text, i)));
    }
    std::printf("err %ld: %ls\n", e.code, text.c_str());
    std::fflush(stdout);
}
