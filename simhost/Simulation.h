// Plays the simulator's part for the controllers of a scenario: drives the controller library's
// exports in the simulator's order, steps the traffic model and records what happens.
#pragma once

#include "ControllerLibrary.h"
#include "Incidents.h"
#include "Links.h"
#include "Scenario.h"
#include "Traffic.h"

#include "platform/HostHooks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simhost {

// A signal group changed its state (time in seconds since the start of the run).
struct StateChange {
    double time = 0.0;
    int32_t controller = 0;
    int32_t signalGroup = 0;
    int32_t code = 0;
    bool initial = false;    // the state at the start, before the controller said anything
    int32_t cycleSecond = 0; // the controller's cycle second reported in that step
    int32_t program = 0;     // the controller's signal program reported in that step
};

struct DetectorMark {
    double time = 0.0;
    int32_t controller = 0;
    int32_t signalGroup = 0;
    int32_t detector = 0;
};

struct TelegramMark {
    double time = 0.0;
    int32_t controller = 0;
    Telegram telegram;
    int32_t signalGroup = 0;
};

struct RecordTriple {
    double time = 0.0;
    int32_t controller = 0;
    int32_t code = 0;
    int32_t number = 0;
    int32_t value = 0;
};

struct ProgramChange {
    double time = 0.0;
    int32_t from = 0;
    int32_t to = 0;
};

// A stretch of the cycle second as the controller reported it: it runs on one second per second
// or stands still (a coordinated controller waiting for its synchronisation point).
struct CycleSegment {
    double from = 0.0;
    double to = 0.0;
    int32_t fromSecond = 0;
    int32_t toSecond = 0;
    int32_t program = 0;
};

struct ControllerResult {
    int32_t number = 0;
    std::string name;
    int32_t firstProgram = 0;
    std::vector<ProgramChange> programChanges;
    std::vector<ApproachStats> approaches;
    // Per approach (or crossing): the analysis period, and each of its intervals.
    std::vector<std::vector<ApproachStats>> approachIntervals;
    // Per signal group of the scenario, green or green flashing in the analysis period; and per
    // interval.
    std::vector<double> greenSeconds;
    std::vector<std::vector<double>> intervalGreenSeconds;
    std::vector<CycleSegment> cycle;
    std::vector<std::pair<int32_t, int32_t>> outputChannels; // channel, last value
    int64_t telegrams = 0;
    int64_t recordTriples = 0;
    // Signal groups and detectors of the scenario that the coupling reported missing in the VELX
    // server's supply: nothing controls those groups, so their figures mean nothing.
    std::vector<int32_t> notControlled;
    std::vector<int32_t> missingDetectors;

    bool Controlled(int32_t signalGroup) const;
};

struct RunResult {
    int64_t plannedSteps = 0;
    int64_t steps = 0; // simulation steps done
    double simulatedSeconds = 0.0;
    double wallSeconds = 0.0;
    double firstStepAt = -1.0;    // seconds from RunSettings::startedMs to the first step
    double steppingSeconds = 0.0; // wall time of the steps alone
    int64_t controllerSteps = 0;  // command-3 calls
    std::vector<StateChange> timeline;
    std::vector<DetectorMark> detectorMarks;
    std::vector<TelegramMark> telegramMarks;
    std::vector<RecordTriple> records;
    std::vector<ControllerResult> controllers;
    // The vehicles that drove through several junctions, by where they came into the network
    // and where they left it.
    std::vector<CorridorStats> corridor;
    int32_t errorStatus = 1;   // the highest get-value 10 delivered: 1 fine, 2 warnings, 3 error
    std::string errorFileName; // named by the library with status 2
    Incidents incidents;       // errors make the run fail; warnings are for the user
    int64_t failedCommands = 0;
    bool startUpFailed = false; // the first error came before the first step
    bool cleanUpFailed = false; // the first error came after the last step, at the clean-up
    // One line per VELX server that stopped answering steps (--on-error continue): when, and
    // which controllers were no longer stepped after it.
    std::vector<std::string> unansweredServers;
    int stopSignal = 0;       // the signal of the stop request that ended the run early
    bool displayLost = false; // the window system ended the process: the display went away

    bool Failed() const { return incidents.ErrorCount() > 0; }
    bool Partial() const { return steps < plannedSteps; }
};

