/*
 * Turns 16-bit source text into tokens, one for each call to lex(); the caller reads each token's
 * value and position from the public fields. A one-character lookahead sits in cur_, with 0
 * marking the end, and every scanner inspects it and consumes it through next(). lex() skips
 * whitespace and comments, then picks an operator case or hands off to read_number, read_id or
 * read_string by the first character. token() records each result, so prevtok and curtok trail the
 * stream. Any error throws CompileError, carrying the line and column at the moment of the throw.
 */
#include "script/sq_lexer.h"

#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace sqi {

namespace {
// Maps a reserved word to its token; read_id and keyword_text both scan kKeywords linearly.
struct Keyword {
    const char* text;
    int tok;
};
// The longest entry, "constructor", has 11 characters, which is the length bound read_id checks
// before searching.
const Keyword kKeywords[] = {
    {"while", TK_WHILE},
    {"do", TK_DO},
    {"if", TK_IF},
    {"else", TK_ELSE},
    {"break", TK_BREAK},
    {"continue", TK_CONTINUE},
    {"return", TK_RETURN},
    {"null", TK_NULL},
    {"function", TK_FUNCTION},
    {"local", TK_LOCAL},
    {"for", TK_FOR},
    {"foreach", TK_FOREACH},
    {"in", TK_IN},
    {"typeof", TK_TYPEOF},
    {"base", TK_BASE},
    {"delete", TK_DELETE},
    {"try", TK_TRY},
    {"catch", TK_CATCH},
    {"throw", TK_THROW},
    {"clone", TK_CLONE},
    {"yield", TK_YIELD},
    {"resume", TK_RESUME},
    {"switch", TK_SWITCH},
    {"case", TK_CASE},
    {"default", TK_DEFAULT},
    {"this", TK_THIS},
    {"class", TK_CLASS},
    {"extends", TK_EXTENDS},
    {"constructor", TK_CONSTRUCTOR},
    {"instanceof", TK_INSTANCEOF},
    {"true", TK_TRUE},
    {"false", TK_FALSE},
    {"static", TK_STATIC},
    {"enum", TK_ENUM},
    {"const", TK_CONST},
    {"__LINE__", TK_LINE},
    {"__FILE__", TK_FILE},
};

// Only ASCII ranges are tested, so non-ASCII units are never digits or identifier letters and fall
// to the default branch of lex().
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_odigit(int c) { return c >= '0' && c <= '7'; }
bool is_xdigit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Callers check is_xdigit first; any other character would go through the uppercase formula.
int xval(int c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
}  // namespace

Lexer::Lexer(const String16& src) : src_(src) {
    // The first character is looked at without being counted, so columns on
    // the first line start at 0 and at 1 on the others.
    cur_ = src_.empty() ? 0 : src_[0];
    // pos_ indexes the next unread unit, so it is 1 once src_[0] is already in cur_.
    pos_ = src_.empty() ? 0 : 1;
}

// Column advances even at the end, where cur_ stays 0 for good. A 0 unit inside the source also
// ends lexing there, because nothing after it is read.
void Lexer::next() {
    ++column;
    if (cur_ == 0) return;
    if (pos_ < src_.size())
        cur_ = src_[pos_++];
    else
        cur_ = 0;
}

// Reports the position reached so far, not the start of the offending token.
void Lexer::error(const std::string& msg) const { throw CompileError{msg, line, column}; }

// Reverse lookup by linear scan; operator and literal tokens are not in the table and give
// nullptr.
const char* Lexer::keyword_text(int tok) {
    for (const auto& k : kKeywords)
        if (k.tok == tok) return k.text;
    return nullptr;
}

void Lexer::block_comment() {
    for (;;) {
        switch (cur_) {
            case '*':
                next();
                if (cur_ == '/') {
                    next();
                    return;
                }
                continue;
            case '\n':
                ++line;
                next();
                continue;
            // error() never returns, so this case cannot fall into default.
            case 0: error("missing \"*/\" in comment");
            default: next();
        }
    }
}

// The newline is left unconsumed so that lex() still counts the line and records it in curtok.
void Lexer::line_comment() {
    while (cur_ != '\n' && cur_ != 0) next();
}

// Returns the next token code, or 0 once the source is exhausted. lasttokenline is taken before
// skipping, so it holds the line where the previous token ended.
int Lexer::lex() {
    lasttokenline = line;
    while (cur_ != 0) {
        switch (cur_) {
            case '\t':
            case '\r':
            case ' ': next(); continue;
            // A newline is recorded in curtok without being returned, so the next token's prevtok
            // is '\n' when a line break preceded it.
            case '\n':
                ++line;
                prevtok = curtok;
                curtok = '\n';
                next();
                // Set after next(), which has already advanced the column.
                column = 1;
                continue;
            case '#': line_comment(); continue;
            case '/':
                next();
                switch (cur_) {
                    case '*':
                        next();
                        block_comment();
                        continue;
                    case '/': line_comment(); continue;
                    case '=': next(); return token(TK_DIVEQ);
                    case '>': next(); return token(TK_ATTR_CLOSE);
                    default: return token('/');
                }
            case '=':
                next();
                if (cur_ != '=') return token('=');
                next();
                return token(TK_EQ);
            // "<=>" is tested only after "<=" is consumed, so "<=" followed by anything else
            // yields TK_LE with that character left unread.
            case '<':
                next();
                switch (cur_) {
                    case '=':
                        next();
                        if (cur_ == '>') {
                            next();
                            return token(TK_3WAYSCMP);
                        }
                        return token(TK_LE);
                    case '-': next(); return token(TK_NEWSLOT);
                    case '<': next(); return token(TK_SHIFTL);
                    case '/': next(); return token(TK_ATTR_OPEN);
                    default: return token('<');
                }
            // Longest match first: ">>>" gives TK_USHIFTR, ">>" gives TK_SHIFTR, and ">=" gives
            // TK_GE.
            case '>':
                next();
                if (cur_ == '=') {
                    next();
                    return token(TK_GE);
                }
                if (cur_ == '>') {
                    next();
                    if (cur_ == '>') {
                        next();
                        return token(TK_USHIFTR);
                    }
                    return token(TK_SHIFTR);
                }
                return token('>');
            case '!':
                next();
                if (cur_ != '=') return token('!');
                next();
                return token(TK_NE);
            // '@' starts a verbatim string only when a '"' follows immediately; otherwise it is a
            // token of its own.
            case '@': {
                next();
                if (cur_ != '"') return token('@');
                int t = read_string('"', true);
                if (t == -1) error("error parsing the string");
                return token(t);
            }
            // A single-quoted literal comes back from read_string as a TK_INTEGER character
            // constant.
            case '"':
            case '\'': {
                int t = read_string(cur_, false);
                if (t == -1) error("error parsing the string");
                return token(t);
            }
            case '{':
            case '}':
            case '(':
            case ')':
            case '[':
            case ']':
            case ';':
            case ',':
            case '?':
            case '^':
            case '~': {
                int c = cur_;
                next();
                return token(c);
            }
            // A lone ".." throws; only "..." is accepted, as TK_VARPARAMS.
            case '.':
                next();
                if (cur_ != '.') return token('.');
                next();
                if (cur_ != '.') error("invalid token '..'");
                next();
                return token(TK_VARPARAMS);
            case '&':
                next();
                if (cur_ != '&') return token('&');
                next();
                return token(TK_AND);
            case '|':
                next();
                if (cur_ != '|') return token('|');
                next();
                return token(TK_OR);
            case ':':
                next();
                if (cur_ != ':') return token(':');
                next();
                return token(TK_DOUBLE_COLON);
            case '*':
                next();
                if (cur_ == '=') {
                    next();
                    return token(TK_MULEQ);
                }
                return token('*');
            case '%':
                next();
                if (cur_ == '=') {
                    next();
                    return token(TK_MODEQ);
                }
                return token('%');
            case '-':
                next();
                if (cur_ == '=') {
                    next();
                    return token(TK_MINUSEQ);
                }
                if (cur_ == '-') {
                    next();
                    return token(TK_MINUSMINUS);
                }
                return token('-');
            case '+':
                next();
                if (cur_ == '=') {
                    next();
                    return token(TK_PLUSEQ);
                }
                if (cur_ == '+') {
                    next();
                    return token(TK_PLUSPLUS);
                }
                return token('+');
            // Any other printable unit, including non-ASCII ones, becomes a token equal to its own
            // code; control characters other than tab, CR and newline throw.
            default: {
                if (is_digit(cur_)) return token(read_number());
                if (is_alpha(cur_) || cur_ == '_') return token(read_id());
                int c = cur_;
                if (c < 0x20 || c == 0x7F) error("unexpected character(control)");
                next();
                return token(c);
            }
        }
    }
    // Reached only when cur_ is 0.
    return 0;
}

// svalue keeps the text for keywords as well as identifiers.
int Lexer::read_id() {
    svalue.clear();
    do {
        svalue.push_back(static_cast<char16_t>(cur_));
        next();
    } while (is_alpha(cur_) || is_digit(cur_) || cur_ == '_');
    // Identifiers contain only ASCII, so narrowing each unit to char keeps the text intact for the
    // comparison.
    if (svalue.size() <= 11) {
        std::string narrow(svalue.begin(), svalue.end());
        for (const auto& k : kKeywords)
            if (narrow == k.text) return k.tok;
    }
    return TK_IDENTIFIER;
}

// A leading 0 followed by an octal digit selects octal, and one followed by x or X selects hex.
// Anything else is decimal, which becomes a float on '.', e or E. For example, "017" gives 15,
// "0x1F" gives 31 and "1.5e3" goes through strtod. Integer forms accumulate in 32-bit unsigned
// arithmetic, which wraps on overflow.
int Lexer::read_number() {
    enum { TINT, TFLOAT, THEX, TSCIENTIFIC, TOCTAL } type = TINT;
    std::string text;
    int first = cur_;
    next();
    // "0", "0.5" and "09" take the decimal branch; "09" reads as 9.
    if (first == '0' && (cur_ == 'x' || cur_ == 'X' || is_odigit(cur_))) {
        if (is_odigit(cur_)) {
            type = TOCTAL;
            while (is_odigit(cur_)) {
                text.push_back(static_cast<char>(cur_));
                next();
            }
            // An 8 or 9 after the octal run throws, as in "078".
            if (is_digit(cur_)) error("invalid octal number");
        } else {
            // Skips the x; "0x" with no digits leaves the text empty and gives 0.
            next();
            type = THEX;
            while (is_xdigit(cur_)) {
                text.push_back(static_cast<char>(cur_));
                next();
            }
            // Allows two hex digits for each byte of SQInteger.
            if (text.size() > sizeof(SQInteger) * 2) error("too many digits for an Hex number");
        }
    } else {
        text.push_back(static_cast<char>(first));
        while (cur_ == '.' || is_digit(cur_) || cur_ == 'e' || cur_ == 'E') {
            if (cur_ == '.' || cur_ == 'e' || cur_ == 'E') type = TFLOAT;
            // After e and an optional sign, a digit must follow. That digit is appended by the
            // shared push below, so "2e-3" collects e and - here and the 3 there.
            if (cur_ == 'e' || cur_ == 'E') {
                type = TSCIENTIFIC;
                text.push_back(static_cast<char>(cur_));
                next();
                if (cur_ == '+' || cur_ == '-') {
                    text.push_back(static_cast<char>(cur_));
                    next();
                }
                if (!is_digit(cur_)) error("exponent expected");
            }
            text.push_back(static_cast<char>(cur_));
            next();
        }
    }
    uint32_t n = 0;
    switch (type) {
        case TSCIENTIFIC:
        case TFLOAT: fvalue = double_to_float(std::strtod(text.c_str(), nullptr)); return TK_FLOAT;
        case TINT:
            for (char c : text) n = n * 10u + static_cast<uint32_t>(c - '0');
            break;
        case THEX:
            for (char c : text) n = n * 16u + static_cast<uint32_t>(xval(c));
            break;
        case TOCTAL:
            for (char c : text) n = n * 8u + static_cast<uint32_t>(c - '0');
            break;
    }
    nvalue = static_cast<SQInteger>(n);
    return TK_INTEGER;
}

// Entered on the opening delimiter, which is skipped. Verbatim strings keep backslashes, may span
// lines, and write a quote as a doubled '"', so @"a""b" yields a"b. -1 is returned only when the
// source ends right after the opening delimiter; an end anywhere later throws.
int Lexer::read_string(int delim, bool verbatim) {
    svalue.clear();
    next();
    if (cur_ == 0) return -1;
    for (;;) {
        while (cur_ != delim) {
            int x = cur_;
            switch (x) {
                case 0: error("unfinished string");
                case '\n':
                    if (!verbatim) error("newline in a constant");
                    svalue.push_back(static_cast<char16_t>(x));
                    next();
                    // The line advances, but the column is not reset.
                    ++line;
                    break;
                case '\\':
                    if (verbatim) {
                        svalue.push_back(u'\\');
                        next();
                        break;
                    }
                    next();
                    switch (cur_) {
                        case 'x':
                        case 'u':
                        case 'U': {
                            int kind = cur_;
                            size_t maxdigits = kind == 'U' ? 8 : 4;
                            next();
                            if (!is_xdigit(cur_)) error("hexadecimal number expected");
                            uint32_t v = 0;
                            for (size_t k = 0; k < maxdigits && is_xdigit(cur_); ++k) {
                                v = v * 16u + static_cast<uint32_t>(xval(cur_));
                                next();
                            }
                            // Code points up to 0x10FFFF go through append_utf16; larger values,
                            // reachable only with \U, keep just their low 16 bits.
                            if (v <= 0x10FFFF) {
                                platform::append_utf16(svalue, v);
                            } else {
                                svalue.push_back(static_cast<char16_t>(v));
                            }
                            break;
                        }
                        case 't':
                            svalue.push_back(u'\t');
                            next();
                            break;
                        case 'a':
                            svalue.push_back(u'\a');
                            next();
                            break;
                        case 'b':
                            svalue.push_back(u'\b');
                            next();
                            break;
                        case 'n':
                            svalue.push_back(u'\n');
                            next();
                            break;
                        case 'r':
                            svalue.push_back(u'\r');
                            next();
                            break;
                        case 'v':
                            svalue.push_back(u'\v');
                            next();
                            break;
                        case 'f':
                            svalue.push_back(u'\f');
                            next();
                            break;
                        case '0':
                            svalue.push_back(u'\0');
                            next();
                            break;
                        case '\\':
                            svalue.push_back(u'\\');
                            next();
                            break;
                        case '"':
                            svalue.push_back(u'"');
                            next();
                            break;
                        case '\'':
                            svalue.push_back(u'\'');
                            next();
                            break;
                        // Any other character after a backslash throws.
                        default: error("unrecognised escaper char");
                    }
                    break;
                default: svalue.push_back(static_cast<char16_t>(x)); next();
            }
        }
        // Consumes the closing delimiter; in a verbatim string, a '"' right after it is a literal
        // quote and scanning resumes.
        next();
        if (verbatim && cur_ == '"') {
            svalue.push_back(u'"');
            next();
        } else {
            break;
        }
    }
    // The constant must hold exactly one unit, returned as its code in nvalue: 'a' gives 97 and
    // '\n' gives 10.
    if (delim == '\'') {
        if (svalue.empty()) error("empty constant");
        if (svalue.size() > 1) error("constant too long");
        nvalue = static_cast<SQInteger>(svalue[0]);
        return TK_INTEGER;
    }
    return TK_STRING_LITERAL;
}

}  // namespace sqi
