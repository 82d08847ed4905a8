/*
 * Checks the scenario's controller configuration files and manages the VELX servers they name.
 * CheckConfigurations reads each file once, queues warnings about unknown elements and cycle
 * times, and groups the controllers by host and configured port into `servers_`. Prepare then goes
 * through those servers: it leaves each to the coupling, only probes it if it is remote, uses a
 * local one that already answers, or starts a child process, waits for the port it reports and
 * rewrites the configuration files to name that port. During and after the run, CheckStarted,
 * StopStarted, CollectCouplingLogs, SummaryLines and LogErrors act on the same `servers_` list.
 * Prepare therefore finds nothing to do unless CheckConfigurations ran first.
 */
#include "VelxServers.h"

#include "SupplyPlans.h"

#include "ConfigCheck.h"
#include "Incidents.h"
#include "OutputFolder.h"

#include "server_client/BTProps.h"
#include "server_client/ConfigFile.h"
#include "server_client/HttpClient.h"
#include "server_client/StgMavoDM.h"
#include "server_client/XMLDoc.h"
#include "support/StringUtils.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Signals.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace simhost {

namespace fs = std::filesystem;

namespace {

// A probe must not hang on a program that accepts connections and never answers.
constexpr long kProbeConnectMs = 2000;
// The whole-request limit passed to each probe's Post, on top of the separate connect limit.
constexpr long kProbeTotalMs = 5000;
// How long a started server may take until it answers.
constexpr uint64_t kStartTimeoutMs = 30000;
// The pause between two checks of a starting server. Within kStartTimeoutMs that allows at most
// about 600 rounds, fewer when probes take time.
constexpr uint32_t kStartPollMs = 50;

// What came back from a request: an answer, or the transport's failure.
struct Reply {
    // `failure` and `error` mean something only when `answered` is false; `status` and `body` only
    // when it is true.
    bool answered = false;
    THttpFailure failure = THttpFailure::Other;
    long status = 0;
    std::string body;
    std::string error;
};

// Catches only EHttpError, so any other exception from the client reaches the caller.
Reply Post(const std::string& url, const std::string& body) {
    Reply reply;
    try {
        // A connection of its own, closed again at once: nothing is kept between probes.
        THttpClient client;
        client.SetConnectTimeout(kProbeConnectMs);
        THttpResponse response = client.Post(url, body, kProbeTotalMs);
        reply.answered = true;
        reply.status = response.Status;
        // A probe looks only at the beginning of whatever answers.
        response.Body.resize(std::min<std::size_t>(response.Body.size(), 4096));
        reply.body = std::move(response.Body);
    } catch (const EHttpError& e) {
        reply.failure = e.Failure();
        reply.error = e.what();
    }
    return reply;
}

// The server's own reason for ending: its last error line, else its last line.
std::string ReasonInLog(const std::string& log) {
    // Walks every line and keeps the last one that looks like an error. The last non-empty line is
    // kept as the fallback.
    std::istringstream lines(log);
    std::string line, lastError, last;
    while (std::getline(lines, line)) {
        // Strips trailing carriage returns and spaces, so CRLF logs and padded lines compare the
        // same as plain ones.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty()) continue;
        last = line;
        // " ERROR " is 7 characters, so `p + 7` keeps only the text after the marker: "x ERROR
        // port in use" gives "port in use".
        if (const auto p = line.find(" ERROR "); p != std::string::npos)
            lastError = line.substr(p + 7);
        else if (line.rfind("Error:", 0) == 0 || line.find("not started") != std::string::npos)
            lastError = line;
    }
    // Prefers the last error line, then the last line. A log with no non-blank line yields a fixed
    // phrase instead of an empty reason.
    return !lastError.empty() ? lastError : !last.empty() ? last : "its log is empty";
}

// Strips the quotes only when both ends hold one. A lone `"` (size 1) and a text quoted on one
// side only come back unchanged.
std::string Unquoted(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// Folds ASCII letters only, leaving every other byte as it is. Used where host names are compared.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The SCNr values of the <SignalControl> entries of a configuration document.
std::vector<int64_t> ControllerNumbers(const pugi::xml_node& root) {
    std::vector<int64_t> numbers;
    for (pugi::xml_node child : root.children()) {
        if (!IsElementNamed(child, "SignalControl")) continue;
        // The parsed value passes through uint32_t, so it matches the keys SignalControls builds.
        // A negative SCNr therefore shows up as its 32-bit unsigned value.
        if (const pugi::xml_node nr = ChildByName(child, "SCNr"))
            if (const auto value = support::ParseInt64(support::TrimBlanks(NodeText(nr))))
                numbers.push_back(static_cast<uint32_t>(*value));
    }
    return numbers;
}

// The <SignalControl> entries of a configuration document by the number of their first SCNr; of
// entries with the same number the first. Built once per file: a network's file holds every
// controller.
std::unordered_map<uint32_t, pugi::xml_node> SignalControls(const pugi::xml_node& root) {
    // Entries without an SCNr, or whose SCNr text does not parse, get no key and can never be
    // found.
    std::unordered_map<uint32_t, pugi::xml_node> controls;
    for (pugi::xml_node child : root.children()) {
        if (!IsElementNamed(child, "SignalControl")) continue;
        // try_emplace leaves an existing key alone, so of two entries with the same number the
        // first in the document wins.
        if (const pugi::xml_node nr = ChildByName(child, "SCNr"))
            if (const auto value = support::ParseInt64(support::TrimBlanks(NodeText(nr))))
                controls.try_emplace(static_cast<uint32_t>(*value), child);
    }
    return controls;
}

// Converts the controller number to uint32_t as the keys were. A missing one yields an empty node,
// which tests as false.
pugi::xml_node Find(const std::unordered_map<uint32_t, pugi::xml_node>& controls,
                    int32_t controller) {
    const auto found = controls.find(static_cast<uint32_t>(controller));
    return found == controls.end() ? pugi::xml_node() : found->second;
}

// The value the coupling takes for a known element of the configuration file, as text.
std::optional<std::string> ValueOf(const TSC_XMLData& record, const std::string& name) {
    // Each element name the table knows maps to the record's current value, rendered as text the
    // way the configuration file would hold it.
    const std::pair<const char*, std::string> values[] = {
        {"ZNr", std::to_string(record.FZNr)},
        {"FNr", std::to_string(record.FFNr)},
        {"RelKnoten", std::to_string(record.FRelKnoten)},
        {"VELXServerIP", record.FVELXServerIP},
        {"VELXServerPort", std::to_string(record.FVELXServerPort)},
        {"JavaMaxHeapSize", std::to_string(record.FJavaMaxHeapSize)},
        {"VELXServer", record.FVELXServer},
        {"VELXServerMode", std::to_string(static_cast<int>(record.FVELXServerMode))},
        {"UseZentrale", record.FZentrale ? "true" : "false"},
        {"ZentraleZNr", std::to_string(record.FZentraleZNr)},
        {"ZentraleFNr", std::to_string(record.FZentraleFNr)},
        {"DataDir", record.FZentraleDataDir},
        {"BTSettings", record.FBTSettings},
    };
    // Linear search. A name outside the table yields nullopt, and UnknownElementText then adds no
    // value clause.
    for (const auto& [known, value] : values)
        if (name == known) return value;
    return std::nullopt;
}

// A warning about an element the coupling does not read; with the controller's record, what the
// element it probably meant is left at.
std::string UnknownElementText(const std::string& file, const UnknownElement& u,
                               const TSC_XMLData* record) {
    // The line part is added only for a known line (greater than 0).
    std::string text = "configuration file " + file +
                       (u.line > 0 ? ": line " + std::to_string(u.line) : std::string()) + ": <" +
                       u.element + "> in <" + u.parent +
                       "> is no element the coupling reads: it is ignored";
    // Without a suggested element the warning ends here, with no parenthesis.
    if (u.meant.empty()) return text;
    text += " (is it <" + u.meant + ">? There is no <" + u.meant + "> in <" + u.parent + ">";
    const std::optional<std::string> value = record ? ValueOf(*record, u.meant) : std::nullopt;
    if (value) {
        // The value is compared with the same element of a default-constructed record, so the text
        // can say the coupling falls back to its default.
        const bool isDefault = value == ValueOf(TSC_XMLData(), u.meant);
        // An empty text value, such as an unset server command, is shown as "none" rather than as
        // an element with nothing after it.
        text += ", so the coupling uses " +
                (value->empty() ? std::string("none") : u.meant + " " + *value) +
                (isDefault ? ", the default" : "");
    }
    return text + ")";
}

} // namespace

// Collects error entries, each a first line plus its indented continuation lines, drops repeated
// entries and caps the result at kMaxLogErrorLines.
std::vector<std::string> ErrorLinesInLog(const std::string& log) {
    // An entry: its first line, then the lines that continue it.
    std::vector<std::vector<std::string>> entries;
    bool inError = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty()) continue;
        // Indented lines, such as those of a stack trace, belong to the entry above them. They are
        // kept only while that entry is an error, trimmed and re-indented by two spaces.
        const bool continues = line.front() == ' ' || line.front() == '\t';
        if (continues) {
            if (inError) entries.back().push_back("  " + std::string(support::TrimBlanks(line)));
            continue;
        }
        // Any unindented line ends the current entry, even one that is no error. Continuation
        // lines after it are then dropped.
        inError = false;
        std::string text;
        // Only three kinds of lines start an entry: the text after " ERROR ", a line starting
        // "Error:", or one starting "Exception in thread".
        if (const auto p = line.find(" ERROR "); p != std::string::npos)
            text = support::TrimBlanks(std::string_view(line).substr(p + 7));
        else if (line.rfind("Error:", 0) == 0 || line.rfind("Exception in thread", 0) == 0)
            text = line;
        if (text.empty()) continue;
        entries.push_back({text});
        inError = true;
    }
    // A server that tries again writes the same entry again.
    std::vector<std::vector<std::string>> distinct;
    // Whole entries are compared, first line and continuations together. The first occurrence
    // keeps its place; the search is quadratic in the number of entries.
    for (auto& e : entries)
        if (std::find(distinct.begin(), distinct.end(), e) == distinct.end())
            distinct.push_back(std::move(e));
    std::vector<std::string> out;
    // Counts the lines of all distinct entries, so the cap below can say how many are left out.
    std::size_t total = 0;
    for (const auto& e : distinct)
        total += e.size();
    for (const auto& e : distinct)
        for (const std::string& line : e) {
            // With limit N and 5 lines too many (total N+5), the last slot is reached after N−1
            // lines and says "... and 6 more". With total exactly N every line fits and no note is
            // added.
            if (out.size() + 1 == kMaxLogErrorLines && total > kMaxLogErrorLines) {
                out.push_back("... and " + std::to_string(total - out.size()) +
                              " more line(s) in the log");
                return out;
            }
            out.push_back(line);
        }
    return out;
}

