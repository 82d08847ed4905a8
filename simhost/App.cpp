#include "App.h"

#include "Analysis.h"
#include "Compare.h"
#include "ControllerLibrary.h"
#include "Edit.h"
#include "HostReports.h"
#include "Options.h"
#include "OutputFolder.h"
#include "Outputs.h"
#include "Progress.h"
#include "Report.h"
#include "RunInfo.h"
#include "RunLog.h"
#include "Scenario.h"
#include "Simulation.h"
#include "StopRequests.h"
#include "Study.h"
#include "VelxServers.h"

#include "server_client/BTProps.h"
#include "server_client/ConfigFile.h"

#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/DynLib.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "support/StringUtils.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <utility>

namespace simhost {

namespace {

std::string& ProgramAsCalled() {
    static std::string program;
    return program;
}

namespace fs = std::filesystem;

std::string U8(const fs::path& path) {
    return platform::PathToUtf8(path);
}

constexpr const char* kStopNotice =
    "\nsimhost: stopping after the current step (Ctrl-C again ends at once)\n";

// Makes a folder the working directory for as long as it lives.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const fs::path& dir) {
        std::error_code ec;
        previous_ = fs::current_path(ec);
        if (fs::current_path(dir, ec); ec)
            throw std::runtime_error("the output folder " + U8(dir) +
                                     " cannot be made the working directory: " + ec.message());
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

std::string ErrorFileOf(const RunResult& result, const fs::path& outDir) {
    std::error_code ec;
    if (!result.errorFileName.empty() && fs::is_regular_file(outDir / result.errorFileName, ec))
        return result.errorFileName;
    for (const fs::path& entry : platform::FolderEntries(outDir, ec)) {
        const std::string name = U8(entry.filename());
        if (name.rfind("Mavo_Vissim", 0) == 0 && name.find(".err") != std::string::npos &&
            fs::is_regular_file(entry, ec))
            return name;
    }
    return {};
}

// The protocol file the panel saves at the end, as the first configuration file names it.
std::string ProtocolFileOf(const Scenario& scenario, const fs::path& outDir) {
    if (scenario.controllers.empty()) return {};
    const fs::path config =
        outDir / platform::PathFromUtf8(scenario.controllers.front().configFile);
    TConfigFile configFile;
    TBTProps props;
    props.SetSettings(configFile.ReadBTSettings(U8(config)));
    if (!props.FSaveProtokoll || props.FProtokollFileName.empty()) return {};
    return props.FProtokollFileName;
}

int ExitCodeOf(const RunResult& result, bool startUpFailed, bool outputsFailed) {
    if (const int code = StopExitCode(result.stopSignal, result.displayLost); code != 0)
        return code;
    if (startUpFailed) return kExitStartUp;
    if (result.Failed()) return kExitControllerErrors;
    if (outputsFailed) return kExitOutputs;
    return kExitOk;
}

// The commands besides the run, by their first argument; each reads the arguments after it.
struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};
constexpr Command kCommands[] = {
    {"edit", &RunEdit}, {"collect", &RunCollect}, {"compare", &RunCompare}};

constexpr const char* kRunUsage =
    "Usage: simhost [-DEBUG] [options] SCENARIO.xml   (simhost --help explains)";

// What a run of a multi-run (a study's runs one after the other in this process) learns from the
// runs before it, and leaves for the next: the controller library keeps its error file and its
// error flag while it is loaded.
struct MultiRunState {
    fs::path errorFile;      // the library's error file, in the folder of the run that opened it
    int libraryFailedIn = 0; // the run whose error the library's error flag holds
    std::ostream* studyErr = nullptr; // the study's standard error (a run's goes to its log)
};

// One run of a scenario with a controller library, from the output folder to the report.
class ScenarioRun {
  public:
    // `multiRun` for a run of a multi-run: the study catches the stop requests then, and the
    // library stays loaded for the next run. Without one the run is the process's only one.
    ScenarioRun(const Options& options, Scenario scenario, std::string libraryPath,
                std::unique_ptr<ControllerLibrary> library, uint64_t startedMs, std::ostream& out,
                std::ostream& err, MultiRunState* multiRun = nullptr)
        : options_(options), scenario_(std::move(scenario)), libraryPath_(std::move(libraryPath)),
          library_(std::move(library)), multiRun_(multiRun), startedMs_(startedMs), out_(out),
          err_(err),
          folder_(options.output ? platform::PathFromUtf8(*options.output)
                                 : fs::path("simhost-out") /
                                       platform::PathFromUtf8(ScenarioBaseName(options.scenario))),
          outDir_(folder_.Path()),
          servers_(options.coupling ? VelxServers::Mode::Coupling : VelxServers::Mode::Simhost,
                   outDir_) {}

