/*
 * Tells UTF-8 by its lead and continuation byte patterns, stopping at the first mismatch.
 */
#include "model/xfile/x_text_tokens.h"

namespace xfile::text_lexer {

bool IsUtf8(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        // Plain ASCII, by far the most of any file, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, p, 8);
            // A set top bit means a non-ASCII byte; p stays put for the bytewise steps below.
            if (eight & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p >= end) break;
        const std::uint8_t c = *p++;
        const int more = c < 0x80         ? 0
                         : (c >> 5) == 6  ? 1
                         : (c >> 4) == 14 ? 2
                         : (c >> 3) == 30 ? 3
                                          : -1;
        // Shift_JIS 83 7B fails here, as 0x83 gives -1; so does a sequence cut off by the end.
        if (more < 0 || end - p < more) return false;
        for (int i = 0; i < more; ++i)
            if ((*p++ >> 6) != 2) return false;
    }
    return true;
}

}  // namespace xfile::text_lexer
