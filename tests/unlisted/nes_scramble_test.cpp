// Blowfish against Eric Young's published ECB vectors, and the scrambling of
// flash payloads with its little-endian block halves.
#include "systems/unlisted/nes/scramble.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the Blowfish primitives and scramble_payload against fixed hex vectors. The hex helpers
// turn text into key bytes and 64-bit blocks. encrypt feeds bf_encrypt_pair the high word as the
// left half and the low word as the right half. le_halves lays a block out as the byte array that
// scramble_payload works on. The Blowfish tests key one BlowfishContext through bf_set_key before
// each encryption; the Scramble tests instead call set_scramble_key, which takes no context, so
// each test sets that key itself before any scramble_payload call.
std::uint64_t hex64(const char* text) { return std::stoull(text, nullptr, 16); }

// Reads the text two hex digits at a time, so "0123" gives {0x01, 0x23}. A lone trailing digit is
// dropped because the loop needs i + 1 < size, and a non-hex pair makes std::stoul throw.
std::vector<std::uint8_t> hex_bytes(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::uint64_t encrypt(const BlowfishContext& c, std::uint64_t block) {
    // The high word becomes the left half and the low word the right, so 0x0123456789ABCDEF goes
    // in as left 0x01234567, right 0x89ABCDEF, and the pair is rejoined in the same order.
    std::uint32_t left = std::uint32_t(block >> 32);
    std::uint32_t right = std::uint32_t(block);
    bf_encrypt_pair(&c, &left, &right);
    return std::uint64_t(left) << 32 | right;
}

// Bytes of a block as scramble_payload takes them: each half little-endian.
std::array<std::uint8_t, 8> le_halves(std::uint64_t block) {
    // Byte i takes bits 32 + 8i of the block, then bits 8i: block 0x0123456789ABCDEF becomes 67 45
    // 23 01 EF CD AB 89, each 32-bit half with its bytes reversed.
    std::array<std::uint8_t, 8> b{};
    for (int i = 0; i < 4; ++i) {
        b[i] = std::uint8_t(block >> (32 + 8 * i));
        b[4 + i] = std::uint8_t(block >> (8 * i));
    }
    return b;
}

// Each field holds 16 hex digits. key is parsed by hex_bytes into 8 bytes, and plain and cipher
// are parsed by hex64 into whole blocks.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// key bytes, clear bytes, cipher bytes
const EcbVector kEcb[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, EncryptsTheEcbVectors) {
    // One context is rekeyed for every vector, so each expectation also relies on bf_set_key
    // replacing the previous key schedule entirely.
    BlowfishContext c;
    for (const auto& v : kEcb) {
        SCOPED_TRACE(v.key + std::string(" ") + v.plain);
        auto key = hex_bytes(v.key);
        bf_set_key(&c, key.data(), 8);
        EXPECT_EQ(encrypt(c, hex64(v.plain)), hex64(v.cipher));
    }
}

// The key bytes are taken cyclically over the key's length: prefixes of one
// 24-byte key, each of its own length, on a fixed block.
TEST(Blowfish, KeysOfEveryLengthFromOneTo24Bytes) {
    // All 24 bytes of one key; a run of length n passes only the first n of them to bf_set_key.
    const auto key = hex_bytes("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* const ciphers[24] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
        "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
        "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
        "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    BlowfishContext c;
    // ciphers is indexed by length - 1: length 1 uses only F0 and expects F9AD597C49DB005E.
    for (int length = 1; length <= 24; ++length) {
        SCOPED_TRACE(length);
        bf_set_key(&c, key.data(), length);
        EXPECT_EQ(encrypt(c, 0xFEDCBA9876543210ull), hex64(ciphers[length - 1]));
    }
}

// scramble_payload takes each half little-endian, so a published block goes
// in and comes out with each 4-byte half reversed.
TEST(Scramble, PayloadHalvesAreLittleEndian) {
    for (const auto& v : kEcb) {
        SCOPED_TRACE(v.key + std::string(" ") + v.plain);
        // set_scramble_key gets only a pointer to the 8 parsed bytes; the temporary vector lives
        // until the end of this statement.
        set_scramble_key(hex_bytes(v.key).data());
        auto block = le_halves(hex64(v.plain));
        // Both sides go through le_halves, so the test passes only if scramble_payload reads each
        // half in the order le_halves writes it, matching the plain numeric blocks of the ECB
        // table.
        scramble_payload(block.data(), 8);
        EXPECT_EQ(block, le_halves(hex64(v.cipher)));
    }
}

TEST(Scramble, BlocksAreEncipheredEachOnItsOwn) {
    set_scramble_key(hex_bytes("0123456789ABCDEF").data());
    const auto one = le_halves(0x1111111111111111ull);
    const auto two = le_halves(0x0000000000000000ull);
    const auto one_out = le_halves(0x61F9C3802281B096ull);
    const auto two_out = le_halves(0x245946885754369Aull);

    // 8 bytes: exactly one block; the byte after it stays.
    std::uint8_t buf[24];
    std::memcpy(buf, one.data(), 8);
    // The 16 bytes after the first block are filled with 0xA5, so any write past the given length
    // shows up as a changed byte.
    std::memset(buf + 8, 0xA5, 16);
    scramble_payload(buf, 8);
    EXPECT_EQ(0, std::memcmp(buf, one_out.data(), 8));
    EXPECT_EQ(buf[8], 0xA5);

    // 16 bytes: two blocks, no chaining; a repeated block repeats its output.
    for (const auto& second : {one, two}) {
        std::memcpy(buf, one.data(), 8);
        std::memcpy(buf + 8, second.data(), 8);
        scramble_payload(buf, 16);
        EXPECT_EQ(0, std::memcmp(buf, one_out.data(), 8));
        EXPECT_EQ(0, std::memcmp(buf + 8, (second == one ? one_out : two_out).data(), 8));
    }

    // Lengths count whole blocks only: 0 and 7 touch nothing, 12 one block.
    for (int length : {0, 7, 12}) {
        SCOPED_TRACE(length);
        std::memcpy(buf, one.data(), 8);
        std::memcpy(buf + 8, one.data(), 8);
        scramble_payload(buf, length);
        EXPECT_EQ(0, std::memcmp(buf, (length >= 8 ? one_out : one).data(), 8));
        EXPECT_EQ(0, std::memcmp(buf + 8, one.data(), 8));
    }
}

TEST(Scramble, SameBytesTwiceGiveTheSameOutput) {
    // Two scrambles with the same key must agree with each other and with the ECB vector, so no
    // state may carry over from one call to the next.
    set_scramble_key(hex_bytes("7CA110454A1A6E57").data());
    auto a = le_halves(0x01A1D6D039776742ull);
    auto b = a;
    scramble_payload(a.data(), 8);
    scramble_payload(b.data(), 8);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, le_halves(0x59C68245EB05282Bull));
}

}  // namespace
