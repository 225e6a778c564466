// Command files written out by hand: each sector as its class, command and
// the parameter bytes it sets, every other byte zero, marker and CRC stamped.
#pragma once

#include "device/command.h"
#include "emulator/emulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace expected {

// Bytes at sector position at.
struct Field {
    int at;
    std::vector<std::uint8_t> bytes;
};

// count bytes of the case's data from offset from, at sector position at.
struct Run {
    int at;
    std::size_t from;
    std::size_t count;
};

struct Sector {
    std::uint8_t command_class;
    std::uint8_t command;
    std::vector<Field> fields = {};
    std::vector<Run> runs = {};
};

using File = std::vector<Sector>;

inline emu::Bytes bytes_of(const File& file, const emu::Bytes& data) {
    emu::Bytes out(file.size() * kSectorSize, 0);
    for (std::size_t k = 0; k < file.size(); ++k) {
        std::uint8_t* s = out.data() + k * kSectorSize;
        s[0] = kSectorMarker;
        s[1] = file[k].command_class;
        s[2] = file[k].command;
        for (const Field& f : file[k].fields) std::memcpy(s + f.at, f.bytes.data(), f.bytes.size());
        for (const Run& r : file[k].runs) std::memcpy(s + r.at, data.data() + r.from, r.count);
        const std::uint16_t crc = crc16_xmodem(s, 510);
        s[510] = static_cast<std::uint8_t>(crc >> 8);
        s[511] = static_cast<std::uint8_t>(crc);
    }
    return out;
}

// Every command file sent, in order, byte for byte.
inline void expect_files(const std::vector<emu::Bytes>& sent, const std::vector<File>& files, const emu::Bytes& data) {
    ASSERT_EQ(sent.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "file " << i);
        const emu::Bytes want = bytes_of(files[i], data);
        ASSERT_EQ(sent[i].size(), want.size());
        const auto diff = std::mismatch(want.begin(), want.end(), sent[i].begin());
        if (diff.first == want.end()) continue;
        const std::size_t at = static_cast<std::size_t>(diff.first - want.begin());
        ADD_FAILURE() << "sector " << at / kSectorSize << " byte " << at % kSectorSize << ": sent 0x" << std::hex
                      << int(*diff.second) << ", expected 0x" << int(*diff.first);
    }
}

}  // namespace expected
