// The coupling's configuration files as simhost finds them in the output folder, and the VELX
// servers they name: which ones answer already, which ones this run starts (on a port of its
// own where the configuration uses the built-in default port) and stops again.
#pragma once

#include "Scenario.h"

#include "platform/ChildProcess.h"
#include "server_client/StgMavoDM.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace simhost {

// A configuration file that does not fit the scenario (exit code 2).
class ConfigurationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A VELX server that cannot be used or started (exit code 4).
class ServerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Stopped by a stop request while waiting for a server.
class StopRequested : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The port the coupling uses when a configuration names none.
inline constexpr int32_t kDefaultServerPort = kDefaultVELXServerPort;

// What a probe of a server address found.
struct ProbeResult {
    enum Kind { VelxServer, Refused, OtherProgram, NoAnswer } kind = Refused;
    std::string detail; // what answered, or why nothing did
};

// Asks host:port for its task list with short time-outs, as the coupling checks for a server.
ProbeResult ProbeServer(const std::string& host, int32_t port);

// True for host names of this machine's loopback interface.
bool IsLocalHost(const std::string& host);

// The error lines of a VELX server's log without their time stamps, each with the indented lines
// that continue it (the problems of a supply file, say), every distinct one once; at most
// kMaxLogErrorLines lines, the last of them saying how many more there are.
std::vector<std::string> ErrorLinesInLog(const std::string& log);
inline constexpr std::size_t kMaxLogErrorLines = 20;

// What a server's log says about a failed start.
struct ServerLogQuote {
    std::string file;               // in the output folder
    std::vector<std::string> lines; // ErrorLinesInLog
};

class VelxServers {
  public:
    // Who starts the servers: simhost (checks and starts them before the coupling does) or the
    // coupling alone, as in the real simulator.
    enum class Mode { Simhost, Coupling };

    VelxServers(Mode mode, std::filesystem::path outDir);
    // Stops the servers this run started, if that has not happened yet.
    ~VelxServers();
    VelxServers(const VelxServers&) = delete;
    VelxServers& operator=(const VelxServers&) = delete;

    // Checks the configuration files of the scenario's controllers (copied into the output
    // folder, the working directory): each must be readable and hold the controller's entry.
    // Throws ConfigurationError.
    void CheckConfigurations(const Scenario& scenario);
    // What that check found to warn about (elements the coupling does not read), also when it
    // threw.
    const std::vector<std::string>& ConfigurationWarnings() const { return warnings_; }

    // Makes sure every server answers, starting those that do not (and those on the default
    // port) and pointing the copied configuration files at their ports. Throws ServerError, or
    // StopRequested when `stopRequest` asks to stop while waiting.
    void Prepare(const std::function<int()>& stopRequest);

    // An error text when a server this run started has ended while the run needs it. After
    // the run (`runOver`) an exit the coupling asked for (exit code 0) is no error.
    std::string CheckStarted(bool runOver = false);

    // Stops the servers this run started (asks them to exit, then ends them).
    void StopStarted();

    // With Mode::Coupling: copies what the servers the coupling started wrote into their log
    // during the run (the coupling appends to one log per port in the temporary folder).
    void CollectCouplingLogs();

    // The server a controller's configuration names, "host:port"; empty when none does.
    std::string ServerOf(int32_t controller) const;

    // One line per server for the summary.
    std::vector<std::string> SummaryLines() const;
    // The log files (in the output folder) of the servers this run started.
    std::vector<std::string> LogFiles() const;
    // The error lines of those logs, for a run whose start failed; lines already in `told` (the
    // failure's own text) are left out.
    std::vector<ServerLogQuote> LogErrors(const std::string& told) const;

  private:
    struct Server {
        std::string host;
        int32_t configuredPort = 0;
        int32_t port = 0; // where it answers
        std::string command;
        int32_t heap = 0;
        std::vector<int32_t> controllers;
        std::vector<std::string> configFiles; // per controller, in the output folder or absolute
        bool inPlace = false; // a configuration file outside the output folder: never rewritten
        enum class State { Unchecked, Found, Started, Coupling } state = State::Unchecked;
        std::string logFile;
        std::unique_ptr<platform::ChildProcess> process;
        std::string endedEarly;
        bool stopped = false;
        std::uintmax_t couplingLogStart = 0; // size of the coupling's log before the run
    };

    void Start(Server& server, const std::function<int()>& stopRequest);
    void PointConfigurationsAt(const Server& server) const;
    void KeepFoundServersRunning();
    std::string ControllerList(const Server& server) const;
    std::string NextLogName() const;

    Mode mode_;
    std::filesystem::path outDir_;
    std::vector<Server> servers_;
    std::string firstConfigFile_;
    bool firstInPlace_ = false;
    std::string panelNote_;
    std::vector<std::string> warnings_;
};

} // namespace simhost
