#include "App.h"

#include "Analysis.h"
#include "ControllerLibrary.h"
#include "Edit.h"
#include "HostReports.h"
#include "Options.h"
#include "OutputFolder.h"
#include "Outputs.h"
#include "Progress.h"
#include "RunLog.h"
#include "Scenario.h"
#include "Simulation.h"
#include "VelxServers.h"

#include "panel/BTProps.h"
#include "server_client/StgMavoDM.h"

#include "platform/Clock.h"
#include "platform/DynLib.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Signals.h"

#include <filesystem>
#include <iostream>

namespace simhost {

namespace {

namespace fs = std::filesystem;

std::string U8(const fs::path& path) {
    return platform::PathToUtf8(path);
}

constexpr const char* kStopNotice =
    "\nsimhost: stopping after the current step (Ctrl-C again ends at once)\n";

// Makes a folder the working directory for as long as it lives.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~WorkingDirectory() {
        std::error_code ec;
        fs::current_path(previous_, ec);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    fs::path previous_;
};

// Stop requests from outside are caught for as long as it lives.
class StopRequests {
  public:
    StopRequests() {
        platform::ClearStopRequest();
        platform::CatchStopRequests(kStopNotice);
    }
    ~StopRequests() { platform::ReleaseStopRequests(); }
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
};

std::string ErrorFileOf(const RunResult& result, const fs::path& outDir) {
    if (!result.errorFileName.empty() && fs::is_regular_file(outDir / result.errorFileName))
        return result.errorFileName;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(outDir, ec)) {
        const std::string name = U8(entry.path().filename());
        if (entry.is_regular_file() && name.rfind("Mavo_Vissim", 0) == 0 &&
            name.find(".err") != std::string::npos)
            return name;
    }
    return {};
}

// The protocol file the panel saves at the end, as the first configuration file names it.
std::string ProtocolFileOf(const Scenario& scenario, const fs::path& outDir) {
    if (scenario.controllers.empty()) return {};
    const fs::path config =
        outDir / platform::PathFromUtf8(scenario.controllers.front().configFile);
    TDMStgMavo client;
    TBTProps props;
    props.SetSettings(client.ReadBTSettings(U8(config)));
    if (!props.FSaveProtokoll || props.FProtokollFileName.empty()) return {};
    return props.FProtokollFileName;
}

int ExitCodeOf(const RunResult& result, bool startUpFailed, bool outputsFailed) {
    if (result.stopSignal != 0) return 128 + result.stopSignal;
    if (startUpFailed) return kExitStartUp;
    if (result.Failed()) return kExitControllerErrors;
    if (outputsFailed) return kExitOutputs;
    return kExitOk;
}

} // namespace

int RunSimhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const uint64_t startedMs = platform::TickCountMs();
    // The window system libraries of the core and the configuration library want a runtime
    // folder of the user's own.
    platform::EnsureRuntimeDirectory();
    if (!args.empty() && args.front() == "edit")
        return RunEdit(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    Options options;
    try {
        options = ParseOptions(args);
    } catch (const UsageError& e) {
        err << "simhost: " << e.what() << "\n"
            << "Usage: simhost [-DEBUG] [options] SCENARIO.xml   (simhost --help explains)\n";
        return kExitUsage;
    }
    if (options.help) {
        out << HelpText();
        return kExitOk;
    }
    Scenario scenario;
    try {
        scenario = LoadScenario(options.scenario);
    } catch (const ScenarioError& e) {
        err << "simhost: " << e.what() << "\n";
        return kExitUsage;
    }
    if (options.duration) scenario.duration = *options.duration;
    if (options.seed) scenario.seed = *options.seed;

    const fs::path scenarioDir =
        fs::absolute(platform::PathFromUtf8(options.scenario)).parent_path();
    const std::string libraryPath =
        U8(fs::absolute(platform::PathFromUtf8(
                            options.library ? *options.library
                                            : platform::HostProgramDirectory() + "Mavo_Vissim" +
                                                  platform::SharedLibrarySuffix()))
               .lexically_normal());

    std::unique_ptr<ControllerLibrary> library;
    try {
        library = std::make_unique<ControllerLibrary>(libraryPath);
    } catch (const LibraryError& e) {
        err << "simhost: " << e.what() << "\n";
        return kExitLibrary;
    }

    OutputFolder folder(options.output
                            ? platform::PathFromUtf8(*options.output)
                            : fs::path("simhost-out") /
                                  platform::PathFromUtf8(ScenarioBaseName(options.scenario)));
    const fs::path outDir = folder.Path();
    VelxServers servers(options.coupling ? VelxServers::Mode::Coupling : VelxServers::Mode::Simhost,
                        outDir);
    try {
        folder.Prepare(scenario, scenarioDir, err);
        servers.CheckConfigurations(scenario);
    } catch (const std::exception& e) {
        // Nothing ran: the folder is left as it was.
        folder.Abandon();
        err << "simhost: " << e.what() << "\n";
        return kExitUsage;
    }

    SummaryContext context;
    context.libraryPath = libraryPath;
    context.outputFolder = U8(outDir);
    context.continueOnError = options.continueOnError;
    RunResult result;
    result.plannedSteps = scenario.StepCount();
    // The timeline and the record triples are written as the run goes; what the diagrams and the
    // checks need later waits in a temporary file, so that memory does not grow with the run.
    OutputFolder::OutputStream timeline = folder.Begin("timeline.csv");
    OutputFolder::OutputStream records = folder.Begin("records.csv");
    timeline.Out() << kTimelineHeader;
    records.Out() << kRecordsHeader;
    SpooledLog log(
        scenario, [&records](const RecordTriple& r) { RecordsRow(records.Out(), r); },
        [&timeline](const StateChange& c) { TimelineRow(timeline.Out(), c); });
    {
        const StopRequests stopRequests;
        try {
            const WorkingDirectory cwd(outDir);
            servers.Prepare(&platform::StopRequest);
            RunSettings settings;
            settings.consoleMode = options.console;
            settings.continueOnError = options.continueOnError;
            settings.stopRequest = &platform::StopRequest;
            settings.check = [&servers] { return servers.CheckStarted(); };
            settings.recorder = &log;
            settings.startedMs = startedMs;
            const bool showProgress = !options.quiet && platform::IsTerminal(2);
            ProgressBar progress(showProgress, 1.0 / scenario.stepsPerSecond);
            settings.progress = [&](int64_t done, int64_t total) { progress.Update(done, total); };
            Simulation simulation(scenario, *library, settings);
            result = simulation.Run();
            progress.Finish();
            // A server that died in the last moments of a step shows only now.
            if (const std::string problem = servers.CheckStarted(true); !problem.empty())
                result.incidents.AddError(problem, result.simulatedSeconds);
            // Unloading closes the library's error file; what it reports then is its own note.
            const HostReportScope unloading(
                [](int, const std::string&) { return platform::HostAnswer::Continue; });
            library.reset();
        } catch (const StopRequested&) {
            result.stopSignal = platform::StopRequest();
        } catch (const ServerError& e) {
            context.startUpFailure = e.what();
        } catch (const std::exception& e) {
            context.startUpFailure = e.what();
        }
        servers.StopStarted();
    }
    servers.CollectCouplingLogs();
    context.servers = servers.SummaryLines();

    if (result.steps > 0) {
        CheckSignalTimes(scenario, log, result.simulatedSeconds, result.incidents);
        CheckConflicts(scenario, log, result.simulatedSeconds, result.incidents);
    }
    context.errorFileName = ErrorFileOf(result, outDir);
    if (!context.errorFileName.empty())
        context.errorFileText = ReadWholeFile(outDir / context.errorFileName);
    if (const std::string protocol = ProtocolFileOf(scenario, outDir);
        !protocol.empty() && fs::is_regular_file(outDir / protocol))
        context.protocolFile = protocol;

    // Every output that can be written is written; each one that cannot is named.
    if (result.steps > 0) {
        for (OutputFolder::OutputStream* stream : {&timeline, &records}) {
            std::string reason;
            if (!folder.Commit(*stream, &reason))
                context.failedOutputs.push_back(stream->Name() + ": " + reason);
        }
        auto diagram = [&](double to) {
            return [&, to](std::ostream& out) {
                if (!log.Good())
                    throw std::runtime_error("the run's temporary file could not be written");
                WriteSignalDiagram(out, scenario, result, log, 0.0, to);
            };
        };
        std::vector<std::pair<std::string, std::function<void(std::ostream&)>>> outputs;
        outputs.emplace_back("signals.svg",
                             diagram(std::min(kDiagramWindow, result.simulatedSeconds)));
        if (result.simulatedSeconds > kDiagramWindow)
            outputs.emplace_back("signals_full.svg", diagram(result.simulatedSeconds));
        const std::string summaryCsv = SummaryCsv(scenario, result);
        outputs.emplace_back("summary.csv",
                             [&summaryCsv](std::ostream& out) { out << summaryCsv; });
        for (const auto& [name, produce] : outputs) {
            std::string reason;
            if (!folder.Write(name, produce, &reason))
                context.failedOutputs.push_back(name + ": " + reason);
        }
    } else {
        folder.Discard(timeline);
        folder.Discard(records);
    }
    std::string summaryFailure;
    if (!folder.Write("summary.txt", SummaryText(scenario, result, context), &summaryFailure))
        context.failedOutputs.push_back("summary.txt: " + summaryFailure);
    const bool startUpFailed = !context.startUpFailure.empty() || result.startUpFailed;
    folder.Seal(OutcomeText(result, context));

    // Standard error: how it ended, the first error and the counts, once.
    for (const auto& f : context.failedOutputs)
        err << "simhost: error: an output could not be written: " << f << "\n";
    if (!context.startUpFailure.empty())
        err << "simhost: error: the coupling did not start: " << context.startUpFailure << "\n";
    if (const Incident* first = result.incidents.FirstError())
        err << "simhost: error: " << (startUpFailed ? "the coupling did not start: " : "")
            << "first error at " << WhenText(first->firstTime) << ": " << first->text << "\n";
    if (result.stopSignal != 0)
        err << "simhost: " << (result.stopSignal == 2 ? "Ctrl-C" : "SIGTERM") << ": stopped after "
            << result.steps << " of " << result.plannedSteps << " steps; the outputs are partial\n";
    else if (result.Failed() && result.Partial() && !startUpFailed)
        err << "simhost: the run stopped after " << result.steps << " of " << result.plannedSteps
            << " steps (--on-error continue would go on)\n";
    if (result.incidents.ErrorCount() + result.incidents.WarningCount() > 0)
        err << "simhost: errors: " << result.incidents.ErrorCount()
            << ", warnings: " << result.incidents.WarningCount() << "; see "
            << U8(outDir / "summary.txt") << "\n";
    out << "simhost: " << result.steps << " of " << result.plannedSteps << " steps, "
        << scenario.controllers.size() << " controller(s), " << result.wallSeconds
        << " s wall time; outputs in " << U8(outDir) << "\n";
    return ExitCodeOf(result, startUpFailed, !context.failedOutputs.empty());
}

} // namespace simhost
