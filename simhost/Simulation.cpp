/*
 * Runs a scenario against a controller library behind ControllerApi and collects what happened in
 * a RunResult. Run calls StartUp, then Step for each planned step while ShouldStop allows, then
 * CleanUp. StartUp hands each controller its values and the create, read and initialize commands.
 * Each Step accounts green time, advances every controller's traffic and carries it through the
 * links. It then delivers detectors and telegrams, commands a calculation and fetches the
 * commanded states, records, program and cycle second. Library reports arrive through
 * OnLibraryReport and use `currentCommand_` as context. State changes and marks go to a
 * RunRecorder, either the settings' own or a ResultKeeper writing into `result_`.
 */
#include "Simulation.h"

#include "CouplingTexts.h"
#include "HostReports.h"
#include "SignalStates.h"

#include "abi/ValueTypes.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace simhost {

namespace {

// The command number is shown in brackets; unknown commands are just "command".
const char* CommandName(int32_t command) {
    switch (command) {
    case ccCreate:
        return "create (0)";
    case ccReadDataFiles:
        return "read data files (1)";
    case ccInit:
        return "initialize (2)";
    case ccCalculate:
        return "calculate (3)";
    case ccCleanup:
        return "clean up (4)";
    default:
        return "command";
    }
}

// The simulator hands texts to the controller library in the 8-bit code page of the system (or
// the one the user names); the scenario's texts are UTF-8.
// How the coupling's HTTP client names a request that waited its whole time-out.
bool TellsOfATimeOut(const std::string& text) {
    return text.find("timed out after") != std::string::npos;
}

std::string HostText(const std::string& utf8) {
    // A function-local static, so the code page is chosen once on first use: the user's, else the
    // system's, else 1252 when both report 0.
    static const uint32_t codePage = [] {
        if (const uint32_t user = platform::UserAnsiCodePage()) return user;
        if (const uint32_t system = platform::SystemAnsiCodePage()) return system;
        return uint32_t{1252};
    }();
    return platform::Utf8ToCodePage(utf8, codePage);
}

// Keeps what a run records in its result.
class ResultKeeper final : public RunRecorder {
  public:
    // Holds a reference, so the result must outlive the keeper; each callback appends to a vector
    // of the result.
    explicit ResultKeeper(RunResult& result) : result_(result) {}
    void StateChanged(const StateChange& change) override { result_.timeline.push_back(change); }
    void Recorded(const RecordTriple& record) override { result_.records.push_back(record); }
    void DetectorMarked(const DetectorMark& mark) override {
        result_.detectorMarks.push_back(mark);
    }
    void TelegramMarked(const TelegramMark& mark) override {
        result_.telegramMarks.push_back(mark);
    }

  private:
    RunResult& result_;
};

std::string ItemList(const char* one, const char* many, const std::vector<std::string>& items) {
    // Example: items {"3", "5", "7"} give "signal groups 3, 5 and 7", and {"3"} gives "signal
    // group 3".
    std::string list = items.size() == 1 ? one : many;
    for (std::size_t i = 0; i < items.size(); ++i)
        list += (i == 0 ? " " : i + 1 == items.size() ? " and " : ", ") + items[i];
    return list;
}

} // namespace

// A signal group counts as controlled unless it is listed as not controlled.
bool ControllerResult::Controlled(int32_t signalGroup) const {
    return std::find(notControlled.begin(), notControlled.end(), signalGroup) ==
           notControlled.end();
}

// Per-controller state. `shown`, `badStateReported` and `greenSeconds` are indexed like
// `def.signalGroups`, and `outputs` like `def.outputChannels`.
struct Simulation::Controller {
    const ScenarioController& def;
    ControllerTraffic traffic;
    std::vector<ShownState> shown;
    int32_t cycleSecond = 0; // as the controller reported it in the last step
    int32_t program = 0;
    bool programKnown = false;
    bool commanded = false;  // the controller commanded a signal state at least once
    bool unanswered = false; // its server stopped answering: no more steps for it
    std::vector<int32_t> outputs;
    std::vector<bool> badStateReported;
    ControllerResult result;

