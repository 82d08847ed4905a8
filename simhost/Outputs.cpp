#include "Outputs.h"

#include "support/StringUtils.h"

#include "SignalStates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace simhost {

namespace {

std::string Fixed(double v, int decimals = 2) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

struct StateStyle {
    const char* fill;
    const char* dash; // nullptr: solid bar; otherwise the bar is drawn dashed (flashing)
};

StateStyle StyleOf(int32_t code) {
    switch (code) {
    case state::kGreen:
        return {"#2e9e3a", nullptr};
    case state::kGreenAmber:
        return {"#9acd32", nullptr};
    case state::kAmber:
        return {"#ffc000", nullptr};
    case state::kRedAmber:
        return {"#ff7a1a", nullptr};
    case state::kDark:
        return {"#505050", nullptr};
    case state::kAmberFlashing:
        return {"#ffc000", "4 3"};
    case state::kGreenFlashing:
        return {"#2e9e3a", "4 3"};
    case state::kRedFlashing:
        return {"#d42020", "4 3"};
    case state::kRedGreenFlashing:
        return {"#d42020", "2 2"};
    default:
        return {"#d42020", nullptr};
    }
}

// Pads or cuts a UTF-8 text to `width` characters.
std::string Column(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        if (chars == width) break;
        out.append(text, i, n);
        ++chars;
        i += n;
    }
    out.append(width - chars, ' ');
    return out;
}

// A step between axis labels that leaves at least `minPixels` between them.
double AxisStep(double pixelsPerSecond, double minPixels) {
    static const double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200};
    for (double s : kSteps)
        if (s * pixelsPerSecond >= minPixels) return s;
    return 14400;
}

} // namespace

std::string TimelineCsv(const RunResult& result) {
    std::ostringstream out;
    out << "time,controller,signal_group,state_name,state_code,cycle_second,program\n";
    for (const auto& c : result.timeline) {
        out << Fixed(c.time) << ',' << c.controller << ',' << c.signalGroup << ','
            << StateName(c.code) << ',' << c.code << ',';
        if (!c.initial)
            out << c.cycleSecond << ',' << c.program;
        else
            out << ',';
        out << '\n';
    }
    return out.str();
}

std::string RecordsCsv(const RunResult& result) {
    std::ostringstream out;
    out << "time,controller,code,number,value\n";
    for (const auto& r : result.records)
        out << Fixed(r.time) << ',' << r.controller << ',' << r.code << ',' << r.number << ','
            << r.value << '\n';
    return out.str();
}

