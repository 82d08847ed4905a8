/*
 * Turns a simhost command line into Options and supplies the texts around a run: the help, and the
 * words for why and when a run stopped. ParseOptions registers each option on an OptionReader with
 * a lambda that parses its value into the Options being built, lets the reader walk the arguments
 * once, and only then checks the combinations, so argument order never matters to those checks.
 * The number parsers share one rule: std::from_chars must consume the whole text and the result
 * must lie in range, or a UsageError names the option, the range and the text given.
 */
#include "Options.h"

#include "platform/DynLib.h"
#include "platform/Signals.h"

#include <charconv>
#include <cmath>

namespace simhost {

namespace {

// Accepts a decimal number of seconds from 1 to 30 days. from_chars takes no leading blank or plus
// sign and the end check refuses trailing text, so "1.5" passes while "0.5", "10s" and " 10" are
// refused. The isfinite test keeps out "inf" and "nan", which from_chars would otherwise parse.
double ParseSeconds(const std::string& option, const std::string& text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value < 1.0 || value > 30 * 86400.0)
        throw UsageError(option + " expects a number of seconds from 1 to 2592000, not \"" + text +
                         "\"");
    return value;
}

// A whole number of seconds from `min` to 30 days.
int64_t ParseWholeSeconds(const std::string& option, const std::string& text, int64_t min) {
    // The integer parse stops at a dot, so "12.5" fails the end check, and a text too large for
    // int64_t fails on ec. Warm-up passes 0 as min and interval passes 1, so an interval of zero
    // seconds is refused.
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min ||
        value > 30 * 86400)
        throw UsageError(option + " expects a whole number of seconds from " + std::to_string(min) +
                         " to 2592000, not \"" + text + "\"");
    return value;
}

uint32_t ParseSeed(const std::string& option, const std::string& text) {
    // Read into 64 bits so a value just above the 32-bit range is refused by the bound check with
    // the same message rather than by an overflow error. A minus sign is not parsed for an
    // unsigned type, so "-1" is refused too.
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        value > 4294967295ull)
        throw UsageError(option + " expects a whole number from 0 to 4294967295, not \"" + text +
                         "\"");
    return static_cast<uint32_t>(value);
}

int ParseCount(const std::string& option, const std::string& text, int most) {
    // Text beyond int's range gives result_out_of_range, so the message is the same whether the
    // count is just over `most` or far beyond int.
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > most)
        throw UsageError(option + " expects a whole number from 1 to " + std::to_string(most) +
                         ", not \"" + text + "\"");
    return value;
}

// The options of a study itself, which its runs are not given.
bool IsStudyOption(const std::string& name) {
    // These names are left out of each run's arguments by the EachOption handler in ParseOptions.
    // Both spellings of help are listed because the reader reports the name as typed.
    for (const char* study : {"--runs", "--jobs", "--plan", "--in-process", "--tolerance", "--seed",
                              "--run-number", "--output", "--help", "-h"})
        if (name == study) return true;
    return false;
}

} // namespace

// Returns a fraction, not a percentage: "10" gives 0.1. Zero is refused and 100 is accepted.
double ParsePercent(const std::string& option, const std::string& text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value <= 0.0 || value > 100.0)
        throw UsageError(option + " expects a percentage above 0 and at most 100, not \"" + text +
                         "\"");
    return value / 100.0;
}