    Controller(const ScenarioController& s, uint32_t seed, const AnalysisPeriod& period)
        : def(s), traffic(s, seed, period) {
        shown.resize(s.signalGroups.size());
        outputs.assign(s.outputChannels.size(), 0);
        badStateReported.assign(s.signalGroups.size(), false);
        result.number = s.number;
        result.name = s.name;
        result.greenSeconds.assign(s.signalGroups.size(), 0.0);
    }

    // Extends the record of the cycle second with the second reported at the end of a step.
    void RecordCycle(double time, int32_t second, int32_t programNumber) {
        // Segments are kept as runs of the cycle second, so the diagram draws one line per stretch
        // instead of one per step.
        auto& segments = result.cycle;
        if (!segments.empty()) {
            CycleSegment& last = segments.back();
            // The second runs on when it has not gone back and has grown by the elapsed time
            // within a second. Example: a segment from 100 s at second 10, reported at 105 s with
            // second 15, extends; a wrap to second 0 starts a new segment.
            const bool runs = second >= last.toSecond && std::abs((second - last.fromSecond) -
                                                                  (time - last.from)) < 1.0 + 1e-9;
            // A segment that held one second throughout keeps growing while that second holds.
            const bool stands = second == last.fromSecond && second == last.toSecond;
            if (last.program == programNumber && (runs || stands)) {
                last.to = time;
                last.toSecond = second;
                return;
            }
        }
        // A new segment starts as a single point at this time.
        segments.push_back({time, time, second, second, programNumber});
    }
};

Simulation::Simulation(const Scenario& scenario, ControllerApi& api, RunSettings settings)
    : scenario_(scenario), api_(api), settings_(std::move(settings)),
      period_(AnalysisPeriod::Of(scenario)), errorFileName_(512, '\0') {
    result_.incidents = settings_.incidents;
    if (settings_.recorder) {
        // An outside recorder takes everything, and `result_` then gets no timeline, records or
        // marks.
        recorder_ = settings_.recorder;
    } else {
        keeper_ = std::make_unique<ResultKeeper>(result_);
        recorder_ = keeper_.get();
    }
    std::vector<ControllerTraffic*> traffic;
    for (const auto& c : scenario.controllers) {
        // Controllers live behind unique_ptr, so the traffic pointers handed to Links stay valid
        // while the vector grows.
        controllers_.push_back(std::make_unique<Controller>(c, scenario.seed, period_));
        traffic.push_back(&controllers_.back()->traffic);
    }
    links_ = std::make_unique<Links>(scenario, traffic, scenario.seed);
}

Simulation::~Simulation() = default;

int64_t Simulation::StepTick(int64_t k) const {
    // Each step's tick is computed from k rather than summed, so rounding never drifts and step k
    // always ends where step k + 1 starts.
    return static_cast<int64_t>(
        std::llround(static_cast<double>(k) * kTicksPerSecond / scenario_.stepsPerSecond));
}

int32_t Simulation::Set(int32_t type, int32_t sc, int32_t idx1, int32_t intValue, double realValue,
                        const char* text) {
    // The second index is always 0.
    const int32_t r = api_.SetValue(type, sc, idx1, 0, intValue, realValue, text);
    // Refusals (return 0) are counted per value type and turned into one warning per type in
    // Complete.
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
    // A refused value reads as 0; `ok` receives the raw return so callers can tell a refusal from
    // a real 0.
    return r ? value : 0;
}

bool Simulation::Command(int32_t command, int32_t sc, double time) {
    // Set only for the call's length, so library reports during it name this controller and
    // command.
    currentCommand_ = CommandName(command);
    currentController_ = sc;
    currentTime_ = time;
    const int64_t errorsBefore = result_.incidents.ErrorCount();
    const bool ok = api_.Command(command, sc) != 0;
    currentCommand_ = nullptr;
    if (ok) return true;
    ++result_.failedCommands;
    // A failure the library has explained, or the consequence of its lasting error state, is
    // not counted again.
    if (result_.incidents.ErrorCount() == errorsBefore && !libraryError_)
        result_.incidents.AddError("controller " + std::to_string(sc) + ": the command " +
                                       CommandName(command) + " failed",
                                   time);
    return false;
}

