/*
 * Checks the platform's conversions between UTF-16 and UTF-8 in both directions: exact round trips
 * of valid text, byte-for-byte round trips of names that are not UTF-8, and how the three Strays
 * modes treat lone surrogates and encoded surrogates. It then steps through code points with
 * next_code_point, builds UTF-16 with append_utf16, and checks that platform::install changes what
 * platform::current returns. The install test puts the default platform back before its local
 * replacement leaves scope, so later tests see the Linux one again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace {

using platform::from_utf8;
using platform::to_utf8;

// One valid text in both encodings; name labels a failing case in the output.
struct TextCase {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

TEST(Text, ConvertsBothWays) {
    // The cases cover UTF-8 sequences of one to four bytes, the last BMP unit and the highest code
    // point, so each length is tried in both directions.
    const TextCase cases[] = {
        {"empty", u"", ""},
        {"ascii path", u"/media/ruri/CART/CMD0.CMD", "/media/ruri/CART/CMD0.CMD"},
        {"two-byte", u"Cart \u00dcn\u00ef", "Cart \xc3\x9cn\xc3\xaf"},
        {"three-byte", u"\u30ab\u30fc\u30c8", "\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x88"},
        {"surrogate pair", u"x\U0001F3AEy", "x\xf0\x9f\x8e\xaey"},
        {"highest code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        {"U+FFFF", u"\uffff", "\xef\xbf\xbf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8(c.utf16), c.utf8) << c.name;
        EXPECT_EQ(from_utf8(c.utf8), c.utf16) << c.name;
    }
}

// Names that are not UTF-8 (a FAT label in an OEM code page, mounted as raw
// bytes) must come back to the same bytes, or the file could not be opened.
TEST(Text, BytesThatAreNotUtf8RoundTrip) {
    // Each string holds bytes that are not valid UTF-8, so they can only survive the round trip
    // through escape units.
    const std::string cases[] = {
        "CART\x9aN\xd8",     // CP850 bytes
        "\xc0\xaf",          // overlong '/'
        "\xed\xa0\x80",      // an encoded surrogate
        "\xf4\x90\x80\x80",  // past U+10FFFF
        "\xe3\x82",          // cut-off sequence at the end
        "a\x80"
        "b\xff",         // stray continuation and 0xFF
        "\xed\xb2\x80",  // the UTF-8 form of an escape unit itself
    };
    for (const auto& bytes : cases) {
        std::u16string text = from_utf8(bytes);
        // The round trip must be exact, byte for byte, for an escaped name to reopen the same
        // file.
        EXPECT_EQ(to_utf8(text), bytes);
        for (char16_t u : text) {
            // Each bad byte is one unit, never a "/" or a NUL in disguise.
            EXPECT_NE(u, u'/');
            EXPECT_NE(u, u'\0');
        }
    }
    // Each invalid byte b becomes the unit 0xDC00 + b: 0xC0 gives 0xDCC0 and 0xAF gives 0xDCAF, so
    // the overlong form never turns into 0x2F.
    EXPECT_EQ(from_utf8("\xc0\xaf"), (std::u16string{0xDCC0, 0xDCAF}));
}

TEST(Text, LoneSurrogatesBecomeReplacementCharacter) {
    // By default an unpaired surrogate is written as U+FFFD, and the letters around it are kept.
    EXPECT_EQ(to_utf8(std::u16string{u'a', 0xD800, u'b'}),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(to_utf8(std::u16string{0xDC00}), "\xef\xbf\xbd");
    EXPECT_EQ(to_utf8(std::u16string{0xDBFF}), "\xef\xbf\xbd");  // high surrogate at the end
}

// Lone surrogates in each direction, as each caller wants them: the system's
// names (Escape), text only shown (Replace), script strings (Keep).
TEST(Text, LoneSurrogatesGoOutAsEachModeWants) {
    using platform::Strays;
    // The UTF-8 form of U+FFFD, the replacement Escape and Replace write for a stray that is not
    // an escape unit.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string escape, replace, keep;
    } cases[] = {
        {"high between letters",
         {u'a', 0xD800, u'b'},
         "a" + fffd + "b",
         "a" + fffd + "b",
         "a\xed\xa0\x80"
         "b"},
        {"high before no low",
         {0xD83C, u'x'},
         fffd + "x",
         fffd + "x",
         "\xed\xa0\xbc"
         "x"},
        {"low alone", {0xDC00}, fffd, fffd, "\xed\xb0\x80"},
        {"high at the end", {0xDBFF}, fffd, fffd, "\xed\xaf\xbf"},
        {"low before high", {0xDC00, 0xD800}, fffd + fffd, fffd + fffd, "\xed\xb0\x80\xed\xa0\x80"},
        {"high, then a pair",
         {0xD800, 0xD800, 0xDC00},
         fffd + "\xf0\x90\x80\x80",
         fffd + "\xf0\x90\x80\x80",
         "\xed\xa0\x80\xf0\x90\x80\x80"},
        {"an escape unit", {0xDC80}, "\x80", fffd, "\xed\xb2\x80"},
    };
    // In "high, then a pair" only the first high is stray; the second pairs with the low and comes
    // out as one four-byte sequence in every mode. Only Escape turns the escape unit 0xDC80 back
    // into the byte 0x80.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_utf8(c.utf16, Strays::Escape), c.escape);
        EXPECT_EQ(to_utf8(c.utf16, Strays::Replace), c.replace);
        EXPECT_EQ(to_utf8(c.utf16, Strays::Keep), c.keep);
        // Kept, they come back as they went.
        EXPECT_EQ(from_utf8(c.keep, Strays::Keep), c.utf16);
    }
}

// Escape gives one unit 0xDC00 + b for each bad byte, Replace one U+FFFD for each, and Keep
// decodes an encoded surrogate to its own unit but still replaces other invalid forms.
TEST(Text, EncodedSurrogatesComeInAsEachModeWants) {
    using platform::Strays;
    const char16_t r = 0xFFFD;
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string escape, replace, keep;
    } cases[] = {
        {"encoded high", "\xed\xa0\x80", {0xDCED, 0xDCA0, 0xDC80}, {r, r, r}, {0xD800}},
        {"encoded low", "\xed\xbf\xbf", {0xDCED, 0xDCBF, 0xDCBF}, {r, r, r}, {0xDFFF}},
        {"encoded pair",
         "\xed\xa0\xbc\xed\xbf\xae",
         {0xDCED, 0xDCA0, 0xDCBC, 0xDCED, 0xDCBF, 0xDCAE},
         {r, r, r, r, r, r},
         {0xD83C, 0xDFEE}},
        {"stray continuation", "a\x80", {u'a', 0xDC80}, {u'a', r}, {u'a', r}},
        {"overlong '/'", "\xc0\xaf", {0xDCC0, 0xDCAF}, {r, r}, {r, r}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}, {r, r, r, r}, {r, r, r, r}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(from_utf8(c.utf8, Strays::Escape), c.escape);
        EXPECT_EQ(from_utf8(c.utf8, Strays::Replace), c.replace);
        EXPECT_EQ(from_utf8(c.utf8, Strays::Keep), c.keep);
    }
}

TEST(Text, CodePointsOfUtf16) {
    const std::u16string text = {u'a', 0xD83C, 0xDFAE, 0xD800, u'b', 0xDC00};
    std::vector<char32_t> got;
    // next_code_point moves i past two units for a valid pair and one otherwise; the six units
    // give five code points, and lone surrogates come out as their own values, not U+FFFD.
    for (std::size_t i = 0; i < text.size();) got.push_back(platform::next_code_point(text, i));
    EXPECT_EQ(got, (std::vector<char32_t>{U'a', 0x1F3AE, 0xD800, U'b', 0xDC00}));

    std::u16string out;
    for (char32_t cp : {char32_t{0x41}, char32_t{0xDC00}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF},
                        char32_t{0x110000}}) {
        platform::append_utf16(out, cp);
    }
    // append_utf16 writes 0x10000 as D800 DC00 and 0x10FFFF as DBFF DFFF, passes the surrogate
    // value 0xDC00 through as it is, and writes anything past 0x10FFFF as U+FFFD.
    EXPECT_EQ(out, (std::u16string{0x41, 0xDC00, 0xFFFF, 0xD800, 0xDC00, 0xDBFF, 0xDFFF, 0xFFFD}));
}

// Adds nothing to LinuxPlatform; it exists only to give an installed object with an address of its
// own.
class RecordingPlatform : public platform::LinuxPlatform {};

TEST(CurrentPlatform, IsLinuxUntilAnotherIsInstalled) {
    EXPECT_NE(dynamic_cast<platform::LinuxPlatform*>(&platform::current()), nullptr);
    // Kept so the test can check that install(nullptr) restores this same object.
    platform::Platform& linux_platform = platform::current();

    RecordingPlatform other;
    platform::install(&other);
    EXPECT_EQ(&platform::current(), &other);

    // Undone before other goes out of scope, so current() never returns an object that no longer
    // exists.
    platform::install(nullptr);
    EXPECT_EQ(&platform::current(), &linux_platform);
}

}  // namespace
