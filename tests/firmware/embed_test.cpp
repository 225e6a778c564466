// The embedding of a build-input folder: this binary is built from a folder
// that holds a generated PCB02 image with its tables and no L072 image.
#include "device/command.h"
#include "device/local_files.h"
#include "systems/sfc/sfc_firmware.h"

#include <gtest/gtest.h>

namespace {

// The bytes make_images.py writes.
std::uint8_t image_byte(int i) { return static_cast<std::uint8_t>(i * 193 + (i >> 10) * 7 + 0x3C); }

TEST(Embedding, AnImageInTheFolderIsBuiltInWithItsTables) {
    ASSERT_NE(firmware_pcb02.image, nullptr);
    ASSERT_NE(firmware_pcb02.crc16_table, nullptr);
    ASSERT_NE(firmware_pcb02.crc32_table, nullptr);
    for (int i = 0; i < kFirmwareSize; ++i) ASSERT_EQ(firmware_pcb02.image[i], image_byte(i)) << "byte " << i;
    for (int k = 0; k < kFirmwarePages; ++k) {
        const std::uint8_t* page = firmware_pcb02.image + k * kFirmwarePageSize;
        EXPECT_EQ(firmware_pcb02.crc16_table[k], crc16_xmodem(page, kFirmwarePageSize)) << "page " << k;
        EXPECT_EQ(firmware_pcb02.crc32_table[k], crc32_of(page, kFirmwarePageSize)) << "page " << k;
    }
}

TEST(Embedding, AnImageMissingFromTheFolderIsNotBuiltIn) {
    EXPECT_EQ(firmware_l072.image, nullptr);
    EXPECT_EQ(firmware_l072.crc16_table, nullptr);
    EXPECT_EQ(firmware_l072.crc32_table, nullptr);
}

TEST(Embedding, TheBuiltInImageIsWritableForTheInPlaceCombination) {
    // A page is combined with the device id in place while it goes out.
    std::uint8_t& first = firmware_pcb02.image[0];
    const std::uint8_t was = first;
    first = static_cast<std::uint8_t>(was ^ 0xFF);
    EXPECT_EQ(firmware_pcb02.image[0], static_cast<std::uint8_t>(was ^ 0xFF));
    first = was;
}

}  // namespace
