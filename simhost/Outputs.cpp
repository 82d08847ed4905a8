/*
 * Turns the results of a run into its output files and its plain-text summary. The raw logs (the
 * timeline and the record triples) are written one row at a time by TimelineRow and RecordsRow,
 * which the whole-file functions reuse. Each figure table (summary, junctions, intervals,
 * corridor) is declared once as a constant array of named columns whose lambdas turn one row
 * struct into a cell. CsvHeader and WriteCsvRow walk the same array, so headers and cells stay in
 * step, and OutputColumnKind answers from these arrays. A cell stays empty where its figure has no
 * basis, and a signal group that nothing controlled shows kNotControlled. SummaryText builds the
 * report from the same figures, the outcome text and the incident counts.
 */
#include "Outputs.h"

#include "support/StringUtils.h"

#include "Analysis.h"
#include "CsvColumns.h"
#include "CsvTable.h"
#include "Options.h"
#include "SignalStates.h"
#include "TextLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace simhost {

namespace {

// Pads or cuts a UTF-8 text to `width` characters.
std::string Column(const std::string& text, std::size_t width) {
    // Each character is counted by its UTF-8 lead byte: four bytes from 0xF0 up, three from 0xE0,
    // two from 0xC0, and one otherwise. So "Straße" counts as 6 characters rather than its 7
    // bytes, and is padded with 22 spaces to a width of 28.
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
        // The check comes before appending, so a longer text is cut after exactly `width`
        // characters without splitting one, and the padding below then adds nothing.
        if (chars == width) break;
        out.append(text, i, n);
        ++chars;
        i += n;
    }
    out.append(width - chars, ' ');
    return out;
}

} // namespace

const char* const kTimelineHeader =
    "time,controller,signal_group,state_name,state_code,cycle_second,program\n";
const char* const kRecordsHeader = "time,controller,code,number,value\n";

// Each row has the header's seven fields. An initial state has no cycle second or program, so one
// more comma after the code's comma leaves both last fields empty, giving "...,<code>,,".
void TimelineRow(std::ostream& out, const StateChange& c) {
    out << Fixed(c.time) << ',' << c.controller << ',' << c.signalGroup << ',' << StateName(c.code)
        << ',' << c.code << ',';
    if (!c.initial)
        out << c.cycleSecond << ',' << c.program;
    else
        out << ',';
    out << '\n';
}

void RecordsRow(std::ostream& out, const RecordTriple& r) {
    // A step writes several rows of one time: its text is made once. The row goes out in one
    // piece, as a long run writes one or two of them per controller step.
    thread_local double lastTime = -1.0;
    // The cache is per thread, so rows written by different threads never share it. It starts as
    // the text of lastTime itself, so even a first row at time -1 gets the right text.
    thread_local std::string timeText = Fixed(lastTime);
    // Fixed runs once per new time, and consecutive rows of one step reuse its text.
    if (r.time != lastTime) {
        lastTime = r.time;
        timeText = Fixed(r.time);
    }
    // The row is built in a stack buffer and written with one call. Each of the four int32 fields
    // takes at most 11 characters plus its comma, which leaves most of the 128 bytes to the time
    // text and the newline.
    char row[128];
    char* at = std::copy(timeText.begin(), timeText.end(), row);
    for (const int32_t v : {r.controller, r.code, r.number, r.value}) {
        *at++ = ',';
        // to_chars writes decimal digits without a terminator, and its ptr is the end of what it
        // wrote. With time 12.5 and fields 3, 1, 7 and -2, the row is the time text followed by
        // ",3,1,7,-2" and a newline.
        at = std::to_chars(at, row + sizeof row, v).ptr;
    }
    *at++ = '\n';
    out.write(row, at - row);
}

// Builds the whole file in memory: the header, then one TimelineRow per state change, in the order
// of result.timeline.
std::string TimelineCsv(const RunResult& result) {
    std::ostringstream out;
    out << kTimelineHeader;
    for (const auto& c : result.timeline)
        TimelineRow(out, c);
    return out.str();
}

// Builds the whole file in memory: the header, then one RecordsRow per triple, in the order of
// result.records.
std::string RecordsCsv(const RunResult& result) {
    std::ostringstream out;
    out << kRecordsHeader;
    for (const auto& r : result.records)
        RecordsRow(out, r);
    return out.str();
}

