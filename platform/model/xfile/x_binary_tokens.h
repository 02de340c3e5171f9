// x_binary_tokens.h: the lexer of the binary encoding.
//
// Every token is a little-endian WORD, some with a record behind it. Number lists are handed on
// one entry at a time, so the tree reader sees the same stream as for text and lists that the
// writer merged or split across members read alike; a reader that only wants the values can
// take the rest of a list at once. Every record length is checked against the bytes that remain
// before anything is read.
#pragma once

#include <cstring>

#include "model/xfile/x_number.h"
#include "model/xfile/x_tokens.h"

namespace xfile {

namespace binary_lexer {

enum : std::uint16_t {
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOBrace = 10,
    kCBrace = 11,
    kOParen = 12,
    kCParen = 13,
    kOBracket = 14,
    kCBracket = 15,
    kOAngle = 16,
    kCAngle = 17,
    kDot = 18,
    kComma = 19,
    kSemicolon = 20,
};

// The keyword tokens become names spelled as the text encoding spells them; nullptr for a WORD
// that is no token.
const char* KeywordText(std::uint16_t id);

inline std::uint32_t Dword(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace binary_lexer

class BinaryTokens {
public:
    BinaryTokens(const std::uint8_t* data, std::size_t size, int floatBits)
        : base_(data), p_(data + 16), end_(data + size), floatBytes_(floatBits == 64 ? 8 : 4) {}

    const char* WhereUnit() const { return "offset"; }

    XResult Next(Token& token) {
        using namespace binary_lexer;
        token = Token{};
        if (listLeft_ > 0) return ListEntry(token);
        for (;;) {
            token.where = std::uint32_t(p_ - base_);
            if (p_ >= end_) return XResult::Ok;
            std::uint16_t id = 0;
            if (!Word16(id)) return XResult::Truncated;
            // A writer that stores the string terminator as a DWORD leaves a zero WORD behind it.
            if (id == 0 && afterStringTerminator_) {
                afterStringTerminator_ = false;
                continue;
            }
            afterStringTerminator_ = false;
            switch (id) {
                case kName:
                case kString: {
                    std::uint32_t count = 0;
                    if (!Dword(count) || count > Left()) return XResult::Truncated;
                    std::string_view text(reinterpret_cast<const char*>(p_), count);
                    p_ += count;
                    if (id == kString) {
                        // Some writers count a trailing NUL into the string.
                        if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
                        afterStringTerminatorPending_ = true;
                    }
                    token.kind = id == kName ? TokenKind::Name : TokenKind::String;
                    token.text = text;
                    return XResult::Ok;
                }
                case kInteger: {
                    std::uint32_t v = 0;
                    if (!Dword(v)) return XResult::Truncated;
                    token.kind = TokenKind::Number;
                    token.value = {ValueTag::Uint, v};
                    return XResult::Ok;
                }
                case kGuid:
                    if (Left() < 16) return XResult::Truncated;
                    token.kind = TokenKind::Guid;
                    token.text = std::string_view(reinterpret_cast<const char*>(p_), 16);
                    p_ += 16;
                    return XResult::Ok;
                case kIntegerList:
                case kFloatList: {
                    std::uint32_t count = 0;
                    if (!Dword(count)) return XResult::Truncated;
                    const std::size_t entry = id == kIntegerList ? 4 : floatBytes_;
                    if (count > Left() / entry) return XResult::Truncated;
                    listLeft_ = count;
                    listIsFloat_ = id == kFloatList;
                    if (count == 0) continue;  // an empty list yields the token after it
                    return ListEntry(token);
                }
                case kOBrace:
                    return Punct(token, TokenKind::OBrace);
                case kCBrace:
                    return Punct(token, TokenKind::CBrace);
                case kOParen:
                    return Punct(token, TokenKind::OParen);
                case kCParen:
                    return Punct(token, TokenKind::CParen);
                case kOBracket:
                    return Punct(token, TokenKind::OBracket);
                case kCBracket:
                    return Punct(token, TokenKind::CBracket);
                case kOAngle:
                    return Punct(token, TokenKind::OAngle);
                case kCAngle:
                    return Punct(token, TokenKind::CAngle);
                case kDot:
                    return Punct(token, TokenKind::Dot);
                case kComma:
                case kSemicolon:
                    afterStringTerminator_ = afterStringTerminatorPending_;
                    afterStringTerminatorPending_ = false;
                    return Punct(token, id == kComma ? TokenKind::Comma : TokenKind::Semicolon);
                default:
                    if (const char* keyword = KeywordText(id)) {
                        token.kind = TokenKind::Name;
                        token.text = keyword;
                        return XResult::Ok;
                    }
                    return XResult::UnexpectedToken;
            }
        }
    }

    // The entries of the list being read that are still to come, appended to `values` at once;
    // the same values, one by one, as Next would give them. Returns how many.
    std::uint32_t NumberRun(ValueList& values) {
        const std::uint32_t total = listLeft_;
        while (listLeft_ > 0) {
            ValueTag* tags = nullptr;
            std::uint32_t* payloads = nullptr;
            const std::size_t room = values.Room(tags, payloads);
            const std::size_t n = room < listLeft_ ? room : listLeft_;
            if (!listIsFloat_) {
                std::memset(tags, int(ValueTag::Uint), n);
                for (std::size_t i = 0; i < n; ++i, p_ += 4) payloads[i] = binary_lexer::Dword(p_);
            } else if (floatBytes_ == 4) {
                for (std::size_t i = 0; i < n; ++i, p_ += 4) {
                    float f = 0;
                    std::memcpy(&f, p_, 4);
                    const XValue v = ClassifyNumber(double(f));
                    tags[i] = v.tag;
                    payloads[i] = v.payload;
                }
            } else {
                for (std::size_t i = 0; i < n; ++i, p_ += 8) {
                    double d = 0;
                    std::memcpy(&d, p_, 8);
                    const XValue v = ClassifyNumber(d);
                    tags[i] = v.tag;
                    payloads[i] = v.payload;
                }
            }
            values.Commit(n);
            listLeft_ -= std::uint32_t(n);
        }
        return total;
    }

private:
    std::size_t Left() const { return std::size_t(end_ - p_); }

    bool Word16(std::uint16_t& v) {
        if (Left() < 2) return false;
        v = std::uint16_t(p_[0] | (p_[1] << 8));
        p_ += 2;
        return true;
    }

    bool Dword(std::uint32_t& v) {
        if (Left() < 4) return false;
        v = binary_lexer::Dword(p_);
        p_ += 4;
        return true;
    }

    XResult Punct(Token& token, TokenKind kind) {
        token.kind = kind;
        afterStringTerminatorPending_ = false;
        return XResult::Ok;
    }

    // The list's size was checked against the bytes when its header was read.
    XResult ListEntry(Token& token) {
        token.where = std::uint32_t(p_ - base_);
        --listLeft_;
        token.kind = TokenKind::Number;
        if (!listIsFloat_) {
            token.value = {ValueTag::Uint, binary_lexer::Dword(p_)};
            p_ += 4;
        } else if (floatBytes_ == 4) {
            float f = 0;
            std::memcpy(&f, p_, 4);
            p_ += 4;
            token.value = ClassifyNumber(double(f));
        } else {
            double d = 0;
            std::memcpy(&d, p_, 8);
            p_ += 8;
            token.value = ClassifyNumber(d);
        }
        return XResult::Ok;
    }

    const std::uint8_t* base_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::size_t floatBytes_;
    std::uint32_t listLeft_ = 0;
    bool listIsFloat_ = false;
    bool afterStringTerminatorPending_ = false;
    bool afterStringTerminator_ = false;
};

}  // namespace xfile
