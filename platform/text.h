// UTF-16 and UTF-8, the one conversion of the program. Header-only, so the
// script engine, which links no more of this layer than its file steps, uses
// it as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr char32_t kReplacement = 0xFFFD;

constexpr bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool is_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The code point at text[i], a surrogate pair taken whole; a lone surrogate
// comes back as itself. Moves i past what it took.
inline char32_t next_code_point(std::u16string_view text, std::size_t& i) {
    const char32_t u = text[i++];
    if (is_high_surrogate(u) && i < text.size() && is_low_surrogate(text[i])) {
        return 0x10000 + ((u - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    return u;
}

// A value past U+10FFFF has no UTF-16 form and goes in as U+FFFD.
inline void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else if (cp <= 0x10FFFF) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(kReplacement);
    }
}

// cp at most U+10FFFF; a surrogate goes out as its own three bytes.
inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// What becomes of what the other side cannot carry: a lone surrogate going
// out to UTF-8, a byte that is no UTF-8 coming in.
enum class Strays {
    // Bytes that are no UTF-8 come in as U+DC80..U+DCFF and go out as the same
    // bytes, so a name that is not UTF-8 (an old FAT label mounted as is)
    // still reaches the same file. Other lone surrogates go out as U+FFFD.
    Escape,
    // Both become U+FFFD: for text that is only shown.
    Replace,
    // Lone surrogates go out as their own three bytes and come back, so a
    // script string holding one survives the trip; other bad bytes are U+FFFD.
    Keep,
};

inline std::string to_utf8(std::u16string_view text, Strays strays = Strays::Escape) {
    constexpr char16_t kEscapeBase = 0xDC00;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = next_code_point(text, i);
        if (!is_surrogate(cp) || strays == Strays::Keep) {
            append_utf8(out, cp);
        } else if (strays == Strays::Escape && cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
            out += static_cast<char>(cp - kEscapeBase);
        } else {
            append_utf8(out, kReplacement);
        }
    }
    return out;
}

inline std::u16string from_utf8(std::string_view text, Strays strays = Strays::Escape) {
    constexpr char16_t kEscapeBase = 0xDC00;
    std::u16string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = byte(i);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        }
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char c = byte(i + k);
            if ((c & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (c & 0x3F);
            }
        }
        // Overlong forms and values past U+10FFFF are not UTF-8, nor are
        // encoded surrogates unless they are kept.
        ok = ok && cp >= min && cp <= 0x10FFFF && (!is_surrogate(cp) || strays == Strays::Keep);
        if (ok) {
            append_utf16(out, cp);
            i += len;
        } else {
            out +=
                strays == Strays::Escape ? static_cast<char16_t>(kEscapeBase + b) : static_cast<char16_t>(kReplacement);
            ++i;
        }
    }
    return out;
}

}  // namespace platform