namespace {

// A figure in a table, unrounded: studies compute with what the run measured. "inf" for a degree
// of saturation without capacity.
std::string Figure(double v) {
    // Every other value is passed to CsvNumberText, without rounding.
    return std::isinf(v) ? std::string("inf") : CsvNumberText(v);
}

// Used for the text table only: two decimals, so 0.876 gives "0.88" and an infinite degree gives
// "inf".
std::string Ratio(double v) {
    if (std::isinf(v)) return "inf";
    return Fixed(v, 2);
}

// A share or a figure per served vehicle, empty without served vehicles.
std::string PerServed(double v, int64_t served) {
    // Served counts of zero or below leave the cell empty. A mean or share per served vehicle has
    // no vehicles to be taken over, so a group with arrivals but none served still shows its
    // arrivals.
    return served > 0 ? Figure(v) : std::string();
}

std::string Seconds0(double v) {
    return Fixed(v, 0);
}

std::string Flag(bool on) {
    return on ? "1" : "0";
}

// A figure of the traffic of a signal group or junction: empty where no traffic came.
template <class Figures> std::string OfTraffic(const Figures& f, std::string cell) {
    // The cell is built by the caller either way, and only its display depends on hasTraffic.
    return f.hasTraffic ? cell : std::string();
}
// A figure of the pedestrians: empty where none came.
template <class Figures> std::string OfPedestrians(const Figures& f, std::string cell) {
    return f.hasPedestrians ? cell : std::string();
}
// A signal group that nothing controlled has no figure at all: a reader that averages must not
// take its cells for measurements.
std::string Controlled(const SignalGroupFigures& f, std::string cell) {
    // Applied outermost in the signal-group tables. An uncontrolled group therefore shows
    // kNotControlled in every measured cell, even where it also had no traffic, while a controlled
    // group without traffic shows empty cells.
    return f.controlled ? cell : std::string(kNotControlled);
}

// ---- summary.csv

struct SummaryRow {
    // Row structs hold references into the caller's figures and result. Each one is built and
    // written within a single WriteCsvRow call, so it never outlives what it refers to.
    const SignalGroupFigures& f;
    const RunResult& run;
    FigurePeriod period;
};

// Key columns name the row, and Bookkeeping columns describe the run or the covered period.
// Columns with no kind take CsvColumn's default. The order of this array is the column order of
// the header and of every row, so a reader that finds columns by position depends on it.
constexpr CsvColumn<SummaryRow> kSummaryColumns[] = {
    {"controller", [](const SummaryRow& r) { return std::to_string(r.f.controller); },
     CsvKind::Key},
    {"signal_group", [](const SummaryRow& r) { return std::to_string(r.f.signalGroup); },
     CsvKind::Key},
    {"name", [](const SummaryRow& r) { return CsvQuoted(r.f.name); }, CsvKind::Key},
    {"controlled", [](const SummaryRow& r) { return Flag(r.f.controlled); }, CsvKind::Bookkeeping},
    {"green_share", [](const SummaryRow& r) { return Controlled(r.f, Figure(r.f.greenShare)); }},
    {"arrived",
     [](const SummaryRow& r) {
         return Controlled(r.f, OfTraffic(r.f, std::to_string(r.f.arrived)));
     }},
    {"served",
     [](const SummaryRow& r) {
         return Controlled(r.f, OfTraffic(r.f, std::to_string(r.f.served)));
     }},
    {"served_public_transport",
     [](const SummaryRow& r) {
         return Controlled(r.f, OfTraffic(r.f, std::to_string(r.f.servedPublicTransport)));
     }},
    {"queued_at_end",
     [](const SummaryRow& r) {
         return Controlled(r.f, OfTraffic(r.f, std::to_string(r.f.queuedAtEnd)));
     }},
    {"driving_at_end",
     [](const SummaryRow& r) {
         // Vehicles waiting at the end without standing in a queue. For example, waitingAtEnd 12
         // with queuedAtEnd 8 gives 4 still driving.
         return Controlled(r.f, OfTraffic(r.f, std::to_string(r.f.waitingAtEnd - r.f.queuedAtEnd)));
     }},
    {"flow_veh_h",
     [](const SummaryRow& r) { return Controlled(r.f, OfTraffic(r.f, Figure(r.f.flow))); }},
    {"capacity_veh_h",
     [](const SummaryRow& r) { return Controlled(r.f, OfTraffic(r.f, Figure(r.f.capacity))); }},
    {"degree_of_saturation",
     [](const SummaryRow& r) {
         return Controlled(r.f, OfTraffic(r.f, Figure(r.f.degreeOfSaturation)));
     }},
    {"mean_delay_s",
     [](const SummaryRow& r) { return Controlled(r.f, OfTraffic(r.f, Figure(r.f.meanDelay))); }},
    {"p95_delay_s",
     [](const SummaryRow& r) { return Controlled(r.f, OfTraffic(r.f, Figure(r.f.delay95))); }},
    {"level_of_service",
     [](const SummaryRow& r) {
         // The level of service is a single character, written as a one-character string.
         return Controlled(r.f, OfTraffic(r.f, std::string(1, r.f.levelOfService)));
     }},
    {"queue_mean_m",
     [](const SummaryRow& r) { return Controlled(r.f, OfTraffic(r.f, Figure(r.f.meanQueue))); }},
    {"queue_max_m",
     [](const SummaryRow& r) { return Controlled(r.f, OfTraffic(r.f, Figure(r.f.maxQueue))); }},
    {"simulated_s", [](const SummaryRow& r) { return Fixed(r.run.simulatedSeconds, 1); },
     CsvKind::Bookkeeping},
    {"partial", [](const SummaryRow& r) { return Flag(r.run.Partial()); }, CsvKind::Bookkeeping},
    {"arrivals_on_green",
     [](const SummaryRow& r) {
         // These shares need served vehicles as well as traffic. A controlled group with arrivals
         // but no served vehicles shows arrived and served here, with these three cells empty.
         return Controlled(r.f, OfTraffic(r.f, PerServed(r.f.arrivalsOnGreen, r.f.served)));
     }},
    {"stopped_share",
     [](const SummaryRow& r) {
         return Controlled(r.f, OfTraffic(r.f, PerServed(r.f.stoppedShare, r.f.served)));
     }},
    {"stops_per_vehicle",
     [](const SummaryRow& r) {
         return Controlled(r.f, OfTraffic(r.f, PerServed(r.f.stopsPerVehicle, r.f.served)));
     }},
    {"public_transport_mean_delay_s",
     [](const SummaryRow& r) {
         // The public-transport delay is taken per served public-transport vehicle, so it depends
         // on servedPublicTransport rather than served.
         return Controlled(
             r.f, OfTraffic(r.f, PerServed(r.f.publicTransportDelay, r.f.servedPublicTransport)));
     }},
    {"pedestrians",
     [](const SummaryRow& r) {
         // The pedestrian cells use hasPedestrians in place of hasTraffic, so a crossing without
         // vehicles still shows its pedestrians.
         return Controlled(r.f, OfPedestrians(r.f, std::to_string(r.f.pedestrians)));
     }},
    {"pedestrians_served",
     [](const SummaryRow& r) {
         return Controlled(r.f, OfPedestrians(r.f, std::to_string(r.f.pedestriansServed)));
     }},
    {"pedestrian_mean_delay_s",
     [](const SummaryRow& r) {
         return Controlled(
             r.f, OfPedestrians(r.f, PerServed(r.f.pedestrianDelay, r.f.pedestriansServed)));
     }},
    {"pedestrian_max_delay_s",
     [](const SummaryRow& r) {
         return Controlled(
             r.f, OfPedestrians(r.f, PerServed(r.f.pedestrianDelayMax, r.f.pedestriansServed)));
     }},
    {"from_s", [](const SummaryRow& r) { return Fixed(r.period.from, 1); }, CsvKind::Bookkeeping},
    {"to_s", [](const SummaryRow& r) { return Fixed(r.period.to, 1); }, CsvKind::Bookkeeping},
};

// ---- junctions.csv

struct JunctionRow {
    const JunctionFigures& j;
    const RunResult& run;
    FigurePeriod period;
};

// Junction rows have no Controlled step; only OfTraffic, OfPedestrians and PerServed empty their
// cells. served_public_transport shows its count, zero included, whenever the junction had
// traffic.
constexpr CsvColumn<JunctionRow> kJunctionsColumns[] = {
    {"controller", [](const JunctionRow& r) { return std::to_string(r.j.controller); },
     CsvKind::Key},
    {"name", [](const JunctionRow& r) { return CsvQuoted(r.j.name); }, CsvKind::Key},
    {"arrived", [](const JunctionRow& r) { return OfTraffic(r.j, std::to_string(r.j.arrived)); }},
    {"served", [](const JunctionRow& r) { return OfTraffic(r.j, std::to_string(r.j.served)); }},
    {"flow_veh_h", [](const JunctionRow& r) { return OfTraffic(r.j, Figure(r.j.flow)); }},
    {"mean_delay_s", [](const JunctionRow& r) { return OfTraffic(r.j, Figure(r.j.meanDelay)); }},
    {"level_of_service",
     [](const JunctionRow& r) { return OfTraffic(r.j, std::string(1, r.j.levelOfService)); }},
    {"max_degree_of_saturation",
     [](const JunctionRow& r) { return OfTraffic(r.j, Figure(r.j.maxDegreeOfSaturation)); }},
    {"arrivals_on_green",
     [](const JunctionRow& r) {
         return OfTraffic(r.j, PerServed(r.j.arrivalsOnGreen, r.j.served));
     }},
    {"stopped_share",
     [](const JunctionRow& r) { return OfTraffic(r.j, PerServed(r.j.stoppedShare, r.j.served)); }},
    {"stops_per_vehicle",
     [](const JunctionRow& r) {
         return OfTraffic(r.j, PerServed(r.j.stopsPerVehicle, r.j.served));
     }},
    {"served_public_transport",
     [](const JunctionRow& r) {
         return OfTraffic(r.j, std::to_string(r.j.servedPublicTransport));
     }},
    {"public_transport_mean_delay_s",
     [](const JunctionRow& r) {
         return OfTraffic(r.j, PerServed(r.j.publicTransportDelay, r.j.servedPublicTransport));
     }},
    {"pedestrians",
     [](const JunctionRow& r) { return OfPedestrians(r.j, std::to_string(r.j.pedestrians)); }},
    {"pedestrians_served",
     [](const JunctionRow& r) {
         return OfPedestrians(r.j, std::to_string(r.j.pedestriansServed));
     }},
    {"pedestrian_mean_delay_s",
     [](const JunctionRow& r) {
         return OfPedestrians(r.j, PerServed(r.j.pedestrianDelay, r.j.pedestriansServed));
     }},
    {"pedestrian_max_delay_s",
     [](const JunctionRow& r) {
         return OfPedestrians(r.j, PerServed(r.j.pedestrianDelayMax, r.j.pedestriansServed));
     }},
    {"from_s", [](const JunctionRow& r) { return Fixed(r.period.from, 1); }, CsvKind::Bookkeeping},
    {"to_s", [](const JunctionRow& r) { return Fixed(r.period.to, 1); }, CsvKind::Bookkeeping},
    {"partial", [](const JunctionRow& r) { return Flag(r.run.Partial()); }, CsvKind::Bookkeeping},
};

// ---- intervals.csv: a row per signal group, then one for its junction, of each interval

struct IntervalRow {
    // Exactly one of f and j is set: f for a signal group's row, j for the junction row that
    // follows that junction's groups.
    const IntervalFigures& interval;
    const Scenario& scenario;
    const SignalGroupFigures* f; // a signal group's row
    const JunctionFigures* j;    // else the junction's
};

// A figure both rows have.
template <class Cell> std::string Both(const IntervalRow& r, Cell cell) {
    // A group row is wrapped as in summary.csv, and a junction row only by OfTraffic. The generic
    // lambda is called with both SignalGroupFigures and JunctionFigures, so it may use only
    // members that both types have.
    return r.f ? Controlled(*r.f, OfTraffic(*r.f, cell(*r.f))) : OfTraffic(*r.j, cell(*r.j));
}
// A figure of the signal group's row only.
template <class Cell> std::string GroupOnly(const IntervalRow& r, Cell cell) {
    // For figures that only signal groups carry (capacity, saturation, 95% delay, queues), the
    // junction row leaves the cell empty.
    return r.f ? Controlled(*r.f, OfTraffic(*r.f, cell(*r.f))) : std::string();
}
// Works like Both, but on hasPedestrians, so the pedestrian cells of both row kinds depend on
// whether pedestrians came.
template <class Cell> std::string Pedestrians(const IntervalRow& r, Cell cell) {
    return r.f ? Controlled(*r.f, OfPedestrians(*r.f, cell(*r.f)))
               : OfPedestrians(*r.j, cell(*r.j));
}

// The clock columns are the Key of an interval, and the seconds columns are Bookkeeping. An
// interval is named by the scenario's clock text for its bounds.
constexpr CsvColumn<IntervalRow> kIntervalsColumns[] = {
    {"from_s", [](const IntervalRow& r) { return Fixed(r.interval.period.from, 1); },
     CsvKind::Bookkeeping},
    {"to_s", [](const IntervalRow& r) { return Fixed(r.interval.period.to, 1); },
     CsvKind::Bookkeeping},
    {"from_clock",
     [](const IntervalRow& r) { return r.scenario.ClockText(r.interval.period.from); },
     CsvKind::Key},
    {"to_clock", [](const IntervalRow& r) { return r.scenario.ClockText(r.interval.period.to); },
     CsvKind::Key},
    {"level", [](const IntervalRow& r) { return std::string(r.f ? "signal_group" : "junction"); },
     CsvKind::Key},
    {"controller",
     [](const IntervalRow& r) { return std::to_string(r.f ? r.f->controller : r.j->controller); },
     CsvKind::Key},
    {"signal_group",
     [](const IntervalRow& r) { return r.f ? std::to_string(r.f->signalGroup) : std::string(); },
     CsvKind::Key},
    {"name", [](const IntervalRow& r) { return CsvQuoted(r.f ? r.f->name : r.j->name); },
     CsvKind::Key},
    {"green_share",
     [](const IntervalRow& r) {
         // A junction has no green share, so its row leaves this cell empty.
         return r.f ? Controlled(*r.f, Figure(r.f->greenShare)) : std::string();
     }},
    {"arrived",
     [](const IntervalRow& r) {
         return Both(r, [](const auto& x) { return std::to_string(x.arrived); });
     }},
    {"served",
     [](const IntervalRow& r) {
         return Both(r, [](const auto& x) { return std::to_string(x.served); });
     }},
    {"flow_veh_h",
     [](const IntervalRow& r) { return Both(r, [](const auto& x) { return Figure(x.flow); }); }},
    {"capacity_veh_h",
     [](const IntervalRow& r) {
         return GroupOnly(r, [](const SignalGroupFigures& x) { return Figure(x.capacity); });
     }},
    {"degree_of_saturation",
     [](const IntervalRow& r) {
         return GroupOnly(r,
                          [](const SignalGroupFigures& x) { return Figure(x.degreeOfSaturation); });
     }},
    {"mean_delay_s",
     [](const IntervalRow& r) {
         return Both(r, [](const auto& x) { return Figure(x.meanDelay); });
     }},
    {"p95_delay_s",
     [](const IntervalRow& r) {
         return GroupOnly(r, [](const SignalGroupFigures& x) { return Figure(x.delay95); });
     }},
    {"level_of_service",
     [](const IntervalRow& r) {
         return Both(r, [](const auto& x) { return std::string(1, x.levelOfService); });
     }},
    {"arrivals_on_green",
     [](const IntervalRow& r) {
         return Both(r, [](const auto& x) { return PerServed(x.arrivalsOnGreen, x.served); });
     }},
    {"stopped_share",
     [](const IntervalRow& r) {
         return Both(r, [](const auto& x) { return PerServed(x.stoppedShare, x.served); });
     }},
    {"stops_per_vehicle",
     [](const IntervalRow& r) {
         return Both(r, [](const auto& x) { return PerServed(x.stopsPerVehicle, x.served); });
     }},
    {"served_public_transport",
     [](const IntervalRow& r) {
         return Both(r, [](const auto& x) { return std::to_string(x.servedPublicTransport); });
     }},
    {"public_transport_mean_delay_s",
     [](const IntervalRow& r) {
         return Both(r, [](const auto& x) {
             return PerServed(x.publicTransportDelay, x.servedPublicTransport);
         });
     }},
    {"queue_mean_m",
     [](const IntervalRow& r) {
         return GroupOnly(r, [](const SignalGroupFigures& x) { return Figure(x.meanQueue); });
     }},
    {"queue_max_m",
     [](const IntervalRow& r) {
         return GroupOnly(r, [](const SignalGroupFigures& x) { return Figure(x.maxQueue); });
     }},
    {"pedestrians",
     [](const IntervalRow& r) {
         return Pedestrians(r, [](const auto& x) { return std::to_string(x.pedestrians); });
     }},
    {"pedestrians_served",
     [](const IntervalRow& r) {
         return Pedestrians(r, [](const auto& x) { return std::to_string(x.pedestriansServed); });
     }},
    {"pedestrian_mean_delay_s",
     [](const IntervalRow& r) {
         return Pedestrians(
             r, [](const auto& x) { return PerServed(x.pedestrianDelay, x.pedestriansServed); });
     }},
    {"pedestrian_max_delay_s",
     [](const IntervalRow& r) {
         return Pedestrians(
             r, [](const auto& x) { return PerServed(x.pedestrianDelayMax, x.pedestriansServed); });
     }},
};

// ---- corridor.csv

struct CorridorRow {
    const CorridorFigures& c;
    const RunResult& run;
    FigurePeriod period;
};

// Corridor cells depend only on the number of vehicles, with no traffic or controlled check. A
// corridor with no vehicles shows 0 and empty figures. The route is written as given, while the
// name is quoted.
constexpr CsvColumn<CorridorRow> kCorridorColumns[] = {
    {"route", [](const CorridorRow& r) { return r.c.route; }, CsvKind::Key},
    {"name", [](const CorridorRow& r) { return CsvQuoted(r.c.name); }, CsvKind::Key},
    {"junctions", [](const CorridorRow& r) { return std::to_string(r.c.junctions); }, CsvKind::Key},
    {"vehicles", [](const CorridorRow& r) { return std::to_string(r.c.vehicles); }},
    {"travel_time_s", [](const CorridorRow& r) { return PerServed(r.c.travelTime, r.c.vehicles); }},
    {"free_travel_time_s",
     [](const CorridorRow& r) { return PerServed(r.c.freeTravelTime, r.c.vehicles); }},
    {"delay_s", [](const CorridorRow& r) { return PerServed(r.c.delay, r.c.vehicles); }},
    {"stopped_share",
     [](const CorridorRow& r) { return PerServed(r.c.stoppedShare, r.c.vehicles); }},
    {"stops_per_vehicle",
     [](const CorridorRow& r) { return PerServed(r.c.stopsPerVehicle, r.c.vehicles); }},
    {"from_s", [](const CorridorRow& r) { return Fixed(r.period.from, 1); }, CsvKind::Bookkeeping},
    {"to_s", [](const CorridorRow& r) { return Fixed(r.period.to, 1); }, CsvKind::Bookkeeping},
    {"partial", [](const CorridorRow& r) { return Flag(r.run.Partial()); }, CsvKind::Bookkeeping},
};

} // namespace