platform::HostAnswer Simulation::OnLibraryReport(int level, const std::string& text) {
    std::string where;
    if (currentCommand_)
        where = "controller " + std::to_string(currentController_) + ", " + currentCommand_ + ": ";
    else if (phase_ == Phase::CleanUp)
        where = "at the clean-up: ";
    // Reports inside a command carry that command's time; others carry the time simulated so far.
    const double time = currentCommand_ ? currentTime_ : result_.simulatedSeconds;
    if (level == kLevelCritical || level == kLevelError) {
        // Only an error before the first step means the coupling did not start; one after the
        // last step (the core writing its files back, say) leaves the steps as they were.
        if (!result_.Failed()) {
            if (phase_ == Phase::StartUp) result_.startUpFailed = true;
            if (phase_ == Phase::CleanUp) result_.cleanUpFailed = true;
        }
        // Only a time-out inside a step's command marks the step as timed out, for Step to give up
        // on that server.
        if (phase_ == Phase::Steps && currentCommand_ && TellsOfATimeOut(text))
            stepTimedOut_ = true;
        result_.incidents.AddError(where + "the coupling reported: " + OneLine(text), time);
        // The settings decide whether an error stops the library's current work.
        return settings_.continueOnError ? platform::HostAnswer::Continue
                                         : platform::HostAnswer::Stop;
    }
    // Missing-item warnings for the current controller's own items are recorded in its lists and
    // reported once by ReportMissingItems, not as separate warnings.
    if (level == kLevelWarning && TookMissingItem(text)) return platform::HostAnswer::Continue;
    if (level == kLevelWarning) {
        std::string warning = where + "the coupling warned: " + OneLine(text);
        if (const std::optional<MissingItem> item = MissingInSimulation(text))
            warning += "\n      that is: " + MissingInSimulationText(*item);
        result_.incidents.AddWarning(warning, time);
    }
    // Other lines are the libraries' own notes; simhost's summary covers them.
    return platform::HostAnswer::Continue;
}

// A server that let a step wait its whole time-out most likely hangs: asking it again would cost
// every later step that time-out once more for each of its controllers. The rest of the run goes
// on without them; their signals stay as they were, as after a failed step.
void Simulation::GiveUpServerOf(const Controller& timedOut, double time) {
    // With no way to name servers, `server` stays empty and only the timed-out controller is given
    // up.
    const std::string server =
        settings_.serverOf ? settings_.serverOf(timedOut.def.number) : std::string();
    std::vector<std::string> numbers;
    for (auto& c : controllers_) {
        // Controllers sharing the timed-out controller's server go too, since asking them would
        // wait on the same server.
        const bool same = c.get() == &timedOut ||
                          (!server.empty() && settings_.serverOf(c->def.number) == server);
        // Controllers already given up are skipped, so a second time-out does not list them twice.
        if (!same || c->unanswered) continue;
        c->unanswered = true;
        numbers.push_back(std::to_string(c->def.number));
        // All its signal groups join the not-controlled list, without duplicates.
        for (const auto& sg : c->def.signalGroups)
            if (std::find(c->result.notControlled.begin(), c->result.notControlled.end(),
                          sg.number) == c->result.notControlled.end())
                c->result.notControlled.push_back(sg.number);
    }
    std::string list;
    for (const std::string& n : numbers)
        list += (list.empty() ? "" : ", ") + n;
    const std::string text =
        "the VELX server " + (server.empty() ? std::string() : server + " ") +
        "did not answer controller " + std::to_string(timedOut.def.number) +
        "'s step within its time-out: " + (numbers.size() == 1 ? "controller " : "controllers ") +
        list +
        " got no more steps for the rest of the run (their signals stay as they were; "
        "their figures read \"not controlled\")";
    result_.incidents.AddError(text, time);
    result_.unansweredServers.push_back("at " + WhenText(time) + ": " + text);
}

