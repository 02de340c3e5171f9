// x_text_tokens.cpp: the lexer of the text encoding.
//
// Real exporters stretch the documented grammar, so the lexer is permissive: a word is any run
// of bytes that is not whitespace, punctuation or a quote (names with '-', '.', leading digits
// and non-ASCII bytes all occur), and a word is a number exactly when all of it reads as one.
// Names from Japanese tools are Shift_JIS, whose two-byte characters stay whole.
// The C runtime's printouts of NaN and infinity ("1.#QNAN0", "-1.#IND00", "1.#INF00") are
// numbers too: the '#' inside them does not start a comment.
#include <charconv>
#include <cmath>
#include <limits>

#include "model/xfile/x_tokens.h"

namespace xfile {

namespace {

bool IsSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == 0;
}

bool IsPunct(std::uint8_t c) {
    switch (c) {
        case '{':
        case '}':
        case '[':
        case ']':
        case '(':
        case ')':
        case ',':
        case ';':
        case '<':
        case '>':
        case '"':
            return true;
        default:
            return false;
    }
}

bool IsShiftJisLead(std::uint8_t c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
bool IsShiftJisTrail(std::uint8_t c) {
    return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// Files are either UTF-8 (plain ASCII included) or, from older Japanese tools, Shift_JIS; the two
// cannot both be honoured, because a UTF-8 sequence can end in a byte Shift_JIS calls a lead.
bool IsUtf8(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        const std::uint8_t c = *p++;
        const int more = c < 0x80         ? 0
                         : (c >> 5) == 6  ? 1
                         : (c >> 4) == 14 ? 2
                         : (c >> 3) == 30 ? 3
                                          : -1;
        if (more < 0 || end - p < more) return false;
        for (int i = 0; i < more; ++i)
            if ((*p++ >> 6) != 2) return false;
    }
    return true;
}

bool StartsNumber(std::string_view w) {
    if (w.empty()) return false;
    std::size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (i < w.size() && w[i] == '.') ++i;
    return i < w.size() && w[i] >= '0' && w[i] <= '9';
}

// Reads the whole word as a number; false when any of it is left over.
bool ParseNumber(std::string_view w, double& value, bool& isInteger) {
    if (!StartsNumber(w)) return false;
    std::string_view body = w;
    bool negative = false;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // "1.#QNAN0", "1.#IND00", "1.#INF00", "1.#SNAN0": digits, ".#", a word, optional digits.
    const std::size_t hash = body.find(".#");
    if (hash != std::string_view::npos) {
        std::string_view tag = body.substr(hash + 2);
        const bool inf = tag.substr(0, 3) == "INF";
        const bool nan =
            tag.substr(0, 4) == "QNAN" || tag.substr(0, 4) == "SNAN" || tag.substr(0, 3) == "IND";
        if (!inf && !nan) return false;
        value = inf ? std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::quiet_NaN();
        if (negative) value = -value;
        isInteger = false;
        return true;
    }
    const char* first = body.data();
    const char* last = body.data() + body.size();
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ptr != last) return false;
    if (ec == std::errc::result_out_of_range) {
        v = std::numeric_limits<double>::infinity();  // huge: the reader turns it into a warning
    } else if (ec != std::errc()) {
        return false;
    }
    value = negative ? -v : v;
    isInteger = body.find_first_of(".eE") == std::string_view::npos;
    return true;
}

class TextTokens final : public TokenStream {
public:
    TextTokens(const std::uint8_t* data, std::size_t size)
        : p_(data + 16), end_(data + size), shiftJis_(!IsUtf8(p_, end_)) {}

    const char* WhereUnit() const override { return "line"; }

    XResult Next(Token& token) override {
        SkipSpaceAndComments();
        token = Token{};
        token.where = line_;
        if (p_ >= end_) return XResult::Ok;
        const std::uint8_t c = *p_;
        switch (c) {
            case '{':
                return Punct(token, TokenKind::OBrace);
            case '}':
                return Punct(token, TokenKind::CBrace);
            case '[':
                return Punct(token, TokenKind::OBracket);
            case ']':
                return Punct(token, TokenKind::CBracket);
            case '(':
                return Punct(token, TokenKind::OParen);
            case ')':
                return Punct(token, TokenKind::CParen);
            case ',':
                return Punct(token, TokenKind::Comma);
            case ';':
                return Punct(token, TokenKind::Semicolon);
            case '>':
                return Punct(token, TokenKind::CAngle);
            case '"':
                return String(token);
            case '<':
                return Guid(token);
            default:
                return Word(token);
        }
    }

private:
    void SkipSpaceAndComments() {
        while (p_ < end_) {
            if (IsSpace(*p_)) {
                if (*p_ == '\n') ++line_;
                ++p_;
            } else if (*p_ == '#' || (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/')) {
                while (p_ < end_ && *p_ != '\n') ++p_;
            } else {
                return;
            }
        }
    }

    XResult Punct(Token& token, TokenKind kind) {
        token.kind = kind;
        token.text = std::string_view(reinterpret_cast<const char*>(p_), 1);
        ++p_;
        return XResult::Ok;
    }

    // No escapes exist: the string ends at the next quote. Lines inside it still count.
    XResult String(Token& token) {
        const std::uint8_t* start = ++p_;
        while (p_ < end_ && *p_ != '"') {
            if (*p_ == '\n') ++line_;
            ++p_;
        }
        if (p_ >= end_) return XResult::Truncated;
        token.kind = TokenKind::String;
        token.text =
            std::string_view(reinterpret_cast<const char*>(start), std::size_t(p_ - start));
        ++p_;
        return XResult::Ok;
    }

    XResult Guid(Token& token) {
        const std::uint8_t* start = ++p_;
        constexpr std::size_t kMaxGuid = 64;
        while (p_ < end_ && *p_ != '>' && std::size_t(p_ - start) <= kMaxGuid) {
            if (*p_ == '\n') ++line_;
            ++p_;
        }
        if (p_ >= end_) return XResult::Truncated;
        if (*p_ != '>') return XResult::UnexpectedToken;
        token.kind = TokenKind::Guid;
        token.text =
            std::string_view(reinterpret_cast<const char*>(start), std::size_t(p_ - start));
        ++p_;
        return XResult::Ok;
    }

    XResult Word(Token& token) {
        const std::uint8_t* start = p_;
        while (p_ < end_ && !IsSpace(*p_) && !IsPunct(*p_)) {
            // A Shift_JIS character is two bytes and its second may be '{', '[' or '\\':
            // "ボーン" (bone) is 83 7B 81 5B 83 93.
            if (shiftJis_ && IsShiftJisLead(*p_) && p_ + 1 < end_ && IsShiftJisTrail(p_[1])) {
                p_ += 2;
                continue;
            }
            if (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/') break;
            // '#' starts a comment, except right after "<digits>." in a NaN printout.
            if (*p_ == '#' && !(p_ > start && p_[-1] == '.')) break;
            ++p_;
        }
        token.text =
            std::string_view(reinterpret_cast<const char*>(start), std::size_t(p_ - start));
        bool isInteger = false;
        if (ParseNumber(token.text, token.number, isInteger)) {
            token.kind = isInteger ? TokenKind::Integer : TokenKind::Float;
        } else {
            token.kind = TokenKind::Name;
        }
        return XResult::Ok;
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool shiftJis_;
    std::uint32_t line_ = 1;
};

}  // namespace

std::unique_ptr<TokenStream> MakeTextTokens(const std::uint8_t* data, std::size_t size) {
    return std::make_unique<TextTokens>(data, size);
}

}  // namespace xfile
