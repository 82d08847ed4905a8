// The files a study reads from run folders (run.csv, summary.csv, junctions.csv): anything but a
// usable table is a CsvError, and whatever tables come out can be gathered into figures.
#include "simhost/CsvTable.h"
#include "simhost/RunInfo.h"
#include "simhost/Study.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        simhost::ParseRunInfo(text, "run.csv");
    } catch (const simhost::CsvError&) {
    }
    try {
        simhost::StudyRun run;
        run.number = 1;
        run.outcome = "complete";
        run.summary = simhost::ParseCsv(text, "summary.csv");
        run.junctions = run.summary;
        const auto figures = simhost::GatherFigures({run, run});
        simhost::StudyCsv(figures, simhost::kDefaultTolerance);
        simhost::StudyText("fuzz", {run}, figures, simhost::kDefaultTolerance);
    } catch (const simhost::CsvError&) {
    }
    return 0;
}
