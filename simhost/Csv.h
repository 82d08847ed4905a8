// Reading the CSV files runs and studies leave behind: comma-separated, cells with a comma, a
// quote or a line break in double quotes (a quote inside doubled), the first row naming the
// columns.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

// A file that is no table of the kind expected; the text names the file and the line.
class CsvError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct CsvTable {
    std::string file; // the name the errors give
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows; // each as long as the header
    std::vector<std::size_t> lines;             // the line each row starts on

    // Index of a column, or nothing when the header lacks it.
    std::optional<std::size_t> Find(std::string_view name) const;
    // Index of a column the reader cannot do without; throws CsvError when it is missing.
    std::size_t Require(std::string_view name) const;
    // "file line N" of a row, for messages.
    std::string Where(std::size_t row) const;
};

// Throws CsvError for an empty text, a quoted cell that is not closed, text after a closing
// quote, and a row with another number of cells than the header. Empty lines are passed over.
CsvTable ParseCsv(std::string_view text, const std::string& file);

// The number a cell holds ("12", "-3.5", "1e3"); nothing for an empty cell, text, "inf", "nan".
std::optional<double> CsvNumber(std::string_view cell);

} // namespace simhost
