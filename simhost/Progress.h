// A one-line progress bar on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace simhost {

class ProgressBar {
  public:
    // Characters of the bar and of the whole line (the cursor stays in the last column).
    static constexpr int kBarWidth = 24;
    static constexpr std::size_t kLineWidth = 79;

    // Draws nothing unless `enabled` (the caller checks for a terminal and --quiet).
    ProgressBar(bool enabled, double secondsPerStep, FILE* out = stderr);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(int64_t done, int64_t total);
    // Ends the line; called by the destructor too.
    void Finish();

  private:
    void Draw(int64_t done, int64_t total);

    bool enabled_;
    bool drawn_ = false;
    double secondsPerStep_;
    FILE* out_;
    uint64_t started_ = 0;
    uint64_t lastDraw_ = 0;
};

} // namespace simhost
