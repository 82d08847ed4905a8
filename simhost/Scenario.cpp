/*
 * Reads a scenario written as XML into a Scenario value, and rejects unknown attributes and
 * elements, values out of range and references that do not resolve, each with a ScenarioError that
 * names the file, line and element path. LoadScenario reads the file's bytes and hands them to
 * ParseScenario. ParseScenario checks the root's run settings, builds each controller with
 * ParseController and then reads the links with ParseLink. The links are checked against an index
 * of the finished controllers and against the links read before them. The lookup methods of
 * ScenarioController and Scenario are linear scans that the parser also uses while it is still
 * filling the vectors they search.
 */
#include "Scenario.h"

#include "CsvTable.h"
#include "platform/Files.h"
#include "support/StringUtils.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace simhost {

// Returns the first signal group with this number, or null. The parser calls it while signalGroups
// is still growing, to reject a number defined twice.
const ScenarioSignalGroup* ScenarioController::FindSignalGroup(int32_t number) const {
    for (const auto& sg : signalGroups)
        if (sg.number == number) return &sg;
    return nullptr;
}

const ScenarioDetector* ScenarioController::FindDetector(int32_t number) const {
    for (const auto& d : detectors)
        if (d.number == number) return &d;
    return nullptr;
}

// Looks up by signal group, not by a number of its own. ParseController allows at most one
// approach per signal group, so the first match is the only one.
const ScenarioApproach* ScenarioController::FindApproach(int32_t signalGroup) const {
    for (const auto& a : approaches)
        if (a.signalGroup == signalGroup) return &a;
    return nullptr;
}

const ScenarioPedestrians* ScenarioController::FindPedestrians(int32_t signalGroup) const {
    for (const auto& p : pedestrians)
        if (p.signalGroup == signalGroup) return &p;
    return nullptr;
}

// Example: detectors reaching up to 42 m and a call point at 120 m give farthest = 120. With no
// approach length the result is max(300, 220) = 300 m. With a length of 100 m it is max(100, 121)
// = 121 m, so the entry stays one metre beyond the farthest detector or call point.
double ScenarioController::EntryDistance(int32_t signalGroup) const {
    double farthest = 0.0;
    for (const auto& d : detectors)
        if (d.signalGroup == signalGroup) farthest = std::max(farthest, d.position + d.length);
    for (const auto& l : lines)
        if (l.signalGroup == signalGroup)
            for (const auto& cp : l.callPoints)
                farthest = std::max(farthest, cp.distance);
    const ScenarioApproach* a = FindApproach(signalGroup);
    const double length = a ? a->length : 0.0;
    return length > 0.0 ? std::max(length, farthest + 1.0) : std::max(300.0, farthest + 100.0);
}

// The tiny epsilon keeps a time such as 599.9999999999 s from flooring to 599. Hours are not
// wrapped at 24: with startSeconds = 86100 and seconds = 600, t = 86700 gives "24:05:00".
std::string Scenario::ClockText(double seconds) const {
    const int64_t t = startSeconds + static_cast<int64_t>(std::floor(seconds + 1e-9));
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(t / 3600),
                  static_cast<long long>((t / 60) % 60), static_cast<long long>(t % 60));
    return text;
}

const ScenarioController* Scenario::FindController(int32_t number) const {
    for (const auto& c : controllers)
        if (c.number == number) return &c;
    return nullptr;
}

// try_emplace keeps the first controller of a number. ParseScenario has already rejected duplicate
// numbers, so each number has exactly one entry. The pointers stay valid only while `controllers`
// is not resized.
std::unordered_map<int32_t, const ScenarioController*> Scenario::ControllersByNumber() const {
    std::unordered_map<int32_t, const ScenarioController*> index;
    index.reserve(controllers.size());
    for (const auto& c : controllers)
        index.try_emplace(c.number, &c);
    return index;
}

// Rounds to the nearest step: a duration of 3600.5 s at 2 steps per second gives 7201 steps.
int64_t Scenario::StepCount() const {
    return static_cast<int64_t>(std::llround(duration * stepsPerSecond));
}

