// The server client: start, wait for and stop the VELX server process.
#include "StgMavoDM.h"
#include "StgMavoDMDetail.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

// ==== Server process control ====================================================================

namespace {

constexpr const char* kJarSeparator = " -jar ";
// A started server gets this many probes, one second apart, before it counts as failed.
constexpr int kStartAttempts = 30;
constexpr uint32_t kProbeIntervalMs = 1000;

// The text without one pair of enclosing double quotes.
std::string Unquoted(const std::string& AText) {
    if (AText.size() >= 2 && AText.front() == '"' && AText.back() == '"')
        return AText.substr(1, AText.size() - 2);
    return AText;
}

// The text in double quotes, a double quote inside it doubled.
std::string Quoted(const std::string& AText) {
    std::string out = "\"";
    for (char c : AText) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

} // namespace

std::string TDMStgMavo::DefaultServerCommand() {
    return "javaw -jar " + platform::HostProgramDirectory() + "Zolquin.jar";
}

TServerStart TDMStgMavo::SplitServerCommand(const std::string& AServer, int32_t AJavaMaxHeapSize) {
    const std::string command = AServer.empty() ? DefaultServerCommand() : AServer;
    TServerStart start;
    const auto jar = command.find(kJarSeparator);
    if (jar == std::string::npos) {
        start.Program = command;
        return start;
    }
    start.HasJar = true;
    start.Program = command.substr(0, jar);
    start.Archive = command.substr(jar + std::char_traits<char>::length(kJarSeparator));
    std::string options;
    if (const auto blank = start.Program.find(' '); blank != std::string::npos) {
        options = start.Program.substr(blank + 1) + " ";
        start.Program.resize(blank);
    }
    if (AJavaMaxHeapSize > 0 && options.find("-Xmx") == std::string::npos)
        options = "-Xmx" + std::to_string(AJavaMaxHeapSize) + "m " + options;
    start.Parameters =
        options + "-jar " +
        (!start.Archive.empty() && start.Archive.front() == '"' ? start.Archive
                                                                : Quoted(start.Archive));
    return start;
}

// The system's temporary directory keeps the output of each started server, one file per port,
// appended: it tells why a server did not come up (no Java, wrong archive, port in use).
std::string TDMStgMavo::ServerLogFile(int32_t APort) {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    return platform::PathToUtf8(dir / ("velx_server_" + std::to_string(APort) + ".log"));
}

TServiceStart TDMStgMavo::InitVELXService(const std::string& AServerIP, int32_t AServerPort,
                                          int32_t AJavaMaxHeapSize, const std::string& AServer,
                                          TVELXServerModeType AServerMode, bool ASetDataDir,
                                          const std::string& ADataDir) {
    TServiceStart result = TServiceStart::Failed;
    // A server that takes the probe and lets it time out holds the port: another one could not
    // take it, and waiting for it would cost a probe's time-out per attempt.
    bool hangs = false;
    if (Probe(AServerIP, AServerPort, hangs)) {
        result = TServiceStart::Running;
    } else if (!hangs) {
        std::string startLabel;
        if (FStartProgress) {
            startLabel = FStartProgress->StartLabel();
            FStartProgress->SetProgress(support::Tr("Initialisieren des VELX Servers..."));
        }
        const std::string failed = support::Tr("Fehler beim Initialisieren des VELX Servers");
        // A missing file leaves the server message in the start window: the caller sees why.
        auto notFound = [&](const std::string& APath) {
            LogText(lltError,
                    failed + ": " +
                        support::WithArgument(support::Tr("Datei %s nicht gefunden"), APath));
            return TServiceStart::Failed;
        };
        try {
            TServerStart start = SplitServerCommand(AServer, AJavaMaxHeapSize);
            if (!start.HasJar) {
                if (!platform::FileExists(start.Program)) return notFound(start.Program);
                // Start the very file just found, not a namesake on the search path.
                if (start.Program.find(platform::kPathDelimiter) == std::string::npos)
                    start.Program = std::string(".") + platform::kPathDelimiter + start.Program;
            } else if (!platform::FileExists(start.Archive) &&
                       !platform::FileExists(Unquoted(start.Archive))) {
                return notFound(start.Archive);
            }

            std::string error;
            if (!platform::StartDetachedProgram(start.Program, start.Parameters, &error,
                                                ServerLogFile(AServerPort))) {
                LogText(lltError, failed + ": " + error);
            } else {
                if (FStartProgress) FStartProgress->ShowProgressBar(kStartAttempts, 0);
                try {
                    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
                        if (FStartProgress) {
                            FStartProgress->SetProgressPosition(attempt);
                            FStartProgress->Repaint();
                        }
                        platform::SleepMs(kProbeIntervalMs);
                        if (Probe(AServerIP, AServerPort, hangs)) {
                            result = TServiceStart::Started;
                            // Give the server a moment to finish starting up behind its port.
                            platform::SleepMs(kProbeIntervalMs);
                            if (FStartProgress) {
                                FStartProgress->SetProgressPosition(kStartAttempts);
                                FStartProgress->Repaint();
                                platform::SleepMs(kProbeIntervalMs);
                            }
                            break;
                        }
                        if (hangs) break;
                    }
                } catch (...) {
                    // The server did not come up; the result says so.
                }
            }
        } catch (const std::exception& e) {
            LogText(lltError, failed + ": " + e.what());
        }
        if (FStartProgress) {
            FStartProgress->HideProgressBar();
            FStartProgress->SetProgress(startLabel);
        }
    }
    // Only the web service mode leaves the data directory alone; unknown modes are the file mode.
    if (AServerMode != osmWebservice && result != TServiceStart::Failed && ASetDataDir)
        SetDataDir(AServerIP, AServerPort, ADataDir);
    return result;
}
