#include "Simulation.h"

#include "SignalStates.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace simhost {

namespace {

// Value types and commands of the controller library.
namespace vt {
constexpr int32_t kErrorStatus = 10;
constexpr int32_t kSimTime = 2;
constexpr int32_t kTimeOfDay = 5;
constexpr int32_t kStartDate = 6;
constexpr int32_t kConsoleMode = 7;
constexpr int32_t kRunNumber = 8;
constexpr int32_t kDataFile = 101;
constexpr int32_t kCycleTime = 102;
constexpr int32_t kTransition = 201;
constexpr int32_t kRecordCount = 301;
constexpr int32_t kRecordCode = 302;
constexpr int32_t kRecordNumber = 303;
constexpr int32_t kRecordValue = 304;
constexpr int32_t kCycleSecond = 1002;
constexpr int32_t kProgram = 1011;
constexpr int32_t kChannel = 1021;
constexpr int32_t kCurrentState = 2001;
constexpr int32_t kDesiredState = 2002;
constexpr int32_t kMinGreen = 2011;
constexpr int32_t kMinRed = 2012;
constexpr int32_t kRedAmber = 2013;
constexpr int32_t kAmber = 2014;
constexpr int32_t kPresence = 3001;
constexpr int32_t kDetector = 3011;
constexpr int32_t kFrontEnds = 3012;
constexpr int32_t kRearEnds = 3013;
constexpr int32_t kFrontEndTime = 3014;
constexpr int32_t kRearEndTime = 3015;
constexpr int32_t kOccupancy = 3031;
constexpr int32_t kSpeed = 3050;
constexpr int32_t kLength = 3051;
constexpr int32_t kTelegram = 3081;
constexpr int32_t kTelegramLine = 3082;
constexpr int32_t kDetectorType = 3102;
constexpr int32_t kDetectorName = 3103;
} // namespace vt

namespace cmd {
constexpr int32_t kCreate = 0;
constexpr int32_t kReadDataFiles = 1;
constexpr int32_t kInit = 2;
constexpr int32_t kCalculate = 3;
constexpr int32_t kCleanup = 4;
} // namespace cmd

const char* CommandName(int32_t command) {
    switch (command) {
    case cmd::kCreate:
        return "create (0)";
    case cmd::kReadDataFiles:
        return "read data files (1)";
    case cmd::kInit:
        return "initialize (2)";
    case cmd::kCalculate:
        return "calculate (3)";
    case cmd::kCleanup:
        return "clean up (4)";
    default:
        return "command";
    }
}

// The simulator hands texts to the controller library in the 8-bit code page of the system (or
// the one the user names); the scenario's texts are UTF-8.
std::string HostText(const std::string& utf8) {
    static const uint32_t codePage = [] {
        if (const uint32_t user = platform::UserAnsiCodePage()) return user;
        if (const uint32_t system = platform::SystemAnsiCodePage()) return system;
        return uint32_t{1252};
    }();
    return platform::Utf8ToCodePage(utf8, codePage);
}

std::string TimeText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

} // namespace

struct Simulation::Controller {
    const ScenarioController& def;
    ControllerTraffic traffic;
    std::vector<ShownState> shown;
    int32_t cycleSecond = 0; // as the controller reported it in the last step
    int32_t program = 0;
    bool programKnown = false;
    bool commanded = false; // the controller commanded a signal state at least once
    std::vector<int32_t> outputs;
    std::vector<bool> badStateReported;
    ControllerResult result;

    Controller(const ScenarioController& s, uint32_t seed) : def(s), traffic(s, seed) {
        shown.resize(s.signalGroups.size());
        outputs.assign(s.outputChannels.size(), 0);
        badStateReported.assign(s.signalGroups.size(), false);
        result.number = s.number;
        result.name = s.name;
    }
};

Simulation::Simulation(const Scenario& scenario, ControllerApi& api, RunSettings settings)
    : scenario_(scenario), api_(api), settings_(std::move(settings)) {
    for (const auto& c : scenario.controllers)
        controllers_.push_back(std::make_unique<Controller>(c, scenario.seed));
}