    // Returns the exit code.
    int Execute() {
        if (!PrepareOutputFolder()) return kExitUsage;
        BeginOutputs();
        {
            std::optional<StopRequests> stopRequests;
            if (!multiRun_) stopRequests.emplace(kStopNotice);
            try {
                const WorkingDirectory cwd(outDir_);
                StartServers();
                Simulate();
            } catch (const StopRequested&) {
                result_.stopSignal = platform::StopRequest();
            } catch (const std::exception& e) {
                Failed(e.what());
            }
            servers_.StopStarted();
        }
        if (multiRun_ && multiRun_->libraryFailedIn && StartUpFailed())
            context_.startUpFailure =
                "the controller library's error flag is still set from run " +
                std::to_string(multiRun_->libraryFailedIn) +
                " of this process (it stays set while the library is loaded, and every command "
                "fails): make such a study in separate processes, without --in-process";
        if (multiRun_ && !multiRun_->libraryFailedIn && result_.errorStatus >= 3)
            multiRun_->libraryFailedIn = scenario_.runNumber;
        CollectFindings();
        WriteOutputs();
        return Report();
    }

    // The controller library, still loaded, for the next run of a multi-run; null when it was
    // unloaded.
    std::unique_ptr<ControllerLibrary> ReleaseLibrary() { return std::move(library_); }

  private:
    // Copies the scenario's folder into the output folder and checks the configuration files
    // there; false (and the reason told) when the run cannot begin.
    bool PrepareOutputFolder() {
        std::error_code ec;
        const fs::path scenarioDir =
            platform::AbsolutePath(platform::PathFromUtf8(options_.scenario), ec).parent_path();
        if (ec) {
            err_ << "simhost: the scenario's folder cannot be found: " << ec.message() << "\n";
            return false;
        }
        // Told at once, as a problem of the scenario's files is: the run may fail for it later.
        auto warnings = [this] {
            for (const std::string& w : servers_.ConfigurationWarnings()) {
                err_ << "simhost: warning: " << w << "\n";
                result_.incidents.AddWarning(w, -1.0);
            }
        };
        try {
            folder_.Prepare(scenario_, scenarioDir, err_);
            servers_.CheckConfigurations(scenario_);
        } catch (const std::exception& e) {
            // Nothing ran: the folder is left as it was.
            folder_.Abandon();
            warnings();
            err_ << "simhost: " << e.what() << "\n";
            return false;
        }
        warnings();
        return true;
    }

    // The timeline and the record triples are written as the run goes; what the diagrams and the
    // checks need later waits in a temporary file, so that memory does not grow with the run.
    void BeginOutputs() {
        context_.libraryPath = libraryPath_;
        context_.outputFolder = U8(outDir_);
        context_.continueOnError = options_.continueOnError;
        result_.plannedSteps = scenario_.StepCount();
        NoteSettings();
        timeline_ = std::make_unique<OutputFolder::OutputStream>(folder_.Begin("timeline.csv"));
        records_ = std::make_unique<OutputFolder::OutputStream>(folder_.Begin("records.csv"));
        timeline_->Out() << kTimelineHeader;
        records_->Out() << kRecordsHeader;
        log_ = std::make_unique<SpooledLog>(
            scenario_,
            [this](const RecordTriple& r) {
                if (!records_->IsOpen()) return;
                RecordsRow(records_->Out(), r);
                GiveUpIfFailed(*records_);
            },
            [this](const StateChange& c) {
                if (!timeline_->IsOpen()) return;
                TimelineRow(timeline_->Out(), c);
                GiveUpIfFailed(*timeline_);
            });
    }