bool Simulation::TookMissingItem(const std::string& text) {
    const std::optional<MissingItem> item = MissingOnServer(text);
    // Only reports about a missing item made while a command runs, with an item kind known, can be
    // taken.
    if (!item || !currentCommand_) return false;
    for (auto& c : controllers_) {
        if (c->def.number != currentController_) continue;
        const bool group = item->kind == MissingItem::Kind::SignalGroup;
        // Only the scenario's own items: the core names the supply's items as it knows them.
        if (group ? !c->def.FindSignalGroup(item->number) : !c->def.FindDetector(item->number))
            return false;
        // The number is added once; repeated reports leave the list as it is.
        std::vector<int32_t>& list = group ? c->result.notControlled : c->result.missingDetectors;
        if (std::find(list.begin(), list.end(), item->number) == list.end())
            list.push_back(item->number);
        return true;
    }
    return false;
}

// One error per controller that names every item of the scenario the server's supply lacks: a
// signal group nobody controls would show red (or dark) for the whole run, and its figures would
// look like those of a real junction.
void Simulation::ReportMissingItems() {
    for (auto& c : controllers_) {
        const std::vector<int32_t>& lost = c->result.notControlled;
        const std::vector<int32_t>& unseen = c->result.missingDetectors;
        if (lost.empty() && unseen.empty()) continue;
        std::string text = "controller " + std::to_string(c->def.number) + ": ";
        // The lists hold only the scenario's own items and no duplicates, so equal sizes mean
        // every item is missing.
        if (lost.size() == c->def.signalGroups.size() && unseen.size() == c->def.detectors.size()) {
            // Nothing at all: the server knows another device under this controller's numbers.
            text += "the VELX server's supply has none of the scenario's " +
                    std::to_string(lost.size()) + " signal group(s) and " +
                    std::to_string(unseen.size()) + " detector(s)";
            // Unless the coupling already failed, the server knows another device by its numbers.
            if (!result_.startUpFailed)
                text += " (does the configuration file name the supply's controller, its ZNr and "
                        "FNr?)";
        } else {
            std::vector<std::string> groups, detectors;
            for (const int32_t sg : lost)
                groups.push_back(std::to_string(sg) + " (" + c->def.FindSignalGroup(sg)->name +
                                 ")");
            for (const int32_t d : unseen)
                detectors.push_back(std::to_string(d) + " (" + c->def.FindDetector(d)->name + ")");
            text += "the VELX server's supply lacks the scenario's ";
            if (!groups.empty()) text += ItemList("signal group", "signal groups", groups);
            if (!groups.empty() && !detectors.empty()) text += " and ";
            if (!detectors.empty()) text += ItemList("detector", "detectors", detectors);
        }
        if (!lost.empty())
            text +=
                std::string(lost.size() == 1 ? ": nothing controls that signal group, its"
                                             : ": nothing controls those signal groups, their") +
                " figures read \"not controlled\"";
        else
            text += ": the controller never learns of " +
                    std::string(unseen.size() == 1 ? "that detector's" : "those detectors'") +
                    " vehicles";
        // A time of -1.0, as the start-up commands use.
        result_.incidents.AddError(text, -1.0);
    }
}

bool Simulation::ShouldStop() const {
    // Errors stop the run only when the settings do not continue on error; a stop signal always
    // stops it.
    return (result_.Failed() && !settings_.continueOnError) || result_.stopSignal != 0;
}