std::optional<CsvKind> OutputColumnKind(std::string_view name) {
    // Searches one table and returns the kind of the first column with that name, or nullopt.
    const auto in = [name](const auto& columns) -> std::optional<CsvKind> {
        for (const auto& column : columns)
            if (column.name == name) return column.kind;
        return std::nullopt;
    };
    // The tables are searched in this order, and the first match wins. Names that several tables
    // share (controller, name, from_s, partial and others) carry the same kind in each table, so
    // the order only decides which table answers. An unknown name gives nullopt.
    for (const std::optional<CsvKind> kind :
         {in(kSummaryColumns), in(kJunctionsColumns), in(kIntervalsColumns), in(kCorridorColumns)})
        if (kind) return kind;
    return std::nullopt;
}

// Built once, from the same arrays the rows use, so a column added to or moved in an array changes
// the header and the rows together.
const std::string kSummaryHeader = CsvHeader<SummaryRow>(kSummaryColumns);
const std::string kJunctionsHeader = CsvHeader<JunctionRow>(kJunctionsColumns);
const std::string kIntervalsHeader = CsvHeader<IntervalRow>(kIntervalsColumns);
const std::string kCorridorHeader = CsvHeader<CorridorRow>(kCorridorColumns);

// Fixed headers, matched field by field by WriteQueuesCsv and WriteDelaysCsv below.
const char* const kQueuesHeader = "time,controller,signal_group,queue_m\n";
const char* const kDelaysHeader = "controller,signal_group,from_s,to_s,vehicles\n";