    // What run.csv tells of the run's settings besides the seed, so that runs made otherwise are
    // not put together unasked: the files as the run found them in its folder (the core may
    // write its configuration back at the end).
    void NoteSettings() {
        settings_.interval = std::to_string(scenario_.interval);
        settings_.stepsPerSecond = std::to_string(scenario_.stepsPerSecond);
        const fs::path scenarioFile =
            outDir_ / platform::PathFromUtf8(options_.scenario).filename();
        settings_.scenarioDigest = ContentDigest({ReadWholeFile(scenarioFile)});
        // Each file once, in the order the controllers name them: in a network one file often
        // holds every controller's entry.
        std::vector<std::string> configurations;
        std::set<fs::path> read;
        for (const ScenarioController& c : scenario_.controllers) {
            const fs::path config = platform::PathFromUtf8(c.configFile);
            const fs::path path =
                (config.is_absolute() ? config : outDir_ / config).lexically_normal();
            if (read.insert(path).second) configurations.push_back(ReadWholeFile(path));
        }
        settings_.configurationDigest = ContentDigest(configurations);
        std::error_code ec;
        const fs::path supply = outDir_ / "velx_supply.xml";
        settings_.supplyDigest = fs::is_regular_file(supply, ec)
                                     ? ContentDigest({ReadWholeFile(supply)})
                                     : std::string("none");
        settings_.version = SIMHOST_VERSION;
    }

    // An output written as the run goes that has failed holds nothing of use: its file goes at
    // once, so that its room is there for the rest of the run (the libraries' files, the
    // servers' logs) and for the outputs at the end.
    void GiveUpIfFailed(OutputFolder::OutputStream& stream) {
        if (stream.Good()) return;
        NoteFailure(stream.Name(), stream.Failure().reason);
        folder_.Discard(stream);
    }

    // An error that ended the run: before the steps the coupling did not start; after them
    // (the steps are done once the simulation has returned them) it is one of the clean-up.
    void Failed(const std::string& reason) {
        if (result_.steps == 0) {
            context_.startUpFailure = reason;
            return;
        }
        if (!result_.Failed()) result_.cleanUpFailed = true;
        result_.incidents.AddError("at the clean-up: " + reason, result_.simulatedSeconds);
    }

    // In the output folder as the working directory.
    void StartServers() { servers_.Prepare(&platform::StopRequest); }

    void Simulate() {
        RunSettings settings;
        settings.consoleMode = options_.console;
        settings.continueOnError = options_.continueOnError;
        settings.stopRequest = &platform::StopRequest;
        settings.check = [this] { return servers_.CheckStarted(); };
        settings.serverOf = [this](int32_t controller) { return servers_.ServerOf(controller); };
        settings.recorder = log_.get();
        settings.startedMs = startedMs_;
        settings.incidents = result_.incidents;
        const bool showProgress = !options_.quiet && platform::IsTerminal(2);
        ProgressBar progress(showProgress, 1.0 / scenario_.stepsPerSecond);
        settings.progress = [&](int64_t done, int64_t total) { progress.Update(done, total); };
        // Once the libraries' windows are up, the watch is renewed (see ExitWatch).
        settings.stepping = [this] { ExitWatch::Renew(); };
        Simulation simulation(scenario_, *library_, settings);
        {
            const ExitWatch watch(*this, simulation);
            result_ = simulation.Run();
        }
        progress.Finish();
        // A server that died in the last moments of a step shows only now.
        if (const std::string problem = servers_.CheckStarted(true); !problem.empty())
            result_.incidents.AddError(problem, result_.simulatedSeconds);
        // Unloading closes the library's error file (its own note) and the panel, which saves
        // its protocol and settings: what goes wrong there counts with the run.
        const HostReportScope unloading([this](int level, const std::string& text) {
            const double time = result_.simulatedSeconds;
            if (level == kLevelCritical || level == kLevelError) {
                if (!result_.Failed()) result_.cleanUpFailed = true;
                result_.incidents.AddError("at the end, the coupling reported: " + OneLine(text),
                                           time);
            } else if (level == kLevelWarning)
                result_.incidents.AddWarning("at the end, the coupling warned: " + OneLine(text),
                                             time);
            return platform::HostAnswer::Continue;
        });
        // In a multi-run the controller library stays loaded: the core, which it unloaded after
        // the last controller's clean-up, is loaded again by the next run.
        if (!multiRun_) library_.reset();
    }

