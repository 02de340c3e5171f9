// x_text_tokens.h: the lexer of the text encoding.
//
// Real exporters stretch the documented grammar, so the lexer is permissive: a word is any run
// of bytes that is not whitespace, punctuation or a quote (names with '-', '.', leading digits
// and non-ASCII bytes all occur), and a word is a number exactly when all of it reads as one.
// Names from Japanese tools are Shift_JIS, whose two-byte characters stay whole.
// The C runtime's printouts of NaN and infinity ("1.#QNAN0", "-1.#IND00", "1.#INF00") are
// numbers too: the '#' inside them does not start a comment.
#pragma once

#include <array>
#include <bit>

#include "model/xfile/x_number.h"
#include "model/xfile/x_tokens.h"

namespace xfile {

namespace text_lexer {

// The eight-bytes-at-a-time steps read the first byte as the lowest.
static_assert(std::endian::native == std::endian::little);

enum : std::uint8_t {
    kSpace = 1,    // whitespace and NUL
    kPunct = 2,    // a token of its own (or a quote)
    kSpecial = 4,  // may end a word or start a comment: '/', '#', a Shift_JIS lead byte
};

constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c : {int(' '), int('\t'), int('\r'), int('\n'), int('\f'), int('\v'), 0})
        t[std::size_t(c)] = kSpace;
    for (char c : {'{', '}', '[', ']', '(', ')', ',', ';', '<', '>', '"'})
        t[std::uint8_t(c)] = kPunct;
    t['/'] = t['#'] = kSpecial;
    for (int c = 0x81; c <= 0x9F; ++c) t[std::size_t(c)] = kSpecial;
    for (int c = 0xE0; c <= 0xFC; ++c) t[std::size_t(c)] = kSpecial;
    return t;
}();

// What the run reader skips between numbers: whitespace and the separators ',' and ';', the space
// told apart as it may start indentation.
enum : std::uint8_t { kGapNone, kGapOther, kGapSpace };
constexpr std::array<std::uint8_t, 256> kRunGap = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c : {int('\t'), int('\r'), int('\n'), int('\f'), int('\v'), 0, int(','), int(';')})
        t[std::size_t(c)] = kGapOther;
    t[' '] = kGapSpace;
    return t;
}();

inline bool IsShiftJisTrail(std::uint8_t c) {
    return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// The line of a byte offset that a text token or object carries: 1 and the newlines between the
// 16-byte header and it.
inline std::uint32_t LineAt(const std::uint8_t* data, std::size_t size, std::uint32_t offset) {
    std::uint32_t line = 1;
    for (std::size_t i = 16; i < offset && i < size; ++i) line += data[i] == '\n';
    return line;
}

// Files are either UTF-8 (plain ASCII included) or, from older Japanese tools, Shift_JIS; the two
// cannot both be honoured, because a UTF-8 sequence can end in a byte Shift_JIS calls a lead.
bool IsUtf8(const std::uint8_t* p, const std::uint8_t* end);

}  // namespace text_lexer

class TextTokens {
public:
    static constexpr std::uint32_t kHeaderBytes = 16;

    TextTokens(const std::uint8_t* data, std::size_t size)
        : body_(data + kHeaderBytes), p_(data + kHeaderBytes), end_(data + size) {}

    // Tokens are placed by byte offset from the file's start, as binary ones are, so that no loop
    // here counts lines; the loader turns the offset of a refusal into its line (LineAt).
    const char* WhereUnit() const { return "line"; }

