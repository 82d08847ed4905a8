/*
 * Parses comma-separated text in one pass with a hand-written scanner. Quoted cells may span lines
 * and double their quotes; the first non-empty row becomes the header, and every later row must
 * have exactly its width. Rows and the lines they start on are kept in parallel vectors, so Where
 * can name a row's line in messages. CsvNumber reads one trimmed cell as a finite double.
 */
#include "Csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace simhost {

std::optional<std::size_t> CsvTable::Find(std::string_view name) const {
    // With a repeated column name, the first column of that name is the one found.
    const auto it = std::find(header.begin(), header.end(), name);
    if (it == header.end()) return std::nullopt;
    return static_cast<std::size_t>(it - header.begin());
}

std::size_t CsvTable::Require(std::string_view name) const {
    if (const auto index = Find(name)) return *index;
    throw CsvError(file + ": the column \"" + std::string(name) + "\" is missing from the header");
}

std::string CsvTable::Where(std::size_t row) const {
    return file + " line " + std::to_string(row < lines.size() ? lines[row] : 0);
}

CsvTable ParseCsv(std::string_view text, const std::string& file) {
    CsvTable table;
    table.file = file;
    // A UTF-8 byte order mark in front of the header is skipped and not read as part of the first
    // column's name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    std::size_t line = 1;
    std::size_t i = 0;
    bool haveHeader = false;
    // Errors carry the line given, so a quoted cell that is never closed can name the line it
    // opened on rather than the end of the text.
    const auto fail = [&](std::size_t at, const std::string& what) {
        throw CsvError(file + " line " + std::to_string(at) + ": " + what);
    };
    while (i < text.size()) {
        const std::size_t rowLine = line;
        std::vector<std::string> row;
        bool endOfRow = false;
        // An empty line holds no row.
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // LF or CRLF alone is an empty line and holds no row. A lone CR not followed by LF is
            // not taken as a break here; it becomes cell text.
            i += text[i] == '\r' ? 2 : 1;
            ++line;
            continue;
        }
        while (!endOfRow) {
            std::string cell;
            if (i < text.size() && text[i] == '"') {
                const std::size_t opened = line;
                ++i;
                // Reads up to the closing quote. A doubled quote adds one quote and reading goes
                // on. Line breaks inside stay in the cell and advance the line count, so later
                // rows keep their true line numbers.
                for (;;) {
                    if (i >= text.size()) fail(opened, "a quoted cell is not closed");
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            cell += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line;
                    cell += c;
                }
                // A CR right after the closing quote is dropped only when it ends a line, that is
                // before LF or the end of the text. Anything then left other than a comma or LF is
                // an error, e.g. "ab"c.
                if (i < text.size() && text[i] == '\r' &&
                    (i + 1 == text.size() || text[i + 1] == '\n'))
                    ++i;
                if (i < text.size() && text[i] != ',' && text[i] != '\n')
                    fail(line, "text after the closing quote of a cell");
            } else {
                // An unquoted cell runs to the next comma or LF, and quotes inside it are kept as
                // literal characters. A CR at its end before the break belongs to CRLF and is
                // dropped, so x\r\n gives the cell x.
                const std::size_t end = std::min(text.find_first_of(",\n", i), text.size());
                cell.assign(text.substr(i, end - i));
                if (!cell.empty() && cell.back() == '\r' &&
                    (end == text.size() || text[end] == '\n'))
                    cell.pop_back();
                i = end;
            }
            row.push_back(std::move(cell));
            // The end of the text or an LF ends the row; a comma starts another cell. So "a,"
            // gives two cells, the second one empty, because the next pass reads an empty cell at
            // the end.
            if (i >= text.size()) {
                endOfRow = true;
            } else if (text[i] == ',') {
                ++i;
            } else { // '\n'
                ++i;
                ++line;
                endOfRow = true;
            }
        }
        // The first row read becomes the header, whatever its width. Its names are not checked for
        // duplicates.
        if (!haveHeader) {
            table.header = std::move(row);
            haveHeader = true;
            continue;
        }
        // The message uses rowLine, the line the row began on, even when a quoted cell carried the
        // row over several lines.
        if (row.size() != table.header.size())
            fail(rowLine, std::to_string(row.size()) + " cells where the header has " +
                              std::to_string(table.header.size()));
        table.rows.push_back(std::move(row));
        table.lines.push_back(rowLine);
    }
    // A text holding only line breaks, or only the mark, reaches here without a header.
    if (!haveHeader) throw CsvError(file + ": is empty; a header line was expected");
    return table;
}

std::optional<double> CsvNumber(std::string_view cell) {
    // Only spaces are trimmed, not tabs, so " 12 " reads as 12.
    while (!cell.empty() && cell.front() == ' ')
        cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ')
        cell.remove_suffix(1);
    if (cell.empty()) return std::nullopt;
    double value = 0.0;
    // from_chars must consume the whole cell, so "12 m" is no number. It takes no leading '+'.
    // "inf" and "nan" parse, but the finiteness test then rejects them.
    const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (ec != std::errc() || end != cell.data() + cell.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace simhost