// An empty host, "localhost" in any case, the IPv6 loopback with or without brackets, and any text
// starting "127." all count as this machine.
bool IsLocalHost(const std::string& host) {
    const std::string h = Lower(host);
    return h.empty() || h == "localhost" || h == "::1" || h == "[::1]" || h.rfind("127.", 0) == 0;
}

// Sends the coupling's connect check and sorts the outcome. A refused connection and a timeout
// each get their own text; any other transport failure passes on the client's message.
ProbeResult ProbeServer(const std::string& host, int32_t port) {
    const TDMStgMavo::TRequest probe = TDMStgMavo::CheckConnectRequest(host, port);
    const Reply r = Post(probe.Url, probe.Body);
    if (!r.answered && r.failure == THttpFailure::NotConnected)
        return {ProbeResult::Refused, "nothing listens there"};
    if (!r.answered && r.failure == THttpFailure::TimedOut)
        return {ProbeResult::NoAnswer, "a program accepts connections there but does not answer"};
    if (!r.answered) return {ProbeResult::NoAnswer, r.error};
    // Only HTTP 200 with a body that reads as a task-list answer counts as a VELX server. Any
    // other answer, including 200 with a different body, is another program.
    if (r.status == 200 && TDMStgMavo::IsTaskListAnswer(r.body))
        return {ProbeResult::VelxServer, {}};
    // Another program's bytes, quoted on standard error and in the summary.
    const std::string start = support::EscapeInvalidText(OneLine(r.body.substr(0, 80)));
    return {ProbeResult::OtherProgram, "another program answers there (HTTP " +
                                           std::to_string(r.status) +
                                           (start.empty() ? "" : ": \"" + start + "...\"") + ")"};
}

