// report.html of a study and of a comparison: the one place where they are written.
#pragma once

#include <filesystem>

namespace simhost {

// Each writes report.html into the folder from the files there (study.csv and study-runs.csv;
// compare.csv); throws std::runtime_error when it cannot.
void WriteStudyPage(const std::filesystem::path& studyFolder);
void WriteComparePage(const std::filesystem::path& compareFolder);

} // namespace simhost
