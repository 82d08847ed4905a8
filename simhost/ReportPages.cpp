#include "ReportPages.h"

namespace simhost {

// report.html: written by the report writers once merged (WriteStudyReport).
void WriteStudyPage(const std::filesystem::path& /*studyFolder*/) {}

// report.html: written by the report writers once merged (WriteCompareReport).
void WriteComparePage(const std::filesystem::path& /*compareFolder*/) {}

} // namespace simhost
