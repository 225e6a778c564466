/*
 * Implements Blowfish encryption for the NES payload scrambling. bf_set_key copies the initial
 * tables into a context, mixes the key into the P-array, then replaces P and every S-box with
 * successive encryptions of a running block. bf_encrypt_pair runs the 16 rounds over one block.
 * scramble_payload encrypts each whole 8-byte block of a buffer with the shared scramble_context,
 * so set_scramble_key has to run first for the output to depend on the device key.
 */
#include "systems/unlisted/nes/scramble.h"

#include <cstring>

BlowfishContext scramble_context{};

namespace {

std::uint32_t feistel(const BlowfishContext* c, std::uint32_t x) {
    // The round function splits x into four bytes, most significant first, and combines their
    // S-box entries by add, xor and add, all modulo 2^32.
    return ((c->s[0][x >> 24] + c->s[1][(x >> 16) & 0xFF]) ^ c->s[2][(x >> 8) & 0xFF]) + c->s[3][x & 0xFF];
}

std::uint32_t load_le(const std::uint8_t* b) {
    // Byte 0 is the low byte, so bytes 01 02 03 04 load as 0x04030201.
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

void store_le(std::uint8_t* b, std::uint32_t v) {
    b[0] = std::uint8_t(v);
    b[1] = std::uint8_t(v >> 8);
    b[2] = std::uint8_t(v >> 16);
    b[3] = std::uint8_t(v >> 24);
}

}  // namespace

void bf_encrypt_pair(const BlowfishContext* context, std::uint32_t* left, std::uint32_t* right) {
    std::uint32_t l = *left;
    std::uint32_t r = *right;
    for (int i = 0; i < 16; ++i) {
        l ^= context->p[i];
        r ^= feistel(context, l);
        std::uint32_t t = l;
        l = r;
        r = t;
    }
    // Undo the last swap.
    std::uint32_t t = l;
    l = r;
    r = t;
    r ^= context->p[16];
    l ^= context->p[17];
    *left = l;
    *right = r;
}

void bf_set_key(BlowfishContext* context, const std::uint8_t* key, int key_length) {
    std::memcpy(context->p, kBlowfishInitP, sizeof context->p);
    std::memcpy(context->s, kBlowfishInitS, sizeof context->s);
    if (key != nullptr && key_length > 0) {
        int k = 0;
        for (auto& entry : context->p) {
            std::uint32_t word = 0;
            for (int j = 0; j < 4; ++j) {
                // Key bytes fill each word most significant first. With an 8-byte key, the 18
                // words use the key 9 times over as k wraps back to 0.
                word = word << 8 | key[k];
                k = (k + 1) % key_length;
            }
            entry ^= word;
        }
    }
    // l and r carry on from P into the S-boxes, and each encryption uses the tables as replaced so
    // far: 9 pairs for P, then 512 for the four S-boxes.
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (int i = 0; i < 18; i += 2) {
        bf_encrypt_pair(context, &l, &r);
        context->p[i] = l;
        context->p[i + 1] = r;
    }
    for (auto& box : context->s) {
        for (int i = 0; i < 256; i += 2) {
            bf_encrypt_pair(context, &l, &r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

void set_scramble_key(const std::uint8_t* key) { bf_set_key(&scramble_context, key, 8); }

void scramble_payload(std::uint8_t* bytes, int length) {
    // Only whole blocks are scrambled: a length of 12 changes bytes 0 to 7 and leaves bytes 8 to
    // 11 as they were.
    for (int pos = 0; pos + 8 <= length; pos += 8) {
        std::uint32_t left = load_le(bytes + pos);
        std::uint32_t right = load_le(bytes + pos + 4);
        bf_encrypt_pair(&scramble_context, &left, &right);
        store_le(bytes + pos, left);
        store_le(bytes + pos + 4, right);
    }
}
