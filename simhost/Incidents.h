// What went wrong in a run and what the user should know: errors and warnings, each distinct
// text once with how often it came and when it came first, so that a fault repeated every step
// is one entry and not one line per step.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace simhost {

struct Incident {
    std::string text;
    int64_t count = 0;
    double firstTime = -1.0; // simulated seconds; below 0 before the first step
};

class Incidents {
  public:
    // Distinct texts kept per kind; further ones are only counted.
    static constexpr std::size_t kMaxDistinct = 100;

    void AddError(const std::string& text, double time) { errors_.Add(text, time); }
    void AddWarning(const std::string& text, double time) { warnings_.Add(text, time); }

    int64_t ErrorCount() const { return errors_.total; }
    int64_t WarningCount() const { return warnings_.total; }
    const std::vector<Incident>& Errors() const { return errors_.items; }
    const std::vector<Incident>& Warnings() const { return warnings_.items; }
    // Occurrences of texts beyond kMaxDistinct.
    int64_t OtherErrors() const { return errors_.others; }
    int64_t OtherWarnings() const { return warnings_.others; }
    const Incident* FirstError() const {
        return errors_.items.empty() ? nullptr : &errors_.items.front();
    }

  private:
    struct Kind {
        std::vector<Incident> items;
        std::unordered_map<std::string, std::size_t> index;
        int64_t total = 0;
        int64_t others = 0;
        void Add(const std::string& text, double time);
    };
    Kind errors_;
    Kind warnings_;
};

// "12.00 s" for a simulated time, "start-up" before the first step.
std::string WhenText(double time);

// A text of the libraries on one line: line breaks and runs of blanks become one blank.
std::string OneLine(const std::string& text);

} // namespace simhost