    // Qt's X11 plug-in ends the process (exit(1)) from inside a step when the connection to the
    // display breaks. While the simulation runs, an exit handler catches that end: with the
    // display gone, the outputs so far are written as for a stopped run, the servers are stopped
    // and simhost ends with its own exit code. Exit handlers run in the reverse order of their
    // registration, so it is registered again once the steps begin, to come before the handlers
    // of what the libraries set up in their start-up.
    class ExitWatch {
      public:
        ExitWatch(ScenarioRun& run, const Simulation& simulation) {
            watched_ = &run;
            simulation_ = &simulation;
            Renew();
        }
        ~ExitWatch() {
            watched_ = nullptr;
            simulation_ = nullptr;
        }
        ExitWatch(const ExitWatch&) = delete;
        ExitWatch& operator=(const ExitWatch&) = delete;

        static void Renew() { std::atexit(&OnExit); }

      private:
        static void OnExit() {
            ScenarioRun* run = std::exchange(watched_, nullptr);
            if (run && simulation_ && platform::ProbeDisplay().unreachable)
                run->EndAfterLostDisplay(*simulation_);
        }

        static inline ScenarioRun* watched_ = nullptr;
        static inline const Simulation* simulation_ = nullptr;
    };

    // The libraries are not touched any more: their window system is gone.
    [[noreturn]] void EndAfterLostDisplay(const Simulation& simulation) {
        result_ = simulation.ResultSoFar();
        result_.displayLost = true;
        servers_.StopStarted();
        CollectFindings();
        WriteOutputs();
        const int code = Report();
        out_.flush();
        err_.flush();
        // The run's own lines went to its log: the study's reader learns of it here.
        if (multiRun_ && multiRun_->studyErr)
            *multiRun_->studyErr << "simhost: the display was lost during the run in "
                                 << U8(outDir_) << " (see its log): its outputs are partial, the "
                                 << "study ends without its own files; simhost collect "
                                 << U8(outDir_.parent_path()) << " gathers the runs\n"
                                 << std::flush;
        platform::EndProcessNow(code);
    }

    // What the run left behind besides its own records: the servers' logs, the checks of the
    // signals against the scenario, the library's error file, the coupling's protocol.
    void CollectFindings() {
        servers_.CollectCouplingLogs();
        context_.servers = servers_.SummaryLines();
        // A start that failed: the server may well know why.
        if (!context_.startUpFailure.empty() || result_.startUpFailed)
            context_.serverLogs = servers_.LogErrors(context_.startUpFailure);
        if (result_.steps > 0) {
            CheckSignalTimes(scenario_, *log_, result_.simulatedSeconds, result_.incidents);
            CheckConflicts(scenario_, *log_, result_.simulatedSeconds, result_.incidents);
        }
        context_.errorFileName = ErrorFileOf(result_, outDir_);
        fs::path errorFile = outDir_ / platform::PathFromUtf8(context_.errorFileName);
        // In a multi-run the library keeps the file that an earlier run's folder holds.
        if (multiRun_ && context_.errorFileName.empty() && !multiRun_->errorFile.empty() &&
            !result_.errorFileName.empty() &&
            U8(multiRun_->errorFile.filename()) == result_.errorFileName) {
            errorFile = multiRun_->errorFile;
            context_.errorFileName = U8(errorFile);
            context_.errorFileOfEarlierRun = true;
        }
        // The controller library writes its error file in the system's code page.
        if (!context_.errorFileName.empty()) {
            context_.errorFileText = support::AnsiToWide(ReadWholeFile(errorFile));
            if (multiRun_ && multiRun_->errorFile.empty()) multiRun_->errorFile = errorFile;
        }
        std::error_code ec;
        if (const std::string protocol = ProtocolFileOf(scenario_, outDir_);
            !protocol.empty() && fs::is_regular_file(outDir_ / protocol, ec))
            context_.protocolFile = protocol;
    }

