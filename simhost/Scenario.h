// The scenario file of the stand-in simulator: run settings, controllers with their signal groups
// and detectors, traffic demand and public-transport lines. See README.md for the format.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace simhost {

struct ScenarioSignalGroup {
    int32_t number = 0;
    std::string name;
    int32_t minGreen = 0; // seconds
    int32_t minRed = 0;
    int32_t amber = 0;
    int32_t redAmber = 0;
};

struct ScenarioDetector {
    int32_t number = 0;
    std::string name;
    int32_t type = 1;
    int32_t signalGroup = 0; // the approach the detector lies on
    int32_t lane = 1;        // 1-based
    double position = 0.0;   // metres upstream of the stop line (downstream edge of the loop)
    double length = 2.0;     // metres
};

struct ScenarioApproach {
    int32_t signalGroup = 0;
    double vehiclesPerHour = 0.0;
    double saturationFlow = 1800.0; // vehicles per hour of green, all lanes together
    int32_t lanes = 1;
    double length = 0.0;    // metres from the entry to the stop line; 0 = derived
    double speedKmh = 50.0; // free-flow speed
    double vehicleLength = 4.5;
};

struct ScenarioCallPoint {
    int32_t number = 0;
    double distance = 0.0; // metres upstream of the stop line; negative: behind it
};

struct ScenarioLine {
    int32_t line = 0;
    int32_t signalGroup = 0;
    int32_t lane = 1;
    double headway = 600.0;      // seconds between departures
    double firstDeparture = 0.0; // seconds after the start of the run, at the approach entry
    int32_t firstCourse = 1;
    int32_t courseStep = 1;
    int32_t route = 0;
    int32_t priority = 0;
    int32_t length = 12;   // metres, also the train length of the telegram
    int32_t direction = 0; // manual direction code
    int32_t maxPassengers = 0;
    std::vector<ScenarioCallPoint> callPoints;
};

struct ScenarioChannel {
    int32_t number = 0;
    int32_t value = 0;
};

// Two signal groups that must not show green together: `to` may turn green only `seconds`
// after `from` ended its green (0: only the conflict is declared).
struct ScenarioIntergreen {
    int32_t from = 0;
    int32_t to = 0;
    double seconds = 0.0;
};

// Pedestrians who arrive at random at one signal group's crossing and wait there until it shows
// green.
struct ScenarioPedestrians {
    int32_t signalGroup = 0;
    double perHour = 0.0;
};

// Vehicles that one junction's signal group lets go and that drive on to an approach of another
// junction: `share` of them take the link (the rest leave the network there). `length` runs from
// stop line to stop line; the vehicles drive it at `speedKmh` on average, a platoon dispersing
// the more the longer the link is (`dispersion`: Robertson's platoon dispersion factor).
struct ScenarioLink {
    int32_t fromController = 0;
    int32_t fromSignalGroup = 0;
    int32_t toController = 0;
    int32_t toSignalGroup = 0;
    double length = 0.0; // metres
    double speedKmh = 50.0;
    double share = 1.0;
    double dispersion = 0.35;
};

struct ScenarioController {
    int32_t number = 0;
    std::string name;
    std::string configFile; // as written in the scenario (relative to the scenario's folder)
    std::optional<double> cycleTime;
    std::vector<ScenarioSignalGroup> signalGroups;
    std::vector<ScenarioDetector> detectors;
    std::vector<ScenarioApproach> approaches;
    std::vector<ScenarioLine> lines;
    std::vector<ScenarioChannel> inputChannels;
    std::vector<int32_t> outputChannels;
    std::vector<ScenarioIntergreen> intergreens;
    std::vector<ScenarioPedestrians> pedestrians;

    const ScenarioSignalGroup* FindSignalGroup(int32_t number) const;
    const ScenarioDetector* FindDetector(int32_t number) const;
    const ScenarioApproach* FindApproach(int32_t signalGroup) const;
    const ScenarioPedestrians* FindPedestrians(int32_t signalGroup) const;
    // Where the vehicles of a signal group enter the model, in metres upstream of the stop line:
    // the approach's length, and at least beyond everything that sees them (detectors, call
    // points); 300 m, or 100 m beyond those, for an approach without a length.
    double EntryDistance(int32_t signalGroup) const;
};

struct Scenario {
    std::string name;
    std::string file;         // path of the scenario file as given
    double duration = 3600.0; // seconds
    // The figures leave out the first `warmUp` seconds and, with `interval`, are also given per
    // interval of that many seconds on the clock: cut at its multiples since midnight, the first
    // beginning with the end of the warm-up (0: none). Whole seconds.
    int64_t warmUp = 0;
    int64_t interval = 0;
    int32_t stepsPerSecond = 1;
    int32_t startDate = 20240101; // yyyymmdd
    int32_t startSeconds = 0;     // time of day at the start, seconds after midnight
    uint32_t seed = 1;
    int32_t runNumber = 0;
    std::vector<ScenarioController> controllers;
    std::vector<ScenarioLink> links;

    int64_t StepCount() const;
    const ScenarioController* FindController(int32_t number) const;
    // The controllers by number (the first of a number), for finding many of them.
    std::unordered_map<int32_t, const ScenarioController*> ControllersByNumber() const;
    // "hh:mm:ss.s", the time of day at the start.
    std::string TimeOfDayText() const;
    // "hh:mm:ss", the time of day `seconds` into the run (past midnight: "24:05:00", as on a
    // timetable).
    std::string ClockText(double seconds) const;
};

// A scenario file that cannot be read or is not valid. The message names the file and, where
// possible, the element and the problem.
class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file name without its folder and without the endings ".xml" and ".scenario":
// "examples/hauptstrasse/hauptstrasse.scenario.xml" gives "hauptstrasse".
std::string ScenarioBaseName(const std::string& path);

// Reads and checks a scenario file; throws ScenarioError.
Scenario LoadScenario(const std::string& path);
// The scenario file's bytes as they are; throws ScenarioError.
std::string ReadScenarioText(const std::string& path);
// Reads a scenario from text; `fileName` only names it in messages.
Scenario ParseScenario(const std::string& text, const std::string& fileName);

} // namespace simhost