Options ParseOptions(const std::vector<std::string>& args) {
    // Fields keep their Options defaults unless an option sets them. A repeated option overwrites
    // the earlier value, since each lambda simply assigns.
    Options o;
    // The reader is a temporary whose Read runs within this one statement, so its lambdas, which
    // hold `o` by reference, are never called after ParseOptions returns.
    OptionReader()
        // Meant for the core, and only as the first argument; elsewhere it is ignored.
        .LeadingWord("-DEBUG", [&] { o.debug = true; })
        .Flag({"--help", "-h"}, [&] { o.help = true; })
        .Flag({"--console"}, [&] { o.console = true; })
        .Flag({"--quiet"}, [&] { o.quiet = true; })
        .Name("--output", o.output, "a folder name")
        .Value("--duration",
               [&](const std::string& value) { o.duration = ParseSeconds("--duration", value); })
        .Value("--seed", [&](const std::string& value) { o.seed = ParseSeed("--seed", value); })
        .Value(
            "--warm-up",
            [&](const std::string& value) { o.warmUp = ParseWholeSeconds("--warm-up", value, 0); })
        .Value("--interval",
               [&](const std::string& value) {
                   o.interval = ParseWholeSeconds("--interval", value, 1);
               })
        .Choice("--on-error", {"stop", "continue"},
                [&](const std::string& how) { o.continueOnError = how == "continue"; })
        .Choice("--server", {"simhost", "coupling"},
                [&](const std::string& who) { o.coupling = who == "coupling"; })
        .Name("--library", o.library, "a file name")
        .Value("--runs",
               [&](const std::string& value) { o.runs = ParseCount("--runs", value, 10000); })
        .Value("--jobs",
               [&](const std::string& value) { o.jobs = ParseCount("--jobs", value, 256); })
        .Flag({"--plan"}, [&] { o.plan = true; })
        .Flag({"--in-process"}, [&] { o.inProcess = true; })
        .Value("--run-number",
               [&](const std::string& value) {
                   // The bound is int's largest value, so any positive run number an int can hold
                   // is accepted.
                   o.runNumber = ParseCount("--run-number", value, 2147483647);
               })
        .Value("--tolerance",
               [&](const std::string& value) { o.tolerance = ParsePercent("--tolerance", value); })
        .EachOption([&](const std::string& name, const std::optional<std::string>& value) {
            // Every option that is not the study's own is copied into runArgs, name then value, so
            // the runs of a study get the same settings. "--duration=600" is recorded as
            // "--duration", "600". The leading -DEBUG word is never reported here and so is not
            // copied.
            if (IsStudyOption(name)) return;
            o.runArgs.push_back(name);
            if (value) o.runArgs.push_back(*value);
        })
        .Positional([&](const std::string& arg) {
            // A second non-option argument is refused with both names rather than replacing the
            // first.
            if (!o.scenario.empty())
                throw UsageError("only one scenario file can be given (\"" + o.scenario +
                                 "\" and \"" + arg + "\")");
            o.scenario = arg;
        })
        .Read(args);
    // With --help a missing scenario is no error, so the help can be asked for on its own.
    if (!o.help && o.scenario.empty()) throw UsageError("no scenario file given");
    // Checked after all arguments are read: without --runs any study option is refused, naming the
    // first one given in this list's order.
    if (!o.runs)
        for (const auto& [given, name] : {std::pair{o.jobs.has_value(), "--jobs"},
                                          {o.plan, "--plan"},
                                          {o.inProcess, "--in-process"},
                                          {o.tolerance.has_value(), "--tolerance"}})
            if (given) throw UsageError(std::string(name) + " belongs to a study: give --runs N");
    // Refused in whichever order the two options appeared.
    if (o.runs && o.runNumber)
        throw UsageError("--run-number is for a single run: a study gives run k the number k");
    if (o.inProcess && o.plan)
        throw UsageError("--in-process and --plan exclude each other: the planned runs are "
                         "processes of their own");
    // Only more than one job conflicts with --in-process; "--jobs 1" is accepted.
    if (o.inProcess && o.jobs && *o.jobs > 1)
        throw UsageError("--in-process runs one run after the other: --jobs cannot be above 1");
    return o;
}