VelxServers::VelxServers(Mode mode, fs::path outDir) : mode_(mode), outDir_(std::move(outDir)) {}

// StopStarted skips servers already stopped, so calling it here after an explicit StopStarted does
// nothing more.
VelxServers::~VelxServers() {
    StopStarted();
}

void VelxServers::CheckConfigurations(const Scenario& scenario) {
    TConfigFile configFile;
    configFile.KeepConfigurationFiles(true);
    // The supplies the servers will read, one per folder of configuration files.
    std::map<fs::path, std::optional<std::map<SupplyController, std::vector<SupplyPlan>>>> supplies;
    // Each configuration file read once: in a network one file often holds every controller.
    struct ConfigFile {
        std::unique_ptr<TXMLDoc> doc;
        std::string error; // why it cannot be read
        std::vector<UnknownElement> unknown;
        std::unordered_map<uint32_t, pugi::xml_node> controls;
        // The unknown elements outside any controller's entry, and in each controller's entry.
        std::vector<std::size_t> everyones;
        std::unordered_map<int64_t, std::vector<std::size_t>> ofController;
        std::set<std::string>
            toldAs; // the spellings of the file's name all its elements are told by
    };
    std::map<fs::path, ConfigFile> files;
    // Seeded with the warnings already queued, so a text already told is never queued twice, even
    // across calls.
    std::unordered_set<std::string> told(warnings_.begin(), warnings_.end());
    for (const auto& c : scenario.controllers) {
        // Absolute paths are taken as they are; relative ones are resolved against the output
        // folder.
        const fs::path path = platform::PathFromUtf8(c.configFile).is_absolute()
                                  ? platform::PathFromUtf8(c.configFile)
                                  : outDir_ / platform::PathFromUtf8(c.configFile);
        const std::string what = "the configuration file \"" + c.configFile + "\" of controller " +
                                 std::to_string(c.number);
        // Keyed by the lexically normalised path, so different spellings of one file share one
        // entry.
        ConfigFile& file = files[path.lexically_normal()];
        // Loads only on the first visit. A stored error makes later controllers of the same file
        // throw below without reading it again.
        if (!file.doc && file.error.empty()) {
            try {
                auto doc = std::make_unique<TXMLDoc>();
                doc->LoadFromFile(platform::PathToUtf8(path));
                // The unknown elements come from the raw text. Their indexes are split into
                // file-wide and per-controller lists, each in ascending order as std::merge below
                // needs.
                file.unknown = UnknownConfigElements(ReadWholeFile(path));
                for (std::size_t i = 0; i < file.unknown.size(); ++i)
                    if (const auto& owner = file.unknown[i].controller)
                        file.ofController[*owner].push_back(i);
                    else
                        file.everyones.push_back(i);
                file.controls = SignalControls(doc->DocumentElement());
                file.doc = std::move(doc);
            } catch (const std::exception& e) {
                file.error = e.what();
            }
        }
        if (!file.doc) throw ConfigurationError(what + " cannot be read: " + file.error);
        const TXMLDoc& doc = *file.doc;
        const std::vector<UnknownElement>& unknown = file.unknown;
        // Told also when the file is refused below: a misspelt name is often the reason.
        auto warn = [&](const TSC_XMLData* record) {
            // `told` filters duplicate texts, so only a text that differs from every earlier one
            // adds a warning.
            const auto tell = [&](const UnknownElement& u, const TSC_XMLData* values) {
                std::string text = UnknownElementText(c.configFile, u, values);
                if (told.insert(text).second) warnings_.push_back(std::move(text));
            };
            // Converted through uint32_t like the SCNr keys, so it matches the controller numbers
            // UnknownConfigElements records.
            const int64_t number = static_cast<uint32_t>(c.number);
            // Keyed by the spelling in the scenario, because the warning names the file that way.
            // The first controller of a spelling tells every element, attaching its values only to
            // file-wide elements and its own.
            if (file.toldAs.insert(c.configFile).second) {
                // The first controller of the file tells every element, the other controllers'
                // without values; then each tells the ones whose text its values change.
                for (const UnknownElement& u : unknown)
                    tell(u, !u.controller || *u.controller == number ? record : nullptr);
                return;
            }
            // Later controllers tell the file-wide elements and their own, merged back into file
            // order. Only texts that this controller's values change come out new.
            const auto own = file.ofController.find(number);
            const std::vector<std::size_t> none;
            const std::vector<std::size_t>& owns =
                own == file.ofController.end() ? none : own->second;
            std::vector<std::size_t> positions;
            std::merge(file.everyones.begin(), file.everyones.end(), owns.begin(), owns.end(),
                       std::back_inserter(positions));
            for (std::size_t i : positions)
                tell(unknown[i], record);
        };
        // The values are still unknown here, so the unknown elements are told without values
        // first: a misspelt <SCNr> often explains the missing entry.
        if (!Find(file.controls, c.number)) {
            warn(nullptr);
            const std::vector<int64_t> numbers = ControllerNumbers(doc.DocumentElement());
            std::string held;
            for (int64_t n : numbers)
                held += (held.empty() ? "" : ", ") + std::to_string(n);
            throw ConfigurationError(
                what + " has no <SignalControl> entry with <SCNr>" + std::to_string(c.number) +
                "</SCNr>: the scenario's controller number must be the configuration's SCNr (" +
                (held.empty() ? std::string("the file has no entry at all")
                              : "the file has entries for " + held) +
                ")");
        }
        TSC_XMLData record;
        record.FXMLDataFile = platform::PathToUtf8(path);
        record.FSCNr = static_cast<uint32_t>(c.number);
        // Any result other than 1 counts as failure.
        if (configFile.ReadConfigurationFile(record, false) != 1) {
            warn(nullptr);
            // Read again, on past unusable values, to name them.
            std::vector<TConfigFault> faults;
            TSC_XMLData named;
            named.FXMLDataFile = record.FXMLDataFile;
            named.FSCNr = record.FSCNr;
            configFile.ReadConfigurationFile(named, false, faults);
            std::string why;
            for (const TConfigFault& f : faults) {
                why += (why.empty() ? ": <" : "; <") + f.Element + "> holds the unusable value \"" +
                       f.Text + "\"";
                if (f.Negative) why += " (the server knows no negative ZNr or FNr)";
            }
            throw ConfigurationError(what + " cannot be read" + why);
        }
        warn(&record);
        // Cycle times are checked only for controllers whose scenario gives one.
        if (c.cycleTime) {
            // The server reads its supply from the folder of the configuration file.
            const fs::path supply = path.parent_path() / "velx_supply.xml";
            auto found = supplies.find(supply);
            if (found == supplies.end()) {
                std::error_code ec;
                // A missing file sets `ec`; both that and a size above kLargestSupplyFile store
                // nullopt without reading it.
                const auto size = fs::file_size(supply, ec);
                found = supplies
                            .emplace(supply, !ec && size <= kLargestSupplyFile
                                                 ? ReadSupplyPlans(ReadWholeFile(supply))
                                                 : std::nullopt)
                            .first;
            }
            if (found->second) {
                // Supply plans are looked up by ZNr, FNr and RelKnoten as read from the
                // configuration, not by the scenario's controller number.
                const auto plans =
                    found->second->find({record.FZNr, record.FFNr, record.FRelKnoten});
                if (plans != found->second->end())
                    if (auto warning = CycleTimeWarning(c.number, *c.cycleTime, plans->second))
                        warnings_.push_back(std::move(*warning));
            }
        }
        // An absolute path in the scenario means the file is used where it is rather than as a
        // copy in the output folder.
        const bool inPlace = platform::PathFromUtf8(c.configFile).is_absolute();
        if (firstConfigFile_.empty()) {
            firstConfigFile_ = platform::PathToUtf8(path);
            firstInPlace_ = inPlace;
        }

        // A configuration without a server address is served on this machine under kLocalHostName.
        const std::string host =
            record.FVELXServerIP.empty() ? kLocalHostName : record.FVELXServerIP;
        auto it = std::find_if(servers_.begin(), servers_.end(), [&](const Server& s) {
            return Lower(s.host) == Lower(host) && s.configuredPort == record.FVELXServerPort;
        });
        if (it == servers_.end()) {
            Server s;
            s.host = host;
            s.configuredPort = s.port = record.FVELXServerPort;
            s.command = record.FVELXServer;
            s.heap = record.FJavaMaxHeapSize;
            servers_.push_back(std::move(s));
            it = std::prev(servers_.end());
        }
        // `controllers` and `configFiles` grow together, so index i of one belongs to index i of
        // the other; PointConfigurationsAt relies on that.
        it->controllers.push_back(c.number);
        it->configFiles.push_back(platform::PathToUtf8(path));
        // One in-place file is enough to make the whole server keep its configured port.
        it->inPlace = it->inPlace || inPlace;
    }
}

