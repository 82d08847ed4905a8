// What a report.html carries inside: Chart.js and the page's own script and style, embedded at
// build time (EmbedText.cmake). Each text is the concatenation of its pieces.
#pragma once

#include <span>
#include <string_view>

namespace simhost::assets {

extern const std::span<const std::string_view> kChartJs;
extern const std::span<const std::string_view> kReportScript;
extern const std::span<const std::string_view> kReportStyle;

} // namespace simhost::assets
