// Numbers and columns as the readable outputs lay them out.
#pragma once

#include <cstdio>
#include <string>

namespace simhost {

// `v` with a fixed number of decimals ("%.*f").
inline std::string Fixed(double v, int decimals = 2) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// `text` filled with blanks to `width` bytes, on the left when `right` (a number column); a longer
// text stays whole.
inline std::string Pad(const std::string& text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    return right ? std::string(width - text.size(), ' ') + text
                 : text + std::string(width - text.size(), ' ');
}

} // namespace simhost