// Unlike ClockText, the seconds are always written with the fixed ".0" tenth. startSeconds is kept
// below 86400 by ParseTimeOfDay, so the hours stay below 24.
std::string Scenario::TimeOfDayText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.0", startSeconds / 3600,
                  (startSeconds / 60) % 60, startSeconds % 60);
    return text;
}

namespace {

// Reads the elements of one scenario text and reports problems with file, line and element.
class Reader {
  public:
    // Only a reference to `text` is kept, for counting lines in messages, so the text must outlive
    // the Reader. ParseScenario satisfies this with its own parameter.
    Reader(const std::string& text, std::string fileName)
        : text_(text), fileName_(std::move(fileName)) {}

    [[noreturn]] void Fail(const pugi::xml_node& node, const std::string& what) const {
        std::string where = fileName_;
        if (node) where += ": line " + std::to_string(LineOf(node.offset_debug()));
        const std::string path = Path(node);
        if (!path.empty()) where += ": " + path;
        throw ScenarioError(where + ": " + what);
    }

    // Every attribute of `node` must be one of `known`: misspelt names are reported, not ignored.
    void CheckAttributes(const pugi::xml_node& node, std::initializer_list<const char*> known) {
        for (const auto& attr : node.attributes()) {
            const bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) {
                return std::string_view(k) == attr.name();
            });
            if (!ok) Fail(node, std::string("unknown attribute '") + attr.name() + "'");
        }
    }

    // Comments and whitespace between elements are allowed. Among non-element children, only plain
    // character data with non-blank text fails. An empty `known` list therefore means "no child
    // elements and no text".
    void CheckChildren(const pugi::xml_node& node, std::initializer_list<const char*> known) {
        for (const auto& child : node.children()) {
            if (child.type() != pugi::node_element) {
                const std::string text(support::TrimBlanks(child.value()));
                if (child.type() == pugi::node_pcdata && !text.empty())
                    Fail(node, "unexpected text '" + text + "'");
                continue;
            }
            const bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) {
                return std::string_view(k) == child.name();
            });
            if (!ok) Fail(child, std::string("unknown element <") + child.name() + ">");
        }
    }

    bool Has(const pugi::xml_node& node, const char* name) const {
        return static_cast<bool>(node.attribute(name));
    }

    // An attribute written with an empty value counts as present and returns the empty string, not
    // `fallback`. Callers that need a value, such as the config attribute, check for emptiness
    // themselves.
    std::string Text(const pugi::xml_node& node, const char* name, bool required,
                     const std::string& fallback = {}) const {
        const auto attr = node.attribute(name);
        if (!attr) {
            if (required) Fail(node, std::string("attribute '") + name + "' is missing");
            return fallback;
        }
        return attr.value();
    }

    // The bounds are inclusive. std::from_chars accepts an optional minus sign but no leading '+',
    // and the end pointer check rejects trailing characters, so "12s" or "1.5" fail as not whole
    // numbers. Blanks around the value are trimmed first.
    int64_t Integer(const pugi::xml_node& node, const char* name, bool required, int64_t fallback,
                    int64_t min, int64_t max) const {
        const auto attr = node.attribute(name);
        if (!attr) {
            if (required) Fail(node, std::string("attribute '") + name + "' is missing");
            return fallback;
        }
        const std::string text(support::TrimBlanks(attr.value()));
        int64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            Fail(node, std::string("attribute '") + name + "' is not a whole number: \"" +
                           attr.value() + "\"");
        if (value < min || value > max)
            Fail(node, std::string("attribute '") + name + "' is " + text + ", allowed are " +
                           std::to_string(min) + " to " + std::to_string(max));
        return value;
    }

    // std::from_chars can parse "inf" and "nan", so the isfinite test is what rejects them. The
    // range check then uses the inclusive bounds given by the caller.
    double Real(const pugi::xml_node& node, const char* name, bool required, double fallback,
                double min, double max) const {
        const auto attr = node.attribute(name);
        if (!attr) {
            if (required) Fail(node, std::string("attribute '") + name + "' is missing");
            return fallback;
        }
        const std::string text(support::TrimBlanks(attr.value()));
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
            !std::isfinite(value))
            Fail(node,
                 std::string("attribute '") + name + "' is not a number: \"" + attr.value() + "\"");
        if (value < min || value > max)
            Fail(node, std::string("attribute '") + name + "' is " + text + ", allowed are " +
                           Format(min) + " to " + Format(max));
        return value;
    }

    // The narrowing cast is exact because every caller passes bounds that lie inside the int32
    // range.
    int32_t Int(const pugi::xml_node& node, const char* name, bool required, int64_t fallback,
                int64_t min, int64_t max) const {
        return static_cast<int32_t>(Integer(node, name, required, fallback, min, max));
    }

  private:
    static std::string Format(double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    }

    // Counts newlines before the offset, clamped to the text's end, so a node on the first line
    // gives 1.
    int LineOf(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        const auto end = text_.begin() + std::min<std::ptrdiff_t>(offset, text_.size());
        return 1 + static_cast<int>(std::count(text_.begin(), end, '\n'));
    }

    // "Controller 101, Detector 12" for the element and its numbered ancestors.
    static std::string Path(const pugi::xml_node& node) {
        std::string path;
        for (auto n = node; n && n.type() == pugi::node_element; n = n.parent()) {
            if (!n.parent() || n.parent().type() == pugi::node_document) break; // the root
            std::string part = n.name();
            for (const char* key : {"number", "line", "signalGroup"}) {
                if (auto a = n.attribute(key)) {
                    part += " " + std::string(a.value());
                    break;
                }
            }
            path = path.empty() ? part : part + ", " + path;
        }
        return path;
    }

    const std::string& text_;
    std::string fileName_;
};

