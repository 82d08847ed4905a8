// The CSV reading of report.html and the pages made from what it reads: the first byte names the
// file the rest stands for ('s' summary.csv, 'j' junctions.csv, 'i' intervals.csv, 'q'
// queues.csv, 'd' delays.csv, 't' summary.txt, 'm' the marker, 'S' study.csv, 'r'
// study-runs.csv, 'c' compare.csv; anything else is read as a bare table). A file that is no
// table of its kind is a std::runtime_error; whatever it holds, the page's data never carries
// a '<' that could end its <script> element.
#include "simhost/CsvTable.h"
#include "simhost/Report.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

enum class Page { kRun, kStudy, kCompare };

struct Kind {
    char key;
    const char* file;
    Page page;
};

constexpr Kind kKinds[] = {
    {'s', "summary.csv", Page::kRun},        {'j', "junctions.csv", Page::kRun},
    {'i', "intervals.csv", Page::kRun},      {'q', "queues.csv", Page::kRun},
    {'d', "delays.csv", Page::kRun},         {'t', "summary.txt", Page::kRun},
    {'m', "simhost-output.txt", Page::kRun}, {'S', "study.csv", Page::kStudy},
    {'r', "study-runs.csv", Page::kStudy},   {'c', "compare.csv", Page::kCompare},
};

void CheckData(const std::string& page) {
    const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    const auto from = page.find(open);
    if (from == std::string::npos) std::abort();
    const auto to = page.find("</script>", from);
    if (page.find('<', from + open.size()) != to) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (k.key == static_cast<char>(data[0])) kind = &k;
    try {
        if (!kind) {
            simhost::ParseCsv(text, "fuzz.csv");
            return 0;
        }
        simhost::ReportInputs inputs = {{kind->file, text}};
        switch (kind->page) {
        case Page::kRun:
            CheckData(simhost::RunReportPage(inputs));
            break;
        case Page::kStudy:
            // The list of runs comes with a study table.
            inputs.try_emplace("study.csv", "level,controller,signal_group,name,figure,runs,mean,"
                                            "sd,ci_low,ci_high,required_runs\n");
            CheckData(simhost::StudyReportPage(inputs));
            break;
        case Page::kCompare:
            CheckData(simhost::CompareReportPage(inputs));
            break;
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