void Simulation::StartUp() {
    // Values for the whole library first, then each controller's buffer and its static data.
    Set(csvConsoleMode, 0, 0, settings_.consoleMode ? 1 : 0);
    Set(csvRunNumber, 0, 0, scenario_.runNumber);
    const std::string timeOfDay = scenario_.TimeOfDayText();
    for (auto& c : controllers_) {
        const int32_t sc = c->def.number;
        // Each controller is created before its values are set.
        Command(ccCreate, sc, -1.0);
        // Data file names are relative to the working directory, as the simulator gives them.
        const std::string dataFile = HostText(c->def.configFile);
        // The same data file goes to both indices 1 and 2.
        Set(csvDataFile, sc, 1, 0, 0.0, dataFile.c_str());
        Set(csvDataFile, sc, 2, 0, 0.0, dataFile.c_str());
        Set(csvTimeOfDay, sc, 0, 0, 0.0, timeOfDay.c_str());
        Set(csvStartDate, sc, 0, scenario_.startDate);
        // The library's clock is for the whole library: after an earlier run in this process it
        // still shows where that run ended, and the start-up reads it.
        Set(csvSimTime, sc, 0, 0, 0.0);
        for (const auto& sg : c->def.signalGroups) {
            Set(csvSgMinimumGreen, sc, sg.number, sg.minGreen);
            Set(csvSgMinimumRed, sc, sg.number, sg.minRed);
            Set(csvSgRedAmber, sc, sg.number, sg.redAmber);
            Set(csvSgAmber, sc, sg.number, sg.amber);
        }
        if (c->def.cycleTime) Set(csvCycleTimeReal, sc, 0, 0, *c->def.cycleTime);
        for (const auto& d : c->def.detectors) {
            Set(csvDetRegister, sc, d.number, 1);
            Set(csvDetType, sc, d.number, d.type);
            Set(csvDetName, sc, d.number, 0, 0.0, HostText(d.name).c_str());
        }
    }
    // Reading and initializing run as separate rounds, so every controller has finished one
    // command before any begins the next.
    for (auto& c : controllers_)
        Command(ccReadDataFiles, c->def.number, -1.0);
    for (auto& c : controllers_)
        Command(ccInit, c->def.number, -1.0);

    for (auto& c : controllers_) {
        for (std::size_t g = 0; g < c->def.signalGroups.size(); ++g) {
            // Every signal group starts red at tick 0, and that red is recorded as an initial
            // change.
            c->shown[g] = {sssRed, 0};
            StateChange change;
            change.controller = c->def.number;
            change.signalGroup = c->def.signalGroups[g].number;
            change.code = sssRed;
            change.initial = true;
            recorder_->StateChanged(change);
        }
        CheckStatus(*c, -1.0);
    }
    // Any failure during start-up, command or report, marks the start-up as failed.
    if (result_.Failed()) result_.startUpFailed = true;
    // An error of the run, not of its start: the coupling itself is up.
    ReportMissingItems();
}

