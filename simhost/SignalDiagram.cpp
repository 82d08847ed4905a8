/*
 * Writes a signal-time diagram of one time window of a run as an SVG document. A layout pass first
 * walks the scenario's controllers in order and gives each a vertical slot: a header, a cycle row
 * and one bar row per signal group, with y growing downwards. The drawing passes then use those
 * slots. They draw the time grid, the header texts and the cycle-second sawtooth from the result's
 * cycle segments. State bars come from the log's state changes, and detector ticks and telegram
 * triangles from the log's marks, each placed under the row of its (controller, signal group)
 * pair. A legend closes the document. The X lambda maps time to pixels and clamps to [from, to],
 * so everything outside the window lands on its edges.
 */
#include "SignalDiagram.h"

#include "support/StringUtils.h"

#include "SignalStates.h"
#include "TextLayout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace simhost {

namespace {

// How one signal state is drawn: a fill colour, plus an SVG dash pattern when the state is a
// flashing one.
struct StateStyle {
    const char* fill;
    const char* dash; // nullptr: solid bar; otherwise the bar is drawn dashed (flashing)
};

// Any code without a case, red among them, falls to the default solid red; red/green flashing
// differs from red flashing only in its finer dash pattern.
StateStyle StyleOf(int32_t code) {
    switch (code) {
    case sssGreen:
        return {"#2e9e3a", nullptr};
    case sssGreenAmber:
        return {"#9acd32", nullptr};
    case sssAmber:
        return {"#ffc000", nullptr};
    case sssRedAmber:
        return {"#ff7a1a", nullptr};
    case sssDark:
        return {"#505050", nullptr};
    case sssAmberFlashing:
        return {"#ffc000", "4 3"};
    case sssGreenFlashing:
        return {"#2e9e3a", "4 3"};
    case sssRedFlashing:
        return {"#d42020", "4 3"};
    case sssRedGreenFlashing:
        return {"#d42020", "2 2"};
    default:
        return {"#d42020", nullptr};
    }
}

// A step between axis labels that leaves at least `minPixels` between them.
double AxisStep(double pixelsPerSecond, double minPixels) {
    // Candidate label spacings in seconds; the first one wide enough wins. Example: a 300 s window
    // gives 3 px/s, and with 45 px minimum 10 s gives 30 px (too narrow) while 15 s gives exactly
    // 45 px, so the step is 15 s.
    static const double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200};
    for (double s : kSteps)
        if (s * pixelsPerSecond >= minPixels) return s;
    // Reached only when even 7200 s spans fewer than `minPixels`.
    return 14400;
}

} // namespace

// Renders into a string stream, building the log from the result itself through ResultLog.
std::string SignalDiagramSvg(const Scenario& scenario, const RunResult& result, double from,
                             double to) {
    std::ostringstream svg;
    WriteSignalDiagram(svg, scenario, result, ResultLog(result), from, to);
    return svg.str();
}

