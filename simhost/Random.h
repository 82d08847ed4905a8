// Seeded random numbers that come out the same with every standard library: the Mersenne
// Twister's raw output is fixed by the language, the conversions below are our own.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>

namespace simhost {

class Random {
  public:
    explicit Random(uint32_t seed) : gen_(seed) {}
    // A generator for one part of a scenario: `keys` (controller, signal group, ...) select an
    // independent stream, so adding a line or an approach leaves the others unchanged.
    Random(uint32_t seed, std::initializer_list<uint32_t> keys) : gen_(Mix(seed, keys)) {}

    uint32_t Next() { return static_cast<uint32_t>(gen_()); }

    // Uniform in the open interval (0, 1).
    double Uniform() { return (static_cast<double>(Next()) + 0.5) / 4294967296.0; }

    // Time to the next event of a Poisson process with `rate` events per unit of time.
    double Exponential(double rate) { return -std::log(Uniform()) / rate; }

    // Uniform whole number in [0, n); n > 0.
    uint32_t Below(uint32_t n) {
        return static_cast<uint32_t>((static_cast<uint64_t>(Next()) * n) >> 32);
    }

  private:
    static uint32_t Mix(uint32_t seed, std::initializer_list<uint32_t> keys) {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ seed;
        for (uint32_t k : keys) {
            h ^= k + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return static_cast<uint32_t>(h ^ (h >> 32));
    }

    std::mt19937 gen_;
};

} // namespace simhost