    // Every output that can be written is written; each one that cannot is named. The most
    // important go first, so that a disk that fills up takes the least of the run: summary.txt
    // and run.csv, the tables, the timeline, the diagrams, the report. On a full disk the
    // timeline and the records give their room to the first ones; the diagrams and the report
    // leave room for summary.txt, run.csv and the marker to name what is missing.
    void WriteOutputs() {
        for (OutputFolder::OutputStream* stream : {timeline_.get(), records_.get()})
            if (stream->IsOpen()) GiveUpIfFailed(*stream);
        WriteSummary();
        // run.csv tells the exit code. Until the end it tells the one of a run with an output
        // missing: the code of this run should run.csv not be written again.
        WriteRunInfo(true);
        using Produce = std::function<void(std::ostream&)>;
        std::vector<std::pair<std::string, Produce>> tables, diagrams;
        const std::string summaryCsv = result_.steps > 0 ? SummaryCsv(scenario_, result_) : "";
        auto diagram = [&](double to) {
            return [&, to](std::ostream& out) {
                if (!log_->Good())
                    throw std::runtime_error("the run's temporary file could not be written");
                WriteSignalDiagram(out, scenario_, result_, *log_, 0.0, to);
            };
        };
        if (result_.steps > 0) {
            tables.emplace_back("summary.csv",
                                [&summaryCsv](std::ostream& out) { out << summaryCsv; });
            tables.emplace_back("junctions.csv", [&](std::ostream& out) {
                WriteJunctionsCsv(out, scenario_, result_);
            });
            if (!scenario_.links.empty())
                tables.emplace_back("corridor.csv", [&](std::ostream& out) {
                    WriteCorridorCsv(out, scenario_, result_);
                });
            if (scenario_.interval > 0)
                tables.emplace_back("intervals.csv", [&](std::ostream& out) {
                    WriteIntervalsCsv(out, scenario_, result_);
                });
            tables.emplace_back(
                "queues.csv", [&](std::ostream& out) { WriteQueuesCsv(out, scenario_, result_); });
            tables.emplace_back("delays.csv",
                                [&](std::ostream& out) { WriteDelaysCsv(out, result_); });
            diagrams.emplace_back("signals.svg",
                                  diagram(std::min(kDiagramWindow, result_.simulatedSeconds)));
            if (result_.simulatedSeconds > kDiagramWindow)
                diagrams.emplace_back("signals_full.svg", diagram(result_.simulatedSeconds));
        } else {
            folder_.Discard(*timeline_);
            folder_.Discard(*records_);
        }
        // Should the run end here, its marker tells that outputs are missing, and lists them for
        // the next run into the folder.
        std::vector<std::string> coming{kReportFile};
        for (const auto* list : {&tables, &diagrams})
            for (const auto& output : *list)
                coming.push_back(output.first);
        for (const OutputFolder::OutputStream* stream : {timeline_.get(), records_.get()})
            if (stream->IsOpen()) coming.push_back(stream->Name());
        folder_.Seal(std::string(OutputFolder::kIncomplete) +
                         ": the run ended before all of its outputs were written",
                     coming);
        for (const auto& [name, produce] : tables)
            WriteBeforeTheTimeline(name, [&, name = name, produce = produce](OutputFailure* f) {
                return folder_.Write(name, produce, f);
            });
        // The timeline and the records are written already: they only take their places.
        for (OutputFolder::OutputStream* stream : {timeline_.get(), records_.get()}) {
            if (!stream->IsOpen()) continue;
            OutputFailure failure;
            if (!folder_.Commit(*stream, &failure)) NoteFailure(stream->Name(), failure.reason);
        }
        for (const auto& [name, produce] : diagrams) {
            OutputFailure failure;
            if (!folder_.Write(name, produce, &failure, RoomForTheLastWrites()))
                NoteFailure(name, failure.reason);
        }
        // The report is made from the files above, summary.txt and the marker's outcome among
        // them.
        WriteSummaryAgain();
        folder_.Seal(MarkerOutcome());
        OutputFailure reportFailure;
        if (!folder_.Write(
                kReportFile, [this](std::ostream& out) { out << RunReportHtml(outDir_); },
                &reportFailure, RoomForTheLastWrites()))
            NoteFailure(kReportFile, reportFailure.reason);
        WriteRunInfo(false);
        WriteSummaryAgain();
        if (folder_.Seal(MarkerOutcome())) return;
        // Its earlier version stays, which says that outputs are missing.
        NoteFailure(OutputFolder::kMarker, "it cannot be written");
        WriteRunInfo(false);
        WriteSummaryAgain();
    }

    // An output that could not be written, with the reason (which replaces what an earlier try
    // of it told).
    void NoteFailure(const std::string& name, const std::string& reason) {
        const std::string entry = name + ": " + reason;
        for (std::string& failed : context_.failedOutputs)
            if (failed.rfind(name + ": ", 0) == 0) {
                failed = entry;
                return;
            }
        context_.failedOutputs.push_back(entry);
    }

