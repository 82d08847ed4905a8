/*
 * Draws a one-line text progress bar that rewrites itself in place with a carriage return. Each
 * draw shows the share done, the simulated seconds and the speed against wall time since
 * construction. Update limits redraws to one per 100 ms, except the first and the final one.
 * Finish closes the line, and the destructor calls it.
 */
#include "Progress.h"

#include "platform/Clock.h"

#include <string>

namespace simhost {

ProgressBar::ProgressBar(bool enabled, double secondsPerStep, FILE* out)
    : enabled_(enabled), secondsPerStep_(secondsPerStep), out_(out),
      started_(platform::TickCountMs()) {}

ProgressBar::~ProgressBar() {
    Finish();
}

void ProgressBar::Update(int64_t done, int64_t total) {
    if (!enabled_) return;
    const uint64_t now = platform::TickCountMs();
    // Skips only when drawn within the last 100 ms; the first draw and the one where done reaches
    // total are never skipped.
    if (done < total && drawn_ && now - lastDraw_ < 100) return;
    lastDraw_ = now;
    Draw(done, total);
}

void ProgressBar::Draw(int64_t done, int64_t total) {
    const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    const int filled = static_cast<int>(share * kBarWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    const double wall = static_cast<double>(platform::TickCountMs() - started_) / 1000.0;
    // Simulated seconds per wall second, e.g. 600 steps of 0.5 s in 30 s of wall time give 10x
    // real time.
    const double rate = wall > 0 ? static_cast<double>(done) * secondsPerStep_ / wall : 0.0;
    char line[160];
    std::snprintf(line, sizeof line, "[%s] %3d%% %.0f/%.0f s simulated, %.0fx real time",
                  bar.c_str(), static_cast<int>(share * 100.0),
                  static_cast<double>(done) * secondsPerStep_,
                  static_cast<double>(total) * secondsPerStep_, rate);
    // One line of a terminal of 80 columns, and the rest of an earlier, longer line blanked.
    std::string text(line);
    text.resize(kLineWidth, ' ');
    std::fprintf(out_, "\r%s", text.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressBar::Finish() {
    if (!enabled_ || !drawn_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
    // Clearing drawn_ keeps a second Finish, such as the destructor's after an explicit call, from
    // writing another newline.
    drawn_ = false;
}

} // namespace simhost