// Named after the servers that already have a log: "velx_server.log" first, then
// "velx_server_2.log" once one exists. The caller must set logFile before the next call, or two
// servers get one name.
std::string VelxServers::NextLogName() const {
    const auto logs = static_cast<std::size_t>(std::count_if(
        servers_.begin(), servers_.end(), [](const Server& s) { return !s.logFile.empty(); }));
    return logs == 0 ? "velx_server.log" : "velx_server_" + std::to_string(logs + 1) + ".log";
}

// For example {3, 7} gives "controllers 3, 7" and {3} gives "controller 3".
std::string VelxServers::ControllerList(const Server& server) const {
    std::string list = server.controllers.size() == 1 ? "controller " : "controllers ";
    for (std::size_t i = 0; i < server.controllers.size(); ++i)
        list += (i ? ", " : "") + std::to_string(server.controllers[i]);
    return list;
}

void VelxServers::Prepare(const std::function<int()>& stopRequest) {
    for (Server& server : servers_) {
        // Records the current size of the coupling's log for the configured port, 0 if it cannot
        // be read. CollectCouplingLogs then copies only what this run appends.
        if (mode_ == Mode::Coupling) {
            server.state = Server::State::Coupling;
            std::error_code ec;
            const auto size = fs::file_size(TDMStgMavo::ServerLogFile(server.configuredPort), ec);
            server.couplingLogStart = ec ? 0 : size;
            continue;
        }
        const std::string where = server.host + ":" + std::to_string(server.configuredPort);
        // Remote servers are only probed and never started. Anything other than a VELX answer
        // stops the run.
        if (!IsLocalHost(server.host)) {
            const ProbeResult probe = ProbeServer(server.host, server.configuredPort);
            if (probe.kind != ProbeResult::VelxServer)
                throw ServerError(ControllerList(server) + ": the VELX server at " + where +
                                  " does not answer (" + probe.detail +
                                  "); simhost starts servers only on this machine");
            server.state = Server::State::Found;
            continue;
        }
        // A configuration file used in place keeps its port: this run does not change it.
        if (server.configuredPort != kDefaultServerPort || server.inPlace) {
            // A port of the user's choice: a server there is used as it is.
            const ProbeResult probe = ProbeServer(server.host, server.configuredPort);
            // A server already answering on the chosen port is used as it is and is never stopped
            // by this run.
            if (probe.kind == ProbeResult::VelxServer) {
                server.state = Server::State::Found;
                continue;
            }
            // Start is tried even when the probe found another program or no answer. Its failure
            // then carries the probe's detail as the likely cause.
            try {
                Start(server, stopRequest);
            } catch (const ServerError& e) {
                // If nothing listened there, the start error alone explains the failure and is
                // passed on unchanged.
                if (probe.kind == ProbeResult::Refused) throw;
                throw ServerError(std::string(e.what()) + "; port " +
                                  std::to_string(server.configuredPort) + ": " + probe.detail);
            }
        } else {
            // The built-in default port: a server of this run's own on a free port, so that
            // runs side by side do not share one.
            Start(server, stopRequest);
        }
        // Reached only for servers this call started. It writes the real port into their
        // configuration files when it differs.
        PointConfigurationsAt(server);
    }
    // Runs after every server has its state, because it looks for any server found running.
    KeepFoundServersRunning();
}