Simulation::~Simulation() = default;

int64_t Simulation::StepTick(int64_t k) const {
    return static_cast<int64_t>(
        std::llround(static_cast<double>(k) * kTicksPerSecond / scenario_.stepsPerSecond));
}

int32_t Simulation::Set(int32_t type, int32_t sc, int32_t idx1, int32_t intValue, double realValue,
                        const char* text) {
    const int32_t r = api_.SetValue(type, sc, idx1, 0, intValue, realValue, text);
    if (!r) {
        auto it = std::find_if(refusedSetValues_.begin(), refusedSetValues_.end(),
                               [&](const auto& p) { return p.first == type; });
        if (it == refusedSetValues_.end())
            refusedSetValues_.emplace_back(type, 1);
        else
            ++it->second;
    }
    return r;
}

int32_t Simulation::Get(int32_t type, int32_t sc, int32_t idx1, int32_t* ok) {
    int32_t value = 0;
    const int32_t r = api_.GetValue(type, sc, idx1, 0, &value, nullptr, nullptr);
    if (ok) *ok = r;
    return r ? value : 0;
}

bool Simulation::Command(int32_t command, int32_t sc, double time) {
    if (api_.Command(command, sc)) return true;
    result_.errors.push_back("command " + std::string(CommandName(command)) + " for controller " +
                             std::to_string(sc) + " at " + TimeText(time) + " failed");
    return false;
}

void Simulation::StartUp() {
    // Values for the whole library first, then each controller's buffer and its static data.
    Set(vt::kConsoleMode, 0, 0, settings_.consoleMode ? 1 : 0);
    Set(vt::kRunNumber, 0, 0, scenario_.runNumber);
    const std::string timeOfDay = scenario_.TimeOfDayText();
    for (auto& c : controllers_) {
        const int32_t sc = c->def.number;
        Command(cmd::kCreate, sc, 0.0);
        // Data file names are relative to the working directory, as the simulator gives them.
        const std::string dataFile = HostText(c->def.configFile);
        Set(vt::kDataFile, sc, 1, 0, 0.0, dataFile.c_str());
        Set(vt::kDataFile, sc, 2, 0, 0.0, dataFile.c_str());
        Set(vt::kTimeOfDay, sc, 0, 0, 0.0, timeOfDay.c_str());
        Set(vt::kStartDate, sc, 0, scenario_.startDate);
        for (const auto& sg : c->def.signalGroups) {
            Set(vt::kMinGreen, sc, sg.number, sg.minGreen);
            Set(vt::kMinRed, sc, sg.number, sg.minRed);
            Set(vt::kRedAmber, sc, sg.number, sg.redAmber);
            Set(vt::kAmber, sc, sg.number, sg.amber);
        }
        if (c->def.cycleTime) Set(vt::kCycleTime, sc, 0, 0, *c->def.cycleTime);
        for (const auto& d : c->def.detectors) {
            Set(vt::kDetector, sc, d.number, 1);
            Set(vt::kDetectorType, sc, d.number, d.type);
            Set(vt::kDetectorName, sc, d.number, 0, 0.0, HostText(d.name).c_str());
        }
    }
    for (auto& c : controllers_)
        Command(cmd::kReadDataFiles, c->def.number, 0.0);
    for (auto& c : controllers_)
        Command(cmd::kInit, c->def.number, 0.0);

    for (auto& c : controllers_) {
        for (std::size_t g = 0; g < c->def.signalGroups.size(); ++g) {
            c->shown[g] = {state::kRed, 0};
            StateChange change;
            change.controller = c->def.number;
            change.signalGroup = c->def.signalGroups[g].number;
            change.code = state::kRed;
            change.initial = true;
            result_.timeline.push_back(change);
        }
        CheckStatus(*c, 0.0);
    }
    if (!result_.errors.empty()) stopped_ = true;
}