// Hands the library the step's time and cycle second, then the current states, then detectors,
// telegrams and input channels, all before the calculation.
void Simulation::DeliverStep(Controller& c, int64_t fromTick, double simTime) {
    const int32_t sc = c.def.number;
    // The step's start in seconds, the base for the detector marks.
    const double stepStart = static_cast<double>(fromTick) / kTicksPerSecond;
    Set(csvSimTime, sc, 0, 0, simTime);
    Set(csvCycleSecondTicks, sc, 0, c.cycleSecond);
    for (std::size_t g = 0; g < c.def.signalGroups.size(); ++g)
        Set(csvSgCurrentState, sc, c.def.signalGroups[g].number, c.shown[g].code);

    const auto& detectors = c.traffic.Detectors();
    for (std::size_t i = 0; i < detectors.size(); ++i) {
        const DetectorStep& d = detectors[i];
        Set(csvDetPresence, sc, d.number, d.presence ? 1 : 0);
        Set(csvDetFrontEnds, sc, d.number, d.frontEnds);
        Set(csvDetRearEnds, sc, d.number, d.rearEnds);
        for (int32_t t : d.frontTimes)
            Set(csvDetFrontEndTime, sc, d.number, t);
        for (int32_t t : d.rearTimes)
            Set(csvDetRearEndTime, sc, d.number, t);
        Set(csvDetOccupancyTime, sc, d.number, d.occupancy);
        Set(csvDetVehSpeed, sc, d.number, d.speed);
        Set(csvDetVehLength, sc, d.number, d.length);
        // Front-end times count hundredths of a second from the step's start, so a time of 25
        // marks 0.25 s in.
        for (int32_t t : d.frontTimes)
            recorder_->DetectorMarked(
                {stepStart + t / 100.0, sc, c.def.detectors[i].signalGroup, d.number});
    }

    for (const Telegram& t : c.traffic.Telegrams()) {
        Set(csvTelegram, sc, t.callPoint);
        // The field order follows the value types counted up from csvTeleLine.
        const int32_t fields[] = {t.line,   t.course,    t.route, t.priority,
                                  t.length, t.direction, t.delay, t.passengers};
        for (int32_t f = 0; f < 8; ++f)
            Set(csvTeleLine + f, sc, t.callPoint, fields[f]);
        // The last of the scenario's entries for the line wins; 0 when none matches, which leaves
        // the mark without a row in the diagram.
        int32_t sg = 0;
        for (const auto& l : c.def.lines)
            if (l.line == t.line) sg = l.signalGroup;
        recorder_->TelegramMarked({static_cast<double>(t.tick) / kTicksPerSecond, sc, t, sg});
        ++c.result.telegrams;
    }

    for (const auto& ch : c.def.inputChannels)
        Set(csvInputChannel, sc, ch.number, ch.value);
}

void Simulation::FetchResults(Controller& c, int64_t toTick, double time) {
    const int32_t sc = c.def.number;
    // A member buffer reused every call, so collecting changes does not allocate each step.
    std::vector<std::size_t>& changed = changed_;
    changed.clear();
    for (std::size_t g = 0; g < c.def.signalGroups.size(); ++g) {
        const int32_t sg = c.def.signalGroups[g].number;
        int32_t ok = 0;
        const int32_t desired = Get(cgvSgDesiredState, sc, sg, &ok);
        // The transition value is read and not used.
        Get(cgvSgTransition, sc, sg);
        // A refused read or "no command" keeps the state shown.
        if (!ok || desired == sssNoCommand) continue;
        c.commanded = true;
        if (!IsSignalState(desired)) {
            // An unknown state is warned about once per signal group and then ignored.
            if (!c.badStateReported[g]) {
                c.badStateReported[g] = true;
                result_.incidents.AddWarning("controller " + std::to_string(sc) +
                                                 " commanded the unknown state " +
                                                 std::to_string(desired) + " for signal group " +
                                                 std::to_string(sg) + " (ignored)",
                                             time);
            }
            continue;
        }
        // The second red code is folded into red, so switching between the two red codes is no
        // change.
        const int32_t code = desired == sssRedToo ? sssRed : desired;
        if (code == c.shown[g].code) continue;
        // The new state is shown from the step's end tick.
        c.shown[g] = {code, toTick};
        changed.push_back(g);
    }

    const int32_t records = Get(cgvRecordCount, sc, 0);
    // Records are numbered from 1 to the count.
    for (int32_t k = 1; k <= records; ++k) {
        RecordTriple r;
        r.time = time;
        r.controller = sc;
        r.code = Get(cgvRecordCode, sc, k);
        r.number = Get(cgvRecordNumber, sc, k);
        r.value = Get(cgvRecordValue, sc, k);
        recorder_->Recorded(r);
        ++c.result.recordTriples;
    }
    for (std::size_t i = 0; i < c.def.outputChannels.size(); ++i)
        c.outputs[i] = Get(cgvOutputChannel, sc, c.def.outputChannels[i]);

    const int32_t program = Get(cgvProgramNumber, sc, 0);
    // The first program read is the starting program; later differences are logged as program
    // changes with old and new numbers.
    if (!c.programKnown) {
        c.programKnown = true;
        c.result.firstProgram = program;
    } else if (program != c.program) {
        c.result.programChanges.push_back({time, c.program, program});
    }
    c.program = program;
    c.cycleSecond = Get(cgvCycleSecondTicks, sc, 0);
    c.RecordCycle(time, c.cycleSecond, program);

    // Changes are recorded only after the cycle second is read, so each carries this step's second
    // and program.
    for (std::size_t g : changed) {
        StateChange change;
        change.time = time;
        change.controller = sc;
        change.signalGroup = c.def.signalGroups[g].number;
        change.code = c.shown[g].code;
        change.cycleSecond = c.cycleSecond;
        change.program = program;
        recorder_->StateChanged(change);
    }
}