void VelxServers::Start(Server& server, const std::function<int()>& stopRequest) {
    const TServerStart start = TDMStgMavo::SplitServerCommand(server.command, server.heap);
    const std::string commandText = server.command.empty()
                                        ? "the default server command"
                                        : "the server command \"" + server.command + "\"";
    const std::string who = ControllerList(server) + ": the VELX server cannot be started: ";
    // Without a -jar archive the port option cannot be placed, so the start is refused.
    if (!start.HasJar)
        throw ServerError(who + commandText +
                          " names no \" -jar \" archive, so simhost cannot give the server a "
                          "port; use --server coupling to let the coupling start it");
    std::error_code ec;
    // The archive is accepted as given or with its quotes removed.
    if (!fs::is_regular_file(start.Archive, ec) &&
        !fs::is_regular_file(Unquoted(start.Archive), ec))
        throw ServerError(who + "its archive " + Unquoted(start.Archive) + " does not exist (" +
                          commandText + ")");

    // The default port, not used in place, becomes 0 so the server picks a free one itself;
    // otherwise the configured port is asked for.
    const bool defaultPort = server.configuredPort == kDefaultServerPort && !server.inPlace;
    std::string parameters = start.Parameters;
    // A -Dvelx.port already in the parameters is left as the user wrote it.
    if (parameters.find("-Dvelx.port=") == std::string::npos)
        parameters = "-Dvelx.port=" + std::to_string(defaultPort ? 0 : server.configuredPort) +
                     " " + parameters;
    // The log name is taken before starting, so the next NextLogName call already counts this
    // server.
    server.logFile = NextLogName();
    const fs::path log = outDir_ / server.logFile;
    server.process = std::make_unique<platform::ChildProcess>();
    std::string error;
    if (!server.process->Start(start.Program, platform::SplitWindowsCommandLine(parameters),
                               platform::PathToUtf8(log), &error))
        throw ServerError(who + error);
    // Registered by process id; CheckStarted and StopStarted remove the registration again.
    platform::EndChildWithProcess(server.process->Id());
    server.state = Server::State::Started;

    static const std::regex listening("listening on \\S*:([0-9]+)");
    const uint64_t deadline = platform::TickCountMs() + kStartTimeoutMs;
    int32_t port = 0;
    for (;;) {
        if (stopRequest && stopRequest() != 0)
            throw StopRequested("stopped while the VELX server was starting");
        // Sampled before reading the log and probing. A server that ended meanwhile gets one last
        // look at its log before the failure is reported.
        const bool running = server.process->Running();
        // The log is reread only until a port is found; after that each round only probes.
        if (port == 0) {
            std::smatch m;
            const std::string text = ReadWholeFile(log);
            if (std::regex_search(text, m, listening)) port = std::stoi(m[1].str());
        }
        if (port != 0 && ProbeServer(server.host, port).kind == ProbeResult::VelxServer) break;
        if (!running)
            throw ServerError(ControllerList(server) + ": the VELX server did not start (" +
                              server.process->EndText() + "): " + ReasonInLog(ReadWholeFile(log)) +
                              " (see " + server.logFile + ")");
        // On timeout the still-running process is ended before the error is raised; a process that
        // ended needs no such step.
        if (platform::TickCountMs() >= deadline) {
            server.process->Terminate();
            throw ServerError(ControllerList(server) + ": the VELX server did not answer within " +
                              std::to_string(kStartTimeoutMs / 1000) + " s (see " + server.logFile +
                              ")");
        }
        platform::SleepMs(kStartPollMs);
    }
    // The port actually answering, which may differ from the configured one.
    server.port = port;
}

