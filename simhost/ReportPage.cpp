/*
 * Helpers shared by the report pages. Page wraps the page's JSON in a complete HTML document
 * together with the embedded style, an error catcher, Chart.js and the page script. Input and
 * Table look files up in ReportInputs, where Table parses CSV text and gives nothing for an absent
 * file. Lines and Head split text into lines for the page headings and summaries.
 */
#include "ReportPage.h"

#include "ReportAssets.h"

#include "support/StringUtils.h"

#include <span>
#include <sstream>

namespace simhost::report {

namespace {

// The embedded assets are stored as pieces, and they are joined here in their given order.
void Append(std::string& out, std::span<const std::string_view> pieces) {
    for (const std::string_view piece : pieces)
        out += piece;
}

// Catches what goes wrong while the page draws, before Chart.js loads: report.js shows it and
// tells it in the page's data-report attribute.
constexpr const char* kErrorCatcher = R"(
window.reportErrors = [];
window.addEventListener('error', function (e) {
  window.reportErrors.push(e.message || 'a part of the page could not be loaded');
}, true);
window.addEventListener('unhandledrejection', function (e) {
  window.reportErrors.push(String(e.reason));
});
['error', 'warn'].forEach(function (level) {
  var original = console[level];
  console[level] = function () {
    window.reportErrors.push(Array.prototype.join.call(arguments, ' '));
    original.apply(console, arguments);
  };
});
)";

} // namespace

// The order matters. The error catcher is added before Chart.js, so failures while it loads are
// recorded. The JSON sits in a non-executing script element with id report-data, placed before the
// page script that reads it.
std::string Page(const std::string& json) {
    std::string page;
    page.reserve(json.size() + 260000);
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            // Everything the page needs is inside it; it asks nothing from anywhere.
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>simhost report</title>\n<style>\n";
    Append(page, assets::kReportStyle);
    page += "</style>\n<script>";
    page += kErrorCatcher;
    page += "</script>\n<script>\n";
    Append(page, assets::kChartJs);
    page += "\n</script>\n</head>\n<body>\n"
            "<noscript>This report draws its tables and charts with JavaScript; please allow "
            "it for this page.</noscript>\n<main id=\"report\"></main>\n"
            "<script type=\"application/json\" id=\"report-data\">";
    page += json;
    page += "</script>\n<script>\n";
    Append(page, assets::kReportScript);
    page += "\n</script>\n</body>\n</html>\n";
    return page;
}

const std::string* Input(const ReportInputs& inputs, const std::string& name) {
    const auto it = inputs.find(name);
    return it == inputs.end() ? nullptr : &it->second;
}

std::optional<CsvTable> Table(const ReportInputs& inputs, const std::string& name) {
    const std::string* text = Input(inputs, name);
    if (!text) return std::nullopt;
    return ParseCsv(*text, name);
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        // Dropping a trailing carriage return makes CRLF files give the same lines as LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Leading blank lines are skipped. The first blank line after some text, or reaching most lines,
// ends the head. For example, "\nA\nB\n\nC" gives {"A", "B"}.
std::vector<std::string> Head(std::string_view text, std::size_t most) {
    std::vector<std::string> head;
    for (const std::string& line : Lines(text)) {
        if (support::TrimBlanks(line).empty()) {
            if (head.empty()) continue;
            break;
        }
        if (head.size() == most) break;
        head.push_back(line);
    }
    return head;
}

std::string Cell(const CsvTable& table, std::size_t row, std::optional<std::size_t> column) {
    return column ? table.rows[row][*column] : std::string();
}

} // namespace simhost::report
