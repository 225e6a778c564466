// printf over 16-bit text, for the print and error functions of hosts.
#include <cstdio>
#include <string>

#include "script/squirrel.h"

namespace {
// Counts every unit it is given but stores one only while len + 1 < size, which keeps the last
// slot free for the terminator. With size 0 it stores nothing, so len always ends as the full
// untruncated length. For example, size 4 and "abcde" store "abc" and leave len at 5.
struct Out {
    SQChar* buf;
    size_t size;
    size_t len = 0;
    void put(SQChar c) {
        if (size && len + 1 < size) buf[len] = c;
        ++len;
    }
};
}  // namespace

int scvsprintf(SQChar* buf, size_t size, const SQChar* fmt, va_list args) {
    Out out{buf, size};
    va_list ap;
    // Arguments are read from a copy, so the caller's args is left unread.
    va_copy(ap, args);
    for (const SQChar* p = fmt; p && *p; ++p) {
        if (*p != u'%') {
            out.put(*p);
            continue;
        }
        std::string spec = "%";
        ++p;
        // Flags are copied as narrow chars into spec, which is later handed to snprintf for
        // numeric conversions.
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
            spec.push_back(static_cast<char>(*p++));
        int width = -1, prec = -1;
        if (*p == u'*') {
            // A negative '*' width is not added to spec and gives no padding for %s or %c, so it
            // has no effect at all.
            width = va_arg(ap, int);
            ++p;
        } else if (*p >= u'0' && *p <= u'9') {
            width = 0;
            while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
        }
        if (*p == u'.') {
            ++p;
            prec = 0;
            if (*p == u'*') {
                prec = va_arg(ap, int);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') prec = prec * 10 + (*p++ - u'0');
            }
        }
        bool is_long = false;
        // 'h' and 'z' are skipped; only 'l' changes which argument type is read.
        while (*p == u'l' || *p == u'h' || *p == u'z') {
            if (*p == u'l') is_long = true;
            ++p;
        }
        if (width >= 0) spec += std::to_string(width);
        if (prec >= 0) spec += "." + std::to_string(prec);
        SQChar conv = *p;
        // A '%' spec that runs into the end of fmt stops output without writing any of it.
        if (conv == 0) break;
        // Strings and chars are padded here rather than by snprintf, because their text is 16-bit.
        bool left = spec.find('-') != std::string::npos;
        char tmp[128];
        switch (conv) {
            case u'%': out.put(u'%'); continue;
            case u's': {
                const SQChar* s = va_arg(ap, const SQChar*);
                if (!s) s = u"(null)";
                size_t n = std::char_traits<char16_t>::length(s);
                // Precision limits the units copied and width pads to it. For example, "%5.2s" on
                // u"abc" gives n 2 and pad 3, so the output is "   ab".
                if (prec >= 0 && static_cast<size_t>(prec) < n) n = static_cast<size_t>(prec);
                size_t pad = width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
                if (!left)
                    for (size_t i = 0; i < pad; ++i) out.put(u' ');
                for (size_t i = 0; i < n; ++i) out.put(s[i]);
                if (left)
                    for (size_t i = 0; i < pad; ++i) out.put(u' ');
                continue;
            }
            case u'c': {
                SQChar c = static_cast<SQChar>(va_arg(ap, int));
                size_t pad = width > 1 ? static_cast<size_t>(width) - 1 : 0;
                if (!left)
                    for (size_t i = 0; i < pad; ++i) out.put(u' ');
                out.put(c);
                if (left)
                    for (size_t i = 0; i < pad; ++i) out.put(u' ');
                continue;
            }
            case u'd':
            case u'i':
                if (is_long)
                    std::snprintf(tmp, sizeof tmp, (spec + "ld").c_str(), va_arg(ap, long));
                else
                    std::snprintf(tmp, sizeof tmp, (spec + "d").c_str(), va_arg(ap, int));
                break;
            case u'u':
            case u'x':
            case u'X':
            case u'o':
                // The conversion letter is narrowed to char, which is exact because only the ASCII
                // cases listed reach this point.
                if (is_long)
                    std::snprintf(tmp, sizeof tmp, (spec + "l" + static_cast<char>(conv)).c_str(),
                                  va_arg(ap, unsigned long));
                else
                    std::snprintf(tmp, sizeof tmp, (spec + static_cast<char>(conv)).c_str(), va_arg(ap, unsigned));
                break;
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
                std::snprintf(tmp, sizeof tmp, (spec + static_cast<char>(conv)).c_str(), va_arg(ap, double));
                break;
            case u'p': std::snprintf(tmp, sizeof tmp, "%p", va_arg(ap, void*)); break;
            default:
                // Unknown conversion: copied as written.
                for (char c : spec) out.put(static_cast<SQChar>(c));
                out.put(conv);
                continue;
        }
        // Each byte is widened through unsigned char so values above 127 do not sign-extend;
        // results longer than tmp were already cut by snprintf.
        for (const char* t = tmp; *t; ++t) out.put(static_cast<SQChar>(static_cast<unsigned char>(*t)));
    }
    va_end(ap);
    // The terminator goes right after the text, or in the last slot when the output was truncated.
    if (size) buf[out.len < size ? out.len : size - 1] = 0;
    return static_cast<int>(out.len);
}

// Collects the variadic arguments and returns scvsprintf's full length, which can exceed size.
int scsprintf(SQChar* buf, size_t size, const SQChar* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = scvsprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}