// Layout needs no output, so every y position is known before the first SVG byte is written.
void WriteSignalDiagram(std::ostream& svg, const Scenario& scenario, const RunResult& result,
                        const RunLog& log, double from, double to) {
    // At least one second, so `pps` stays finite and positive even when `to` is not after `from`.
    const double span = std::max(1.0, to - from);
    // Three pixels per second, kept between 600 and 3600 px. Example: 100 s gives 600 px (6 px/s),
    // 300 s gives 900 px (3 px/s), 7200 s gives 3600 px (0.5 px/s).
    const double plotWidth = std::clamp(span * 3.0, 600.0, 3600.0);
    const double pps = plotWidth / span; // pixels per second
    const double left = 230.0, right = 30.0, top = 64.0;
    const double rowHeight = 24.0, barHeight = 11.0, headerHeight = 22.0, cycleHeight = 26.0;
    // Short states keep this width however small the scale, so that they stay visible.
    const double minShortWidth = 2.0;

    // One bar row per signal group; `result` is null when the run has no controller result with
    // that number.
    struct Row {
        int32_t controller;
        const ScenarioSignalGroup* sg;
        double y;
        const ControllerResult* result;
    };
    std::vector<Row> rows;
    std::vector<std::pair<std::string, double>> headers;
    std::vector<std::pair<const ControllerResult*, double>> cycleRows;
    double y = top;
    // Each controller takes 22 px of header, 26 px of cycle row, 24 px per signal group and a 6 px
    // gap. Example: three groups use 22 + 26 + 72 + 6 = 126 px.
    for (const auto& c : scenario.controllers) {
        headers.emplace_back(c.name + " (" + std::to_string(c.number) + ")", y);
        y += headerHeight;
        const ControllerResult* own = nullptr;
        // Every result with the controller's number adds a cycle row at the same y; `own` keeps
        // the last match.
        for (const auto& r : result.controllers)
            if (r.number == c.number) {
                cycleRows.emplace_back(&r, y);
                own = &r;
            }
        // The cycle row's height is reserved even when no result matched and nothing is drawn
        // there.
        y += cycleHeight;
        for (const auto& sg : c.signalGroups) {
            rows.push_back({c.number, &sg, y, own});
            y += rowHeight;
        }
        y += 6.0;
    }
    const double plotBottom = y;
    // 70 px below the plot hold the lower time labels, the axis caption and the legend.
    const double height = plotBottom + 70.0;
    const double width = left + plotWidth + right;
    // Clamping cuts bars and segments that start before `from` or end after `to` at the plot's
    // edges.
    auto X = [&](double t) { return left + (std::clamp(t, from, to) - from) * pps; };

    // The subtitle flags a partial run, so a short diagram is not mistaken for a complete one.
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Fixed(width, 0) << "\" height=\""
        << Fixed(height, 0) << "\" viewBox=\"0 0 " << Fixed(width, 0) << ' ' << Fixed(height, 0)
        << "\" font-family=\"DejaVu Sans, Arial, sans-serif\" "
        << "font-size=\"11\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << left << "\" y=\"20\" font-size=\"14\" font-weight=\"bold\">"
        << support::EscapeXML("Signal-time diagram: " + scenario.name) << "</text>\n"
        << "<text x=\"" << left << "\" y=\"36\" fill=\"#444\">"
        << support::EscapeXML(Fixed(from, 0) + " s to " + Fixed(to, 0) + " s of " +
                              Fixed(result.simulatedSeconds, 0) + " s simulated" +
                              (result.Partial() ? " (PARTIAL RUN: stopped early)" : "") +
                              "; ticks: vehicle front ends at detectors; triangles: "
                              "public-transport telegrams")
        << "</text>\n";

    // Time grid and labels.
    const double step = AxisStep(pps, 45.0);
    svg << "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
    // Starts at the first multiple of `step` not before `from`; the 1e-9 lets a line at exactly
    // `to` survive rounding. Example: 0 to 300 s with a 15 s step draws 21 lines.
    for (double t = std::ceil(from / step) * step; t <= to + 1e-9; t += step)
        svg << "<line x1=\"" << Fixed(X(t), 1) << "\" y1=\"" << top - 6 << "\" x2=\""
            << Fixed(X(t), 1) << "\" y2=\"" << Fixed(plotBottom, 1) << "\"/>\n";
    svg << "</g>\n<g fill=\"#333\" text-anchor=\"middle\">\n";
    for (double t = std::ceil(from / step) * step; t <= to + 1e-9; t += step) {
        // Each grid time is labelled twice, above the plot and below its bottom.
        svg << "<text x=\"" << Fixed(X(t), 1) << "\" y=\"" << top - 10 << "\">" << Fixed(t, 0)
            << "</text>\n";
        svg << "<text x=\"" << Fixed(X(t), 1) << "\" y=\"" << Fixed(plotBottom + 14, 1) << "\">"
            << Fixed(t, 0) << "</text>\n";
    }
    svg << "</g>\n<text x=\"" << Fixed(left + plotWidth, 1) << "\" y=\""
        << Fixed(plotBottom + 28, 1) << "\" text-anchor=\"end\" fill=\"#333\">time [s]</text>\n";

    for (const auto& [text, hy] : headers)
        svg << "<text x=\"8\" y=\"" << Fixed(hy + 15, 1) << "\" font-weight=\"bold\">"
            << support::EscapeXML(text) << "</text>\n";

    // Per controller: the signal program and the cycle second as the controller reported them,
    // a sawtooth from 0 (bottom) to the largest second of the window (top).
    for (const auto& [c, cy] : cycleRows) {
        // The sawtooth's baseline sits 6 px above the cycle row's bottom and its height is 16 px.
        const double base = cy + cycleHeight - 6.0, span2 = cycleHeight - 10.0;
        // Starts at 1 so `Y` never divides by zero; grows to the largest second among segments
        // that overlap the window.
        int32_t top2 = 1;
        for (const CycleSegment& seg : c->cycle)
            if (seg.to >= from && seg.from < to) top2 = std::max(top2, seg.toSecond);
        svg << "<text x=\"16\" y=\"" << Fixed(base - 2, 1) << "\" fill=\"#444\">cycle second (0 to "
            << top2 << "), program</text>\n";
        svg << "<line x1=\"" << left << "\" y1=\"" << Fixed(base, 1) << "\" x2=\""
            << Fixed(left + plotWidth, 1) << "\" y2=\"" << Fixed(base, 1)
            << "\" stroke=\"#d0d0d0\" stroke-width=\"1\"/>\n";
        // Linear in the second. Example: with top2 = 90, second 45 sits 8 px above the baseline.
        auto Y = [&](int32_t second) { return base - span2 * second / top2; };
        // Starts at -1, so the first visible segment gets a label for any program number other
        // than -1.
        int32_t shownProgram = -1;
        double lastLabel = -1e9;
        for (const CycleSegment& seg : c->cycle) {
            if (seg.to < from || seg.from >= to) continue;
            const double x1 = X(seg.from), x2 = X(seg.to);
            // Forces at least half a pixel so that a segment covering a single report still shows.
            svg << "<line x1=\"" << Fixed(x1, 2) << "\" y1=\"" << Fixed(Y(seg.fromSecond), 1)
                << "\" x2=\"" << Fixed(std::max(x2, x1 + 0.5), 2) << "\" y2=\""
                << Fixed(Y(seg.toSecond), 1)
                << "\" stroke=\"#6a3d9a\" stroke-width=\"1.2\"><title>cycle second "
                << seg.fromSecond << " to " << seg.toSecond << ", program " << seg.program << ", "
                << Fixed(seg.from, 0) << " to " << Fixed(seg.to, 0) << " s</title></line>\n";
            // A label needs a program change and 30 px since the last label; a skipped change
            // leaves `shownProgram` alone, so a later segment retries it.
            if (seg.program != shownProgram && x1 - lastLabel > 30.0) {
                svg << "<text x=\"" << Fixed(x1 + 2, 1) << "\" y=\"" << Fixed(cy + 9, 1)
                    << "\" font-size=\"9\" fill=\"#6a3d9a\">P" << seg.program << "</text>\n";
                shownProgram = seg.program;
                lastLabel = x1;
            }
        }
    }

    // State bars. Short states (red-amber, amber) go on top of their neighbours at a minimum
    // width, so each row is read twice: the other states first, then the short ones.
    const double end = std::min(to, result.simulatedSeconds);
    // Bars stop at `end`, the earlier of the window's end and the run's simulated end, so an
    // unfinished run shows no invented state after it stopped.
    for (const Row& row : rows) {
        const double barY = row.y + 3.0;
        // Rows without a matching result count as controlled.
        const bool controlled = !row.result || row.result->Controlled(row.sg->number);
        svg << "<text x=\"16\" y=\"" << Fixed(barY + barHeight - 1, 1) << "\">"
            << support::EscapeXML(std::to_string(row.sg->number) + "  " + row.sg->name +
                                  (controlled ? "" : " (not controlled)"))
            << "</text>\n";
        // First pass draws all states except amber and red-amber, second pass draws those two, so
        // they are painted over their neighbours.
        for (const bool shortStates : {false, true}) {
            // A fresh reader each pass, because the first pass consumed the previous one.
            const auto changes = log.Changes(row.controller, row.sg->number);
            StateChange change, next;
            // Reads one change ahead: each state lasts until the next change, the last one until
            // `end`. Example: green at 10 s and amber at 40 s, end 300 s, gives green 10–40 and
            // amber 40–300.
            for (bool have = changes->Next(change); have; change = next) {
                const bool haveNext = changes->Next(next);
                const double a = change.time;
                const double b = haveNext ? next.time : end;
                have = haveNext;
                // Drops intervals wholly outside the window or after `end`, and empty ones such as
                // two changes with the same time.
                if (b <= from || a >= end || b <= a) continue;
                const StateStyle style = StyleOf(change.code);
                // Only solid amber and red-amber count as short.
                const bool isShort =
                    !style.dash && (change.code == sssRedAmber || change.code == sssAmber);
                if (isShort != shortStates) continue;
                // The left edge is clamped by `X`; the right edge is cut at `end`.
                const double x1 = X(a), x2 = X(std::min(b, end));
                // The tooltip gives the unclipped times of the state.
                std::string title = std::string(StateName(change.code)) + ' ' + Fixed(a, 1) + "–" +
                                    Fixed(b, 1) + " s";
                // The start-up red is marked initial and has no cycle second or program to report.
                if (!change.initial)
                    title += ", from cycle second " + std::to_string(change.cycleSecond) +
                             " of program " + std::to_string(change.program);
                // Flashing states become a line as thick as the bar, dashed, along the bar's
                // middle.
                if (style.dash) {
                    svg << "<line x1=\"" << Fixed(x1, 2) << "\" y1=\""
                        << Fixed(barY + barHeight / 2, 1) << "\" x2=\"" << Fixed(x2, 2)
                        << "\" y2=\"" << Fixed(barY + barHeight / 2, 1) << "\" stroke=\""
                        << style.fill << "\" stroke-width=\"" << barHeight
                        << "\" stroke-dasharray=\"" << style.dash << "\"><title>" << title
                        << "</title></line>\n";
                    continue;
                }
                // A short state is widened to 2 px when the scale would make it narrower. Example:
                // at 0.5 px/s a 3 s amber would be 1.5 px and is drawn 2 px wide.
                const double width = isShort ? std::max(x2 - x1, minShortWidth) : x2 - x1;
                svg << "<rect x=\"" << Fixed(x1, 2) << "\" y=\"" << Fixed(barY, 1) << "\" width=\""
                    << Fixed(width, 2) << "\" height=\"" << barHeight << "\" fill=\"" << style.fill
                    << "\"><title>" << title << "</title></rect>\n";
            }
        }
    }

    // Detector front ends as ticks under their signal group's bar.
    std::map<std::pair<int32_t, int32_t>, double> rowY;
    // Maps (controller, signal group) to the row's top; a signal group number repeated within one
    // controller keeps the later row.
    for (const Row& row : rows)
        rowY[{row.controller, row.sg->number}] = row.y;
    svg << "<g stroke=\"#202020\" stroke-width=\"1\">\n";
    const auto detectorMarks = log.DetectorMarks();
    // Marks outside [from, to) or for a pair without a row are left out.
    for (DetectorMark m; detectorMarks->Next(m);) {
        if (m.time < from || m.time >= to) continue;
        const auto it = rowY.find({m.controller, m.signalGroup});
        if (it == rowY.end()) continue;
        // Just under the bar: row top + 3 + 11 + 1 = row top + 15, with a 6 px tick.
        const double ty = it->second + 3.0 + barHeight + 1.0;
        svg << "<line x1=\"" << Fixed(X(m.time), 2) << "\" y1=\"" << Fixed(ty, 1) << "\" x2=\""
            << Fixed(X(m.time), 2) << "\" y2=\"" << Fixed(ty + 6, 1) << "\"/>\n";
    }
    svg << "</g>\n<g fill=\"#1f5fd0\">\n";
    const auto telegramMarks = log.TelegramMarks();
    for (TelegramMark m; telegramMarks->Next(m);) {
        if (m.time < from || m.time >= to) continue;
        const auto it = rowY.find({m.controller, m.signalGroup});
        if (it == rowY.end()) continue;
        // Triangle with its apex at the mark's time, 8 px wide and 8 px tall below it.
        const double tx = X(m.time), ty = it->second + 3.0 + barHeight + 1.0;
        svg << "<path d=\"M" << Fixed(tx, 2) << ' ' << Fixed(ty, 1) << " l-4 8 h8 z\"><title>"
            << "call point " << m.telegram.callPoint << ", line " << m.telegram.line << ", course "
            << m.telegram.course << ", delay " << m.telegram.delay << " s at " << Fixed(m.time, 2)
            << " s</title></path>\n";
    }
    svg << "</g>\n";

    // Legend.
    struct Entry {
        int32_t code;
        const char* label;
    };
    // Red has no case in StyleOf and takes its default style.
    const Entry legend[] = {{sssRed, "red"},     {sssRedAmber, "red-amber"},
                            {sssGreen, "green"}, {sssAmber, "amber"},
                            {sssDark, "dark"},   {sssAmberFlashing, "amber flashing"}};
    double lx = left;
    const double ly = plotBottom + 44;
    for (const auto& e : legend) {
        const StateStyle style = StyleOf(e.code);
        if (style.dash)
            svg << "<line x1=\"" << lx << "\" y1=\"" << ly + 5 << "\" x2=\"" << lx + 28
                << "\" y2=\"" << ly + 5 << "\" stroke=\"" << style.fill << "\" stroke-width=\"10\" "
                << "stroke-dasharray=\"" << style.dash << "\"/>\n";
        else
            svg << "<rect x=\"" << lx << "\" y=\"" << ly << "\" width=\"28\" height=\"10\" fill=\""
                << style.fill << "\"/>\n";
        svg << "<text x=\"" << lx + 34 << "\" y=\"" << ly + 9 << "\">" << e.label << "</text>\n";
        // Advances by 7 px per character of the label plus 54 px for swatch and gaps. Example:
        // "red" moves on 40 + 21 + 14 = 75 px.
        lx += 40 + 7.0 * static_cast<double>(std::char_traits<char>::length(e.label)) + 14;
    }
    svg << "</svg>\n";
}

} // namespace simhost