void Simulation::CheckStatus(Controller& c, double time) {
    std::vector<char>& name = errorFileName_;
    // Zeroing both ends leaves an empty name when the library writes nothing, and bounds the
    // terminator search.
    name.front() = name.back() = '\0';
    int32_t status = 0;
    // A refused read leaves the status as it was.
    if (!api_.GetValue(cgvErrorStatus, c.def.number, 0, 0, &status, nullptr, name.data())) return;
    // Status 2 gives the first error file name; status 3 or more sets the lasting library error
    // once.
    if (status == 2 && result_.errorFileName.empty())
        result_.errorFileName.assign(name.begin(), std::find(name.begin(), name.end(), '\0'));
    if (status > result_.errorStatus) result_.errorStatus = status;
    if (status >= 3 && !libraryError_) {
        libraryError_ = true;
        // The library names its errors through the protocol hook; only an unexplained error
        // status is an error of its own.
        if (!result_.Failed())
            result_.incidents.AddError("controller " + std::to_string(c.def.number) +
                                           ": the controller library reports an error (status 3)",
                                       time);
    }
}

void Simulation::Step(int64_t k) {
    const int64_t fromTick = StepTick(k), toTick = StepTick(k + 1);
    // `simTime` counts steps for the library's clock; `time` comes from the tick grid and is what
    // the results use.
    const double simTime = static_cast<double>(k + 1) / scenario_.stepsPerSecond;
    const double time = static_cast<double>(toTick) / kTicksPerSecond;
    const double seconds = static_cast<double>(toTick - fromTick) / kTicksPerSecond;
    // Every controller gets the step, also after an error in it: the simulator finishes a step.
    for (auto& c : controllers_) {
        // Green time counts only inside the analysis period; per-interval vectors are grown when
        // an interval is first reached.
        if (period_.Covers(fromTick)) {
            std::vector<double>* interval = nullptr;
            if (period_.intervalTicks > 0) {
                auto& intervals = c->result.intervalGreenSeconds;
                const std::size_t i = period_.IntervalOf(fromTick);
                if (intervals.size() <= i)
                    intervals.resize(i + 1, std::vector<double>(c->shown.size(), 0.0));
                interval = &intervals[i];
            }
            for (std::size_t g = 0; g < c->shown.size(); ++g) {
                if (!ShowsGreen(c->shown[g].code)) continue;
                c->result.greenSeconds[g] += seconds;
                if (interval) (*interval)[g] += seconds;
            }
        }
        // Traffic runs on the states shown before this step's calculation; given-up controllers
        // still get traffic, just no library calls.
        c->traffic.Step(fromTick, toTick, c->shown);
        links_->Carry(c->traffic);
        if (c->unanswered) continue;
        DeliverStep(*c, fromTick, simTime);
        // Cleared before the command, so only a time-out of this command gives up the server.
        stepTimedOut_ = false;
        Command(ccCalculate, c->def.number, time);
        ++result_.controllerSteps;
        // Without continue-on-error the timed-out step's results are still fetched, and ShouldStop
        // ends the run.
        if (stepTimedOut_ && settings_.continueOnError) {
            GiveUpServerOf(*c, time);
            continue;
        }
        FetchResults(*c, toTick, time);
        CheckStatus(*c, time);
    }
    // Set after every controller has had the step.
    result_.steps = k + 1;
    result_.simulatedSeconds = time;
}