    // An output that is written after all.
    void ForgetFailure(const std::string& name) {
        std::erase_if(context_.failedOutputs,
                      [&](const std::string& failed) { return failed.rfind(name + ": ", 0) == 0; });
    }

    // Writes an output that matters more than the timeline and the records: on a full disk they
    // give up their room to it, the records first. `write` says whether it was written.
    bool WriteBeforeTheTimeline(const std::string& name,
                                const std::function<bool(OutputFailure*)>& write) {
        for (;;) {
            OutputFailure failure;
            if (write(&failure)) {
                ForgetFailure(name);
                return true;
            }
            if (!failure.noSpace || !GiveWay()) {
                NoteFailure(name, failure.reason);
                return false;
            }
        }
    }

    // False when neither the records nor the timeline has room left to give.
    bool GiveWay() {
        for (OutputFolder::OutputStream* stream : {records_.get(), timeline_.get()}) {
            if (!stream->IsOpen()) continue;
            folder_.Discard(*stream);
            NoteFailure(stream->Name(), "No space left on device: its room was given to the "
                                        "outputs that matter more");
            return true;
        }
        return false;
    }

    // What summary.txt, run.csv and the marker need to be written once more, one after the
    // other, each naming more missing outputs: the new file is written beside the old one, so
    // the room the largest takes now and a block more.
    std::uintmax_t RoomForTheLastWrites() const {
        constexpr std::uintmax_t kBlock = 4096;
        std::uintmax_t room = 0;
        for (const char* name : {kSummaryFile, RunInfo::kFile, OutputFolder::kMarker})
            room = std::max(room, folder_.SpaceOf(name) + kBlock);
        return room;
    }

    // summary.txt, which names the outputs that could not be written.
    void WriteSummary() {
        ForgetFailure(kSummaryFile);
        summaryWritten_ = WriteBeforeTheTimeline(kSummaryFile, [this](OutputFailure* failure) {
            summaryTells_ = context_.failedOutputs;
            return folder_.Write(kSummaryFile, SummaryText(scenario_, result_, context_), failure);
        });
    }

    // summary.txt once more when the outputs it names have changed since it was written, or
    // when it could not be written; should that not fit, an earlier one stays.
    void WriteSummaryAgain() {
        std::vector<std::string> tells = context_.failedOutputs;
        std::erase_if(tells, [](const std::string& failed) {
            return failed.rfind(std::string(kSummaryFile) + ": ", 0) == 0;
        });
        if (!summaryWritten_ || tells != summaryTells_) WriteSummary();
    }

    // run.csv; `anOutputMissing` gives the exit code of a run with an output that could not be
    // written. Written again only when that changes what it tells.
    void WriteRunInfo(bool anOutputMissing) {
        ForgetFailure(RunInfo::kFile);
        WriteBeforeTheTimeline(RunInfo::kFile, [&](OutputFailure* failure) {
            const std::string text = RunInfoCsv(Info(anOutputMissing));
            if (text == runInfoText_) return true;
            if (!folder_.Write(RunInfo::kFile, text, failure)) return false;
            runInfoText_ = text;
            return true;
        });
    }

    // The marker's outcome: the run's, or "incomplete: ..." with the outputs that are missing.
    std::string MarkerOutcome() const {
        if (context_.failedOutputs.empty()) return OutcomeText(result_, context_);
        std::string names;
        for (const std::string& failed : context_.failedOutputs)
            names += (names.empty() ? "" : ", ") + failed.substr(0, failed.find(": "));
        return std::string(OutputFolder::kIncomplete) + ": not written: " + names + "; " +
               OutcomeText(result_, context_);
    }

    bool StartUpFailed() const { return !context_.startUpFailure.empty() || result_.startUpFailed; }

    // What run.csv tells a study about this run.
    RunInfo Info(bool anOutputMissing) const {
        RunInfo info = settings_;
        info.scenario = scenario_.name;
        info.seed = scenario_.seed;
        info.duration = scenario_.duration;
        info.warmUp = static_cast<double>(scenario_.warmUp);
        info.steps = result_.steps;
        info.plannedSteps = result_.plannedSteps;
        info.outcome = StartUpFailed() || result_.Failed() ? "failed"
                       : result_.Partial()                 ? "partial"
                                                           : "complete";
        info.exitCode = ExitCodeOf(result_, StartUpFailed(),
                                   anOutputMissing || !context_.failedOutputs.empty());
        if (!context_.startUpFailure.empty())
            info.firstError = "the coupling did not start: " + context_.startUpFailure;
        else if (const Incident* first = result_.incidents.FirstError())
            info.firstError = "at " + WhenText(first->firstTime) + ": " + first->text;
        return info;
    }