// The covered period is computed once, so every row carries the same from_s and to_s. There is one
// row per signal group, in the order Figures returns them.
std::string SummaryCsv(const Scenario& scenario, const RunResult& result) {
    std::ostringstream out;
    out << kSummaryHeader;
    const FigurePeriod period = FiguresCover(scenario, result);
    for (const SignalGroupFigures& f : Figures(scenario, result))
        WriteCsvRow<SummaryRow>(out, kSummaryColumns, {f, result, period});
    return out.str();
}

// For example, 1 gives "and 1 further error", and 3 gives "and 3 further errors".
std::string FurtherErrorsText(int64_t further) {
    return "and " + std::to_string(further) + " further error" + (further == 1 ? "" : "s");
}

// Writes straight to the caller's stream, one row per junction from Junctions, all rows with the
// same covered period.
void WriteJunctionsCsv(std::ostream& out, const Scenario& scenario, const RunResult& result) {
    out << kJunctionsHeader;
    const FigurePeriod period = FiguresCover(scenario, result);
    for (const JunctionFigures& j : Junctions(scenario, result))
        WriteCsvRow<JunctionRow>(out, kJunctionsColumns, {j, result, period});
}

// One row per corridor from Corridor, all rows with the same covered period.
void WriteCorridorCsv(std::ostream& out, const Scenario& scenario, const RunResult& result) {
    out << kCorridorHeader;
    const FigurePeriod period = FiguresCover(scenario, result);
    for (const CorridorFigures& c : Corridor(scenario, result))
        WriteCsvRow<CorridorRow>(out, kCorridorColumns, {c, result, period});
}

