// The device link through the Linux layer against the mounted emulated
// device: the drive scan, command files through the kernel, and replies and
// window reads that must come from the device, never from a cache.
#include "tests/e2e/mounted_device.h"

#include <fcntl.h>

#include <cstring>

#include "device/sfc_slot.h"

namespace {

using e2e::MountedDevice;
using emu::Bytes;
using emu::Event;

using Drive = MountedDevice;

std::vector<std::string> command_names(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.name);
    return out;
}

TEST_F(Drive, ScanFindsTheMountAndTheIdReplyReadRightAfterItsCommand) {
    {
        std::lock_guard<std::recursive_mutex> lock(device_.mutex());
        device_.id = {{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}};
        device_.build_text = "20210926";
    }
    ASSERT_TRUE(open_device());
    EXPECT_FALSE(hid_mode);
    EXPECT_EQ(drive_root, root());
    EXPECT_EQ(device_label, u"SFC_PCB02_V100");
    EXPECT_EQ(device_build, 20210926);
    EXPECT_FALSE(has_boot_block);
    // F0 04 is written, synced and closed, and the reply read at once: the
    // id can only be right if the device had taken the file by then.
    EXPECT_EQ(device_id, device_.id);
    // A FUSE mount has no block device, so no volume label.
    EXPECT_TRUE(driver_label.empty());
    // fsync, flush and release each end the same write: the file runs once.
    auto files = events_of(Event::CommandFile);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "CMD0.CMD");
    EXPECT_EQ(files[0].bytes.size(), 512u);
    EXPECT_EQ(files[0].bytes[1], 0xF0);
    EXPECT_EQ(files[0].bytes[2], 0x04);
}

TEST_F(Drive, CommandFilesGoInTurnAndEachRunsOnce) {
    ASSERT_TRUE(open_device());  // CMD0
    for (int i = 0; i < 4; ++i) query_sfc_firmware();
    EXPECT_EQ(command_names(events_of(Event::CommandFile)),
              (std::vector<std::string>{"CMD0.CMD", "CMD1.CMD", "CMD2.CMD", "CMD3.CMD", "CMD0.CMD"}));
    EXPECT_EQ(sfc_firmware_number, 400);
}

TEST_F(Drive, RepliesAndWindowReadsComeFromTheDeviceNotACache) {
    ASSERT_TRUE(open_device());
    // The label reply changes between two identical queries.
    query_sfc_firmware();
    EXPECT_EQ(sfc_firmware_number, 400);
    {
        std::lock_guard<std::recursive_mutex> lock(device_.mutex());
        slot_->set_firmware("SFC_L072_FW", 512);
    }
    query_sfc_firmware();
    EXPECT_EQ(sfc_firmware_number, 512);

    // The same window range read twice, with another cartridge in between.
    insert(emu::SfcMapping::LoRom, 0x40000, 1);
    Bytes first(0x8000), second(0x8000);
    sfc_bus_read(0x008000, first.data(), 0x8000);
    insert(emu::SfcMapping::LoRom, 0x40000, 2);
    sfc_bus_read(0x008000, second.data(), 0x8000);
    const Bytes one = test_image(0x40000, 1);
    const Bytes two = test_image(0x40000, 2);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), one.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), two.begin())) << "the second read came from a cache";

    // Short reads through the reply file: one byte, changed between reads.
    EXPECT_EQ(sfc_read_byte(0x008000), two[0]);
    insert(emu::SfcMapping::LoRom, 0x40000, 3);
    EXPECT_EQ(sfc_read_byte(0x008000), test_image(1, 3)[0]);

    // Each window read reached the device as one read of the whole chunk.
    std::vector<Event> window;
    for (const Event& e : events_of(Event::FileRead))
        if (e.name == "DUMP.ROM") window.push_back(e);
    ASSERT_EQ(window.size(), 2u);
    for (const Event& e : window) {
        EXPECT_EQ(e.offset, 0x8000u);
        EXPECT_EQ(e.count, 0x8000u);
    }
}

TEST_F(Drive, SaveRamWrittenInSectorsReadsBack) {
    emu::SfcCart& cart = insert(emu::SfcMapping::HiRom, 0x80000, 4, 0x2000);
    ASSERT_TRUE(open_device());
    const Bytes save = test_image(0x2000, 9);
    // HiROM boards keep their save at $30:6000; 8 KB is 17 sector files.
    sfc_sram_write(0x306000, save.data(), 0x2000);
    EXPECT_EQ(events_of(Event::CommandFile).size(), 1u + 17u);
    {
        std::lock_guard<std::recursive_mutex> lock(device_.mutex());
        EXPECT_TRUE(cart.sram() == save);
    }
    Bytes back(0x2000);
    sfc_sram_read(0x306000, back.data(), 0x2000);
    EXPECT_TRUE(back == save);
}