    XResult Next(Token& token) {
        SkipSpaceAndComments();
        token = Token{};
        token.where = std::uint32_t(p_ - body_) + kHeaderBytes;
        if (p_ >= end_) return XResult::Ok;
        switch (*p_) {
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

    // Plain numbers and the separators between them, read straight into `values` until anything
    // else comes (left for Next). Returns how many. The same values, positions and stops as Next
    // would give, because a number is only taken here when Word would end right after it.
    std::uint32_t NumberRun(ValueList& values) {
        using text_lexer::kRunGap;
        std::uint32_t n = 0;
        ValueTag* tags = nullptr;
        std::uint32_t* payloads = nullptr;
        std::size_t room = 0, used = 0;
        // The position lives in a local here: kept in the member, every store of a value could
        // alias it and would send it back to memory.
        const std::uint8_t* p = p_;
        for (;;) {
            while (p < end_) {
                const std::uint8_t gap = kRunGap[*p];
                if (gap == text_lexer::kGapNone) break;
                if (gap == text_lexer::kGapSpace && end_ - p >= 8 && p[1] == ' ') {
                    // Indentation, eight spaces at a time.
                    std::uint64_t eight = 0;
                    std::memcpy(&eight, p, 8);
                    const std::uint64_t x = eight ^ 0x2020202020202020ull;
                    const std::uint64_t notSpace =
                        (x | ((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full)) &
                        0x8080808080808080ull;
                    p += notSpace ? __builtin_ctzll(notSpace) >> 3 : 8;
                    continue;
                }
                ++p;
            }
            XValue value;
            if (!ScanPlain(p, value)) {
                p_ = p;
                double v = 0;
                if (p_ >= end_ || !ScanNumber(v)) {
                    values.Commit(used);
                    return n;
                }
                p = p_;
                value = ClassifyNumber(v);
            }
            if (used == room) {
                values.Commit(used);
                room = values.Room(tags, payloads);
                used = 0;
            }
            tags[used] = value.tag;
            payloads[used] = value.payload;
            ++used;
            ++n;
        }
    }

private:
    // The number of leading decimal digits in eight bytes, the first byte lowest. A byte below
    // '0' borrows from the bytes above it, never from those below, so the first non-digit is
    // found exactly.
    static int LeadingDigits(std::uint64_t eight) {
        const std::uint64_t nonDigit =
            ((eight + 0x4646464646464646ull) | (eight - 0x3030303030303030ull)) &
            0x8080808080808080ull;
        return nonDigit ? __builtin_ctzll(nonDigit) >> 3 : 8;
    }

    // The value of the first n (0 to 8) digits of eight bytes.
    static std::uint64_t DigitsValue(std::uint64_t eight, int n) {
        if (n == 0) return 0;
        std::uint64_t v = (eight - 0x3030303030303030ull) << (8 * (8 - n));
        v = ((v & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
        v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
        return ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
    }

    // The numbers exporters write, decided without the general path: an optional '-', up to 16
    // digits, or up to 8 with a point and up to 7 more, ending at whitespace or punctuation; false
    // (nothing taken) for anything else, which ScanNumber then reads. The value and its tag are
    // exactly ClassifyNumber's of ScanNumber's double: the digits make a mantissa below 2^53, so
    // the one division by a power of ten rounds correctly, and a whole number is told from the
    // digits after the point being zeros (below 10^8 with at most 7 decimals, the quotient
    // cannot round onto a whole number).
    bool ScanPlain(const std::uint8_t*& p, XValue& out) const {
        static constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,     10000,
                                                   100000, 1000000, 10000000, 100000000};
        static constexpr double kPow10d[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
        if (end_ - p < 32) return false;  // every eight-byte read below stays inside
        const std::uint8_t* s = p;
        const bool negative = *s == '-';
        s += negative;
        std::uint64_t eight = 0;
        std::memcpy(&eight, s, 8);
        int n = LeadingDigits(eight);
        std::uint64_t whole = DigitsValue(eight, n);
        s += n;
        int wholeDigits = n;
        if (n == 8) {
            std::memcpy(&eight, s, 8);
            n = LeadingDigits(eight);
            if (n == 8) return false;
            whole = whole * kPow10[n] + DigitsValue(eight, n);
            if (whole > (std::uint64_t(1) << 53)) return false;
            s += n;
            wholeDigits += n;
        }
        std::uint64_t fraction = 0;
        int decimals = 0;
        if (*s == '.') {
            if (wholeDigits > 8) return false;
            std::memcpy(&eight, s + 1, 8);
            decimals = LeadingDigits(eight);
            if (decimals == 8) return false;
            fraction = DigitsValue(eight, decimals);
            s += 1 + decimals;
        }
        if (wholeDigits + decimals == 0) return false;
        const std::uint8_t k = text_lexer::kClass[*s];
        if (k != text_lexer::kSpace && k != text_lexer::kPunct) return false;
        const std::uint64_t mantissa = whole * kPow10[decimals] + fraction;
        const double magnitude = double(mantissa) / kPow10d[decimals];
        const float f = float(negative ? -magnitude : magnitude);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        const bool isUint = !negative && fraction == 0 && whole <= 0xFFFFFFFFull;
        const bool isNegZero = negative && mantissa == 0;
        out.tag = isUint ? ValueTag::Uint : isNegZero ? ValueTag::NegZero : ValueTag::Float;
        out.payload = isUint ? std::uint32_t(whole) : isNegZero ? 0 : bits;
        p = s;
        return true;
    }

    // A number of at most 19 significant digits and a small exponent that ends where a word
    // ends, converted as ParseNumber does; false (nothing taken) for anything else.
    bool ScanNumber(double& value) {
        const std::uint8_t* s = p_;
        bool negative = false;
        if (*s == '-' || *s == '+') negative = *s++ == '-';
        std::uint64_t mantissa = 0;
        int digits = 0, exponent = 0;
        const std::uint8_t* digitsStart = s;
        if (!Digits(s, mantissa, digits)) return false;
        bool any = s != digitsStart;
        if (s < end_ && *s == '.') {
            digitsStart = ++s;
            if (!Digits(s, mantissa, digits)) return false;
            exponent = -int(s - digitsStart);
            any = any || s != digitsStart;
        }
        if (!any) return false;
        if (s < end_ && (*s == 'e' || *s == 'E')) {
            ++s;
            bool negativeExp = false;
            if (s < end_ && (*s == '-' || *s == '+')) negativeExp = *s++ == '-';
            if (s == end_ || unsigned(*s - '0') >= 10) return false;
            int e = 0;
            for (; s < end_ && unsigned(*s - '0') < 10; ++s) {
                if (e > 9999) return false;
                e = e * 10 + (*s - '0');
            }
            exponent += negativeExp ? -e : e;
        }
        if (s < end_) {
            const std::uint8_t c = *s;
            const std::uint8_t k = text_lexer::kClass[c];
            const bool ends = k == text_lexer::kSpace || k == text_lexer::kPunct ||
                              (c == '/' && s + 1 < end_ && s[1] == '/') ||
                              (c == '#' && s[-1] != '.');
            if (!ends) return false;
        }
        double v = 0;
        if (!ExactDecimal(mantissa, exponent, v)) return false;
        value = negative ? -v : v;
        p_ = s;
        return true;
    }

    // Appends the digits at s to `mantissa`, eight at a time where the data allows. `digits`
    // counts them from the first non-zero one on, or more (which only sends a number to the slow
    // path); false when there are more than 19.
    bool Digits(const std::uint8_t*& s, std::uint64_t& mantissa, int& digits) const {
        static constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,     10000,
                                                   100000, 1000000, 10000000, 100000000};
        while (end_ - s >= 8) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, s, 8);
            const std::uint64_t nonDigit =
                ((eight + 0x4646464646464646ull) | (eight - 0x3030303030303030ull)) &
                0x8080808080808080ull;
            const int n = nonDigit ? __builtin_ctzll(nonDigit) >> 3 : 8;
            if (n == 0) return true;
            // The n digits in the top bytes, zeros before them, then eight digits at once.
            std::uint64_t v = (eight - 0x3030303030303030ull) << (8 * (8 - n));
            v = ((v & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
            v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
            v = ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
            if (mantissa != 0 || v != 0) digits += n;
            if (digits > 19) return false;
            mantissa = mantissa * kPow10[n] + v;
            s += n;
            if (n < 8) return true;
        }
        for (; s < end_ && unsigned(*s - '0') < 10; ++s) {
            if (mantissa == 0 && *s == '0') continue;
            if (++digits > 19) return false;
            mantissa = mantissa * 10 + unsigned(*s - '0');
        }
        return true;
    }

    void SkipSpaceAndComments() {
        while (p_ < end_) {
            const std::uint8_t c = *p_;
            if (text_lexer::kClass[c] == text_lexer::kSpace) {
                ++p_;
            } else if (c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/')) {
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

    // No escapes exist: the string ends at the next quote.
    XResult String(Token& token) {
        const std::uint8_t* start = ++p_;
        while (p_ < end_ && *p_ != '"') ++p_;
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
        while (p_ < end_ && *p_ != '>' && std::size_t(p_ - start) <= kMaxGuid) ++p_;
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
        for (;;) {
            while (p_ < end_ && text_lexer::kClass[*p_] == 0) ++p_;
            if (p_ >= end_ || text_lexer::kClass[*p_] != text_lexer::kSpecial) break;
            const std::uint8_t c = *p_;
            if (c == '/') {
                if (p_ + 1 < end_ && p_[1] == '/') break;
                ++p_;
            } else if (c == '#') {
                // '#' starts a comment, except right after "<digits>." in a NaN printout.
                if (!(p_ > start && p_[-1] == '.')) break;
                ++p_;
            } else if (p_ + 1 < end_ && text_lexer::IsShiftJisTrail(p_[1]) && ShiftJis()) {
                // A Shift_JIS character is two bytes and its second may be '{', '[' or '\\':
                // "ボーン" (bone) is 83 7B 81 5B 83 93.
                p_ += 2;
            } else {
                ++p_;
            }
        }
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(p_);
        token.text = std::string_view(first, std::size_t(last - first));
        double number = 0;
        if (ParseNumber(first, last, number)) {
            token.kind = TokenKind::Number;
            token.value = ClassifyNumber(number);
        } else {
            token.kind = TokenKind::Name;
        }
        return XResult::Ok;
    }

    // Told from the whole file the first time a word holds a byte that could lead a Shift_JIS
    // character; plain ASCII files never pay for the look.
    bool ShiftJis() {
        if (shiftJis_ < 0) shiftJis_ = text_lexer::IsUtf8(body_, end_) ? 0 : 1;
        return shiftJis_ == 1;
    }

    const std::uint8_t* body_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    int shiftJis_ = -1;
};

}  // namespace xfile