void WriteIntervalsCsv(std::ostream& out, const Scenario& scenario, const RunResult& result) {
    out << kIntervalsHeader;
    for (const IntervalFigures& interval : Intervals(scenario, result)) {
        // Each interval's groups are indexed by controller once. Each junction then gets its
        // groups' rows first and its own row right after, so a junction's block stays together
        // within each interval.
        const FiguresByController byController(interval.groups);
        for (const JunctionFigures& j : interval.junctions) {
            for (const SignalGroupFigures& f : byController.Of(j.controller))
                WriteCsvRow<IntervalRow>(out, kIntervalsColumns, {interval, scenario, &f, nullptr});
            WriteCsvRow<IntervalRow>(out, kIntervalsColumns, {interval, scenario, nullptr, &j});
        }
    }
}

void WriteQueuesCsv(std::ostream& out, const Scenario& scenario, const RunResult& result) {
    out << kQueuesHeader;
    const AnalysisPeriod period = AnalysisPeriod::Of(scenario);
    std::size_t samples = 0;
    // The number of sample rows is the length of the longest series among all approaches.
    for (const ControllerResult& c : result.controllers)
        for (const ApproachStats& a : c.approaches)
            samples = std::max(samples, a.queueSamples.size());
    for (std::size_t k = 0; k < samples; ++k) {
        // Sample k lies at the end of its sample period, fromTick plus k + 1 periods, so k = 0
        // gives fromTick + sampleTicks.
        const int64_t tick = period.fromTick + static_cast<int64_t>(k + 1) * period.sampleTicks;
        // The integer division truncates the tick to a whole second before it is printed without
        // decimals.
        const std::string time = Seconds0(static_cast<double>(tick / kTicksPerSecond));
        for (const ControllerResult& c : result.controllers)
            for (const ApproachStats& a : c.approaches)
                if (a.vehicles && k < a.queueSamples.size())
                    out << time << ',' << c.number << ',' << a.signalGroup << ','
                        << Fixed(a.queueSamples[k], 1) << '\n';
    }
}

