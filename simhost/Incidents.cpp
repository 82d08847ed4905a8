/*
 * Stores each distinct error or warning text once, finding repeats through a map from text to its
 * place in items and only counting texts beyond kMaxDistinct; it also formats times and flattens
 * text onto one line.
 */
#include "Incidents.h"

#include <cstdio>

namespace simhost {

void Incidents::Kind::Add(const std::string& text, double time) {
    ++total;
    if (const auto it = index.find(text); it != index.end()) {
        ++items[it->second].count;
        return;
    }
    if (items.size() >= kMaxDistinct) {
        ++others;
        return;
    }
    index.emplace(text, items.size());
    items.push_back({text, 1, time});
}

std::string WhenText(double time) {
    if (time < 0.0) return "start-up";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", time);
    return text;
}

std::string OneLine(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // Leading blanks are dropped and a trailing run is never written, so "  a\n\tb " gives
            // "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

} // namespace simhost
