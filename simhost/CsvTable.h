// Comma-separated tables as simhost writes them, read back: the outputs of runs that a study
// collects. Fields may be quoted ("..." with "" for a quote inside, line breaks allowed); lines
// end in LF or CRLF.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

// A file that cannot be read as a table; the text names the file and the line.
class CsvError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct CsvTable {
    std::string file; // the name the errors give
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows; // each as long as the header
    std::vector<int> lines;                     // the line each row begins on

    // The column of that name, if there is one.
    std::optional<std::size_t> Find(std::string_view name) const;
    // A column the reader cannot do without; a CsvError naming the file when it is missing.
    std::size_t Require(std::string_view name) const;
    // "file:line" of a row, for messages.
    std::string Where(std::size_t row) const;
};

// Parses a table with a header line (a UTF-8 byte order mark before it is passed over); `file`
// names it in errors. A row with more or fewer fields than the header, an unclosed quote or text
// after a closing quote is a CsvError.
CsvTable ParseCsv(std::string_view text, const std::string& file);

// One field as it is written: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);
// One field always quoted, a quote inside doubled (the names in the run's tables).
std::string CsvQuoted(const std::string& text);

// A number in a cell: the whole cell, finite; anything else ("not controlled", "-", "", "inf")
// is no number.
std::optional<double> CsvNumber(std::string_view cell);

// A number for a table: unrounded, the shortest text (without exponent) that reads back as the
// same value, so that whoever computes with the table gets the figure as it was.
std::string CsvNumberText(double value);
// A number for a person to read: at most `decimals` decimals, no trailing zeros.
std::string ShownNumber(double value, int decimals = 4);

// run.csv: "key,value" rows, the keys in the order written.
struct KeyValues {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<int> lines; // the line of each entry, when read from a file
    // The value of a key; empty when there is none.
    std::string Get(const std::string& key) const;
    bool Has(const std::string& key) const;
    // "file:line" of a key read from `file` (just the file for a key that is not there).
    std::string Where(const std::string& file, const std::string& key) const;
};
// Reads a key,value table; a header other than "key,value" or a key written twice is a CsvError.
KeyValues ParseKeyValues(const std::string& text, const std::string& file);
std::string KeyValuesCsv(const KeyValues& values);

} // namespace simhost