// Writes a histogram of delays for each approach with vehicles, built from the model's fine bins
// grouped into bins of kDelayBinWidth.
void WriteDelaysCsv(std::ostream& out, const RunResult& result) {
    out << kDelaysHeader;
    for (const ControllerResult& c : result.controllers) {
        for (const ApproachStats& a : c.approaches) {
            if (!a.vehicles) continue;
            // The fine bins of the model, added up into wide ones.
            const auto& fine = a.delays.Bins();
            // The number of fine bins per wide bin, rounded to the nearest whole number. A wide
            // width of 5 s over a fine width of 1 s gives 5.
            const auto per =
                static_cast<std::size_t>(std::lround(kDelayBinWidth / a.delays.Width()));
            // Rounds up, so 12 fine bins make 3 wide bins. Fine bin i adds into wide bin i / 5,
            // and the last wide bin holds fine bins 10 and 11.
            std::vector<int64_t> bins((fine.size() + per - 1) / per, 0);
            for (std::size_t i = 0; i < fine.size(); ++i)
                bins[i / per] += fine[i];
            for (std::size_t b = 0; b < bins.size(); ++b) {
                // Wide bins with no vehicles get no row, so the file lists only the delays that
                // occurred.
                if (bins[b] == 0) continue;
                // The last wide bin is written without an upper bound, so it reads as open-ended.
                const bool last = b + 1 == bins.size();
                out << c.number << ',' << a.signalGroup << ','
                    << Seconds0(static_cast<double>(b) * kDelayBinWidth) << ','
                    << (last ? std::string()
                             : Seconds0(static_cast<double>(b + 1) * kDelayBinWidth))
                    << ',' << bins[b] << '\n';
            }
        }
    }
}

std::string PeriodText(const Scenario& scenario, const RunResult& result) {
    const FigurePeriod period = FiguresCover(scenario, result);
    // Seconds() is zero or below when the run ended before its warm-up was over. The text then
    // gives the warm-up length that was never reached.
    if (period.Seconds() <= 0)
        return "none: the run ended in its warm-up of " + SecondsText(period.from);
    std::string text = "cover " + SecondsText(period.from) + " to " + SecondsText(period.to);
    // A warm-up shows as "cover <from> to <to> (the first <from> are warm-up)". Without one, the
    // text says the figures cover the whole run.
    text += period.from > 0 ? " (the first " + SecondsText(period.from) + " are warm-up)"
                            : " (the whole run)";
    if (scenario.interval > 0)
        text +=
            "; per " + SecondsText(static_cast<double>(scenario.interval)) + " in intervals.csv";
    return text;
}

std::string OutcomeText(const RunResult& result, const SummaryContext& context) {
    const std::string steps =
        std::to_string(result.steps) + " of " + std::to_string(result.plannedSteps) + " steps";
    // The order of the checks sets the precedence: a start-up failure, then a stop from outside,
    // then a stop by the first error, then a failed clean-up, then errors in complete steps.
    if (!context.startUpFailure.empty() || result.startUpFailed)
        return "the coupling did not start: no step simulated";
    // Ctrl-C after 120 of 600 steps has stopSignal 2, so the code is 130 and the text is "PARTIAL:
    // " + StoppedBy(130) + " " + StoppedWhen(120, 600), followed by the note that the outputs
    // cover the time so far.
    if (const int code = StopExitCode(result.stopSignal, result.displayLost); code != 0)
        return "PARTIAL: " + StoppedBy(code) + " " +
               StoppedWhen(result.steps, result.plannedSteps) +
               (result.steps > 0 ? "; the outputs cover the simulated time so far"
                                 : "; no step was simulated");
    // Reached only without a stop from outside, so the stop came from the first error.
    if (result.Partial())
        return "PARTIAL: stopped after " + steps + " by the first error" +
               "; the outputs cover the simulated time so far";
    if (result.cleanUpFailed) return "complete steps, error at clean-up";
    return result.Failed() ? "complete, with errors" : "complete";
}