TEST_F(Drive, AFileWrittenAndClosedWithoutSyncStillRuns) {
    ASSERT_TRUE(open_device());
    drive_->clear_events();
    // As a shell or a copy tool writes it: open, write, close; no fsync.
    std::uint8_t sector[512] = {};
    sector[1] = 0xF0;
    sector[2] = 0x04;
    sector[0] = kSectorMarker;
    const std::uint16_t crc = crc16_xmodem(sector, 510);
    sector[510] = static_cast<std::uint8_t>(crc >> 8);
    sector[511] = static_cast<std::uint8_t>(crc);
    const std::string path = folder_ + "/CMD2.CMD";
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, sector, 256), 256);  // in two writes
    ASSERT_EQ(::write(fd, sector + 256, 256), 256);
    ASSERT_EQ(::close(fd), 0);
    auto files = events_of(Event::CommandFile);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "CMD2.CMD");
    EXPECT_TRUE(files[0].bytes == Bytes(sector, sector + 512));
    std::uint8_t reply[1024] = {};
    EXPECT_EQ(read_driver_file(0, reply, 8), 8);
    EXPECT_EQ(std::memcmp(reply, device_.id.data(), 8), 0);
}

TEST_F(Drive, OnlyTheCommandFilesTakeWrites) {
    ASSERT_TRUE(open_device());
    std::uint8_t data[512] = {};
    EXPECT_EQ(linux_->write_device_file(root() + u"Q-DRIVER.DMP", data, 512), -1);
    EXPECT_EQ(linux_->write_device_file(root() + u"DUMP.ROM", data, 512), -1);
    EXPECT_EQ(linux_->write_device_file(root() + u"NOTES.TXT", data, 512), -1);
    // A drive that refuses new files: the command writer reports nothing written.
    {
        std::lock_guard<std::recursive_mutex> lock(device_.mutex());
        device_.refuse_create = true;
    }
    const int before = command_counter;
    EXPECT_EQ(send_command_sectors(data, 512), 0);
    EXPECT_EQ(command_counter, (before + 1) % 4);
    EXPECT_EQ(events_of(Event::CommandFile).size(), 1u);  // the open's F0 04 only
}

TEST_F(Drive, PulledDeviceIsNoLongerFoundAndItsReadsDeliverNothing) {
    ASSERT_TRUE(open_device());
    pull_files();
    Bytes window(0x8000, 0xA5);
    EXPECT_EQ(read_dump_window(0x8000, window.data(), 0x8000), 0);
    EXPECT_TRUE(window == Bytes(0x8000, 0xA5)) << "a failed direct read must leave the destination alone";
    EXPECT_FALSE(open_device());
    EXPECT_TRUE(drive_root.empty());
}

TEST_F(Drive, BulkTransfersTellWhenTheDeviceDeliveredNothing) {
    insert(emu::SfcMapping::HiRom, 0x80000, 4, 0x2000);
    ASSERT_TRUE(open_device());
    Bytes buf(0x2000);
    EXPECT_TRUE(sfc_bus_read(0xC00000, buf.data(), 0x8000 / 4));  // window path
    EXPECT_TRUE(sfc_bus_read(0xC00001, buf.data(), 3000));        // two reply chunks
    EXPECT_TRUE(sfc_sram_read(0x306000, buf.data(), 0x2000));
    EXPECT_TRUE(sfc_sram_write(0x306000, buf.data(), 0x2000));
    // Below firmware 320 a window read needs its select written first.
    {
        std::lock_guard<std::recursive_mutex> lock(device_.mutex());
        slot_->set_firmware("SFC_PCB02_FW", 300);
    }
    query_sfc_firmware();
    ASSERT_EQ(sfc_firmware_number, 300);
    EXPECT_TRUE(sfc_bus_read(0xC00000, buf.data(), 0x2000));

    pull_files();
    drive_->clear_events();
    EXPECT_FALSE(sfc_bus_read(0xC00000, buf.data(), 0x2000));
    EXPECT_FALSE(sfc_bus_read(0xC00001, buf.data(), 3000));
    EXPECT_FALSE(sfc_sram_read(0x306000, buf.data(), 0x2000));
    EXPECT_FALSE(sfc_sram_write(0x306000, buf.data(), 0x2000));
    EXPECT_TRUE(drive_->events().empty());
}

TEST_F(Drive, AValidDeviceOutsideTheAutomountFoldersIsNoRemovableDrive) {
    // The same device mounted a second time under /tmp as well: the scan
    // skips that mount and still takes the one under /run/media.
    emu::FuseDrive other(device_);
    std::string error;
    const std::string tmp_folder = "/tmp/ruriva-e2e-fixed-" + std::to_string(::getpid());
    ASSERT_TRUE(other.mount(tmp_folder, &error)) << error;
    other.serve_in_background();
    // The /tmp mount listed first, so the scan meets it first.
    ASSERT_FALSE(e2e::mountinfo_view({tmp_folder, folder_}, view_).empty());
    EXPECT_FALSE(linux_->is_removable(platform::from_utf8(tmp_folder + "/")));
    ASSERT_TRUE(open_device());
    EXPECT_EQ(drive_root, root());
    other.unmount();
}

}  // namespace
