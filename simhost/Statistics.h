// The statistics of a study: several runs of one scenario with different seeds give a sample of
// every figure; its mean, spread and confidence interval, and the difference of two studies.
#pragma once

#include <optional>
#include <vector>

namespace simhost {

// The regularised incomplete beta function I_x(a, b) for a, b > 0 and 0 <= x <= 1.
double IncompleteBeta(double a, double b, double x);

// The distribution function of Student's t with `df` (> 0, not necessarily whole) degrees of
// freedom.
double StudentTDistribution(double t, double df);

// The quantile of Student's t: the t with StudentTDistribution(t, df) = p, for 0 < p < 1.
double StudentTQuantile(double p, double df);

// Mean, standard deviation and the two-sided 95 % confidence interval of the mean of a sample
// (Student's t with n - 1 degrees of freedom). With one value only the mean is known.
struct SampleSummary {
    int n = 0;
    double mean = 0.0;
    std::optional<double> sd;     // the sample standard deviation (n - 1 in the denominator)
    std::optional<double> ciLow;  // mean - t * sd / sqrt(n)
    std::optional<double> ciHigh; // mean + t * sd / sqrt(n)
    // Runs that the estimate N = (t * sd / (tolerance * mean))^2 asks for, rounded up; unknown for
    // one value or a mean of 0 with a spread.
    std::optional<int> requiredRuns;
};
SampleSummary Summarise(const std::vector<double>& values, double tolerance);

// The difference B - A of two means with its two-sided 95 % confidence interval and the
// two-sided p-value of the t test that the interval belongs to.
struct Difference {
    double difference = 0.0;
    std::optional<double> ciLow;
    std::optional<double> ciHigh;
    std::optional<double> pValue;
    bool significant = false; // the interval leaves out 0
};
// Pairs (a[i], b[i]) measured with the same seed: the t interval of the differences.
Difference PairedDifference(const std::vector<double>& a, const std::vector<double>& b);
// Two independent samples: Welch's t with the Welch-Satterthwaite degrees of freedom.
Difference WelchDifference(const std::vector<double>& a, const std::vector<double>& b);

// Holm's step-down adjustment of the p-values of several tests made together: the adjusted
// value of the test with the k-th smallest of m p-values is the largest of (m - j + 1) p_(j) for
// j <= k, at most 1. Rejecting where it is below 5 % keeps the chance of any false rejection among
// the m tests below 5 %.
std::vector<double> HolmAdjusted(const std::vector<double>& pValues);

} // namespace simhost
