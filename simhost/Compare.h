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

// Whether the runs of the two studies had the same seeds, so that each run of A has its twin in
// B: the differences are then paired.
bool SameSeeds(const std::vector<StudyRun>& a, const std::vector<StudyRun>& b);

struct ComparedFigure {
    StudyFigure a;
    StudyFigure b;
    double meanA = 0.0, meanB = 0.0;
    bool paired = false;
    int pairs = 0; // runs of both with a value (paired)
    std::optional<double> difference, ciLow, ciHigh;
    bool significant = false;
};

// The numeric figures both studies have, in A's order.
std::vector<ComparedFigure> CompareFigures(const std::vector<StudyRun>& a,
                                           const std::vector<StudyRun>& b);

std::string CompareCsv(const std::vector<ComparedFigure>& figures);

// simhost compare STUDY_A STUDY_B [--output DIR]. Returns the exit code.
int RunCompare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace simhost