    // Standard error: how it ended, the first error and the counts, once. Returns the exit code.
    int Report() {
        const bool startUpFailed = StartUpFailed();
        for (const auto& f : context_.failedOutputs)
            err_ << "simhost: error: an output could not be written: " << f << "\n";
        if (!context_.startUpFailure.empty())
            err_ << "simhost: error: the coupling did not start: " << context_.startUpFailure
                 << "\n";
        if (const Incident* first = result_.incidents.FirstError()) {
            err_ << "simhost: error: " << (startUpFailed ? "the coupling did not start: " : "")
                 << "first error at " << WhenText(first->firstTime) << ": " << first->text;
            if (const int64_t further = result_.incidents.ErrorCount() - 1; further > 0)
                err_ << " (" << FurtherErrorsText(further) << " after it)";
            err_ << "\n";
        }
        for (const std::string& server : result_.unansweredServers)
            err_ << "simhost: error: " << server << "\n";
        for (const ServerLogQuote& log : context_.serverLogs) {
            if (log.lines.empty()) {
                err_ << "simhost: see the VELX server's log " << U8(outDir_ / log.file) << "\n";
                continue;
            }
            err_ << "simhost: the VELX server's own reason, from its log " << U8(outDir_ / log.file)
                 << ":\n";
            for (const std::string& line : log.lines)
                err_ << "  " << line << "\n";
        }
        if (const int code = StopExitCode(result_.stopSignal, result_.displayLost); code != 0)
            err_ << "simhost: " << StopCause(code) << ": stopped "
                 << StoppedWhen(result_.steps, result_.plannedSteps)
                 << "; the outputs are partial\n";
        else if (result_.Failed() && result_.Partial() && !startUpFailed)
            err_ << "simhost: the run stopped after " << result_.steps << " of "
                 << result_.plannedSteps << " steps (--on-error continue would go on)\n";
        if (result_.incidents.ErrorCount() + result_.incidents.WarningCount() > 0) {
            err_ << "simhost: errors: " << result_.incidents.ErrorCount()
                 << ", warnings: " << result_.incidents.WarningCount();
            // Where it names them all.
            if (summaryWritten_) err_ << "; see " << U8(outDir_ / kSummaryFile);
            err_ << "\n";
        }
        out_ << "simhost: " << result_.steps << " of " << result_.plannedSteps << " steps, "
             << scenario_.controllers.size() << " controller(s), " << result_.wallSeconds
             << " s wall time; outputs in " << U8(outDir_) << "\n";
        return ExitCodeOf(result_, startUpFailed, !context_.failedOutputs.empty());
    }

    const Options& options_;
    Scenario scenario_;
    std::string libraryPath_;
    std::unique_ptr<ControllerLibrary> library_;
    MultiRunState* multiRun_;
    uint64_t startedMs_;
    std::ostream& out_;
    std::ostream& err_;
    OutputFolder folder_;
    fs::path outDir_;
    VelxServers servers_;
    SummaryContext context_;
    RunResult result_;
    std::unique_ptr<OutputFolder::OutputStream> timeline_;
    std::unique_ptr<OutputFolder::OutputStream> records_;
    std::unique_ptr<SpooledLog> log_;
    RunInfo settings_; // the settings of run.csv
    bool summaryWritten_ = false;
    std::vector<std::string> summaryTells_; // the failed outputs summary.txt names
    std::string runInfoText_;               // what run.csv holds
};

// The runs of a study one after the other in this process, the way the simulator's multi-run
// drives the libraries: the controller library stays loaded from the first run to the last,
// and each run tells it its run number before its controllers exist.
class MultiRun {
  public:
    MultiRun(const Scenario& scenario, std::string libraryPath,
             std::unique_ptr<ControllerLibrary> library, std::ostream& studyErr)
        : scenario_(scenario), libraryPath_(std::move(libraryPath)), library_(std::move(library)) {
        state_.studyErr = &studyErr;
    }
    MultiRun(const MultiRun&) = delete;
    MultiRun& operator=(const MultiRun&) = delete;

