/*
 * Compares two studies' runs. RunCompare reads both study folders and refuses them when
 * StructureDifferences or PeriodDifferences finds a mismatch. CompareFigures then lines up every
 * numeric figure both studies have and computes B - A, with a paired t on the runs of shared seeds
 * when at least kLeastPairs seeds are shared, or Welch's t otherwise. Holm's adjustment runs
 * separately over the whole-period tests and over the per-interval tests, and Verdict turns the
 * adjusted p-value into a word. CompareCsv and CompareText render the same figures into a claimed
 * output folder.
 */
#include "Compare.h"

#include "OptionReader.h"
#include "OutputFolder.h"
#include "Report.h"
#include "Statistics.h"
#include "TextLayout.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>

namespace simhost {

namespace fs = std::filesystem;

namespace {

std::string U8(const fs::path& path) {
    return platform::PathToUtf8(path);
}

// The controllers and the signal groups ("controller/signal group") of a study's complete runs.
struct Structure {
    std::set<std::string> controllers;
    std::set<std::pair<std::string, std::string>> groups;
};

// Only complete runs count. Controllers come from every row of both the summary and junctions
// tables, while signal groups come from the summary table alone and only when it has a
// signal_group column; a run without a table adds nothing from it.
Structure StructureOf(const std::vector<StudyRun>& runs) {
    Structure s;
    for (const StudyRun& run : runs) {
        if (!run.Complete()) continue;
        for (const std::optional<CsvTable>* table : {&run.summary, &run.junctions}) {
            if (!*table) continue;
            const auto controller = (*table)->Find("controller");
            const auto group = (*table)->Find("signal_group");
            for (const auto& row : (*table)->rows) {
                s.controllers.insert(row[*controller]);
                if (table == &run.summary && group) s.groups.emplace(row[*controller], row[*group]);
            }
        }
    }
    return s;
}

// The values are keyed by run number; an empty map gives 0 instead of dividing by zero, e.g. {1:
// 2.0, 2: 4.0} gives 3.0.
double MeanOf(const std::map<int, double>& values) {
    double sum = 0.0;
    for (const auto& [run, v] : values)
        sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// An absent p-value becomes an empty CSV cell, where OrNa would write "n/a".
std::string OrEmpty(const std::optional<double>& v) {
    return v ? CsvNumberText(*v) : std::string();
}

// For compare.csv unrounded, for compare.txt as a person reads it.
std::string OrNa(const std::optional<double>& v, bool shown = false) {
    return v ? (shown ? ShownNumber(*v) : CsvNumberText(*v)) : std::string("n/a");
}

// Per-interval figures are left out of the table and of every count here, so the totals at the end
// cover only the whole-period figures.
std::string CompareText(const fs::path& a, const fs::path& b, const std::vector<StudyRun>& runsA,
                        const std::vector<StudyRun>& runsB, int shared,
                        const std::vector<ComparedFigure>& figures) {
    auto complete = [](const std::vector<StudyRun>& runs) {
        return std::count_if(runs.begin(), runs.end(),
                             [](const StudyRun& r) { return r.Complete(); });
    };
    std::ostringstream out;
    out << "simhost comparison of two studies\n"
        << "A: " << U8(a) << " (" << complete(runsA) << " of " << runsA.size()
        << " runs complete)\n"
        << "B: " << U8(b) << " (" << complete(runsB) << " of " << runsB.size()
        << " runs complete)\n"
        << "test: ";
    // Counts complete runs that carry a seed, not distinct seeds. "The same seeds" is printed only
    // when both counts equal the shared seeds: e.g. 5 shared seeds with 5 seeded runs in A but 6
    // in B take the second wording.
    const auto seedsOf = [](const std::vector<StudyRun>& runs) {
        return std::count_if(runs.begin(), runs.end(),
                             [](const StudyRun& r) { return r.Complete() && r.seed; });
    };
    // The wordings follow CompareFigures, which pairs whenever at least kLeastPairs seeds are
    // shared, so the text names the test actually used.
    if (shared >= kLeastPairs && shared == seedsOf(runsA) && shared == seedsOf(runsB))
        out << "paired t on the runs of equal seeds (both studies used the same " << shared
            << " seeds)";
    else if (shared >= kLeastPairs)
        out << "paired t on the " << shared
            << " seeds both studies ran; the runs of the other seeds are left out";
    else if (shared == 1)
        out << "Welch's t (the studies share one seed, too few to pair)";
    else
        out << "Welch's t (the studies share no seed)";
    out << "\n";
    std::string lastBlock;
    int significant = 0, unadjusted = 0;
    std::size_t tests = 0, planSet = 0;
    bool perInterval = false;
    for (const ComparedFigure& f : figures) {
        // The intervals' differences are too many to read here: compare.csv has them.
        if (!f.a.interval.empty()) {
            perInterval = true;
            continue;
        }
        // Consecutive figures of the same level, controller and signal group share one header; a
        // new header is printed whenever that key changes from the previous figure.
        const std::string block = f.a.level + f.a.controller + "/" + f.a.signalGroup;
        if (block != lastBlock) {
            lastBlock = block;
            out << "\n"
                << f.a.Owner() << (f.a.name.empty() ? "" : "  " + f.a.name) << "\n  "
                << Pad("figure", 31, false) << Pad("A", 10, true) << Pad("B", 10, true)
                << Pad("B - A", 10, true) << "   95 % interval of B - A\n";
        }
        out << "  " << Pad(f.a.figure, 31, false) << Pad(ShownNumber(f.meanA), 10, true)
            << Pad(ShownNumber(f.meanB), 10, true) << Pad(OrNa(f.difference, true), 10, true)
            << "   ";
        const std::string verdict = f.Verdict();
        // ciHigh is read whenever ciLow is present, so the two are expected to be set together by
        // the difference computation.
        if (f.ciLow) {
            const std::string interval = ShownNumber(*f.ciLow) + " .. " + ShownNumber(*f.ciHigh);
            // Untested plan figures come first, then a verdict that stays significant after Holm,
            // then figures whose raw interval excluded 0 but whose Holm p-value is not below 0.05;
            // only the remaining rows carry no note.
            if (!f.tested)
                out << Pad(interval, 25, false) << " not tested: the signal plans set it";
            else if (verdict != "no difference")
                out << Pad(interval, 25, false) << " significant, " << verdict;
            else if (f.significant)
                out << Pad(interval, 25, false) << " not significant after the adjustment";
            else
                out << interval;
        } else {
            out << "n/a (fewer than two runs)";
        }
        // tests counts figures with a p-value, i.e. the tested ones; unadjusted counts those whose
        // raw interval leaves out 0; significant counts the verdicts better, worse and different.
        if (f.pValue) ++tests;
        if (!f.tested) ++planSet;
        if (f.pValue && f.significant) ++unadjusted;
        if (verdict != "no difference" && verdict != "not tested") ++significant;
        out << "\n";
    }
    // The number expected by chance is 5 % of the tests, printed with one decimal, e.g. 37 tests
    // give "1.9".
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.1f", 0.05 * static_cast<double>(tests));
    out << "\n"
        << significant << " of " << tests
        << " tested figures differ significantly after Holm's adjustment for " << tests
        << " tests (" << unadjusted << " before it: their 95 % interval of B - A leaves out 0).\n"
        << "With " << tests << " tests, about " << expected
        << " would differ by chance alone at the 5 % level if the variants did not differ at all; "
           "Holm's\nadjustment keeps the chance of even one such false finding below 5 %. "
        << planSet
        << " figure(s) set by the signal plans (green, capacity) are shown, not "
           "tested.\n";
    if (perInterval)
        out << "The differences in every interval, with their 95 % intervals, are in compare.csv "
               "(column interval).\n";
    return out.str();
}

} // namespace

// One loop checks both directions by swapping the two structures and the side label. A signal
// group is reported only when the other study has its controller, so a missing controller gives
// one line instead of one per group.
std::vector<std::string> StructureDifferences(const std::vector<StudyRun>& a,
                                              const std::vector<StudyRun>& b) {
    const Structure sa = StructureOf(a), sb = StructureOf(b);
    std::vector<std::string> differences;
    for (const auto& [from, to, side] : {std::tuple{&sa, &sb, "A"}, {&sb, &sa, "B"}}) {
        for (const std::string& c : from->controllers)
            if (!to->controllers.count(c))
                differences.push_back("controller " + c + " only in " + side);
        for (const auto& [c, g] : from->groups)
            if (to->controllers.count(c) && !to->groups.count({c, g}))
                differences.push_back("signal group " + g + " of controller " + c + " only in " +
                                      side);
    }
    return differences;
}

// Distinct seeds of complete seeded runs on each side; the result is the size of their
// intersection, e.g. A {1,2,3} and B {2,3,4} give 2.
int SharedSeeds(const std::vector<StudyRun>& a, const std::vector<StudyRun>& b) {
    auto seeds = [](const std::vector<StudyRun>& runs) {
        std::set<uint32_t> s;
        for (const StudyRun& r : runs)
            if (r.seed && r.Complete()) s.insert(*r.seed);
        return s;
    };
    const std::set<uint32_t> sa = seeds(a), sb = seeds(b);
    return static_cast<int>(
        std::count_if(sa.begin(), sa.end(), [&sb](uint32_t seed) { return sb.count(seed) > 0; }));
}

// Uses the settings of the first complete run with run info on each side. When either study has
// none, nothing is reported and the comparison goes ahead.
std::vector<std::string> PeriodDifferences(const std::vector<StudyRun>& a,
                                           const std::vector<StudyRun>& b) {
    auto settings = [](const std::vector<StudyRun>& runs) -> const RunInfo* {
        for (const StudyRun& r : runs)
            if (r.Complete() && r.info) return &*r.info;
        return nullptr;
    };
    const RunInfo *sa = settings(a), *sb = settings(b);
    std::vector<std::string> differences;
    if (!sa || !sb) return differences;
    for (const SettingDifference& d : SettingDifferences(*sa, *sb, true))
        differences.push_back(d.key + " " + d.value + " in A, " + d.otherValue + " in B");
    return differences;
}

// Matching is by substring, so e.g. "mean_delay_s" gives -1. free_travel_time_s contains
// "travel_time_s" but is excluded and falls through to 0; arrivals_on_green is matched by its
// exact name first.
int BetterWay(const std::string& figure) {
    if (figure == "arrivals_on_green") return 1;
    for (const char* lower : {"delay", "queue", "stops_per_vehicle", "stopped_share",
                              "degree_of_saturation", "travel_time_s", "queued_at_end"})
        if (figure.find(lower) != std::string::npos && figure != "free_travel_time_s") return -1;
    return 0;
}

bool SetByThePlans(const std::string& figure) {
    return figure == "green_share" || figure == "capacity_veh_h";
}

// Example: a delay figure with difference -4.2 and pHolm 0.01 has way -1; (false) == (false) gives
// "better", while +4.2 gives "worse". A missing pHolm or difference counts as no difference.
std::string ComparedFigure::Verdict() const {
    if (!tested) return "not tested";
    if (!pHolm || *pHolm >= 0.05 || !difference) return "no difference";
    const int way = BetterWay(a.figure);
    if (way == 0) return "different";
    return (*difference > 0.0) == (way > 0) ? "better" : "worse";
}

std::vector<ComparedFigure> CompareFigures(const std::vector<StudyRun>& a,
                                           const std::vector<StudyRun>& b) {
    // Paired or Welch is decided once for the whole comparison, so every figure uses the same
    // test, even one whose runs have no twins.
    const bool paired = SharedSeeds(a, b) >= kLeastPairs;
    const std::vector<StudyFigure> figuresA = GatherFigures(a), figuresB = GatherFigures(b);
    // The pointers point into figuresB, which lives until the function returns.
    std::map<std::string, const StudyFigure*> inB;
    for (const StudyFigure& f : figuresB)
        inB[f.Key()] = &f;
    // Run number of each seed in B, to find the twin of a run of A.
    std::map<uint32_t, int> runOfSeedB;
    for (const StudyRun& r : b)
        if (r.seed) runOfSeedB[*r.seed] = r.number;
    std::map<int, uint32_t> seedOfRunA;
    for (const StudyRun& r : a)
        if (r.seed) seedOfRunA[r.number] = *r.seed;

    std::vector<ComparedFigure> compared;
    for (const StudyFigure& fa : figuresA) {
        if (fa.categorical) continue;
        const auto found = inB.find(fa.Key());
        if (found == inB.end()) continue;
        const StudyFigure& fb = *found->second;
        // A figure without values on one side is dropped rather than shown empty.
        if (fa.values.empty() || fb.values.empty()) continue;
        ComparedFigure c;
        c.a = fa;
        c.b = fb;
        c.meanA = MeanOf(fa.values);
        c.meanB = MeanOf(fb.values);
        c.paired = paired;
        Difference d;
        if (paired) {
            std::vector<double> va, vb;
            // A run of A gives a pair only when its seed has a run in B and that run has a value
            // for this figure.
            for (const auto& [run, value] : fa.values) {
                const auto seed = seedOfRunA.find(run);
                if (seed == seedOfRunA.end()) continue;
                const auto twin = runOfSeedB.find(seed->second);
                if (twin == runOfSeedB.end()) continue;
                const auto other = fb.values.find(twin->second);
                if (other == fb.values.end()) continue;
                va.push_back(value);
                vb.push_back(other->second);
            }
            c.pairs = static_cast<int>(va.size());
            // With no pair at all, the figure is left out of the comparison entirely.
            if (va.empty()) continue;
            d = PairedDifference(va, vb);
        } else {
            std::vector<double> va, vb;
            for (const auto& [run, value] : fa.values)
                va.push_back(value);
            for (const auto& [run, value] : fb.values)
                vb.push_back(value);
            d = WelchDifference(va, vb);
        }
        c.difference = d.difference;
        c.ciLow = d.ciLow;
        c.ciHigh = d.ciHigh;
        c.significant = d.significant;
        // Plan-set figures keep their difference and interval but get no p-value, so they stay out
        // of both Holm families and Verdict calls them not tested.
        c.tested = !SetByThePlans(fa.figure);
        if (c.tested) c.pValue = d.pValue;
        compared.push_back(std::move(c));
    }
    // Holm over the tests made together: those of the whole period, and those of the intervals.
    for (const bool ofIntervals : {false, true}) {
        std::vector<std::size_t> family;
        std::vector<double> p;
        for (std::size_t i = 0; i < compared.size(); ++i)
            if (compared[i].pValue && compared[i].a.interval.empty() != ofIntervals) {
                family.push_back(i);
                p.push_back(*compared[i].pValue);
            }
        const std::vector<double> adjusted = HolmAdjusted(p);
        for (std::size_t k = 0; k < family.size(); ++k)
            compared[family[k]].pHolm = adjusted[k];
    }
    return compared;
}

// One row per compared figure, interval figures included. Missing differences and bounds print
// "n/a", missing p-values print an empty cell, and the verdict comes from the same Verdict as
// compare.txt.
std::string CompareCsv(const std::vector<ComparedFigure>& figures) {
    std::string out = "level,controller,signal_group,name,figure,a_mean,b_mean,difference,ci_low,"
                      "ci_high,significant,test,interval,p_value,p_holm,verdict\n";
    for (const ComparedFigure& f : figures)
        out += f.a.level + "," + CsvField(f.a.controller) + "," + CsvField(f.a.signalGroup) + "," +
               CsvField(f.a.name) + "," + CsvField(f.a.figure) + "," + CsvNumberText(f.meanA) +
               "," + CsvNumberText(f.meanB) + "," + OrNa(f.difference) + "," + OrNa(f.ciLow) + "," +
               OrNa(f.ciHigh) + "," + (f.significant ? "yes" : "no") + "," +
               (f.paired ? "paired" : "welch") + "," + f.a.interval + "," + OrEmpty(f.pValue) +
               "," + OrEmpty(f.pHolm) + "," + f.Verdict() + "\n";
    return out;
}

int RunCompare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    constexpr const char* kUsage =
        "Usage: simhost compare [--output DIR] STUDY_A STUDY_B   (simhost compare --help)";
    std::vector<std::string> studies;
    std::optional<std::string> output;
    bool help = false;
    try {
        OptionReader()
            .Flag({"--help", "-h"}, [&] { help = true; })
            .Name("--output", output, "a folder name")
            .Positional([&](const std::string& arg) {
                // A third study folder is refused as soon as it is read.
                if (studies.size() == 2)
                    throw UsageError("two study folders are compared, not more (\"" + arg + "\")");
                studies.push_back(arg);
            })
            .Read(args);
        // The count is checked after parsing, so --help works with zero or one folder.
        if (!help && studies.size() != 2) throw UsageError("two study folders are needed");
    } catch (const UsageError& e) {
        return UsageFailure(err, "simhost compare", e, kUsage);
    }
    if (help) {
        out << kUsage << "\n\n"
            << "Lines up the figures of two studies (simhost --runs N, or simhost collect) of\n"
               "the same junctions: A, B, the difference B - A with its 95 % interval, and\n"
               "whether it is significant. Runs of equal seeds in both studies are paired\n"
               "(paired t); otherwise Welch's t. Writes compare.csv and compare.txt into DIR\n"
               "(default ./simhost-out/compare-<A>-<B>) and prints compare.txt. Studies whose\n"
               "controllers or signal groups differ are refused (exit code 2); 5: an output\n"
               "could not be written.\n";
        return kExitOk;
    }
    std::vector<fs::path> dirs;
    std::vector<std::vector<StudyRun>> runs;
    for (std::size_t i = 0; i < 2; ++i) {
        const char* side = i == 0 ? "A" : "B";
        std::error_code ec;
        // Paths are made absolute and normalized, so the messages, the default output name and the
        // seal show full folder paths.
        dirs.push_back(
            platform::AbsolutePath(platform::PathFromUtf8(studies[i]), ec).lexically_normal());
        if (!fs::is_directory(dirs[i], ec)) {
            err << "simhost compare: the study folder " << U8(dirs[i]) << " (" << side
                << ") does not exist\n";
            return kExitUsage;
        }
        runs.push_back(ReadStudyFolder(dirs[i]));
        // A study without a complete run is refused before any comparison, so later steps have at
        // least one complete run on each side.
        if (std::none_of(runs[i].begin(), runs[i].end(),
                         [](const StudyRun& r) { return r.Complete(); })) {
            err << "simhost compare: the study " << U8(dirs[i]) << " (" << side
                << ") has no complete run\n";
            return kExitUsage;
        }
    }
    // Mismatched junctions, like mismatched periods below, end with the usage exit code before any
    // output is written.
    if (const auto differences = StructureDifferences(runs[0], runs[1]); !differences.empty()) {
        err << "simhost compare: the studies do not cover the same junctions: ";
        for (std::size_t i = 0; i < differences.size(); ++i)
            err << (i ? "; " : "") << differences[i];
        err << " (A: " << U8(dirs[0]) << ", B: " << U8(dirs[1]) << ")\n";
        return kExitUsage;
    }