void VelxServers::PointConfigurationsAt(const Server& server) const {
    // Nothing is rewritten when the server runs on the configured port.
    if (server.port == server.configuredPort) return;
    // Each file once, with all of its controllers that use this server.
    std::map<std::string, std::vector<int32_t>> files;
    // Groups the controllers by file, so each file is loaded and saved once however many of its
    // controllers use this server.
    for (std::size_t i = 0; i < server.controllers.size(); ++i)
        files[server.configFiles[i]].push_back(server.controllers[i]);
    for (const auto& [file, controllers] : files) {
        TXMLDoc doc;
        doc.LoadFromFile(file);
        const auto controls = SignalControls(doc.DocumentElement());
        for (int32_t controller : controllers) {
            pugi::xml_node control = Find(controls, controller);
            pugi::xml_node port = ChildByName(control, "VELXServerPort");
            // An entry without <VELXServerPort> gets one appended.
            if (!port) port = control.append_child("VELXServerPort");
            SetNodeText(port, std::to_string(server.port));
        }
        doc.SaveToFile(file);
    }
}

// Acts only when some server was found already running and a first configuration file is known.
void VelxServers::KeepFoundServersRunning() {
    const bool found = std::any_of(servers_.begin(), servers_.end(),
                                   [](const Server& s) { return s.state == Server::State::Found; });
    if (!found || firstConfigFile_.empty()) return;
    // An in-place file is never rewritten; the summary only notes that its panel setting applies.
    if (firstInPlace_) {
        panelNote_ = "the first configuration file is used in place: its panel option decides "
                     "whether the coupling stops the servers it knows at the end";
        return;
    }
    // The panel option would stop every server the coupling knows at the end, also one that
    // another run or the user started: the copy of the configuration switches it off.
    TConfigFile configFile;
    TBTProps props;
    const std::string settings = configFile.ReadBTSettings(firstConfigFile_);
    props.SetSettings(settings);
    // Option already off: nothing written and no note.
    if (!props.FVELXServer) return;
    props.FVELXServer = false;
    props.FVersion = TBTProps::kCurrentVersion;
    configFile.WriteBTSettings(firstConfigFile_, props.GetSettings());
    panelNote_ = "the panel option to stop the VELX server at the end is switched off in the copy "
                 "of " +
                 platform::PathToUtf8(platform::PathFromUtf8(firstConfigFile_).filename()) +
                 ": this run leaves running what it did not start";
}

