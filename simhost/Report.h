// report.html: one page to look at, made from the files a run, a study or a comparison wrote:
// diagrams, charts and tables. It opens without network: Chart.js, the page's script and its
// data travel inside it, the data as JSON that the script turns into elements.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace simhost {

inline constexpr const char* kReportFile = "report.html";

// The files a page is made from, by name ("summary.csv" -> its text); a file that is not there
// is not in the map. "folder" holds the name of the folder itself.
using ReportInputs = std::map<std::string, std::string>;

// The pages. A missing optional input leaves its section out with a note; an input that cannot
// be read as what it should be throws std::runtime_error naming the file and the line.
std::string RunReportPage(const ReportInputs& inputs);
std::string StudyReportPage(const ReportInputs& inputs);   // needs study.csv
std::string CompareReportPage(const ReportInputs& inputs); // needs compare.csv

// The page of the run in `runFolder`, from the files the run left there.
std::string RunReportHtml(const std::filesystem::path& runFolder);

// Each writes report.html into its folder, replacing an older one only by a complete new one;
// throws std::runtime_error with the reason when it cannot.
void WriteRunReport(const std::filesystem::path& runFolder);
void WriteStudyReport(const std::filesystem::path& studyFolder);
void WriteCompareReport(const std::filesystem::path& folder);

} // namespace simhost
