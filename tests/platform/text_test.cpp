#include <gtest/gtest.h>

#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace {

using platform::from_utf8;
using platform::to_utf8;

struct TextCase {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

TEST(Text, ConvertsBothWays) {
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
    const std::string cases[] = {
        "CART\x9aN\xd8",           // CP850 bytes
        "\xc0\xaf",                // overlong '/'
        "\xed\xa0\x80",            // an encoded surrogate
        "\xf4\x90\x80\x80",        // past U+10FFFF
        "\xe3\x82",                // cut-off sequence at the end
        "a\x80" "b\xff",           // stray continuation and 0xFF
        "\xed\xb2\x80",            // the UTF-8 form of an escape unit itself
    };
    for (const auto& bytes : cases) {
        std::u16string text = from_utf8(bytes);
        EXPECT_EQ(to_utf8(text), bytes);
        for (char16_t u : text) {
            // Each bad byte is one unit, never a "/" or a NUL in disguise.
            EXPECT_NE(u, u'/');
            EXPECT_NE(u, u'\0');
        }
    }
    EXPECT_EQ(from_utf8("\xc0\xaf"), (std::u16string{0xDCC0, 0xDCAF}));
}

TEST(Text, LoneSurrogatesBecomeReplacementCharacter) {
    EXPECT_EQ(to_utf8(std::u16string{u'a', 0xD800, u'b'}), "a\xef\xbf\xbd" "b");
    EXPECT_EQ(to_utf8(std::u16string{0xDC00}), "\xef\xbf\xbd");
    EXPECT_EQ(to_utf8(std::u16string{0xDBFF}), "\xef\xbf\xbd");  // high surrogate at the end
}

class RecordingPlatform : public platform::LinuxPlatform {};

TEST(CurrentPlatform, IsLinuxUntilAnotherIsInstalled) {
    EXPECT_NE(dynamic_cast<platform::LinuxPlatform*>(&platform::current()), nullptr);
    platform::Platform& linux_platform = platform::current();

    RecordingPlatform other;
    platform::install(&other);
    EXPECT_EQ(&platform::current(), &other);

    platform::install(nullptr);
    EXPECT_EQ(&platform::current(), &linux_platform);
}

}  // namespace
