// The page of a report: its JSON, written as it goes, and the sections a page is made of; the
// report's script draws them.
#pragma once

#include "CsvTable.h"
#include "Report.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simhost::report {

// Tables longer than this start folded.
inline constexpr std::size_t kLongTable = 40;

// The whole page around its JSON: style, script and Chart.js inside it.
std::string Page(const std::string& json);

// The input of that name, or null.
const std::string* Input(const ReportInputs& inputs, const std::string& name);
// The input of that name as a table, or nothing when there is none.
std::optional<CsvTable> Table(const ReportInputs& inputs, const std::string& name);
// The lines of a text, without their line ends.
std::vector<std::string> Lines(std::string_view text);
// The first paragraph of a text (up to the first empty line), at most `most` lines.
std::vector<std::string> Head(std::string_view text, std::size_t most);
// The cell, or empty without the column.
std::string Cell(const CsvTable& table, std::size_t row, std::optional<std::size_t> column);

// JSON written as it goes; commas between members come by themselves. Text is escaped so that
// the result may stand inside a <script> element: no '<', '>' or '&' appears unescaped, and
// bytes that are not UTF-8 become U+FFFD.
class Json {
  public:
    Json& Open(char bracket) {
        Separate();
        text_ += bracket;
        first_.push_back(true);
        return *this;
    }
    Json& Close(char bracket) {
        text_ += bracket;
        first_.pop_back();
        return *this;
    }
    Json& Key(std::string_view key) {
        Str(key);
        text_ += ':';
        afterKey_ = true;
        return *this;
    }
    Json& Str(std::string_view value) {
        Separate();
        text_ += '"';
        AppendEscaped(value);
        text_ += '"';
        return *this;
    }
    Json& Num(std::optional<double> value) {
        Separate();
        if (!value || !std::isfinite(*value)) {
            text_ += "null";
            return *this;
        }
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, *value).ptr;
        text_.append(digits, end);
        return *this;
    }
    Json& Bool(bool value) {
        Separate();
        text_ += value ? "true" : "false";
        return *this;
    }
    const std::string& Text() const { return text_; }

  private:
    void Separate() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (first_.empty()) return;
        if (!first_.back()) text_ += ',';
        first_.back() = false;
    }

    // Length of the UTF-8 sequence at `i`, or 0 when the bytes there are none.
    static std::size_t SequenceAt(std::string_view s, std::size_t i) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        const unsigned char c = b(i);
        std::size_t n = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07;
        } else {
            return 0;
        }
        if (i + n > s.size()) return 0;
        for (std::size_t k = 1; k < n; ++k) {
            if ((b(i + k) & 0xC0) != 0x80) return 0;
            cp = cp << 6 | (b(i + k) & 0x3F);
        }
        // Overlong forms, surrogates and what lies beyond Unicode are no characters.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        return n;
    }

    void AppendEscaped(std::string_view s) {
        static const char kHex[] = "0123456789abcdef";
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                switch (c) {
                case '"':
                    text_ += "\\\"";
                    break;
                case '\\':
                    text_ += "\\\\";
                    break;
                case '\n':
                    text_ += "\\n";
                    break;
                case '\r':
                    text_ += "\\r";
                    break;
                case '\t':
                    text_ += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                        text_ += "\\u00";
                        text_ += kHex[c >> 4];
                        text_ += kHex[c & 0xF];
                    } else {
                        text_ += static_cast<char>(c);
                    }
                }
                ++i;
                continue;
            }
            const std::size_t n = SequenceAt(s, i);
            if (n == 0) {
                text_ += "\\ufffd";
                ++i;
                continue;
            }
            // Line and paragraph separators end a line in older scripts.
            const std::string_view seq = s.substr(i, n);
            if (seq == "\xE2\x80\xA8")
                text_ += "\\u2028";
            else if (seq == "\xE2\x80\xA9")
                text_ += "\\u2029";
            else
                text_ += seq;
            i += n;
        }
    }

    std::string text_;
    std::vector<bool> first_;
    bool afterKey_ = false;
};

// The sections of a page, written into its JSON.
class PageWriter {
  public:
    PageWriter(const std::string& title, const std::vector<std::string>& lines) {
        json_.Open('{').Key("title").Str(title).Key("lines").Open('[');
        for (const auto& line : lines)
            json_.Str(line);
        json_.Close(']');
    }

    // How it ended: tone is "ok", "warn" or "bad".
    void Status(const std::string& text, const std::string& tone,
                const std::vector<std::string>& details) {
        json_.Key("status").Open('{').Key("text").Str(text).Key("tone").Str(tone);
        json_.Key("details").Open('[');
        for (const auto& d : details)
            json_.Str(d);
        json_.Close(']').Close('}');
    }