std::string HelpText() {
    std::string text = R"(Usage: simhost [-DEBUG] [options] SCENARIO.xml
       simhost --runs N [--jobs J | --in-process] [--plan] [--tolerance PCT]
               [options] SCENARIO.xml
       simhost collect STUDY_DIR                        (simhost collect --help)
       simhost compare STUDY_A STUDY_B [--output DIR]   (simhost compare --help)
       simhost edit [options] SCENARIO.xml CONTROLLER   (simhost edit --help)

Plays the traffic simulator's part for signal controllers coupled to the VELX
server: loads the controller library Mavo_Vissim.so, drives its exports the
way the simulator does, moves vehicles with a simple traffic model and writes
what happened into an output folder.

Options:
  -DEBUG             only as the FIRST argument: no start window of the core
  --output DIR       output folder (default ./simhost-out/<scenario name>);
                     new, empty, or one an earlier simhost run wrote
  --duration SEC     simulated seconds (1 to 2592000), overrides the scenario
  --seed N           random seed (0 to 4294967295), overrides the scenario
  --run-number N     simulation run number the controllers are told (1 to
                     2147483647), overrides the scenario
  --warm-up SEC      whole seconds at the start that the figures leave out
                     (shorter than the duration), overrides the scenario
  --interval SEC     figures also per interval of SEC whole seconds on the
                     clock, cut at its multiples since midnight (900: at the
                     quarter hours), from the end of the warm-up on
                     (intervals.csv)
  --on-error HOW     stop (default): the first error ends the run after its
                     step; continue: errors are counted, the run goes on; a
                     VELX server that lets a step wait its whole time-out
                     gets no more steps: its controllers' signals stay as
                     they were (figures "not controlled"), the rest of the
                     run goes on, and the server is named on standard error
                     and in summary.txt with the time
  --server WHO       who starts the VELX server: simhost (default; a port of
                     the run's own, a fast start-up check) or coupling (the
                     core alone, as in the simulator)
  --console          console mode: the libraries show no windows
  --library PATH     controller library (default Mavo_Vissim.so beside simhost)
  --quiet            no progress line (drawn only on a terminal)
  --help             this text

A study (simhost/README.md, "Studies"):
  --runs N           N runs with different seeds: run 1 the scenario's (or
                     --seed), the others derived from it; each in
                     <output>/run-NNN with a VELX server of its own; then
                     study.csv, study.txt: every figure's mean, sd, 95 %
                     interval (Student's t) and the runs needed
  --jobs J           runs at a time (default: the number of cores)
  --plan             print the runs' command lines (for GNU parallel, Slurm,
                     HTCondor); simhost collect gathers their folders
  --in-process       the runs one after the other in this one process, as
                     the simulator's multi-run drives the libraries (the
                     controller library stays loaded, the core is loaded
                     again for every run); run k gets the run number k
  --tolerance PCT    runs needed for an interval within PCT % of the mean
                     (default 10)
  Exit codes: 0 all runs complete, 1 a run is not (named), 2 usage,
  5 outputs, 6 and 128 + N stopped (as a run).

Scenario file (XML; simhost/README.md explains every attribute):
  <SimhostScenario name duration stepsPerSecond startDate startTime seed
                   runNumber warmUp interval>
    <Controller number name config cycleTime>  config: the controller's
                                               configuration file
      <SignalGroup number name minGreen minRed amber redAmber/>
      <Detector number name type signalGroup lane position length/>
      <Approach signalGroup vehiclesPerHour saturationFlow lanes length
                speed vehicleLength/>
      <PublicTransportLine line signalGroup lane headway firstDeparture
                           firstCourse courseStep route priority length
                           direction maxPassengers>
        <CallPoint number distance/>
      </PublicTransportLine>
      <InputChannel number value/>  <OutputChannel number/>
      <Intergreen from to seconds/>  conflicting signal groups
      <Pedestrians signalGroup perHour/>  pedestrians waiting for green
    </Controller>
  </SimhostScenario>
  Positions and distances: metres upstream of the stop line.

