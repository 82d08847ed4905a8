/*
 * Computes Student's t distribution and its quantile from the regularised incomplete beta
 * function, and uses them for 95 % confidence figures over samples of run results. IncompleteBeta
 * evaluates a continued fraction, StudentTDistribution turns it into the t distribution function,
 * and StudentTQuantile inverts that by bisection. Summarise, PairedDifference and WelchDifference
 * derive a standard error and degrees of freedom and pass them to Around for the interval and p
 * value. HolmAdjusted corrects a set of such p values for multiple comparisons; no function keeps
 * state between calls.
 */
#include "Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace simhost {

namespace {

// kTiny replaces a denominator that came out near zero so that Lentz's divisions stay finite;
// kEpsilon is the relative change of a step at which the fraction counts as converged.
constexpr double kTiny = 1e-300;
constexpr double kEpsilon = 1e-15;
// The two-sided 95 % interval: the 0.975 quantile.
constexpr double kConfidenceQuantile = 0.975;

// The continued fraction of the incomplete beta function (modified Lentz's method); it converges
// quickly for x < (a + 1) / (a + b + 2).
double BetaContinuedFraction(double a, double b, double x) {
    const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    if (std::abs(d) < kTiny) d = kTiny;
    d = 1.0 / d;
    double h = d;
    // The loop stops after 10000 terms at most and returns the last h either way.
    for (int m = 1; m <= 10000; ++m) {
        const double m2 = 2.0 * m;
        // The even step.
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::abs(d) < kTiny) d = kTiny;
        c = 1.0 + aa / c;
        if (std::abs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        h *= d * c;
        // The odd step.
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::abs(d) < kTiny) d = kTiny;
        c = 1.0 + aa / c;
        if (std::abs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::abs(step - 1.0) < kEpsilon) break;
    }
    return h;
}

double Mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values)
        sum += v;
    // Every caller here checks for an empty sample first, so the size is at least 1.
    return sum / static_cast<double>(values.size());
}

double SampleSd(const std::vector<double>& values, double mean) {
    double squares = 0.0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    // Divides by n - 1 (the sample estimate); callers pass at least two values, since size 1 would
    // divide by zero.
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// An interval of width `halfWidth` around `difference`; significant when it leaves out 0.
// The interval of `difference` with its standard error `se` and `df` degrees of freedom.
Difference Around(double difference, double se, double df) {
    Difference d;
    // With no standard error the interval shrinks to the difference itself.
    const double halfWidth = se > 0.0 ? StudentTQuantile(kConfidenceQuantile, df) * se : 0.0;
    d.difference = difference;
    d.ciLow = difference - halfWidth;
    d.ciHigh = difference + halfWidth;
    d.significant = *d.ciLow > 0.0 || *d.ciHigh < 0.0;
    // Without a spread every run differs by the same: certain, or no difference at all.
    d.pValue = se > 0.0 ? 2.0 * (1.0 - StudentTDistribution(std::abs(difference) / se, df))
               : difference == 0.0 ? 1.0
                                   : 0.0;
    return d;
}

} // namespace

double IncompleteBeta(double a, double b, double x) {
    if (!(a > 0.0) || !(b > 0.0) || !(x >= 0.0) || !(x <= 1.0))
        throw std::domain_error("the incomplete beta function needs a, b > 0 and 0 <= x <= 1");
    // I_0 is 0 and I_1 is 1; returning here also keeps log(0) out of the front factor below.
    if (x == 0.0 || x == 1.0) return x;
    // The front factor x^a (1-x)^b / B(a,b), formed in logarithms so that large a and b don't
    // overflow.
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    // The fraction converges on one side of the mean; the symmetry I_x(a,b) = 1 - I_1-x(b,a)
    // covers the other.
    if (x < (a + 1.0) / (a + b + 2.0)) return front * BetaContinuedFraction(a, b, x) / a;
    return 1.0 - front * BetaContinuedFraction(b, a, 1.0 - x) / b;
}

double StudentTDistribution(double t, double df) {
    if (!(df > 0.0)) throw std::domain_error("Student's t needs degrees of freedom above 0");
    if (std::isinf(t)) return t > 0 ? 1.0 : 0.0;
    // The tail beyond |t| is half of I_(df / (df + t^2))(df / 2, 1 / 2).
    const double tail = 0.5 * IncompleteBeta(df / 2.0, 0.5, df / (df + t * t));
    return t > 0.0 ? 1.0 - tail : tail;
}