// Accepts only a dashed form with nothing after the day, or exactly eight digits. The %c catches a
// trailing character and makes sscanf return 4. kDays allows 29 days in February, and the leap
// test then rejects the 29th in other years. The result packs the date as yyyymmdd, for example
// 2023-07-09 gives 20230709.
int32_t ParseDate(Reader& r, const pugi::xml_node& root) {
    const std::string text = r.Text(root, "startDate", false, "2024-01-01");
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // With one-digit fields sscanf still succeeds, so "2023-7-9" is accepted as the same date as
    // "2023-07-09".
    const bool dashed = std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3;
    const bool plain =
        !dashed && text.size() == 8 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        std::sscanf(text.c_str(), "%4d%2d%2d", &y, &m, &d) == 3;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if ((!dashed && !plain) || y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 ||
        d > kDays[m - 1] || (m == 2 && d == 29 && !leap))
        r.Fail(root,
               "attribute 'startDate' is not a date (yyyy-mm-dd or yyyymmdd): \"" + text + "\"");
    return y * 10000 + m * 100 + d;
}

// Two fields must make exactly "hh:mm" (5 characters) and three exactly "hh:mm:ss" (8). The length
// test rejects trailing text and one-digit fields. "07:30" gives 27000 seconds.
int32_t ParseTimeOfDay(Reader& r, const pugi::xml_node& root) {
    const std::string text = r.Text(root, "startTime", false, "00:00:00");
    int h = 0, m = 0, s = 0;
    char tail = 0;
    const int n = std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail);
    if ((n != 2 && n != 3) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 ||
        (n == 2 && text.size() != 5) || (n == 3 && text.size() != 8))
        r.Fail(root, "attribute 'startTime' is not a time of day (hh:mm:ss): \"" + text + "\"");
    return h * 3600 + m * 60 + s;
}