How a run works:
  The scenario's folder is copied into the output folder, the run's working
  directory; the scenario's own folder is never changed. Each configuration's
  VELX server is checked first: one already answering on a port the
  configuration names is used (and left running); for the built-in default
  port 9081 simhost starts a server of its own on a free port (the copied
  configuration files name that port) and stops it at the end. The server's
  log is velx_server.log. Every step: simulation time, states shown, detector
  data, telegrams, input channels, then the calculation, then the states
  commanded, record values, output channels, program, cycle second, status.
  Ctrl-C, SIGTERM, a closed terminal (SIGHUP) or another signal that ends a
  program (SIGQUIT, SIGUSR1, SIGUSR2, ...): the current step ends, everything
  is cleaned up and the outputs so far are written, marked partial; a second
  one ends at once. A display that goes away ends the window system's part of
  the process: the outputs up to that step are written, marked partial.
  Standard output or error that can no longer be written (a pipe whose reader
  ended) does not end the run.

Output folder:
  summary.txt       run, errors and warnings, the period the figures cover,
                    per junction and per signal group: green share, degree
                    of saturation, delay (mean, 95th percentile; the model's
                    stopped delay), level of service (HCM 2010), arrivals on
                    green, stops, public transport, pedestrians, queue
  summary.csv       the per-signal-group figures as a table ("not controlled"
                    for a signal group the VELX server's supply lacks)
  junctions.csv     the figures per controller (junction)
  intervals.csv     the figures per interval (with --interval)
  queues.csv        the queue of every approach over the period
  delays.csv        the spread of the served vehicles' delays, 5 s bins
  timeline.csv      every state change with cycle second and program
  records.csv       the record triples the controllers wrote
  signals.svg       signal-time diagram of the first 300 s
  signals_full.svg  the whole run, for runs longer than 300 s
  velx_server.log   log of the VELX server this run started
  protokoll.txt     the coupling's protocol (panel setting)
  run.csv           seed, steps, outcome, exit code, first error (for studies)

Exit codes:
  0    the run completed without errors
  1    the run had errors (the first one is named; outputs are written)
  2    bad usage, scenario, configuration file or output folder
  3    the controller library could not be loaded
  4    the coupling could not start (VELX server, supply)
  5    outputs could not be written (each one is named)
  6    the display went away (outputs are partial)
  128 + N  stopped by signal N (outputs are partial): 129 SIGHUP, 130 Ctrl-C,
       131 SIGQUIT, 138 SIGUSR1, 140 SIGUSR2, 143 SIGTERM
)";
    // The libraries under their file names on this platform.
    const std::string suffix = platform::SharedLibrarySuffix();
    // Every ".so" in the text, including the default library name, becomes this platform's
    // shared-library suffix. The search resumes at p + 1, so the text just put at p is not matched
    // again at the same place.
    for (std::size_t p = text.find(".so"); p != std::string::npos; p = text.find(".so", p + 1))
        text.replace(p, 3, suffix);
    return text;
}

std::string StopCause(int exitCode) {
    // Maps an exit code to a cause. The display-lost code is checked first, then any code above
    // 128 names stop request code − 128 (143 asks for request 15). Any other code has no cause and
    // gives an empty string.
    if (exitCode == kExitDisplayLost) return "the display was lost";
    if (exitCode > 128) return platform::StopRequestName(exitCode - 128);
    return {};
}

std::string StoppedBy(int exitCode) {
    // Display loss reads "stopped as the display was lost". An exit code with no named cause falls
    // back to "a stop request", so the result never ends with a bare "stopped by ".
    if (exitCode == kExitDisplayLost) return "stopped as " + StopCause(exitCode);
    const std::string cause = StopCause(exitCode);
    return "stopped by " + (cause.empty() ? std::string("a stop request") : cause);
}

std::string StoppedWhen(int64_t steps, int64_t plannedSteps) {
    // Zero steps means the stop came during start-up. Otherwise, for example, steps 120 and
    // plannedSteps 3600 give "after 120 of 3600 steps".
    if (steps == 0)
        return "during its start-up, before the first of " + std::to_string(plannedSteps) +
               " steps";
    return "after " + std::to_string(steps) + " of " + std::to_string(plannedSteps) + " steps";
}

} // namespace simhost
