#include "Options.h"

#include "platform/DynLib.h"

#include <charconv>
#include <cmath>

namespace simhost {

namespace {

double ParseSeconds(const std::string& option, const std::string& text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value < 1.0 || value > 30 * 86400.0)
        throw UsageError(option + " expects a number of seconds from 1 to 2592000, not \"" + text +
                         "\"");
    return value;
}

uint32_t ParseSeed(const std::string& option, const std::string& text) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        value > 4294967295ull)
        throw UsageError(option + " expects a whole number from 0 to 4294967295, not \"" + text +
                         "\"");
    return static_cast<uint32_t>(value);
}

} // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "-DEBUG") {
            // Meant for the core, and only as the first argument; elsewhere it is ignored.
            if (i == 0) o.debug = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasValue = true;
            }
        }
        auto take = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            return args[++i];
        };
        auto noValue = [&] {
            if (hasValue) throw UsageError(arg + " takes no value");
        };
        if (arg == "--help" || arg == "-h") {
            noValue();
            o.help = true;
        } else if (arg == "--console") {
            noValue();
            o.console = true;
        } else if (arg == "--quiet") {
            noValue();
            o.quiet = true;
        } else if (arg == "--output") {
            o.output = take();
            if (o.output->empty()) throw UsageError("--output needs a folder name");
        } else if (arg == "--duration") {
            o.duration = ParseSeconds(arg, take());
        } else if (arg == "--seed") {
            o.seed = ParseSeed(arg, take());
        } else if (arg == "--library") {
            o.library = take();
            if (o.library->empty()) throw UsageError("--library needs a file name");
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + args[i]);
        } else if (o.scenario.empty()) {
            o.scenario = arg;
        } else {
            throw UsageError("only one scenario file can be given (\"" + o.scenario + "\" and \"" +
                             arg + "\")");
        }
    }
    if (!o.help && o.scenario.empty()) throw UsageError("no scenario file given");
    return o;
}

std::string HelpText() {
    std::string text = R"(Usage: simhost [-DEBUG] [options] SCENARIO.xml

Plays the traffic simulator's part for signal controllers coupled to the VELX server: loads
the controller library Mavo_Vissim.so, drives its exports (ControllerSetValue,
ControllerGetValue, ControllerExecuteCommand) the way the simulator does, with a simple traffic
model, and writes what happened into an output folder.

Options:
  -DEBUG            only as the FIRST argument: the core library shows no start window
  --output DIR      output folder (default: ./simhost-out/<scenario name>)
  --duration SEC    simulated seconds, overrides the scenario's duration
  --seed N          random seed, overrides the scenario's seed (0 to 4294967295)
  --console         console mode: the controller libraries show no windows or message boxes
  --library PATH    controller library to load (default: Mavo_Vissim.so beside simhost)
  --quiet           no progress bar (it is shown only when standard error is a terminal)
  --help            this text

Scenario file (XML, see simhost/README.md for every attribute):
  <SimhostScenario name duration stepsPerSecond startDate startTime seed runNumber>
    <Controller number config cycleTime>       one per signal controller; config is its
                                                configuration file, relative to the scenario
      <SignalGroup number name minGreen minRed amber redAmber/>
      <Detector number name type signalGroup lane position length/>
      <Approach signalGroup vehiclesPerHour saturationFlow lanes length speed/>
      <PublicTransportLine line signalGroup lane headway firstDeparture firstCourse
                           courseStep route priority length direction maxPassengers>
        <CallPoint number distance/>
      </PublicTransportLine>
      <InputChannel number value/>  <OutputChannel number/>
    </Controller>
  </SimhostScenario>
  Positions and distances are metres upstream of the stop line (negative: behind it).

How a run works:
  The files of the scenario's folder are copied into the output folder, which becomes the
  working directory: the configuration files are handed over relative to it, and the
  controller library's error file, the protocol file and the panel settings written back at
  the end land there; the scenario's own folder is never changed. The core library
  (Vissim2Mavo.so) is found beside the controller library; the core starts the VELX server
  (Zolquin.jar beside simhost) when the configuration asks for it.
  Every step the simulator's data go to every controller in the scenario's order: simulation
  time, the cycle second the controller reported in the previous step, the states shown,
  detector data (event times in hundredths of a second since the step began),
  public-transport telegrams and input channels; then the calculation, then the desired states
  (99: keep the state), record values, output channels, program, cycle second and error status.
  Vehicles arrive at random (Poisson) and discharge at the saturation flow on green and in the
  first second of amber, at half of it on dark or flashing amber, not at all otherwise.

Output folder:
  timeline.csv      one row per state change: time, controller, signal group, state name and
                    code, the cycle second and program reported in that step (initial states
                    at time 0 with empty cycle second and program)
  records.csv       the record triples the controllers wrote
  signals.svg       signal-time diagram of the first 300 s with detector ticks and telegrams
  signals_full.svg  the whole run, for runs longer than 300 s
  summary.txt       steps, times, controller steps per second, program changes, vehicles and
                    delays per signal group, errors and warnings, the library's error file

Exit codes:
  0  the run completed
  1  the controller library reported an error (error status 3) or a command failed
  2  bad usage, or the scenario cannot be read or is invalid, or the output folder cannot be
     prepared
  3  the controller library could not be loaded
)";
    // The libraries under their file names on this platform.
    const std::string suffix = platform::SharedLibrarySuffix();
    for (std::size_t p = text.find(".so"); p != std::string::npos; p = text.find(".so", p + 1))
        text.replace(p, 3, suffix);
    return text;
}

} // namespace simhost