// Reads one <Controller>. Each kind of child element is read in its own pass, in a fixed order and
// not in document order. Signal groups come first because every later pass resolves them.
// Approaches come before detectors and lines because the lane checks use the approach's lane
// count. A <Detector> written above its <Approach> is therefore still checked correctly.
ScenarioController ParseController(Reader& r, const pugi::xml_node& node) {
    r.CheckAttributes(node, {"number", "name", "config", "cycleTime"});
    r.CheckChildren(node, {"SignalGroup", "Detector", "Approach", "PublicTransportLine",
                           "InputChannel", "OutputChannel", "Intergreen", "Pedestrians"});
    ScenarioController c;
    c.number = r.Int(node, "number", true, 0, 1, 2147483647);
    c.name = r.Text(node, "name", false, "SC " + std::to_string(c.number));
    c.configFile = r.Text(node, "config", true);
    if (c.configFile.empty()) r.Fail(node, "attribute 'config' is empty");
    // cycleTime stays an empty optional when the attribute is absent, so 0 is never stored as a
    // cycle time.
    if (r.Has(node, "cycleTime")) c.cycleTime = r.Real(node, "cycleTime", true, 0, 1, 3600);

    for (const auto& e : node.children("SignalGroup")) {
        r.CheckAttributes(e, {"number", "name", "minGreen", "minRed", "amber", "redAmber"});
        r.CheckChildren(e, {});
        ScenarioSignalGroup sg;
        sg.number = r.Int(e, "number", true, 0, 1, 999999);
        sg.name = r.Text(e, "name", false, "SG " + std::to_string(sg.number));
        sg.minGreen = r.Int(e, "minGreen", false, 5, 0, 3600);
        sg.minRed = r.Int(e, "minRed", false, 1, 0, 3600);
        sg.amber = r.Int(e, "amber", false, 3, 0, 60);
        sg.redAmber = r.Int(e, "redAmber", false, 1, 0, 60);
        if (c.FindSignalGroup(sg.number))
            r.Fail(e, "signal group " + std::to_string(sg.number) + " is defined twice");
        c.signalGroups.push_back(sg);
    }
    // This is checked only after the loop, so an empty controller is reported on the controller
    // element itself.
    if (c.signalGroups.empty()) r.Fail(node, "the controller has no <SignalGroup>");

    for (const auto& e : node.children("Approach")) {
        r.CheckAttributes(e, {"signalGroup", "vehiclesPerHour", "saturationFlow", "lanes", "length",
                              "speed", "vehicleLength"});
        r.CheckChildren(e, {});
        ScenarioApproach a;
        a.signalGroup = r.Int(e, "signalGroup", true, 0, 1, 999999);
        if (!c.FindSignalGroup(a.signalGroup))
            r.Fail(e, "signal group " + std::to_string(a.signalGroup) + " is not defined");
        if (c.FindApproach(a.signalGroup))
            r.Fail(e, "signal group " + std::to_string(a.signalGroup) + " has a second approach");
        a.vehiclesPerHour = r.Real(e, "vehiclesPerHour", true, 0, 0, 10000);
        a.saturationFlow = r.Real(e, "saturationFlow", false, 1800, 100, 20000);
        a.lanes = r.Int(e, "lanes", false, 1, 1, 8);
        a.length = r.Real(e, "length", false, 0, 0, 5000);
        a.speedKmh = r.Real(e, "speed", false, 50, 5, 130);
        a.vehicleLength = r.Real(e, "vehicleLength", false, 4.5, 1, 30);
        c.approaches.push_back(a);
    }

    for (const auto& e : node.children("Pedestrians")) {
        r.CheckAttributes(e, {"signalGroup", "perHour"});
        r.CheckChildren(e, {});
        ScenarioPedestrians p;
        p.signalGroup = r.Int(e, "signalGroup", true, 0, 1, 999999);
        if (!c.FindSignalGroup(p.signalGroup))
            r.Fail(e, "signal group " + std::to_string(p.signalGroup) + " is not defined");
        if (c.FindPedestrians(p.signalGroup))
            r.Fail(e,
                   "signal group " + std::to_string(p.signalGroup) + " has a second <Pedestrians>");
        p.perHour = r.Real(e, "perHour", true, 0, 0, 20000);
        c.pedestrians.push_back(p);
    }

    // Detector numbers are kept in a set, for a logarithmic duplicate check. Signal groups,
    // approaches and pedestrians use the linear Find methods instead.
    std::set<int32_t> detectorNumbers;
    for (const auto& e : node.children("Detector")) {
        r.CheckAttributes(e,
                          {"number", "name", "type", "signalGroup", "lane", "position", "length"});
        r.CheckChildren(e, {});
        ScenarioDetector d;
        d.number = r.Int(e, "number", true, 0, 1, 999999);
        d.name = r.Text(e, "name", false, "D" + std::to_string(d.number));
        d.type = r.Int(e, "type", false, 1, -32768, 32767);
        d.signalGroup = r.Int(e, "signalGroup", false, 0, 0, 999999);
        d.lane = r.Int(e, "lane", false, 1, 1, 8);
        d.position = r.Real(e, "position", false, 0, -100, 5000);
        d.length = r.Real(e, "length", false, 2, 0.1, 500);
        if (!detectorNumbers.insert(d.number).second)
            r.Fail(e, "detector " + std::to_string(d.number) + " is defined twice");
        // signalGroup 0 leaves the detector on no approach, and then neither the group nor the
        // lane is checked. Without an approach the group counts as having one lane.
        if (d.signalGroup != 0) {
            if (!c.FindSignalGroup(d.signalGroup))
                r.Fail(e, "signal group " + std::to_string(d.signalGroup) + " is not defined");
            const ScenarioApproach* a = c.FindApproach(d.signalGroup);
            const int32_t lanes = a ? a->lanes : 1;
            if (d.lane > lanes)
                r.Fail(e, "lane " + std::to_string(d.lane) +
                              " does not exist, the approach of "
                              "signal group " +
                              std::to_string(d.signalGroup) + " has " + std::to_string(lanes));
        }
        c.detectors.push_back(d);
    }

    for (const auto& e : node.children("PublicTransportLine")) {
        r.CheckAttributes(e, {"line", "signalGroup", "lane", "headway", "firstDeparture",
                              "firstCourse", "courseStep", "route", "priority", "length",
                              "direction", "maxPassengers"});
        r.CheckChildren(e, {"CallPoint"});
        ScenarioLine l;
        // Unlike most numbers, a line number of 0 is allowed.
        l.line = r.Int(e, "line", true, 0, 0, 999999);
        l.signalGroup = r.Int(e, "signalGroup", true, 0, 1, 999999);
        if (!c.FindSignalGroup(l.signalGroup))
            r.Fail(e, "signal group " + std::to_string(l.signalGroup) + " is not defined");
        l.lane = r.Int(e, "lane", false, 1, 1, 8);
        const ScenarioApproach* a = c.FindApproach(l.signalGroup);
        if (l.lane > (a ? a->lanes : 1))
            r.Fail(e, "lane " + std::to_string(l.lane) +
                          " does not exist on the approach of "
                          "signal group " +
                          std::to_string(l.signalGroup));
        // The lower bound of 10 s keeps departures at least ten seconds apart.
        l.headway = r.Real(e, "headway", true, 0, 10, 86400);
        l.firstDeparture = r.Real(e, "firstDeparture", false, 0, 0, 1e7);
        l.firstCourse = r.Int(e, "firstCourse", false, 1, 0, 999999);
        l.courseStep = r.Int(e, "courseStep", false, 1, 0, 999999);
        l.route = r.Int(e, "route", false, 0, 0, 999999);
        l.priority = r.Int(e, "priority", false, 0, 0, 999999);
        l.length = r.Int(e, "length", false, 12, 3, 100);
        l.direction = r.Int(e, "direction", false, 0, 0, 999999);
        l.maxPassengers = r.Int(e, "maxPassengers", false, 0, 0, 1000);
        for (const auto& cp : e.children("CallPoint")) {
            r.CheckAttributes(cp, {"number", "distance"});
            r.CheckChildren(cp, {});
            ScenarioCallPoint p;
            p.number = r.Int(cp, "number", true, 0, 1, 999999);
            p.distance = r.Real(cp, "distance", true, 0, -100, 5000);
            l.callPoints.push_back(p);
        }
        // The call points also push the approach entry back through EntryDistance, which is why a
        // line needs at least one.
        if (l.callPoints.empty()) r.Fail(e, "the line has no <CallPoint>");
        c.lines.push_back(l);
    }

    for (const auto& e : node.children("InputChannel")) {
        r.CheckAttributes(e, {"number", "value"});
        r.CheckChildren(e, {});
        // The two reads fill the number and the value in that order, matching the member order of
        // ScenarioChannel.
        c.inputChannels.push_back({r.Int(e, "number", true, 0, 1, 999999),
                                   r.Int(e, "value", true, 0, -2147483647, 2147483647)});
    }
    for (const auto& e : node.children("OutputChannel")) {
        r.CheckAttributes(e, {"number"});
        r.CheckChildren(e, {});
        c.outputChannels.push_back(r.Int(e, "number", true, 0, 1, 999999));
    }
    // The pairs are directed, so intergreens from 1 to 2 and from 2 to 1 are both allowed, each
    // once.
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (const auto& e : node.children("Intergreen")) {
        r.CheckAttributes(e, {"from", "to", "seconds"});
        r.CheckChildren(e, {});
        ScenarioIntergreen ig;
        ig.from = r.Int(e, "from", true, 0, 1, 999999);
        ig.to = r.Int(e, "to", true, 0, 1, 999999);
        ig.seconds = r.Real(e, "seconds", false, 0, 0, 600);
        for (const int32_t sg : {ig.from, ig.to})
            if (!c.FindSignalGroup(sg))
                r.Fail(e, "signal group " + std::to_string(sg) + " is not defined");
        if (ig.from == ig.to) r.Fail(e, "a signal group cannot conflict with itself");
        if (!pairs.insert({ig.from, ig.to}).second)
            r.Fail(e, "the intergreen from " + std::to_string(ig.from) + " to " +
                          std::to_string(ig.to) + " is given twice");
        c.intergreens.push_back(ig);
    }
    return c;
}

