/*
 * Reads and writes simhost's comma-separated tables. Records splits the text with a
 * character-by-character state machine. ParseCsv turns those records into a header without
 * duplicate names and rows of the header's width, and ParseKeyValues builds the two-column
 * key,value table on top of it. The writing side matches the reader: CsvField and CsvQuoted quote
 * just as Records expects, CsvNumberText writes numbers that CsvNumber reads back to the same
 * double, and ShownNumber rounds numbers for people to read.
 */
#include "CsvTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

namespace simhost {

namespace {

// Splits the text into records of fields; `lines` receives the line each record begins on.
std::vector<std::vector<std::string>> Records(std::string_view text, const std::string& file,
                                              std::vector<int>& lines) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    // line counts every LF read, recordLine is where the current record began, and quoteLine is
    // where the last quote opened. quoted means inside quotes, wasQuoted means the current field
    // was quoted, and any means the record has seen a comma or text.
    int line = 1, recordLine = 1, quoteLine = 1;
    bool quoted = false, wasQuoted = false, any = false;
    auto fail = [&](const std::string& what) {
        throw CsvError(file + ":" + std::to_string(line) + ": " + what);
    };
    auto endRecord = [&] {
        // A blank line is no record.
        if (any || !field.empty() || wasQuoted || !record.empty()) {
            record.push_back(std::move(field));
            records.push_back(std::move(record));
            lines.push_back(recordLine);
        }
        record.clear();
        field.clear();
        wasQuoted = any = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Inside quotes a doubled quote stands for one quote; a single quote closes the
                // field.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Inside quotes every character is kept, CR included. A line break still advances
                // the count, so the following record starts on its true line.
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        // The record's line is fixed at the first character read outside quotes while nothing of
        // the record has been seen yet. A blank line's break sets it too, but the next character
        // resets it.
        if (field.empty() && !wasQuoted && record.empty() && !any) recordLine = line;
        if (c == '"') {
            // A quote may only open a field: a"b fails here, and so does a second quote right
            // after a closed field.
            if (wasQuoted || !field.empty()) fail("a quote inside a field that is not quoted");
            quoted = wasQuoted = any = true;
            quoteLine = line;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
            any = true;
        } else if (c == '\n' || c == '\r') {
            // Outside quotes a bare CR is an error, but CRLF is stepped over as one line break.
            if (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
                fail("a carriage return without a line feed");
            if (c == '\r') ++i;
            endRecord();
            ++line;
        } else {
            if (wasQuoted) fail("text after the closing quote of a field");
            field += c;
            any = true;
        }
    }
    if (quoted) {
        // The error names the line where the unclosed quote opened, not the end of the text.
        line = quoteLine;
        fail("a quoted field that is never closed");
    }
    // The last record needs no final line break. An empty tail after the last break fails
    // endRecord's test and adds nothing.
    endRecord();
    return records;
}

} // namespace

std::optional<std::size_t> CsvTable::Find(std::string_view name) const {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return i;
    return std::nullopt;
}

std::size_t CsvTable::Require(std::string_view name) const {
    if (const auto index = Find(name)) return *index;
    throw CsvError(file + ": the column \"" + std::string(name) + "\" is missing from the header");
}

std::string CsvTable::Where(std::size_t row) const {
    return file + ":" + std::to_string(row < lines.size() ? lines[row] : 0);
}

CsvTable ParseCsv(std::string_view text, const std::string& file) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<int> lines;
    std::vector<std::vector<std::string>> records = Records(text, file, lines);
    // Every record, the header included, comes with its line, so records and lines stay aligned by
    // index.
    if (records.empty()) throw CsvError(file + ": is empty (no header line)");
    CsvTable table;
    table.file = file;
    table.header = std::move(records.front());
    // A repeated column name is an error, because Find would only ever reach the first of them.
    std::set<std::string> seen;
    for (const std::string& name : table.header)
        if (!seen.insert(name).second)
            throw CsvError(file + ":" + std::to_string(lines.front()) + ": the column \"" + name +
                           "\" appears twice");
    // Records after the first are data rows. Each must match the header's width, and the error
    // names its starting line, e.g. "t.csv:7: 3 fields where the header has 4".
    for (std::size_t r = 1; r < records.size(); ++r) {
        if (records[r].size() != table.header.size())
            throw CsvError(file + ":" + std::to_string(lines[r]) + ": " +
                           std::to_string(records[r].size()) + " fields where the header has " +
                           std::to_string(table.header.size()));
        table.rows.push_back(std::move(records[r]));
        table.lines.push_back(lines[r]);
    }
    return table;
}