std::string VelxServers::CheckStarted(bool runOver) {
    for (Server& server : servers_) {
        // Skips servers not started, already stopped or already reported, so each early end is
        // reported once.
        if (server.state != Server::State::Started || server.stopped || !server.endedEarly.empty())
            continue;
        if (server.process->Running()) continue;
        // After the run (`runOver`), a server that exited with code 0 is not reported.
        if (runOver && server.process->ExitCode() == 0) continue;
        server.endedEarly = server.process->EndText();
        // Unregistered so its end is no longer tied to this process.
        platform::RemoveChildFromProcessEnd(server.process->Id());
        return "the VELX server on port " + std::to_string(server.port) + " (" +
               ControllerList(server) + ") ended during the run (" + server.endedEarly +
               "): " + ReasonInLog(ReadWholeFile(outDir_ / server.logFile)) + " (see " +
               server.logFile + ")";
    }
    // Only the first server that ended is returned per call. An empty text means none did.
    return {};
}

void VelxServers::StopStarted() {
    for (Server& server : servers_) {
        // Only started servers have a process; found and coupling servers are never stopped here.
        if (!server.process || server.stopped) continue;
        // Set first, so CheckStarted no longer reports the end this stop causes.
        server.stopped = true;
        if (server.process->Running()) {
            // As the coupling asks it to exit; ended forcibly if it does not.
            const TDMStgMavo::TRequest exit =
                TDMStgMavo::ServerExitRequest(server.host, server.port, "simhost");
            // The reply, or its failure, is ignored. Waiting up to 5000 ms decides whether the
            // server must be terminated.
            Post(exit.Url, exit.Body);
            if (!server.process->Wait(5000)) server.process->Terminate();
        }
        platform::RemoveChildFromProcessEnd(server.process->Id());
    }
}

