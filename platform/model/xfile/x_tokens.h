// x_tokens.h: the one token stream both .x encodings are read into.
//
// The text and binary lexers turn bytes into the same tokens, so the object tree above them
// does not know which encoding it reads. Binary number lists arrive one entry per token, text
// numbers as they are written; separators are passed on and the tree reader skips them.
// Tokens point into the caller's bytes, which must outlive the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "model/xfile/x_result.h"

namespace xfile {

enum class TokenKind : std::uint8_t {
    End,      // the end of the data
    Name,     // identifiers, keywords ("template", "array", type names) and bare words
    String,   // the quoted text, quotes removed
    Integer,  // a number written without fraction or exponent
    Float,    // any other number; NaN and infinities included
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
    std::string_view text;    // names, strings, numbers as written (text encoding)
    double number = 0;        // Integer and Float
    std::uint32_t where = 0;  // line (text) or byte offset (binary), for the log
};

class TokenStream {
public:
    virtual ~TokenStream() = default;
    // Ok and a token (End at the end), or the error that stopped the lexer.
    virtual XResult Next(Token& token) = 0;
    virtual const char* WhereUnit() const = 0;  // "line" or "offset"
};

// `data` is the whole file; the lexers start after the 16-byte header.
std::unique_ptr<TokenStream> MakeTextTokens(const std::uint8_t* data, std::size_t size);
std::unique_ptr<TokenStream> MakeBinaryTokens(const std::uint8_t* data, std::size_t size,
                                              int floatBits);

}  // namespace xfile
