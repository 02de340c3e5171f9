// x_tokens.h: the one token stream both .x encodings are read into.
//
// The text and binary lexers (x_text_tokens.h, x_binary_tokens.h) turn bytes into the same
// tokens, so the object tree above them does not know which encoding it reads. Binary number
// lists arrive one entry per token (or in bulk: NumberRun), text numbers as
// they are written; separators are passed on and the tree reader skips them. Numbers arrive
// already classified into what the object tree stores. Tokens point into the caller's bytes,
// which must outlive the stream. The lexers are defined in headers so that the tree reader,
// instantiated for each, calls them without an indirection per token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/xfile/x_object.h"
#include "model/xfile/x_result.h"

namespace xfile {

enum class TokenKind : std::uint8_t {
    End,     // the end of the data
    Name,    // identifiers, keywords ("template", "array", type names) and bare words
    String,  // the quoted text, quotes removed
    Number,  // NaN and infinities included
    Guid,
    OBrace,
    CBrace,
    OBracket,
    CBracket,
    OParen,
    CParen,
    OAngle,
    CAngle,
    Dot,
    Comma,
    Semicolon,
};

struct Token {
    TokenKind kind = TokenKind::End;
    XValue value;             // Number
    std::uint32_t where = 0;  // byte offset of the token in the file, for the log
    std::string_view text;    // names, strings, numbers as written (text encoding)
};

}  // namespace xfile
