// Plays the simulator's part for the controllers of a scenario: drives the controller library's
// exports in the simulator's order, steps the traffic model and records what happens.
#pragma once

#include "ControllerLibrary.h"
#include "Scenario.h"
#include "Traffic.h"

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

struct ControllerResult {
    int32_t number = 0;
    std::string name;
    int32_t firstProgram = 0;
    std::vector<ProgramChange> programChanges;
    std::vector<ApproachStats> approaches;
    std::vector<std::pair<int32_t, int32_t>> outputChannels; // channel, last value
    int64_t telegrams = 0;
    int64_t recordTriples = 0;
};

struct RunResult {
    int64_t plannedSteps = 0;
    int64_t steps = 0; // simulation steps done
    double simulatedSeconds = 0.0;
    double wallSeconds = 0.0;
    int64_t controllerSteps = 0; // command-3 calls
    std::vector<StateChange> timeline;
    std::vector<DetectorMark> detectorMarks;
    std::vector<TelegramMark> telegramMarks;
    std::vector<RecordTriple> records;
    std::vector<ControllerResult> controllers;
    int32_t errorStatus = 1;   // the highest get-value 10 delivered: 1 fine, 2 warnings, 3 error
    std::string errorFileName; // named by the library with status 2
    std::vector<std::string> errors;   // what makes the run fail
    std::vector<std::string> warnings; // what the user should know

    bool Failed() const { return !errors.empty(); }
};

struct RunSettings {
    bool consoleMode = false;
    // Called after every simulation step with the steps done and the steps planned.
    std::function<void(int64_t, int64_t)> progress;
};

class Simulation {
  public:
    Simulation(const Scenario& scenario, ControllerApi& api, RunSettings settings = {});
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // Runs the whole scenario: start-up, the steps, clean-up. Call once.
    RunResult Run();

  private:
    struct Controller;

    void StartUp();
    bool Step(int64_t k);
    void CleanUp();
    void DeliverStep(Controller& c, int64_t fromTick, double simTime);
    void FetchResults(Controller& c, int64_t toTick, double time);
    bool CheckStatus(Controller& c, double time);
    int32_t Set(int32_t type, int32_t sc, int32_t idx1 = 0, int32_t intValue = 0,
                double realValue = 0.0, const char* text = nullptr);
    int32_t Get(int32_t type, int32_t sc, int32_t idx1, int32_t* ok = nullptr);
    bool Command(int32_t command, int32_t sc, double time);
    int64_t StepTick(int64_t k) const;

    const Scenario& scenario_;
    ControllerApi& api_;
    RunSettings settings_;
    std::vector<std::unique_ptr<Controller>> controllers_;
    RunResult result_;
    std::vector<std::pair<int32_t, int64_t>> refusedSetValues_; // value type, count
    bool stopped_ = false;
};

} // namespace simhost