void Simulation::CleanUp() {
    for (auto& c : controllers_)
        Command(ccCleanup, c->def.number, result_.simulatedSeconds);
}

RunResult Simulation::Run() {
    const uint64_t started = platform::TickCountMs();
    startedMs_ = started;
    // Library reports reach this simulation only while this scope lives, through the end of the
    // clean-up.
    const HostReportScope reports(
        [this](int level, const std::string& text) { return OnLibraryReport(level, text); });
    result_.plannedSteps = scenario_.StepCount();
    // Runs after start-up and after each step: the check's problem becomes an error, and only the
    // first non-zero stop signal is kept.
    auto lookAtStopRequest = [this] {
        if (settings_.check)
            if (const std::string problem = settings_.check(); !problem.empty())
                result_.incidents.AddError(problem, result_.simulatedSeconds);
        if (settings_.stopRequest && result_.stopSignal == 0)
            result_.stopSignal = settings_.stopRequest();
    };
    StartUp();
    lookAtStopRequest();
    phase_ = Phase::Steps;
    if (settings_.stepping) settings_.stepping();
    steppingFromMs_ = platform::TickCountMs();
    // Time to the first step is measured from the settings' start when given, else from this call.
    if (!ShouldStop() && result_.plannedSteps > 0)
        result_.firstStepAt =
            static_cast<double>(steppingFromMs_ -
                                (settings_.startedMs ? settings_.startedMs : started)) /
            1000.0;
    for (int64_t k = 0; !ShouldStop() && k < result_.plannedSteps; ++k) {
        Step(k);
        if (settings_.progress) settings_.progress(k + 1, result_.plannedSteps);
        lookAtStopRequest();
    }
    result_.steppingSeconds =
        static_cast<double>(platform::TickCountMs() - steppingFromMs_) / 1000.0;
    phase_ = Phase::CleanUp;
    const int64_t errorsBefore = result_.incidents.ErrorCount();
    CleanUp();
    // A command of the clean-up that failed without a report of the library.
    if (errorsBefore == 0 && result_.incidents.ErrorCount() > 0) result_.cleanUpFailed = true;
    Complete(result_);
    // `result_` is moved out, so Run gives its result once.
    return std::move(result_);
}

RunResult Simulation::ResultSoFar() const {
    // A copy, so Complete's additions do not pile up in `result_`.
    RunResult result = result_;
    if (phase_ == Phase::Steps)
        result.steppingSeconds =
            static_cast<double>(platform::TickCountMs() - steppingFromMs_) / 1000.0;
    Complete(result);
    return result;
}

void Simulation::Complete(RunResult& result) const {
    // Appends figures and warnings to `result`; calling it twice on the same result would list
    // every controller twice.
    for (const auto& c : controllers_) {
        if (result.steps > 0 && !c->commanded)
            result.incidents.AddWarning("controller " + std::to_string(c->def.number) +
                                            " commanded no signal state during the whole run",
                                        result.simulatedSeconds);
        ControllerResult figures = c->result;
        for (const auto& a : c->traffic.Approaches()) {
            figures.approaches.push_back(a.Stats());
            figures.approachIntervals.push_back(a.Intervals());
            result.corridor.insert(result.corridor.end(), a.Corridor().begin(), a.Corridor().end());
        }
        for (std::size_t i = 0; i < c->def.outputChannels.size(); ++i)
            figures.outputChannels.emplace_back(c->def.outputChannels[i], c->outputs[i]);
        result.controllers.push_back(std::move(figures));
    }
    // One warning per refused value type, with the count.
    for (const auto& [type, count] : refusedSetValues_)
        result.incidents.AddWarning("set-value " + std::to_string(type) + " was refused " +
                                        std::to_string(count) + " time(s)",
                                    -1.0);
    result.wallSeconds = static_cast<double>(platform::TickCountMs() - startedMs_) / 1000.0;
}

} // namespace simhost