// The shortest drive of a link's fastest vehicle between the stop line it starts at and the entry
// of the approach it leads to: a step is one second at most, so it reaches that approach only in a
// later step than the one it left in.
constexpr double kLinkMinDriveSeconds = 1.0;

// What the links read so far need of the scenario, kept for the next one: a network has
// thousands of controllers and links.
struct LinkContext {
    std::unordered_map<int32_t, const ScenarioController*> controllers;
    // The links read so far by the signal group they start at: (controller, signal group).
    std::map<std::pair<int32_t, int32_t>, std::vector<const ScenarioLink*>> from;
};

// Reads one <Link>. Both ends must be defined controllers whose signal group has an <Approach>. A
// link cannot start where it ends or repeat the same pair of ends. The shares of all links leaving
// one signal group may add up to at most 1. The link must be long enough for its fastest vehicles
// to drive at least kLinkMinDriveSeconds before entering the target approach.
ScenarioLink ParseLink(Reader& r, const pugi::xml_node& e, const LinkContext& context) {
    r.CheckAttributes(e, {"from", "fromSignalGroup", "to", "toSignalGroup", "length", "speed",
                          "share", "dispersion"});
    r.CheckChildren(e, {});
    ScenarioLink l;
    // A controller number of 0 passes the range check here but never resolves in approachOf,
    // because controllers are numbered from 1.
    l.fromController = r.Int(e, "from", true, 0, 0, 2147483647);
    l.fromSignalGroup = r.Int(e, "fromSignalGroup", true, 0, 1, 999999);
    l.toController = r.Int(e, "to", true, 0, 0, 2147483647);
    l.toSignalGroup = r.Int(e, "toSignalGroup", true, 0, 1, 999999);
    l.length = r.Real(e, "length", true, 0, 1, 20000);
    l.speedKmh = r.Real(e, "speed", false, 50, 5, 130);
    l.share = r.Real(e, "share", false, 1, 0, 1);
    l.dispersion = r.Real(e, "dispersion", false, 0.35, 0, 5);
    if (l.share <= 0.0) r.Fail(e, "attribute 'share' is 0: no vehicle would take the link");
    // Fail does not return, so `c` is never null when FindApproach is called on it.
    auto approachOf = [&](int32_t controller, int32_t group) {
        const auto found = context.controllers.find(controller);
        const ScenarioController* c = found == context.controllers.end() ? nullptr : found->second;
        if (!c) r.Fail(e, "controller " + std::to_string(controller) + " is not defined");
        if (!c->FindApproach(group))
            r.Fail(e, "signal group " + std::to_string(group) + " of controller " +
                          std::to_string(controller) +
                          " has no <Approach>: links run from one approach to another");
        return c;
    };
    approachOf(l.fromController, l.fromSignalGroup);
    const ScenarioController* to = approachOf(l.toController, l.toSignalGroup);
    if (l.fromController == l.toController && l.fromSignalGroup == l.toSignalGroup)
        r.Fail(e, "the link leads back to the approach it starts at");
    // Only links read earlier from the same signal group are summed. The error is therefore raised
    // on the link that pushes the total over 1. Example: shares 0.6 and then 0.5 give 1.1, and the
    // second link fails. The 1e-9 tolerance lets shares such as three times 0.3333333333 pass.
    double shares = l.share;
    static const std::vector<const ScenarioLink*> kNoLinks;
    const auto earlier = context.from.find({l.fromController, l.fromSignalGroup});
    for (const ScenarioLink* link : earlier == context.from.end() ? kNoLinks : earlier->second) {
        const ScenarioLink& other = *link;
        if (other.toController == l.toController && other.toSignalGroup == l.toSignalGroup)
            r.Fail(e, "a second link from signal group " + std::to_string(l.fromSignalGroup) +
                          " of controller " + std::to_string(l.fromController) +
                          " to the same approach");
        shares += other.share;
    }
    if (shares > 1.0 + 1e-9)
        r.Fail(e, "the links from signal group " + std::to_string(l.fromSignalGroup) +
                      " of controller " + std::to_string(l.fromController) + " take " +
                      ShownNumber(shares) + " of its vehicles, at most 1 can");
    // Example: entry 300 m, dispersion 0.35 and 50 km/h give least = 300 + 1.35 × 1 × 13.89 =
    // 318.75 m. A 310 m link is rejected with "at least 319 m" in the message.
    const double entry = to->EntryDistance(l.toSignalGroup);
    // The fastest vehicles of a dispersing platoon drive the link in 1 / (1 + dispersion) of the
    // mean time.
    const double least = entry + (1.0 + l.dispersion) * kLinkMinDriveSeconds * l.speedKmh / 3.6;
    if (l.length < least - 1e-9)
        r.Fail(e, "the link is " + ShownNumber(l.length) +
                      " m long, but the approach it leads to " + "begins " + ShownNumber(entry) +
                      " m before its stop line: the link must be " + "at least " +
                      ShownNumber(std::ceil(least)) + " m long (" +
                      ShownNumber(kLinkMinDriveSeconds) + " s of driving for its fastest " +
                      "vehicles before that approach), or the approach shorter");
    return l;
}

} // namespace

