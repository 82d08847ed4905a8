// The columns of a CSV file that simhost writes: each column's name and how a row gives its cell,
// in one table, so that the header and the rows cannot drift apart.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace simhost {

// What a column holds, for the studies that gather the figures of many runs.
enum class CsvKind {
    Figure,      // a figure of the traffic
    Key,         // names the row
    Bookkeeping, // the same in every complete run, or a flag: no figure of the traffic
};

template <class Row> struct CsvColumn {
    const char* name;
    std::string (*cell)(const Row& row);
    CsvKind kind = CsvKind::Figure;
};

// "name,name,...\n"
template <class Row> std::string CsvHeader(std::span<const CsvColumn<Row>> columns) {
    std::string header;
    for (const CsvColumn<Row>& column : columns) {
        if (!header.empty()) header += ',';
        header += column.name;
    }
    return header + '\n';
}

template <class Row>
void WriteCsvRow(std::ostream& out, std::span<const CsvColumn<Row>> columns, const Row& row) {
    bool first = true;
    for (const CsvColumn<Row>& column : columns) {
        if (!first) out << ',';
        out << column.cell(row);
        first = false;
    }
    out << '\n';
}

} // namespace simhost