void VelxServers::CollectCouplingLogs() {
    for (Server& server : servers_) {
        // Only coupling servers whose log has not been collected, so a second call copies nothing
        // again.
        if (server.state != Server::State::Coupling || !server.logFile.empty()) continue;
        std::ifstream in(platform::PathFromUtf8(TDMStgMavo::ServerLogFile(server.configuredPort)),
                         std::ios::binary);
        if (!in) continue;
        // Starts at the size recorded by Prepare, skipping what earlier runs wrote.
        in.seekg(static_cast<std::streamoff>(server.couplingLogStart));
        std::ostringstream text;
        text << in.rdbuf();
        // An empty tail writes no file and takes no log name.
        if (text.str().empty()) continue;
        server.logFile = NextLogName();
        std::ofstream(outDir_ / server.logFile, std::ios::binary) << text.str();
    }
}

// Host and actual port of the first server listing the controller; empty if none does.
std::string VelxServers::ServerOf(int32_t controller) const {
    for (const Server& s : servers_)
        if (std::find(s.controllers.begin(), s.controllers.end(), controller) !=
            s.controllers.end())
            return s.host + ":" + std::to_string(s.port);
    return {};
}

std::vector<std::string> VelxServers::SummaryLines() const {
    std::vector<std::string> lines;
    for (const Server& s : servers_) {
        // One line per server in `servers_` order, followed by the panel note if there is one.
        std::string line = s.host + ":" + std::to_string(s.port) + " (" + ControllerList(s) + "): ";
        switch (s.state) {
        case Server::State::Found:
            line += "already running; not started and not stopped by this run";
            break;
        case Server::State::Started:
            line += "started by this run";
            if (s.port != s.configuredPort)
                line += " on a free port instead of " + std::to_string(s.configuredPort) +
                        " (the copied configuration files name it)";
            line += ", log " + s.logFile;
            if (!s.endedEarly.empty()) line += "; it ended during the run (" + s.endedEarly + ")";
            break;
        case Server::State::Coupling:
            line += "left to the coupling (--server coupling)";
            if (!s.logFile.empty()) line += "; its log of this run: " + s.logFile;
            break;
        case Server::State::Unchecked:
            line += "not checked";
            break;
        }
        lines.push_back(line);
    }
    if (!panelNote_.empty()) lines.push_back(panelNote_);
    return lines;
}

std::vector<ServerLogQuote> VelxServers::LogErrors(const std::string& told) const {
    std::vector<ServerLogQuote> quotes;
    for (const std::string& file : LogFiles()) {
        ServerLogQuote quote{file, {}};
        // Drops lines whose trimmed text appears anywhere in `told`. A file whose lines are all
        // dropped still yields a quote with no lines.
        for (std::string& line : ErrorLinesInLog(ReadWholeFile(outDir_ / file)))
            if (told.find(support::TrimBlanks(line)) == std::string::npos)
                quote.lines.push_back(std::move(line));
        quotes.push_back(std::move(quote));
    }
    return quotes;
}

std::vector<std::string> VelxServers::LogFiles() const {
    // Started servers' logs and collected coupling logs, in server order.
    std::vector<std::string> files;
    for (const Server& s : servers_)
        if (!s.logFile.empty()) files.push_back(s.logFile);
    return files;
}

} // namespace simhost