std::string CsvQuoted(const std::string& text) {
    std::string out = "\"";
    // Every quote is doubled inside the surrounding quotes, so a"b is written "a""b".
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string CsvField(const std::string& text) {
    // A lone CR also forces quotes, because Records refuses a bare CR outside quotes but keeps it
    // inside them.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    return CsvQuoted(text);
}

std::optional<double> CsvNumber(std::string_view cell) {
    // Blanks around a number, as a hand-edited table may have them.
    while (!cell.empty() && cell.front() == ' ')
        cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ')
        cell.remove_suffix(1);
    double value = 0.0;
    const char* begin = cell.data();
    const char* end = begin + cell.size();
    // from_chars takes no leading plus; simhost writes none, and a "+" cell is no number.
    const auto [at, ec] = std::from_chars(begin, end, value);
    // The whole trimmed cell must be a finite number, so "-", "" and "inf" give nothing.
    if (cell.empty() || ec != std::errc() || at != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string CsvNumberText(double value) {
    // Non-finite values get texts that CsvNumber refuses to read back as numbers, so they never
    // pass for figures.
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    // The shortest fixed-point text that reads back as the same double.
    char text[512];
    // Fixed format without a precision gives the shortest text that reads back exactly, e.g. 0.1
    // gives "0.1" and 1e20 gives "100000000000000000000". A double's fixed text is at most a few
    // hundred characters (about 326 for the smallest), which the buffer holds.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string out = ec == std::errc() ? std::string(text, end) : std::to_string(value);
    // Negative zero would read "-0"; it is written as "0".
    if (out == "-0") out = "0";
    return out;
}

std::string ShownNumber(double value, int decimals) {
    char text[64];
    // decimals is clamped to 0..12. Example: 2.5 with 4 gives "2.5000", and stripping makes "2.5";
    // -0.00001 gives "-0.0000", then "-0", and finally "0".
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 12), value);
    std::string out = text;
    // Zeros are stripped only after a decimal point, so 100 with 0 decimals stays "100".
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    if (out == "-0") out = "0";
    return out;
}

std::string KeyValues::Get(const std::string& key) const {
    // A missing key and an empty value both give ""; Has tells them apart.
    for (const auto& [k, v] : entries)
        if (k == key) return v;
    return {};
}

bool KeyValues::Has(const std::string& key) const {
    for (const auto& entry : entries)
        if (entry.first == key) return true;
    return false;
}

std::string KeyValues::Where(const std::string& file, const std::string& key) const {
    // The bound on lines matters for entries built in code, which have no lines; for those only
    // the file is named.
    for (std::size_t i = 0; i < entries.size() && i < lines.size(); ++i)
        if (entries[i].first == key) return file + ":" + std::to_string(lines[i]);
    return file;
}

KeyValues ParseKeyValues(const std::string& text, const std::string& file) {
    const CsvTable table = ParseCsv(text, file);
    // The header must be exactly key,value in that order; no other columns are allowed.
    if (table.header != std::vector<std::string>{"key", "value"})
        throw CsvError(file + ":1: the header is not \"key,value\"");
    KeyValues values;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::string& key = table.rows[r][0];
        // A key written twice is an error naming the later row's line, so Get's first-match answer
        // is never ambiguous.
        if (values.Has(key))
            throw CsvError(file + ":" + std::to_string(table.lines[r]) + ": the key \"" + key +
                           "\" appears twice");
        values.entries.emplace_back(key, table.rows[r][1]);
        values.lines.push_back(table.lines[r]);
    }
    return values;
}

std::string KeyValuesCsv(const KeyValues& values) {
    std::string out = "key,value\n";
    // Both key and value go through CsvField, so ParseKeyValues reads back the same entries in the
    // same order.
    for (const auto& [k, v] : values.entries)
        out += CsvField(k) + "," + CsvField(v) + "\n";
    return out;
}

} // namespace simhost