    // One run with its seed, run number and output folder; its exit code.
    int Run(const Options& options, std::ostream& out, std::ostream& err) {
        if (!library_) {
            try {
                library_ = std::make_unique<ControllerLibrary>(libraryPath_);
            } catch (const LibraryError& e) {
                err << "simhost: " << e.what() << "\n";
                return kExitLibrary;
            }
        }
        Scenario scenario = scenario_;
        if (options.seed) scenario.seed = *options.seed;
        if (options.runNumber) scenario.runNumber = *options.runNumber;
        ScenarioRun run(options, std::move(scenario), libraryPath_, std::move(library_),
                        platform::TickCountMs(), out, err, &state_);
        const int code = run.Execute();
        library_ = run.ReleaseLibrary();
        return code;
    }

    // Unloads the controller library, as the simulator does when it ends: it closes its error
    // file then, and what it reports goes to `err`.
    void End(std::ostream& err) {
        if (!library_) return;
        const HostReportScope unloading([&err](int, const std::string& text) {
            err << "simhost: the controller library at its unload: " << OneLine(text) << "\n";
            return platform::HostAnswer::Continue;
        });
        library_.reset();
    }

  private:
    Scenario scenario_;
    std::string libraryPath_;
    std::unique_ptr<ControllerLibrary> library_;
    MultiRunState state_;
};

} // namespace

void SetProgramAsCalled(std::string program) {
    ProgramAsCalled() = std::move(program);
}

int RunSimhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const uint64_t startedMs = platform::TickCountMs();
    // The window system libraries of the core and the configuration library want a runtime
    // folder of the user's own.
    platform::EnsureRuntimeDirectory();
    // A message that cannot be shown (standard error a pipe whose reader ended) is lost, not the
    // run.
    platform::IgnoreBrokenPipes();
    for (const Command& command : kCommands)
        if (!args.empty() && args.front() == command.name)
            return command.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    Options options;
    try {
        options = ParseOptions(args);
    } catch (const UsageError& e) {
        return UsageFailure(err, "simhost", e, kRunUsage);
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
    if (options.warmUp) scenario.warmUp = *options.warmUp;
    if (options.interval) scenario.interval = *options.interval;
    if (options.runNumber) scenario.runNumber = *options.runNumber;
    if (static_cast<double>(scenario.warmUp) >= scenario.duration) {
        const std::string from = options.warmUp ? "--warm-up" : "the scenario's warmUp";
        return UsageFailure(err, "simhost",
                            UsageError(from + " (" + std::to_string(scenario.warmUp) +
                                       " s) must be shorter than the duration (" +
                                       SecondsText(scenario.duration) +
                                       "): no time would be left for the figures"),
                            kRunUsage);
    }
    // A study starts simhost again for every run, unless its runs are to go the way of the
    // simulator's multi-run.
    if (options.runs && !options.inProcess)
        return RunStudy(options, scenario,
                        options.plan && !ProgramAsCalled().empty() ? ProgramAsCalled()
                                                                   : platform::HostProgramPath(),
                        out, err);

    std::error_code ec;
    std::string libraryPath =
        U8(platform::AbsolutePath(platform::PathFromUtf8(options.library
                                                             ? *options.library
                                                             : platform::HostProgramDirectory() +
                                                                   "Mavo_Vissim" +
                                                                   platform::SharedLibrarySuffix()),
                                  ec)
               .lexically_normal());
    std::unique_ptr<ControllerLibrary> library;
    try {
        library = std::make_unique<ControllerLibrary>(libraryPath);
    } catch (const LibraryError& e) {
        err << "simhost: " << e.what() << "\n";
        return kExitLibrary;
    }
    if (options.runs) {
        MultiRun multiRun(scenario, std::move(libraryPath), std::move(library), err);
        const StudyRunner runner = [&multiRun](const Options& run, std::ostream& runOut,
                                               std::ostream& runErr) {
            return multiRun.Run(run, runOut, runErr);
        };
        const int code =
            RunStudy(options, scenario, platform::HostProgramPath(), out, err, &runner);
        multiRun.End(err);
        return code;
    }
    ScenarioRun run(options, std::move(scenario), std::move(libraryPath), std::move(library),
                    startedMs, out, err);
    return run.Execute();
}

} // namespace simhost
