// x_names.h: how .x names compare. Keywords and template names match without regard to ASCII
// case; both the tree reader ("template") and the resolver (object types) compare this way.
#pragma once

#include <cstddef>
#include <string_view>

namespace xfile {

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace xfile
