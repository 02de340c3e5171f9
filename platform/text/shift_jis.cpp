// shift_jis.cpp: Shift-JIS (code page 932) to code points, one character at a time, so that a
// bad byte costs one replacement glyph and not the rest of the line.
#include <iconv.h>

#include <cerrno>

#include "text/text.h"

namespace text {

namespace {
bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool IsTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

class Converter {
public:
    Converter() : cd_(iconv_open("UTF-32LE", "CP932")) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // One character of 1 or 2 bytes; kReplacement when iconv has no mapping for it.
    char32_t Convert(const char* unit, std::size_t size) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return size == 1 && static_cast<unsigned char>(*unit) < 0x80 ? char32_t(*unit)
                                                                         : kReplacement;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char in[2] = {unit[0], size > 1 ? unit[1] : '\0'};
        unsigned char out[8] = {};
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = size, outLeft = sizeof out;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0 || sizeof out - outLeft != 4)
            return kReplacement;
        return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 |
               char32_t(out[3]) << 24;
    }

private:
    iconv_t cd_;
};
}  // namespace

std::u32string DecodeShiftJis(const char* bytes, std::size_t size) {
    static Converter converter;
    std::u32string out;
    if (!bytes) return out;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (!IsLeadByte(b)) {
            out.push_back(converter.Convert(bytes + i, 1));
            ++i;
        } else if (i + 1 < size && IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            out.push_back(converter.Convert(bytes + i, 2));
            i += 2;
        } else {
            // A lead byte at the end or before a byte that cannot follow it: only the lead
            // byte is lost, the next byte is read again as a character of its own.
            out.push_back(kReplacement);
            ++i;
        }
    }
    return out;
}

}  // namespace text