    if (const auto differences = PeriodDifferences(runs[0], runs[1]); !differences.empty()) {
        err << "simhost compare: the studies' figures cover different periods: ";
        for (std::size_t i = 0; i < differences.size(); ++i)
            err << (i ? "; " : "") << differences[i];
        err << " (A: " << U8(dirs[0]) << ", B: " << U8(dirs[1])
            << "); make the studies with the same --duration, --warm-up and --interval\n";
        return kExitUsage;
    }

    const std::vector<ComparedFigure> figures = CompareFigures(runs[0], runs[1]);
    const std::string text =
        CompareText(dirs[0], dirs[1], runs[0], runs[1], SharedSeeds(runs[0], runs[1]), figures);
    // The default folder is relative to the current directory, e.g. studies .../base and
    // .../variant give simhost-out/compare-base-variant.
    OutputFolder folder(output ? platform::PathFromUtf8(*output)
                               : fs::path("simhost-out") /
                                     platform::PathFromUtf8("compare-" + U8(dirs[0].filename()) +
                                                            "-" + U8(dirs[1].filename())));
    try {
        folder.Claim();
    } catch (const OutputFolderError& e) {
        err << "simhost compare: " << e.what() << "\n";
        return kExitUsage;
    }
    std::vector<std::string> failed;
    // Failures are collected instead of stopping, so compare.txt is still attempted when
    // compare.csv fails.
    for (const auto& [name, content] :
         {std::pair<std::string, std::string>{"compare.csv", CompareCsv(figures)},
          {"compare.txt", text}}) {
        OutputFailure failure;
        if (!folder.Write(name, content, &failure)) failed.push_back(name + ": " + failure.reason);
    }
    // The HTML report is written only when both files were written.
    if (failed.empty()) {
        try {
            WriteCompareReport(folder.Path());
        } catch (const std::runtime_error& e) {
            failed.push_back(std::string("report.html: ") + e.what());
        }
    }
    // The folder is sealed even after failures; the text is still printed, each failure is listed,
    // and any failure gives kExitOutputs.
    folder.Seal("comparison of " + U8(dirs[0]) + " and " + U8(dirs[1]));
    out << text;
    for (const std::string& f : failed)
        err << "simhost compare: error: an output could not be written: " << f << "\n";
    out << "simhost compare: outputs in " << U8(folder.Path()) << "\n";
    return failed.empty() ? kExitOk : kExitOutputs;
}

} // namespace simhost