double StudentTQuantile(double p, double df) {
    if (!(p > 0.0) || !(p < 1.0)) throw std::domain_error("a quantile needs 0 < p < 1");
    if (!(df > 0.0)) throw std::domain_error("Student's t needs degrees of freedom above 0");
    if (p == 0.5) return 0.0;
    // The t distribution is symmetric, so a lower quantile is the negated upper one.
    if (p < 0.5) return -StudentTQuantile(1.0 - p, df);
    // The distribution function rises monotonically: bracket the quantile, then halve.
    double low = 0.0, high = 1.0;
    while (StudentTDistribution(high, df) < p) {
        low = high;
        high *= 2.0;
        if (high > 1e300) return std::numeric_limits<double>::infinity();
    }
    // At most 200 halvings, stopping once the bracket is narrower than 1e-12 (relative to high
    // when high exceeds 1).
    for (int i = 0; i < 200 && high - low > 1e-12 * std::max(1.0, high); ++i) {
        const double mid = 0.5 * (low + high);
        (StudentTDistribution(mid, df) < p ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

SampleSummary Summarise(const std::vector<double>& values, double tolerance) {
    SampleSummary s;
    s.n = static_cast<int>(values.size());
    if (values.empty()) return s;
    s.mean = Mean(values);
    if (s.n < 2) return s;
    const double sd = SampleSd(values, s.mean);
    const double t = StudentTQuantile(kConfidenceQuantile, s.n - 1);
    const double half = t * sd / std::sqrt(static_cast<double>(s.n));
    s.sd = sd;
    s.ciLow = s.mean - half;
    s.ciHigh = s.mean + half;
    // No spread: one run already gives the mean exactly.
    if (sd == 0.0) {
        s.requiredRuns = 1;
    } else if (s.mean != 0.0 && tolerance > 0.0) {
        // Solves t·sd/√n = tolerance·|mean| for n, with t from the present sample. Example: n 10
        // (t ≈ 2.262), sd 5, mean 50, tolerance 0.05 gives 20.47, so 21 runs. With a zero mean or
        // no tolerance requiredRuns keeps its default.
        const double runs = std::pow(t * sd / (tolerance * std::abs(s.mean)), 2.0);
        // Beyond a million runs the number says only "far too many".
        if (!std::isnan(runs))
            s.requiredRuns = std::max(1, static_cast<int>(std::ceil(std::min(runs, 1e6) - 1e-9)));
    }
    return s;
}

Difference PairedDifference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) throw std::invalid_argument("paired samples differ in size");
    std::vector<double> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        d[i] = b[i] - a[i];
    Difference result;
    if (d.empty()) return result;
    const double mean = Mean(d);
    result.difference = mean;
    if (d.size() < 2) return result;
    const double n = static_cast<double>(d.size());
    return Around(mean, SampleSd(d, mean) / std::sqrt(n), n - 1.0);
}

Difference WelchDifference(const std::vector<double>& a, const std::vector<double>& b) {
    Difference result;
    if (a.empty() || b.empty()) return result;
    const double meanA = Mean(a), meanB = Mean(b);
    result.difference = meanB - meanA;
    if (a.size() < 2 || b.size() < 2) return result;
    const double nA = static_cast<double>(a.size()), nB = static_cast<double>(b.size());
    const double sA = SampleSd(a, meanA), sB = SampleSd(b, meanB);
    const double vA = sA * sA / nA, vB = sB * sB / nB;
    const double se = std::sqrt(vA + vB);
    // Both samples without spread: a zero-width interval, for which the degrees of freedom do not
    // matter.
    if (se == 0.0) return Around(result.difference, 0.0, 1.0);
    // The Welch-Satterthwaite degrees of freedom.
    const double df = (vA + vB) * (vA + vB) / (vA * vA / (nA - 1.0) + vB * vB / (nB - 1.0));
    return Around(result.difference, se, df);
}

std::vector<double> HolmAdjusted(const std::vector<double>& pValues) {
    const std::size_t m = pValues.size();
    std::vector<std::size_t> order(m);
    for (std::size_t i = 0; i < m; ++i)
        order[i] = i;
    // The stable sort keeps equal p values in their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return pValues[x] < pValues[y]; });
    std::vector<double> adjusted(m, 1.0);
    double running = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        // Example: p 0.01, 0.04, 0.03 (m 3): sorted 0.01×3 = 0.03, 0.03×2 = 0.06, 0.04×1 = 0.04
        // raised to 0.06 by the running maximum, giving 0.03, 0.06, 0.06.
        const double p = std::min(1.0, static_cast<double>(m - k) * pValues[order[k]]);
        running = std::max(running, p);
        adjusted[order[k]] = running;
    }
    return adjusted;
}

} // namespace simhost