void Simulation::DeliverStep(Controller& c, int64_t fromTick, double simTime) {
    const int32_t sc = c.def.number;
    const double stepStart = static_cast<double>(fromTick) / kTicksPerSecond;
    Set(vt::kSimTime, sc, 0, 0, simTime);
    Set(vt::kCycleSecond, sc, 0, c.cycleSecond);
    for (std::size_t g = 0; g < c.def.signalGroups.size(); ++g)
        Set(vt::kCurrentState, sc, c.def.signalGroups[g].number, c.shown[g].code);

    const auto& detectors = c.traffic.Detectors();
    for (std::size_t i = 0; i < detectors.size(); ++i) {
        const DetectorStep& d = detectors[i];
        Set(vt::kPresence, sc, d.number, d.presence ? 1 : 0);
        Set(vt::kFrontEnds, sc, d.number, d.frontEnds);
        Set(vt::kRearEnds, sc, d.number, d.rearEnds);
        for (int32_t t : d.frontTimes)
            Set(vt::kFrontEndTime, sc, d.number, t);
        for (int32_t t : d.rearTimes)
            Set(vt::kRearEndTime, sc, d.number, t);
        Set(vt::kOccupancy, sc, d.number, d.occupancy);
        Set(vt::kSpeed, sc, d.number, d.speed);
        Set(vt::kLength, sc, d.number, d.length);
        for (int32_t t : d.frontTimes)
            result_.detectorMarks.push_back(
                {stepStart + t / 100.0, sc, c.def.detectors[i].signalGroup, d.number});
    }

    for (const Telegram& t : c.traffic.Telegrams()) {
        Set(vt::kTelegram, sc, t.callPoint);
        const int32_t fields[] = {t.line,   t.course,    t.route, t.priority,
                                  t.length, t.direction, t.delay, t.passengers};
        for (int32_t f = 0; f < 8; ++f)
            Set(vt::kTelegramLine + f, sc, t.callPoint, fields[f]);
        int32_t sg = 0;
        for (const auto& l : c.def.lines)
            if (l.line == t.line) sg = l.signalGroup;
        result_.telegramMarks.push_back({static_cast<double>(t.tick) / kTicksPerSecond, sc, t, sg});
        ++c.result.telegrams;
    }

    for (const auto& ch : c.def.inputChannels)
        Set(vt::kChannel, sc, ch.number, ch.value);
}

void Simulation::FetchResults(Controller& c, int64_t toTick, double time) {
    const int32_t sc = c.def.number;
    std::vector<std::size_t> changed;
    for (std::size_t g = 0; g < c.def.signalGroups.size(); ++g) {
        const int32_t sg = c.def.signalGroups[g].number;
        int32_t ok = 0;
        const int32_t desired = Get(vt::kDesiredState, sc, sg, &ok);
        Get(vt::kTransition, sc, sg);
        if (!ok || desired == state::kNoCommand) continue;
        c.commanded = true;
        if (!IsSignalState(desired)) {
            if (!c.badStateReported[g]) {
                c.badStateReported[g] = true;
                result_.warnings.push_back(
                    "controller " + std::to_string(sc) + " commanded the unknown state " +
                    std::to_string(desired) + " for signal group " + std::to_string(sg) + " at " +
                    TimeText(time) + " (ignored)");
            }
            continue;
        }
        const int32_t code = desired == state::kRedAlias ? state::kRed : desired;
        if (code == c.shown[g].code) continue;
        c.shown[g] = {code, toTick};
        changed.push_back(g);
    }

    const int32_t records = Get(vt::kRecordCount, sc, 0);
    for (int32_t k = 1; k <= records; ++k) {
        RecordTriple r;
        r.time = time;
        r.controller = sc;
        r.code = Get(vt::kRecordCode, sc, k);
        r.number = Get(vt::kRecordNumber, sc, k);
        r.value = Get(vt::kRecordValue, sc, k);
        result_.records.push_back(r);
        ++c.result.recordTriples;
    }
    for (std::size_t i = 0; i < c.def.outputChannels.size(); ++i)
        c.outputs[i] = Get(vt::kChannel, sc, c.def.outputChannels[i]);

    const int32_t program = Get(vt::kProgram, sc, 0);
    if (!c.programKnown) {
        c.programKnown = true;
        c.result.firstProgram = program;
    } else if (program != c.program) {
        c.result.programChanges.push_back({time, c.program, program});
    }
    c.program = program;
    c.cycleSecond = Get(vt::kCycleSecond, sc, 0);

    for (std::size_t g : changed) {
        StateChange change;
        change.time = time;
        change.controller = sc;
        change.signalGroup = c.def.signalGroups[g].number;
        change.code = c.shown[g].code;
        change.cycleSecond = c.cycleSecond;
        change.program = program;
        result_.timeline.push_back(change);
    }
}