std::string SummaryText(const Scenario& scenario, const RunResult& result,
                        const SummaryContext& context) {
    std::ostringstream out;
    const int32_t date = scenario.startDate;
    char start[64];
    // startDate packs the date as decimal digits: the year is date / 10000, the month (date / 100)
    // % 100, and the day date % 100, each zero-padded. The time of day is cut to its first eight
    // characters.
    std::snprintf(start, sizeof start, "%04d-%02d-%02d %s", date / 10000, (date / 100) % 100,
                  date % 100, scenario.TimeOfDayText().substr(0, 8).c_str());
    // Claim recognises a folder without a marker by a summary.txt that starts with "simhost run of
    // scenario". Changing these first words stops earlier folders from being recognised.
    out << "simhost run of scenario \"" << scenario.name << "\" (" << scenario.file << ")\n"
        << "controller library: " << context.libraryPath << "\n"
        << "output folder:      " << context.outputFolder << "\n"
        << "start:              " << start << ", seed " << scenario.seed << ", run number "
        << scenario.runNumber << ", " << scenario.stepsPerSecond << " step(s) per second\n";
    // The first server line carries the label, and later ones are indented to the same column.
    for (std::size_t i = 0; i < context.servers.size(); ++i)
        out << (i == 0 ? "VELX server:        " : "                    ") << context.servers[i]
            << "\n";
    if (!context.protocolFile.empty())
        out << "protocol:           " << context.protocolFile << "\n";
    out << "\n";

    const double perSecond = ControllerStepsPerSecond(result);
    out << "result:             " << OutcomeText(result, context) << "\n"
        << "steps:              " << result.steps << " of " << result.plannedSteps << "\n"
        << "simulated seconds:  " << Fixed(result.simulatedSeconds, 1) << "\n"
        << "wall time:          " << Fixed(result.wallSeconds, 2) << " s\n";
    // A negative firstStepAt means no step was taken, so the line is left out.
    if (result.firstStepAt >= 0)
        out << "first step:         " << Fixed(result.firstStepAt, 2)
            << " s after simhost started; the steps took " << Fixed(result.steppingSeconds, 2)
            << " s\n";
    out << "controller steps:   " << result.controllerSteps << " (" << Fixed(perSecond, 1)
        << " per second of wall time)\n";
    out << "figures:            " << PeriodText(scenario, result) << "\n\n";

    const Incidents& inc = result.incidents;
    if (!context.startUpFailure.empty())
        out << "start-up failure: " << context.startUpFailure << "\n";
    // Each server log quote either says it has no further error lines, or lists its lines indented
    // by two spaces.
    for (const ServerLogQuote& log : context.serverLogs) {
        if (log.lines.empty()) {
            out << "the VELX server's log " << log.file << " has no other error lines\n";
            continue;
        }
        out << "the VELX server's own reason, from its log " << log.file << ":\n";
        for (const std::string& line : log.lines)
            out << "  " << line << "\n";
    }
    // FirstError is dereferenced only when ErrorCount is above zero, so it is used only where an
    // error exists.
    if (inc.ErrorCount() == 0) {
        out << "errors: none\n";
    } else {
        out << "errors: " << inc.ErrorCount() << "; the first, at "
            << WhenText(inc.FirstError()->firstTime) << ": " << inc.FirstError()->text << "\n";
        if (context.continueOnError) out << "  (--on-error continue: the run went on)\n";
    }
    // The first error is the one to look at: what came after it mostly follows from it (every
    // step failing the same way, the clean-up of a coupling that never started).
    if (const int64_t further = inc.ErrorCount() - 1; further > 0) {
        out << "  " << FurtherErrorsText(further) << ", which followed the first:\n";
        const Incident& first = *inc.FirstError();
        // count - 1, because the first occurrence itself is already printed above.
        if (first.count > 1) out << "  the first again, " << first.count - 1 << " more time(s)\n";
        for (std::size_t i = 1; i < inc.Errors().size(); ++i) {
            const Incident& e = inc.Errors()[i];
            out << "  [" << WhenText(e.firstTime) << "] " << e.text
                << (e.count > 1 ? " (" + std::to_string(e.count) + " times)" : "") << "\n";
        }
        if (inc.OtherErrors() > 0)
            out << "  ... and " << inc.OtherErrors() << " more of other kinds\n";
    }
    if (result.failedCommands > 0)
        out << "  commands that failed: " << result.failedCommands << "\n";
    out << "warnings: " << (inc.WarningCount() == 0 ? "none" : std::to_string(inc.WarningCount()))
        << "\n";
    // Every kept warning is listed with its first time and its count when it repeated. Those not
    // kept are only counted after them.
    for (const Incident& w : inc.Warnings())
        out << "  [" << WhenText(w.firstTime) << "] " << w.text
            << (w.count > 1 ? " (" + std::to_string(w.count) + " times)" : "") << "\n";
    if (inc.OtherWarnings() > 0)
        out << "  ... and " << inc.OtherWarnings() << " more of other kinds\n";
    if (!context.failedOutputs.empty()) {
        out << "outputs not written:\n";
        for (const auto& f : context.failedOutputs)
            out << "  " << f << "\n";
    }
    out << "\n";

    // The figures are computed once and indexed by controller. Each controller's junction is then
    // derived from its own groups through Junction, rather than taken from Junctions.
    const std::vector<SignalGroupFigures> figures = Figures(scenario, result);
    const FiguresByController byController(figures);
    for (const auto& c : result.controllers) {
        out << "Controller " << c.number << "  " << c.name << "\n"
            << "  signal program at the start: " << c.firstProgram
            << "; program changes: " << c.programChanges.size();
        for (const auto& p : c.programChanges)
            out << "; " << p.from << " -> " << p.to << " at " << Fixed(p.time, 1) << " s";
        out << "\n  public-transport telegrams: " << c.telegrams
            << ", record triples: " << c.recordTriples << "\n";
        for (const auto& [ch, value] : c.outputChannels)
            out << "  output channel " << ch << ": " << value << "\n";
        const JunctionFigures j = Junction(c.number, c.name, byController.Of(c.number));
        // The share arriving on green and the stops per vehicle appear only with served vehicles.
        // arrivalsOnGreen 0.62 prints as "62%".
        if (j.hasTraffic) {
            out << "  junction: " << j.served << " vehicles served, mean delay "
                << Fixed(j.meanDelay, 1) << " s, LOS " << j.levelOfService << " (by the delay)";
            if (j.served > 0)
                out << ", " << Fixed(j.arrivalsOnGreen * 100.0, 0) << "% arrived on green, "
                    << Fixed(j.stopsPerVehicle, 2) << " stops per vehicle";
            out << "\n";
        }
        // Public transport and pedestrians share one line, with a semicolon between them only when
        // both are present.
        if (j.servedPublicTransport > 0 || j.pedestriansServed > 0) {
            out << "  junction:";
            if (j.servedPublicTransport > 0)
                out << " public transport " << j.servedPublicTransport << " served, mean delay "
                    << Fixed(j.publicTransportDelay, 1) << " s"
                    << (j.pedestriansServed > 0 ? ";" : "");
            if (j.pedestriansServed > 0)
                out << " pedestrians " << j.pedestriansServed << " crossed, mean wait "
                    << Fixed(j.pedestrianDelay, 1) << " s";
            out << "\n";
        }
        char line[256];
        // The header uses the same field widths as the row format below, so the columns line up
        // under the 28-character name that Column pads.
        std::snprintf(line, sizeof line, "%6s %5s %7s %14s %7s %7s %3s %7s %7s %5s %5s\n", "green",
                      "x", "arrived", "served", "delay", "95%", "LOS", "queue", "max", "AoG",
                      "stops");
        out << "  " << Column("signal group", 28) << line;
        for (const SignalGroupFigures& f : byController.Of(c.number)) {
            const std::string name = std::to_string(f.signalGroup) + " " + f.name;
            // A group that nothing controlled gets a note in place of figures, and none of its
            // sub-lines.
            if (!f.controlled) {
                out << "  " << Column(name, 28) << ' ' << kNotControlled
                    << ": the VELX server's supply lacks it\n";
                continue;
            }
            if (!f.hasTraffic) {
                // Without traffic only the green share is printed, so a share of 0.45 shows as "
                // 45.0%".
                std::snprintf(line, sizeof line, "%5.1f%%\n", f.greenShare * 100.0);
                out << "  " << Column(name, 28) << line;
            } else {
                std::string served = std::to_string(f.served);
                if (f.servedPublicTransport)
                    served += " (" + std::to_string(f.servedPublicTransport) + " PT)";
                // The degree of saturation goes through Ratio so that an infinite one prints
                // "inf". Arrivals on green are printed as a whole percentage. The suffix appears
                // when the queue reached the approach's entry for any time.
                std::snprintf(line, sizeof line,
                              "%5.1f%% %5s %7lld %14s %5.1f s %5.1f s %3c %5.1f m %5.1f m %4.0f%% "
                              "%5.2f%s\n",
                              f.greenShare * 100.0, Ratio(f.degreeOfSaturation).c_str(),
                              static_cast<long long>(f.arrived), served.c_str(), f.meanDelay,
                              f.delay95, f.levelOfService, f.meanQueue, f.maxQueue,
                              f.arrivalsOnGreen * 100.0, f.stopsPerVehicle,
                              f.queueAtEntrySeconds > 0 ? "  queue reached the entry" : "");
                out << "  " << Column(name, 28) << line;
            }
            if (f.servedPublicTransport > 0) {
                out << "      public transport: mean delay " << Fixed(f.publicTransportDelay, 1)
                    << " s";
                // The mean delay of each line is delaySum / served. Lines with no served vehicles
                // are skipped, so there is no division by zero.
                for (const LineStats& l : f.lines)
                    if (l.served > 0)
                        out << "; line " << l.line << ": " << l.served << " served, "
                            << Fixed(l.delaySum / static_cast<double>(l.served), 1) << " s";
                out << "\n";
            }
            if (f.hasPedestrians) {
                out << "      pedestrians: " << f.pedestrians << " arrived";
                if (f.pedestriansServed > 0)
                    out << ", mean wait " << Fixed(f.pedestrianDelay, 1) << " s, longest "
                        << Fixed(f.pedestrianDelayMax, 1) << " s";
                out << "\n";
            }
        }
        out << "\n";
    }
    // The corridor section appears only when the scenario links junctions. When no vehicle drove
    // through several of them in the covered time, it says so.
    if (!scenario.links.empty()) {
        out << "Corridor: the vehicles that drove through several junctions, from the approach\n"
               "where they came into the network to the one behind which they left it\n";
        const std::vector<CorridorFigures> corridor = Corridor(scenario, result);
        if (corridor.empty()) out << "  none in the time covered\n";
        for (const CorridorFigures& c : corridor)
            out << "  " << c.name << ", " << c.junctions << " junctions: " << c.vehicles
                << " vehicles, travel time " << Fixed(c.travelTime, 1) << " s ("
                << Fixed(c.freeTravelTime, 1) << " s on an empty road), delay " << Fixed(c.delay, 1)
                << " s, " << Fixed(c.stopsPerVehicle, 2) << " stops per vehicle\n";
        out << "\n";
    }
    out << "green: share of the time covered showing green (or green flashing). x: degree of\n"
           "saturation, arrivals per hour over the capacity (saturation flow times the share\n"
           "of effective green: green, the first second of amber, half of dark or flashing\n"
           "amber). delay: mean and 95th percentile of the delay up to the stop line of the\n"
           "vehicles that arrived in the time covered and were served; the traffic model\n"
           "has no acceleration, so this is the model's stopped (queue) delay, not the HCM\n"
           "control delay. LOS: level of service after HCM 2010 (signalized intersections,\n"
           "Exhibit 18-4) from that delay: A <= 10 s, B <= 20 s, C <= 35 s, D <= 55 s,\n"
           "E <= 80 s, F beyond, and F whenever x exceeds 1; a junction's by its delay alone,\n"
           "weighted by the served vehicles. queue: mean and maximum length in metres from\n"
           "the stop line to the last standing vehicle (longest lane), sampled every step;\n"
           "vehicles that have not yet entered the approach do not count. AoG: arrivals on\n"
           "green, the share of the vehicles that reached the back of the queue or the stop\n"
           "line while green showed. stops: standstills per vehicle (moving up in a queue\n"
           "is none). Pedestrians wait from their arrival until green.\n\n";

    // An errorStatus of 3 or more reads as an error, and 2 as warnings in the error file. Any
    // other value reads as fine.
    out << "error status of the controller library: " << result.errorStatus
        << (result.errorStatus >= 3   ? " (error)"
            : result.errorStatus == 2 ? " (warnings in the error file)"
                                      : " (fine)")
        << "\n";
    if (!context.errorFileName.empty()) {
        out << "\nerror file " << context.errorFileName << ":\n";
        // This note appears only when an earlier run in this process opened the same error file,
        // since its text then carries that run's warnings too.
        if (context.errorFileOfEarlierRun)
            out << "  (an earlier run of this process opened it: the controller library keeps it\n"
                   "  and its warnings from run to run, and warns of each unknown signal group or\n"
                   "  detector of a controller once)\n";
        // The error file's text is quoted line by line, indented by two spaces.
        std::istringstream lines(context.errorFileText);
        for (std::string l; std::getline(lines, l);)
            out << "  " << l << "\n";
    }
    return out.str();
}

} // namespace simhost