    void BeginSections() { json_.Key("sections").Open('['); }

    void BeginSection(const std::string& heading, const std::string& id) {
        json_.Open('{').Key("heading").Str(heading).Key("id").Str(id).Key("items").Open('[');
    }
    void EndSection() { json_.Close(']').Close('}'); }

    void Note(const std::string& text) {
        json_.Open('{').Key("kind").Str("note").Key("text").Str(text).Close('}');
    }
    void Text(const std::string& summary, const std::string& text, bool collapsed) {
        json_.Open('{').Key("kind").Str("pre").Key("summary").Str(summary);
        json_.Key("text").Str(text).Key("collapsed").Bool(collapsed).Close('}');
    }
    void Svg(const std::string& summary, const std::string& svg, bool collapsed) {
        json_.Open('{').Key("kind").Str("svg").Key("summary").Str(summary);
        json_.Key("svg").Str(svg).Key("collapsed").Bool(collapsed).Close('}');
    }
    // A table as the file has it, its numbers rounded for reading; rows with a tone stand out:
    // "better" green, "worse" red, any other yellow.
    void TableItem(const std::string& caption, const CsvTable& table,
                   const std::vector<std::string>& tones = {}) {
        json_.Open('{').Key("kind").Str("table").Key("caption").Str(caption);
        json_.Key("collapsed").Bool(table.rows.size() > kLongTable).Key("header").Open('[');
        for (const auto& h : table.header)
            json_.Str(h);
        json_.Close(']').Key("rows").Open('[');
        for (const auto& row : table.rows) {
            json_.Open('[');
            for (const auto& cell : row)
                json_.Str(Shown(cell));
            json_.Close(']');
        }
        json_.Close(']').Key("marked").Open('[');
        for (std::size_t i = 0; i < tones.size(); ++i)
            if (!tones[i].empty())
                json_.Open('[').Num(static_cast<double>(i)).Str(tones[i]).Close(']');
        json_.Close(']').Close('}');
    }

    void BeginCharts() { json_.Open('{').Key("kind").Str("charts").Key("charts").Open('['); }
    void EndCharts() { json_.Close(']').Close('}'); }

    // A line over a linear axis.
    void LineChart(const std::string& title, const std::string& x, const std::string& y,
                   const std::vector<std::pair<double, double>>& points) {
        json_.Open('{').Key("type").Str("line").Key("title").Str(title);
        json_.Key("x").Str(x).Key("y").Str(y).Key("points").Open('[');
        for (const auto& [px, py] : points)
            json_.Open('[').Num(px).Num(py).Close(']');
        json_.Close(']').Close('}');
    }

    struct Bin {
        double from;
        std::optional<double> to; // nothing: open to the top
        double count;
    };
    void Histogram(const std::string& title, const std::string& x, const std::string& y,
                   const std::vector<Bin>& bins) {
        json_.Open('{').Key("type").Str("histogram").Key("title").Str(title);
        json_.Key("x").Str(x).Key("y").Str(y).Key("bins").Open('[');
        for (const Bin& b : bins)
            json_.Open('[').Num(b.from).Num(b.to).Num(b.count).Close(']');
        json_.Close(']').Close('}');
    }

    struct Interval {
        std::string label;
        double value;
        std::optional<double> low, high;
        std::string tone; // "better", "worse", "different"; empty: nothing stands out
    };
    // A value per row with its interval; `zero` draws the zero line strong (differences).
    void IntervalChart(const std::string& title, const std::string& x,
                       const std::vector<Interval>& rows, bool zero, const std::string& legend) {
        json_.Open('{').Key("type").Str("interval").Key("title").Str(title);
        json_.Key("x").Str(x).Key("zero").Bool(zero).Key("legend").Str(legend);
        json_.Key("rows").Open('[');
        for (const Interval& r : rows)
            json_.Open('[').Str(r.label).Num(r.value).Num(r.low).Num(r.high).Str(r.tone).Close(']');
        json_.Close(']').Close('}');
    }

    std::string Finish() {
        json_.Close(']').Close('}');
        return Page(json_.Text());
    }

  private:
    // The tables carry their figures unrounded; four decimals are what a person reads.
    static std::string Shown(const std::string& cell) {
        const auto point = cell.find('.');
        if (point == std::string::npos || cell.size() - point - 1 <= 4) return cell;
        const std::optional<double> value = CsvNumber(cell);
        return value ? ShownNumber(*value) : cell;
    }

    Json json_;
};

} // namespace simhost::report
