// Numbers as the outputs write them.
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

} // namespace simhost
