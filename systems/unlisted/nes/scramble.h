// Scrambling of NES flash payloads for slot firmware below 403: the first
// 8 data bytes of each flash-data sector are enciphered with Blowfish, keyed
// with the device id. Only the encryption direction exists here.
#pragma once

#include <cstdint>

struct BlowfishContext {
    std::uint32_t p[18];
    std::uint32_t s[4][256];
};

// The initial P-array and S-boxes (hexadecimal digits of pi).
extern const std::uint32_t kBlowfishInitP[18];
extern const std::uint32_t kBlowfishInitS[4][256];

// Process-wide context; all zero until set_scramble_key keys it. Keyed and
// used in the NES job's worker thread only.
extern BlowfishContext scramble_context;

// Standard key schedule; key bytes are used cyclically. A key_length of 0 or
// less leaves the initial tables unmixed with any key.
void bf_set_key(BlowfishContext* context, const std::uint8_t* key, int key_length);
// Enciphers one block given as its two 32-bit halves, in place.
void bf_encrypt_pair(const BlowfishContext* context, std::uint32_t* left, std::uint32_t* right);

// Keys scramble_context with the 8 bytes at key.
void set_scramble_key(const std::uint8_t* key);
// Enciphers the length / 8 blocks at bytes in place, each on its own (ECB).
// Each block's halves are little-endian words.
void scramble_payload(std::uint8_t* bytes, int length);