std::string SignalDiagramSvg(const Scenario& scenario, const RunResult& result, double from,
                             double to) {
    const double span = std::max(1.0, to - from);
    const double plotWidth = std::clamp(span * 3.0, 600.0, 3600.0);
    const double pps = plotWidth / span; // pixels per second
    const double left = 230.0, right = 30.0, top = 64.0;
    const double rowHeight = 24.0, barHeight = 11.0, headerHeight = 22.0;

    struct Row {
        int32_t controller;
        const ScenarioSignalGroup* sg;
        double y;
    };
    std::vector<Row> rows;
    std::vector<std::pair<std::string, double>> headers;
    double y = top;
    for (const auto& c : scenario.controllers) {
        headers.emplace_back(c.name + " (" + std::to_string(c.number) + ")", y);
        y += headerHeight;
        for (const auto& sg : c.signalGroups) {
            rows.push_back({c.number, &sg, y});
            y += rowHeight;
        }
        y += 6.0;
    }
    const double plotBottom = y;
    const double height = plotBottom + 70.0;
    const double width = left + plotWidth + right;
    auto X = [&](double t) { return left + (std::clamp(t, from, to) - from) * pps; };

    std::ostringstream svg;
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
                              Fixed(result.simulatedSeconds, 0) +
                              " s simulated; ticks: vehicle front ends at detectors; triangles: "
                              "public-transport telegrams")
        << "</text>\n";

    // Time grid and labels.
    const double step = AxisStep(pps, 45.0);
    svg << "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
    for (double t = std::ceil(from / step) * step; t <= to + 1e-9; t += step)
        svg << "<line x1=\"" << Fixed(X(t), 1) << "\" y1=\"" << top - 6 << "\" x2=\""
            << Fixed(X(t), 1) << "\" y2=\"" << Fixed(plotBottom, 1) << "\"/>\n";
    svg << "</g>\n<g fill=\"#333\" text-anchor=\"middle\">\n";
    for (double t = std::ceil(from / step) * step; t <= to + 1e-9; t += step) {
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

    // State bars.
    std::map<std::pair<int32_t, int32_t>, std::vector<const StateChange*>> changes;
    for (const auto& c : result.timeline)
        changes[{c.controller, c.signalGroup}].push_back(&c);
    const double end = std::min(to, result.simulatedSeconds);
    for (const Row& row : rows) {
        const double barY = row.y + 3.0;
        svg << "<text x=\"16\" y=\"" << Fixed(barY + barHeight - 1, 1) << "\">"
            << support::EscapeXML(std::to_string(row.sg->number) + "  " + row.sg->name)
            << "</text>\n";
        const auto& list = changes[{row.controller, row.sg->number}];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const double a = list[i]->time;
            const double b = i + 1 < list.size() ? list[i + 1]->time : end;
            if (b <= from || a >= end || b <= a) continue;
            const StateStyle style = StyleOf(list[i]->code);
            const double x1 = X(a), x2 = X(std::min(b, end));
            if (style.dash) {
                svg << "<line x1=\"" << Fixed(x1, 2) << "\" y1=\"" << Fixed(barY + barHeight / 2, 1)
                    << "\" x2=\"" << Fixed(x2, 2) << "\" y2=\"" << Fixed(barY + barHeight / 2, 1)
                    << "\" stroke=\"" << style.fill << "\" stroke-width=\"" << barHeight
                    << "\" stroke-dasharray=\"" << style.dash << "\"><title>"
                    << StateName(list[i]->code) << ' ' << Fixed(a, 1) << "–" << Fixed(b, 1)
                    << " s</title></line>\n";
            } else {
                svg << "<rect x=\"" << Fixed(x1, 2) << "\" y=\"" << Fixed(barY, 1) << "\" width=\""
                    << Fixed(x2 - x1, 2) << "\" height=\"" << barHeight << "\" fill=\""
                    << style.fill << "\"><title>" << StateName(list[i]->code) << ' ' << Fixed(a, 1)
                    << "–" << Fixed(b, 1) << " s</title></rect>\n";
            }
        }
    }

    // Detector front ends as ticks under their signal group's bar.
    std::map<std::pair<int32_t, int32_t>, double> rowY;
    for (const Row& row : rows)
        rowY[{row.controller, row.sg->number}] = row.y;
    svg << "<g stroke=\"#202020\" stroke-width=\"1\">\n";
    for (const auto& m : result.detectorMarks) {
        if (m.time < from || m.time >= to) continue;
        const auto it = rowY.find({m.controller, m.signalGroup});
        if (it == rowY.end()) continue;
        const double ty = it->second + 3.0 + barHeight + 1.0;
        svg << "<line x1=\"" << Fixed(X(m.time), 2) << "\" y1=\"" << Fixed(ty, 1) << "\" x2=\""
            << Fixed(X(m.time), 2) << "\" y2=\"" << Fixed(ty + 6, 1) << "\"/>\n";
    }
    svg << "</g>\n<g fill=\"#1f5fd0\">\n";
    for (const auto& m : result.telegramMarks) {
        if (m.time < from || m.time >= to) continue;
        const auto it = rowY.find({m.controller, m.signalGroup});
        if (it == rowY.end()) continue;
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
    const Entry legend[] = {{state::kRed, "red"},     {state::kRedAmber, "red-amber"},
                            {state::kGreen, "green"}, {state::kAmber, "amber"},
                            {state::kDark, "dark"},   {state::kAmberFlashing, "amber flashing"}};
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
        lx += 40 + 7.0 * static_cast<double>(std::char_traits<char>::length(e.label)) + 14;
    }
    svg << "</svg>\n";
    return svg.str();
}

