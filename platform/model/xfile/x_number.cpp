/*
 * Reads the number words that ParseNumber's quick path gives up on, such as those with more than
 * 19 significant digits. A word must first look like a number, then is tried as a NaN or infinity
 * printout, and last goes to std::from_chars.
 */
#include "model/xfile/x_number.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace xfile {

namespace {

// Asks for a digit after an optional sign and point, which keeps out "inf" and "nan", words
// from_chars would accept, and doubled signs such as "+-1".
bool StartsNumber(std::string_view w) {
    if (w.empty()) return false;
    std::size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (i < w.size() && w[i] == '.') ++i;
    return i < w.size() && w[i] >= '0' && w[i] <= '9';
}

}  // namespace

bool ParseNumberSlow(const char* first, const char* last, double& value) {
    const std::string_view w(first, std::size_t(last - first));
    if (!StartsNumber(w)) return false;
    std::string_view body = w;
    bool negative = false;
    // from_chars takes no leading plus, so the sign is removed here and put back at the end.
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // "1.#QNAN0", "1.#IND00", "1.#INF00", "1.#SNAN0": digits, ".#", a word, optional digits.
    const std::size_t hash = body.find(".#");
    // For "-1.#IND00" the body is "1.#IND00", the tag "IND00", and the value a NaN.
    if (hash != std::string_view::npos) {
        std::string_view tag = body.substr(hash + 2);
        const bool inf = tag.substr(0, 3) == "INF";
        const bool nan =
            tag.substr(0, 4) == "QNAN" || tag.substr(0, 4) == "SNAN" || tag.substr(0, 3) == "IND";
        if (!inf && !nan) return false;
        value = inf ? std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::quiet_NaN();
        if (negative) value = -value;
        return true;
    }
    double v = 0;
    const auto [ptr, ec] =
        std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // Leftover characters mean the word is no number: "1.5x" stops at the x.
    if (ptr != body.data() + body.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        v = std::numeric_limits<double>::infinity();  // huge: the reader turns it into a warning
    } else if (ec != std::errc()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace xfile
