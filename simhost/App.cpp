#include "App.h"

#include "ControllerLibrary.h"
#include "Options.h"
#include "Outputs.h"
#include "Progress.h"
#include "Scenario.h"
#include "Simulation.h"

#include "platform/DynLib.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace simhost {

namespace {

namespace fs = std::filesystem;

std::string U8(const fs::path& path) {
    return platform::PathToUtf8(path);
}

class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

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

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw OutputError(U8(path) + ": cannot be written");
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsOwnOutput(const std::string& name) {
    static const std::set<std::string> kOutputs = {"timeline.csv", "records.csv", "signals.svg",
                                                   "signals_full.svg", "summary.txt"};
    return kOutputs.count(name) > 0 ||
           (name.rfind("Mavo_Vissim", 0) == 0 && name.find(".err") != std::string::npos);
}

// Copies the scenario's folder (its files, and the folders of configuration files named with
// a sub-folder) into the output folder, after removing what an earlier run left there.
void PrepareOutputFolder(const Scenario& scenario, const fs::path& scenarioDir,
                         const fs::path& outDir, std::ostream& err) {
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (!fs::is_directory(outDir))
        throw OutputError(U8(outDir) + ": the output folder cannot be created" +
                          (ec ? ": " + ec.message() : std::string()));
    if (fs::equivalent(outDir, scenarioDir, ec))
        throw OutputError(U8(outDir) + ": the output folder must not be the scenario's own folder");
    for (const auto& entry : fs::directory_iterator(outDir, ec))
        if (entry.is_regular_file() && IsOwnOutput(U8(entry.path().filename())))
            fs::remove(entry.path(), ec);

    std::set<fs::path> folders = {fs::path()};
    for (const auto& c : scenario.controllers) {
        const fs::path config = platform::PathFromUtf8(c.configFile);
        if (config.is_absolute()) {
            err << "simhost: warning: the configuration file " << c.configFile << " of controller "
                << c.number
                << " is given with an absolute path; the run uses it in place and may change it\n";
            continue;
        }
        if (!fs::is_regular_file(scenarioDir / config))
            throw OutputError(scenario.file + ": the configuration file \"" + c.configFile +
                              "\" of controller " + std::to_string(c.number) +
                              " does not exist in " + U8(scenarioDir));
        folders.insert(config.parent_path());
    }
    for (const auto& rel : folders) {
        const fs::path from = scenarioDir / rel, to = outDir / rel;
        fs::create_directories(to, ec);
        for (const auto& entry : fs::directory_iterator(from, ec)) {
            if (!entry.is_regular_file()) continue;
            fs::copy_file(entry.path(), to / entry.path().filename(),
                          fs::copy_options::overwrite_existing, ec);
            if (ec)
                throw OutputError(U8(entry.path()) + ": cannot be copied to " + U8(to) + ": " +
                                  ec.message());
        }
    }
}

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

} // namespace

int RunSimhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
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
    const fs::path outDir =
        fs::absolute(options.output
                         ? platform::PathFromUtf8(*options.output)
                         : fs::path("simhost-out") /
                               platform::PathFromUtf8(ScenarioBaseName(options.scenario)))
            .lexically_normal();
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

    RunResult result;
    try {
        PrepareOutputFolder(scenario, scenarioDir, outDir, err);
        WorkingDirectory cwd(outDir);
        RunSettings settings;
        settings.consoleMode = options.console;
        const bool showProgress = !options.quiet && platform::IsTerminal(2);
        ProgressBar progress(showProgress, 1.0 / scenario.stepsPerSecond);
        settings.progress = [&](int64_t done, int64_t total) { progress.Update(done, total); };
        Simulation simulation(scenario, *library, settings);
        result = simulation.Run();
        progress.Finish();
        // Unloading closes the library's error file.
        library.reset();
    } catch (const OutputError& e) {
        err << "simhost: " << e.what() << "\n";
        return kExitUsage;
    } catch (const fs::filesystem_error& e) {
        err << "simhost: " << e.what() << "\n";
        return kExitUsage;
    }

    try {
        SummaryContext context;
        context.libraryPath = libraryPath;
        context.outputFolder = U8(outDir);
        context.errorFileName = ErrorFileOf(result, outDir);
        if (!context.errorFileName.empty())
            context.errorFileText = ReadFile(outDir / context.errorFileName);
        WriteFile(outDir / "timeline.csv", TimelineCsv(result));
        WriteFile(outDir / "records.csv", RecordsCsv(result));
        WriteFile(outDir / "signals.svg",
                  SignalDiagramSvg(scenario, result, 0.0,
                                   std::min(kDiagramWindow, result.simulatedSeconds)));
        if (result.simulatedSeconds > kDiagramWindow)
            WriteFile(outDir / "signals_full.svg",
                      SignalDiagramSvg(scenario, result, 0.0, result.simulatedSeconds));
        WriteFile(outDir / "summary.txt", SummaryText(scenario, result, context));
    } catch (const OutputError& e) {
        err << "simhost: " << e.what() << "\n";
        return kExitUsage;
    }

    for (const auto& e : result.errors)
        err << "simhost: error: " << e << "\n";
    out << "simhost: " << result.steps << " of " << result.plannedSteps << " steps, "
        << scenario.controllers.size() << " controller(s), " << result.wallSeconds
        << " s wall time; outputs in " << U8(outDir) << "\n";
    return result.Failed() ? kExitControllerErrors : kExitOk;
}

} // namespace simhost