std::string SummaryText(const Scenario& scenario, const RunResult& result,
                        const SummaryContext& context) {
    std::ostringstream out;
    const int32_t date = scenario.startDate;
    char start[64];
    std::snprintf(start, sizeof start, "%04d-%02d-%02d %s", date / 10000, (date / 100) % 100,
                  date % 100, scenario.TimeOfDayText().substr(0, 8).c_str());
    out << "simhost run of scenario \"" << scenario.name << "\" (" << scenario.file << ")\n"
        << "controller library: " << context.libraryPath << "\n"
        << "output folder:      " << context.outputFolder << "\n"
        << "start:              " << start << ", seed " << scenario.seed << ", run number "
        << scenario.runNumber << ", " << scenario.stepsPerSecond << " step(s) per second\n\n";

    const double perSecond = result.wallSeconds > 0
                                 ? static_cast<double>(result.controllerSteps) / result.wallSeconds
                                 : 0.0;
    out << "steps:              " << result.steps << " of " << result.plannedSteps << "\n"
        << "simulated seconds:  " << Fixed(result.simulatedSeconds, 1) << "\n"
        << "wall time:          " << Fixed(result.wallSeconds, 2) << " s\n"
        << "controller steps:   " << result.controllerSteps << " (" << Fixed(perSecond, 1)
        << " per second of wall time)\n\n";

    for (const auto& c : result.controllers) {
        const ScenarioController* def = nullptr;
        for (const auto& s : scenario.controllers)
            if (s.number == c.number) def = &s;
        out << "Controller " << c.number << "  " << c.name << "\n"
            << "  signal program at the start: " << c.firstProgram
            << "; program changes: " << c.programChanges.size();
        for (const auto& p : c.programChanges)
            out << "; " << p.from << " -> " << p.to << " at " << Fixed(p.time, 1) << " s";
        out << "\n  public-transport telegrams: " << c.telegrams
            << ", record triples: " << c.recordTriples << "\n";
        for (const auto& [ch, value] : c.outputChannels)
            out << "  output channel " << ch << ": " << value << "\n";
        if (!c.approaches.empty()) {
            char line[200];
            std::snprintf(line, sizeof line, " %10s %12s %8s %11s %12s\n", "arrived", "served",
                          "waiting", "mean delay", "max waiting");
            out << "  " << Column("signal group", 34) << line;
            for (const auto& a : c.approaches) {
                std::string name = std::to_string(a.signalGroup);
                if (def)
                    if (const auto* sg = def->FindSignalGroup(a.signalGroup))
                        name += " " + sg->name;
                std::string served = std::to_string(a.served);
                if (a.busesServed) served += " (" + std::to_string(a.busesServed) + " PT)";
                std::snprintf(line, sizeof line, " %10lld %12s %8lld %9s s %12lld\n",
                              static_cast<long long>(a.arrived), served.c_str(),
                              static_cast<long long>(a.waiting), Fixed(a.MeanDelay(), 1).c_str(),
                              static_cast<long long>(a.maxWaiting));
                out << "  " << Column(name, 34) << line;
            }
        }
        out << "\n";
    }

    out << "error status of the controller library: " << result.errorStatus
        << (result.errorStatus >= 3   ? " (error)"
            : result.errorStatus == 2 ? " (warnings in the error file)"
                                      : " (fine)")
        << "\n";
    out << "errors: " << (result.errors.empty() ? "none" : "") << "\n";
    for (const auto& e : result.errors)
        out << "  " << e << "\n";
    out << "warnings: " << (result.warnings.empty() ? "none" : "") << "\n";
    for (const auto& w : result.warnings)
        out << "  " << w << "\n";
    if (!context.errorFileName.empty()) {
        out << "\nerror file " << context.errorFileName << ":\n";
        std::istringstream lines(context.errorFileText);
        for (std::string l; std::getline(lines, l);)
            out << "  " << l << "\n";
    }
    return out.str();
}

} // namespace simhost