// Receives what a run records as it happens, so that a long run need not keep it. Without one
// the run keeps everything in its RunResult.
class RunRecorder {
  public:
    virtual ~RunRecorder() = default;
    virtual void StateChanged(const StateChange& change) = 0;
    virtual void Recorded(const RecordTriple& record) = 0;
    virtual void DetectorMarked(const DetectorMark& mark) = 0;
    virtual void TelegramMarked(const TelegramMark& mark) = 0;
};

struct RunSettings {
    bool consoleMode = false;
    // With false the first error ends the run after its step (and the coupling's error dialog
    // is answered "Abbrechen"); with true errors are counted and the run goes on.
    bool continueOnError = false;
    // Called after every simulation step with the steps done and the steps planned.
    std::function<void(int64_t, int64_t)> progress;
    // A stop request from outside (the signal number, 0 for none); looked at after every step.
    std::function<int()> stopRequest;
    // Looked at after every step: an error text when something the run needs has failed (a
    // VELX server that ended, for instance).
    std::function<std::string()> check;
    // The VELX server a controller's step goes to ("host:port", empty when unknown): with
    // continueOnError, a server that lets a step time out is asked no more steps of any of its
    // controllers.
    std::function<std::string(int32_t)> serverOf;
    // Takes the timeline, the record triples and the marks instead of the RunResult (not owned).
    RunRecorder* recorder = nullptr;
    // platform::TickCountMs() when the program started (0: when the run started).
    uint64_t startedMs = 0;
    // What the checks before the run found (warnings): the run's incidents begin with them.
    Incidents incidents;
    // Called once when the steps begin, after the start-up.
    std::function<void()> stepping;
};

class Simulation {
  public:
    Simulation(const Scenario& scenario, ControllerApi& api, RunSettings settings = {});
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // Runs the whole scenario: start-up, the steps, clean-up. Call once.
    RunResult Run();
    // What Run would return if the run ended now, without clean-up: for a process that ends
    // during a step (the steps done count).
    RunResult ResultSoFar() const;

  private:
    struct Controller;

    void StartUp();
    void Step(int64_t k);
    void CleanUp();
    void DeliverStep(Controller& c, int64_t fromTick, double simTime);
    void FetchResults(Controller& c, int64_t toTick, double time);
    void CheckStatus(Controller& c, double time);
    void GiveUpServerOf(const Controller& timedOut, double time);
    int32_t Set(int32_t type, int32_t sc, int32_t idx1 = 0, int32_t intValue = 0,
                double realValue = 0.0, const char* text = nullptr);
    int32_t Get(int32_t type, int32_t sc, int32_t idx1, int32_t* ok = nullptr);
    bool Command(int32_t command, int32_t sc, double time);
    int64_t StepTick(int64_t k) const;
    // A line of the libraries, through simhost's protocol hook.
    platform::HostAnswer OnLibraryReport(int level, const std::string& text);
    // Takes a warning that names an item of the scenario missing on the server's side.
    bool TookMissingItem(const std::string& text);
    void ReportMissingItems();
    bool ShouldStop() const;
    // The per-controller figures and the last warnings, added at the end.
    void Complete(RunResult& result) const;

    const Scenario& scenario_;
    ControllerApi& api_;
    RunSettings settings_;
    AnalysisPeriod period_;
    std::vector<std::unique_ptr<Controller>> controllers_;
    std::unique_ptr<Links> links_;
    RunResult result_;
    std::unique_ptr<RunRecorder> keeper_; // keeps everything in result_ when nobody else takes it
    RunRecorder* recorder_ = nullptr;
    std::vector<std::size_t> changed_; // signal groups that changed in the step, reused
    std::vector<char> errorFileName_;  // get-value 10's text, reused
    std::vector<std::pair<int32_t, int64_t>> refusedSetValues_; // value type, count
    // What runs now, for the libraries' reports: the command, its controller, the time.
    const char* currentCommand_ = nullptr;
    int32_t currentController_ = 0;
    double currentTime_ = -1.0;
    bool libraryError_ = false; // the controller library's error status was 3
    enum class Phase { StartUp, Steps, CleanUp };
    Phase phase_ = Phase::StartUp;
    uint64_t startedMs_ = 0; // when Run began
    uint64_t steppingFromMs_ = 0;
    bool stepTimedOut_ = false; // the current command's request to the server timed out
};

} // namespace simhost
