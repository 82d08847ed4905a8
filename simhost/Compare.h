// Two studies of the same junctions (two variants of a scenario) side by side: every figure of A
// and of B, the difference B - A with its 95 % interval and whether it is significant.
#pragma once

#include "Study.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace simhost {

// What two studies do not share: controllers and signal groups only one of them has, one line
// each ("signal group 3 of controller 101 only in A"); empty when they fit.
std::vector<std::string> StructureDifferences(const std::vector<StudyRun>& a,
                                              const std::vector<StudyRun>& b);

// The seeds that complete runs of both studies had: the runs of those seeds are twins, and the
// differences are paired on them when there are at least kLeastPairs.
int SharedSeeds(const std::vector<StudyRun>& a, const std::vector<StudyRun>& b);
// A paired t needs two pairs for an interval.
inline constexpr int kLeastPairs = 2;

// How the analysis periods of the two studies differ ("warm_up 300 in A, 0 in B"), from a
// complete run of each; empty when they agree.
std::vector<std::string> PeriodDifferences(const std::vector<StudyRun>& a,
                                           const std::vector<StudyRun>& b);

struct ComparedFigure {
    StudyFigure a;
    StudyFigure b;
    double meanA = 0.0, meanB = 0.0;
    bool paired = false;
    int pairs = 0; // runs of both with a value (paired)
    std::optional<double> difference, ciLow, ciHigh;
    bool significant = false; // the interval leaves out 0
    // Figures the signal plans set are shown, not tested; the others get their test's p-value
    // and Holm's adjusted one (over the figures of the whole period, and separately over those
    // of the intervals).
    bool tested = true;
    std::optional<double> pValue, pHolm;

    // "better", "worse" (significant after Holm's adjustment, for a figure with a better way),
    // "different" (significant, without one), "no difference" or "not tested".
    std::string Verdict() const;
};

// +1 when a higher value of the figure is better (arrivals on green), -1 when a lower one is
// (delays, queues, stops, degrees of saturation, travel times), 0 when neither is (counts, flows).
int BetterWay(const std::string& figure);
// The figures that the signal plans themselves set (green, and the capacity it gives): a
// comparison of two plans shows them, but testing them would test the change itself.
bool SetByThePlans(const std::string& figure);

// The numeric figures both studies have, in A's order.
std::vector<ComparedFigure> CompareFigures(const std::vector<StudyRun>& a,
                                           const std::vector<StudyRun>& b);

std::string CompareCsv(const std::vector<ComparedFigure>& figures);

// simhost compare STUDY_A STUDY_B [--output DIR]. Returns the exit code.
int RunCompare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace simhost