// find_last_of returns npos when there is no folder, and npos + 1 wraps to 0, so the whole path is
// kept. ".xml" is stripped before ".scenario", so "a.scenario.xml" gives "a" but "a.xml.scenario"
// gives "a.xml". An ending is stripped only from a longer name, so ".xml" stays ".xml". A path
// ending in a slash gives "scenario".
std::string ScenarioBaseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    for (const char* ending : {".xml", ".scenario"}) {
        const std::string e = ending;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
            name.resize(name.size() - e.size());
    }
    return name.empty() ? "scenario" : name;
}

// The steps run in this order: well-formedness, the root element and its run settings, then the
// controllers, then the links. The links can only be checked once every controller exists, because
// they may point to controllers written after them.
Scenario ParseScenario(const std::string& text, const std::string& fileName) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    Reader r(text, fileName);
    // pugixml reports the error's byte offset. Its line is counted here directly, because Fail
    // needs a node.
    if (!parsed) {
        const auto end = text.begin() + std::min<std::ptrdiff_t>(parsed.offset, text.size());
        const int line = 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
        throw ScenarioError(fileName + ": line " + std::to_string(line) +
                            ": not well-formed XML: " + parsed.description());
    }
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "SimhostScenario")
        r.Fail(root, std::string("the root element is <") + root.name() +
                         ">, expected <SimhostScenario>");
    r.CheckAttributes(root, {"name", "duration", "stepsPerSecond", "startDate", "startTime", "seed",
                             "runNumber", "warmUp", "interval"});
    r.CheckChildren(root, {"Controller", "Link"});

    Scenario s;
    s.file = fileName;
    // Without a name attribute, the scenario is named after its file.
    s.name = r.Text(root, "name", false, ScenarioBaseName(fileName));
    s.duration = r.Real(root, "duration", false, 3600, 1, 30 * 86400.0);
    s.stepsPerSecond = r.Int(root, "stepsPerSecond", false, 1, 1, 10);
    s.startDate = ParseDate(r, root);
    s.startSeconds = ParseTimeOfDay(r, root);
    s.seed = static_cast<uint32_t>(r.Integer(root, "seed", false, 1, 0, 4294967295LL));
    s.runNumber = r.Int(root, "runNumber", false, 0, 0, 2147483647);
    s.warmUp = r.Integer(root, "warmUp", false, 0, 0, 30 * 86400);
    // A warm-up equal to the duration is rejected too, so at least part of a second is left for
    // the figures.
    if (static_cast<double>(s.warmUp) >= s.duration)
        r.Fail(root, "attribute 'warmUp' (" + std::to_string(s.warmUp) +
                         " s) must be shorter than the duration: no time would be left for the "
                         "figures");
    s.interval = r.Integer(root, "interval", false, 0, 0, 30 * 86400);

    std::set<int32_t> numbers;
    for (const auto& e : root.children("Controller")) {
        ScenarioController c = ParseController(r, e);
        // A controller is fully parsed and checked before its number is compared, so a problem
        // inside a duplicate controller is reported first.
        if (!numbers.insert(c.number).second)
            r.Fail(e, "controller " + std::to_string(c.number) + " is defined twice");
        s.controllers.push_back(std::move(c));
    }
    if (s.controllers.empty()) r.Fail(root, "the scenario has no <Controller>");
    // The index points into s.controllers, which no longer changes, so the pointers stay valid
    // until s is returned.
    LinkContext links{s.ControllersByNumber(), {}};
    std::deque<ScenarioLink> read; // the addresses stay while more are read
    for (const auto& e : root.children("Link")) {
        const ScenarioLink& l = read.emplace_back(ParseLink(r, e, links));
        // Each link is registered only after ParseLink accepted it, so later links see earlier
        // ones but never themselves.
        links.from[{l.fromController, l.fromSignalGroup}].push_back(&l);
    }
    // The links are copied out of the deque. The pointers in `links` die with it and never reach
    // the returned scenario.
    s.links.assign(read.begin(), read.end());
    return s;
}

std::string ReadScenarioText(const std::string& path) {
    // Binary mode hands over the bytes unchanged, line endings included, so pugixml's offsets and
    // the line counts match the file.
    std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
    if (!in) throw ScenarioError(path + ": cannot be opened for reading");
    std::ostringstream text;
    text << in.rdbuf();
    // Only a hard read error is reported. The end of the file is not a failure here.
    if (in.bad()) throw ScenarioError(path + ": cannot be read");
    return text.str();
}

// The path doubles as the file name in messages and as the default scenario name.
Scenario LoadScenario(const std::string& path) {
    return ParseScenario(ReadScenarioText(path), path);
}

} // namespace simhost
