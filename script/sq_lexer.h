// Tokeniser for Squirrel source text (16-bit characters).
#pragma once

#include <string>

#include "script/sq_object.h"

namespace sqi {

// Single-character tokens are their character code; the rest start above any
// 16-bit character.
enum Token : int {
    // Equals lex()'s end-of-input result, matching the 0 lookahead.
    TK_EOB = 0,
    TK_FIRST = 0x10000,
    TK_IDENTIFIER,
    TK_STRING_LITERAL,
    TK_INTEGER,
    TK_FLOAT,
    TK_BASE,
    TK_DELETE,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SWITCH,
    TK_AND,
    TK_OR,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_BREAK,
    TK_FOR,
    TK_DO,
    TK_NULL,
    TK_FOREACH,
    TK_IN,
    TK_NEWSLOT,
    TK_LOCAL,
    TK_CLONE,
    TK_FUNCTION,
    TK_RETURN,
    TK_TYPEOF,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_CONTINUE,
    TK_YIELD,
    TK_TRY,
    TK_CATCH,
    TK_THROW,
    TK_SHIFTL,
    TK_SHIFTR,
    TK_RESUME,
    TK_DOUBLE_COLON,
    TK_CASE,
    TK_DEFAULT,
    TK_THIS,
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_3WAYSCMP,
    TK_USHIFTR,
    TK_CLASS,
    TK_EXTENDS,
    TK_CONSTRUCTOR,
    TK_INSTANCEOF,
    TK_VARPARAMS,
    TK_LINE,
    TK_FILE,
    TK_TRUE,
    TK_FALSE,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_ATTR_OPEN,
    TK_ATTR_CLOSE,
    TK_STATIC,
    TK_ENUM,
    TK_CONST,
};

// Thrown by Lexer::error with the position reached when the error was found.
struct CompileError {
    std::string msg;  // UTF-8
    int line;
    int column;
};

class Lexer {
public:
    explicit Lexer(const String16& src);
    int lex();
    [[noreturn]] void error(const std::string& msg) const;
    // Keyword text of a token, or nullptr.
    static const char* keyword_text(int tok);

    // Set by lex() and its scanners: line starts at 1, and next() advances column.
    int line = 1;
    int column = 0;
    // Both are -1 until the first token; a newline can also appear in them.
    int prevtok = -1;
    int curtok = -1;
    int lasttokenline = 1;
    // Value of the last identifier, string or number; the next lex() overwrites it.
    String16 svalue;
    SQInteger nvalue = 0;
    SQFloat fvalue = 0;

private:
    int cur() const { return cur_; }
    void next();
    int token(int t) {
        prevtok = curtok;
        curtok = t;
        return t;
    }
    int read_number();
    int read_id();
    int read_string(int delim, bool verbatim);
    void block_comment();
    void line_comment();

    // Held by reference, so the string given to the constructor must outlive the Lexer.
    const String16& src_;
    size_t pos_ = 0;
    // 0 means the input is exhausted.
    int cur_ = 0;
};

}  // namespace sqi