bool Simulation::CheckStatus(Controller& c, double time) {
    std::vector<char> name(512, '\0');
    int32_t status = 0;
    if (!api_.GetValue(vt::kErrorStatus, c.def.number, 0, 0, &status, nullptr, name.data()))
        return true;
    if (status == 2 && result_.errorFileName.empty()) result_.errorFileName = name.data();
    if (status > result_.errorStatus) {
        result_.errorStatus = status;
        if (status >= 3)
            result_.errors.push_back("the controller library reported an error (status 3) after "
                                     "controller " +
                                     std::to_string(c.def.number) + " at " + TimeText(time));
    }
    return status < 3;
}

bool Simulation::Step(int64_t k) {
    const int64_t fromTick = StepTick(k), toTick = StepTick(k + 1);
    const double simTime = static_cast<double>(k + 1) / scenario_.stepsPerSecond;
    const double time = static_cast<double>(toTick) / kTicksPerSecond;
    for (auto& c : controllers_) {
        c->traffic.Step(fromTick, toTick, c->shown);
        DeliverStep(*c, fromTick, simTime);
        const bool ok = Command(cmd::kCalculate, c->def.number, time);
        ++result_.controllerSteps;
        FetchResults(*c, toTick, time);
        if (!CheckStatus(*c, time) || !ok) return false;
    }
    result_.steps = k + 1;
    result_.simulatedSeconds = time;
    return true;
}

void Simulation::CleanUp() {
    for (auto& c : controllers_)
        Command(cmd::kCleanup, c->def.number, result_.simulatedSeconds);
}

RunResult Simulation::Run() {
    const uint64_t started = platform::TickCountMs();
    result_.plannedSteps = scenario_.StepCount();
    StartUp();
    for (int64_t k = 0; !stopped_ && k < result_.plannedSteps; ++k) {
        if (!Step(k)) stopped_ = true;
        if (settings_.progress) settings_.progress(k + 1, result_.plannedSteps);
    }
    CleanUp();

    for (auto& c : controllers_) {
        if (result_.steps > 0 && !c->commanded)
            result_.warnings.push_back("controller " + std::to_string(c->def.number) +
                                       " commanded no signal state during the whole run "
                                       "(is its VELX server reachable?)");
        for (const auto& a : c->traffic.Approaches())
            c->result.approaches.push_back(a.Stats());
        for (std::size_t i = 0; i < c->def.outputChannels.size(); ++i)
            c->result.outputChannels.emplace_back(c->def.outputChannels[i], c->outputs[i]);
        result_.controllers.push_back(c->result);
    }
    for (const auto& [type, count] : refusedSetValues_)
        result_.warnings.push_back("set-value " + std::to_string(type) + " was refused " +
                                   std::to_string(count) + " time(s)");
    if (result_.steps < result_.plannedSteps)
        result_.warnings.push_back("the run stopped after " + std::to_string(result_.steps) +
                                   " of " + std::to_string(result_.plannedSteps) + " steps");
    result_.wallSeconds = static_cast<double>(platform::TickCountMs() - started) / 1000.0;
    return std::move(result_);
}

} // namespace simhost
