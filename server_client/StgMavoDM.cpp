// The server client: requests to the VELX server, start and stop of its process, task and
// object-list requests, and the configuration file.
#include "StgMavoDM.h"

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

// Pieces the request operations share: error texts, the HTTP status error, the duration line.
namespace server_client_detail {

// A reply whose status is not 200 where the operation needs 200.
class EHttpStatusError : public std::runtime_error {
  public:
    explicit EHttpStatusError(const std::string& AResponseText)
        : std::runtime_error("HTTP-" + support::Tr("Status") + ": " + AResponseText) {}
};

// The message of the exception being handled; call only inside a catch block.
inline std::string CurrentErrorMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return support::Tr("Unbekannter Fehler");
    }
}

// "Ausführungsdauer: <n> ms" for a request sent at AStartMs.
inline std::string DurationText(uint64_t AStartMs) {
    return support::Tr("Ausführungsdauer") + ": " +
           std::to_string(platform::TickCountMs() - AStartMs) + " ms";
}

} // namespace server_client_detail

// ==== Object, protocol and messaging ============================================================

TDMStgMavo::TDMStgMavo() {
    try {
        FXMLHTTP = std::make_unique<THttpClient>();
    } catch (const std::exception&) {
        // Without an HTTP client every server operation fails at once.
        FXMLHTTP.reset();
    }
}

TDMStgMavo::~TDMStgMavo() {
    FOnLogMsg = nullptr;
}

void TDMStgMavo::LogText(TLogLevelType ALevel, const std::string& AText) const {
    if (FOnLogMsg) FOnLogMsg(ALevel, AText);
}

void TDMStgMavo::LogFormat(TLogLevelType ALevel, const char* AFormat, ...) const {
    if (!FOnLogMsg) return;
    va_list args;
    va_start(args, AFormat);
    std::string text = support::FormatV(AFormat, args);
    va_end(args);
    LogText(ALevel, text);
}

std::string TDMStgMavo::EscapeXML(const std::string& AText) {
    return support::EscapeXML(AText);
}

std::string TDMStgMavo::StgKennung(int32_t AZNr, int32_t AFNr, int32_t ARelKnoten) {
    std::string s =
        "<ZNr>" + std::to_string(AZNr) + "</ZNr><FNr>" + std::to_string(AFNr) + "</FNr>";
    if (ARelKnoten >= 1) s += "<Relknoten>" + std::to_string(ARelKnoten) + "</Relknoten>";
    return s;
}

std::string TDMStgMavo::RequestText(const std::string& ARoot, const std::string& AContent) {
    return "<" + ARoot + " xmlns=\"" + kVELXServiceNamespace + "\">" + AContent + "</" + ARoot +
           ">";
}

std::string TDMStgMavo::ServiceUrl(const std::string& AServer, int32_t APort,
                                   const char* AServicePath) {
    return "http://" + AServer + ":" + std::to_string(APort) + "/services/" + AServicePath;
}

namespace {

using server_client_detail::CurrentErrorMessage;
using server_client_detail::DurationText;

// The text of an XML element's content: the five predefined entities and character references
// resolved. A server that escapes the directory correctly must not fail the comparison.
std::string UnescapeXML(const std::string& AText) {
    std::string out;
    out.reserve(AText.size());
    for (std::size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] == '&') {
            const std::size_t semi = AText.find(';', i);
            if (semi != std::string::npos) {
                const std::string entity = AText.substr(i + 1, semi - i - 1);
                static const std::pair<const char*, char> kEntities[] = {
                    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
                bool done = false;
                for (const auto& [name, c] : kEntities)
                    if (entity == name) {
                        out += c;
                        done = true;
                    }
                if (!done && entity.size() > 1 && entity[0] == '#') {
                    pugi::xml_document doc;
                    const std::string wrapped = "<v>&" + entity + ";</v>";
                    if (doc.load_string(wrapped.c_str())) {
                        out += doc.child("v").text().get();
                        done = true;
                    }
                }
                if (done) {
                    i = semi;
                    continue;
                }
            }
        }
        out += AText[i];
    }
    return out;
}

} // namespace

bool TDMStgMavo::SendMsg(const std::string& AUrl, const std::string& AMsg,
                         std::string& AResultMsg) {
    AResultMsg.clear();
    if (!FXMLHTTP) return false;
    try {
        THttpResponse response = FXMLHTTP->Post(AUrl, AMsg);
        if (response.Status != 200) return false;
        AResultMsg = std::move(response.Body);
        return true;
    } catch (...) {
        // The callers judge the failure themselves; nothing is logged here.
        AResultMsg.clear();
        return false;
    }
}

std::string TDMStgMavo::SendRunDaten(const std::string& AServer, int32_t APort,
                                     const std::string& ASendStr, TLogLevelType ALogLevel,
                                     TLogLevelType AExceptLevel) {
    std::string result;
    if (!FXMLHTTP) return result;
    try {
        const std::string url = ServiceUrl(AServer, APort, "PDCallback/putMessage");
        const std::string request = RequestText("Message", "<Msg>" + ASendStr + "</Msg>");
        if (ALogLevel == lltDebug) {
            LogText(lltDebug, "Run-Request: " + support::JoinLines(ASendStr));
            const uint64_t start = platform::TickCountMs();
            result = FXMLHTTP->Post(url, request, FRunTimeOut).Body;
            LogText(lltDebug, DurationText(start));
        } else {
            result = FXMLHTTP->Post(url, request, FRunTimeOut).Body;
        }
    } catch (...) {
        LogText(AExceptLevel,
                support::Tr("Fehler bei der Datenanforderung") + ": " + CurrentErrorMessage());
    }
    return result;
}

namespace {

// The probe asks for the task list of nobody: any server answers it at once.
std::string CheckConnectRequest() {
    return TDMStgMavo::RequestText("GetTaskListRequest", "<Detail>false</Detail><StgKennung>" +
                                                             TDMStgMavo::StgKennung(0, 0, 0) +
                                                             "</StgKennung>");
}

} // namespace

bool TDMStgMavo::CheckConnect(const std::string& AServer, int32_t APort) {
    if (!FXMLHTTP) return false;
    try {
        return FXMLHTTP
                   ->Post(ServiceUrl(AServer, APort, "PDService/getTaskList"),
                          CheckConnectRequest())
                   .Status == 200;
    } catch (...) {
        // A probe: no answer simply means no server.
        return false;
    }
}

std::unique_ptr<THttpPending> TDMStgMavo::StartCheckConnect(const std::string& AServer,
                                                            int32_t APort, long ADeadlineMs) {
    if (!FXMLHTTP) return nullptr;
    try {
        return FXMLHTTP->StartPost(ServiceUrl(AServer, APort, "PDService/getTaskList"),
                                   CheckConnectRequest(), ADeadlineMs);
    } catch (...) {
        return nullptr;
    }
}

bool TDMStgMavo::ConnectAnswered(const THttpPending& ACheck) {
    return ACheck.Answered() && ACheck.Response().Status == 200;
}

bool TDMStgMavo::SetDataDir(const std::string& AServer, int32_t APort,
                            const std::string& ANewDataDir) {
    if (!FXMLHTTP) return false;
    try {
        const std::string request =
            RequestText("SetDataDirRequest", "<Value>" + EscapeXML(ANewDataDir) + "</Value>");
        const THttpResponse response =
            FXMLHTTP->Post(ServiceUrl(AServer, APort, "DDService/setDataDir"), request);
        // The reply repeats the directory as XML text; compared with the directory as given.
        return support::SameText(UnescapeXML(support::TagValue(response.Body, "Value")),
                                 ANewDataDir);
    } catch (...) {
        LogText(lltError, support::Tr("Fehler beim Setzen des Datenverzeichnisses") + " \"" +
                              ANewDataDir + "\": " + CurrentErrorMessage());
        return false;
    }
}

std::string TDMStgMavo::GetDataDir(const std::string& AServer, int32_t APort,
                                   const std::string& ADummy) {
    if (!FXMLHTTP) return {};
    try {
        const std::string request =
            RequestText("GetDataDirRequest", "<Value>" + ADummy + "</Value>");
        const THttpResponse response =
            FXMLHTTP->Post(ServiceUrl(AServer, APort, "DDService/getDataDir"), request);
        return support::TagValue(response.Body, "Value");
    } catch (...) {
        LogText(lltError, support::Tr("Fehler beim Lesen des Datenverzeichnisses") + ": " +
                              CurrentErrorMessage());
        return {};
    }
}

namespace {

std::string ServerExitRequest(const std::string& ADummy) {
    return TDMStgMavo::RequestText("ExecuteExitRequest", "<Value>" + ADummy + "</Value>");
}

bool ServerSaysExit(const std::string& AResponseText) {
    return AResponseText.find(">Exit Server now!<") != std::string::npos;
}

} // namespace

bool TDMStgMavo::ServerExit(const std::string& AServer, int32_t APort, const std::string& ADummy) {
    if (!FXMLHTTP) return false;
    try {
        const THttpResponse response = FXMLHTTP->Post(
            ServiceUrl(AServer, APort, "PDService/executeExit"), ServerExitRequest(ADummy));
        return ServerSaysExit(response.Body);
    } catch (...) {
        LogText(lltWarning,
                support::Tr("Fehler beim Beenden des VELX Server") + ": " + CurrentErrorMessage());
        return false;
    }
}

std::unique_ptr<THttpPending> TDMStgMavo::StartServerExit(const std::string& AServer, int32_t APort,
                                                          const std::string& ADummy,
                                                          long ADeadlineMs) {
    if (!FXMLHTTP) return nullptr;
    try {
        return FXMLHTTP->StartPost(ServiceUrl(AServer, APort, "PDService/executeExit"),
                                   ServerExitRequest(ADummy), ADeadlineMs);
    } catch (...) {
        LogText(lltWarning,
                support::Tr("Fehler beim Beenden des VELX Server") + ": " + CurrentErrorMessage());
        return nullptr;
    }
}

bool TDMStgMavo::ServerExited(const THttpPending& AExit) const {
    if (AExit.Answered()) return ServerSaysExit(AExit.Response().Body);
    LogText(lltWarning, support::Tr("Fehler beim Beenden des VELX Server") + ": " + AExit.Error());
    return false;
}

// ==== Server process control ====================================================================

namespace {

constexpr const char* kJarSeparator = " -jar ";
// A started server gets this many probes, one second apart, before it counts as failed.
constexpr int kStartAttempts = 30;
constexpr uint32_t kProbeIntervalMs = 1000;

// The translated text with its first "%s" replaced (translations keep the placeholder).
std::string WithArgument(const std::string& AFormat, const std::string& AArgument) {
    std::string text = AFormat;
    if (const auto p = text.find("%s"); p != std::string::npos) text.replace(p, 2, AArgument);
    return text;
}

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

int32_t TDMStgMavo::InitVELXService(const std::string& AServerIP, int32_t AServerPort,
                                    int32_t AJavaMaxHeapSize, const std::string& AServer,
                                    TVELXServerModeType AServerMode, bool ASetDataDir,
                                    const std::string& ADataDir) {
    int32_t result = -1;
    if (CheckConnect(AServerIP, AServerPort)) {
        result = 0;
    } else {
        std::string startLabel;
        if (FStartProgress) {
            startLabel = FStartProgress->StartLabel();
            FStartProgress->SetProgress(support::Tr("Initialisieren des VELX Servers..."));
        }
        const std::string failed = support::Tr("Fehler beim Initialisieren des VELX Servers");
        // A missing file leaves the server message in the start window: the caller sees why.
        auto notFound = [&](const std::string& APath) {
            LogText(lltError,
                    failed + ": " + WithArgument(support::Tr("Datei %s nicht gefunden"), APath));
            return -1;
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
                        if (CheckConnect(AServerIP, AServerPort)) {
                            result = 1;
                            // Give the server a moment to finish starting up behind its port.
                            platform::SleepMs(kProbeIntervalMs);
                            if (FStartProgress) {
                                FStartProgress->SetProgressPosition(kStartAttempts);
                                FStartProgress->Repaint();
                                platform::SleepMs(kProbeIntervalMs);
                            }
                            break;
                        }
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
    if (AServerMode != osmWebservice && result >= 0 && ASetDataDir)
        SetDataDir(AServerIP, AServerPort, ADataDir);
    return result;
}

// ==== Task and object-list requests =============================================================

namespace {

using server_client_detail::CurrentErrorMessage;
using server_client_detail::DurationText;
using server_client_detail::EHttpStatusError;

// The set-task template holds exactly one "%s" for the controller identity.
std::string FillTemplate(const std::string& ATemplate, const std::string& AValue) {
    std::string text = ATemplate;
    const std::size_t pos = text.find("%s");
    if (pos != std::string::npos) text.replace(pos, 2, AValue);
    return text;
}

std::string DataRequestError() {
    return support::Tr("Fehler bei der Datenanforderung") + ": " + CurrentErrorMessage();
}

} // namespace

std::string TDMStgMavo::RecieveTaskDaten(const std::string& AServer, int32_t APort, int32_t AZNr,
                                         int32_t AFNr, int32_t ARelKnoten,
                                         const std::string& AMsgSetTask) {
    std::string result;
    if (!FXMLHTTP) return result;
    const std::string kennung = StgKennung(AZNr, AFNr, ARelKnoten);

    std::string taskList;
    try {
        const std::string request = RequestText(
            "GetTaskListRequest", "<Detail>false</Detail><StgKennung>" + kennung + "</StgKennung>");
        LogText(lltDebug, "GetTaskList-Request: " + support::JoinLines(request));
        const uint64_t start = platform::TickCountMs();
        THttpResponse response =
            FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/getTaskList"), request);
        LogText(lltDebug, DurationText(start));
        if (response.Status != 200) throw EHttpStatusError(response.Body);
        taskList = std::move(response.Body);
    } catch (...) {
        LogText(lltError, DataRequestError());
        taskList.clear();
    }

    // Old tasks of this controller go first, so that it holds exactly one afterwards. The numbers
    // are taken before any request: a line logged for a failed removal must not find the walk
    // still going through the document.
    if (!taskList.empty()) {
        std::vector<std::string> ids;
        try {
            XMLDoc.LoadFromXML(taskList);
            for (pugi::xml_node task : XMLDoc.DocumentElement().children())
                if (const pugi::xml_node id = ChildByName(task, "ID")) ids.push_back(NodeText(id));
        } catch (...) {
            ids.clear();
            LogText(lltError,
                    support::Tr("Fehler beim Empfangen der Daten") + ": " + CurrentErrorMessage());
        }
        for (const std::string& id : ids) {
            try {
                // The number comes from outside: escaped, it cannot change the request.
                const std::string request =
                    RequestText("RemoveTaskRequest", "<ID>" + EscapeXML(id) + "</ID>");
                LogText(lltDebug, "RemoveTask-Request: " + support::JoinLines(request));
                FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/removeTask"), request);
            } catch (...) {
                LogText(lltError, DataRequestError());
            }
        }
    }

    try {
        const std::string request = FillTemplate(AMsgSetTask, kennung);
        LogText(lltDebug, "SetTask-Request: " + support::JoinLines(request));
        const uint64_t start = platform::TickCountMs();
        THttpResponse response =
            FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/setTask"), request);
        LogText(lltDebug, DurationText(start));
        // The caller judges the reply's content, so it gets it even with a failure status.
        result = response.Body;
        if (response.Status != 200) throw EHttpStatusError(response.Body);
    } catch (...) {
        LogText(lltError, DataRequestError());
    }
    return result;
}

std::string TDMStgMavo::RecieveInitDaten(const std::string& AServer, int32_t APort, int32_t AZNr,
                                         int32_t AFNr, int32_t ARelKnoten) {
    if (!FXMLHTTP) return {};
    try {
        const std::string request =
            RequestText("ObjectListRequest",
                        "<StgKennung>" + StgKennung(AZNr, AFNr, ARelKnoten) + "</StgKennung>");
        LogText(lltDebug, "Init-Request: " + support::JoinLines(request));
        const uint64_t start = platform::TickCountMs();
        THttpResponse response =
            FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/getObjectList"), request);
        LogText(lltDebug, DurationText(start));
        if (response.Status != 200) throw EHttpStatusError(response.Body);
        return std::move(response.Body);
    } catch (...) {
        LogText(lltError, DataRequestError());
        return {};
    }
}

std::unique_ptr<TMavoElementList> TDMStgMavo::GetSgrsFromMavo(const std::string& AServer,
                                                              int32_t APort, int32_t AZNr,
                                                              int32_t AFNr, int32_t ARelKnoten) {
    const std::string objectList = RecieveInitDaten(AServer, APort, AZNr, AFNr, ARelKnoten);
    if (objectList.empty()) return nullptr;
    try {
        auto list = std::make_unique<TMavoElementList>();
        XMLDoc.LoadFromXML(objectList);
        for (pugi::xml_node object : XMLDoc.DocumentElement().children()) {
            const pugi::xml_node sgr = ChildByName(object, "Sgr");
            if (!sgr) continue;
            const pugi::xml_node id = ChildByName(object, "ID");
            const pugi::xml_node name = ChildByName(sgr, "Sgr");
            // An incomplete signal group makes the whole list unusable for an import.
            if (!id || !name) throw EXMLError("incomplete signal group");
            const std::optional<int64_t> nr = support::ParseInt64(NodeText(id));
            if (!nr) throw EXMLError("signal group number is not a number");
            list->AddObj(static_cast<uint32_t>(*nr), NodeText(name));
        }
        XMLDoc.Deactivate();
        return list;
    } catch (...) {
        // The caller only needs to know that there is no list.
        XMLDoc.Deactivate();
        return nullptr;
    }
}

// ==== Configuration file ========================================================================

namespace {

namespace fs = std::filesystem;

constexpr const char* kXMLBoolText[] = {"false", "true"};

// Children of Zentrale, in the order of their StrIndex values.
constexpr std::array<std::string_view, 8> kZentraleNames = {
    "UseZentrale",    "ZentraleZNr",     "ZentraleFNr", "VELXServerIP",
    "VELXServerPort", "JavaMaxHeapSize", "VELXServer",  "DataDir"};
enum TZentraleChild {
    zcUseZentrale,
    zcZentraleZNr,
    zcZentraleFNr,
    zcVELXServerIP,
    zcVELXServerPort,
    zcJavaMaxHeapSize,
    zcVELXServer,
    zcDataDir
};

using TLogFn = std::function<void(TLogLevelType, const std::string&)>;

// An element whose text is not the value it must hold.
class EConfigValue : public std::runtime_error {
  public:
    EConfigValue(std::string AElement, std::string AText, bool AKey = false)
        : std::runtime_error(AElement + ": '" + AText + "'"), Element(std::move(AElement)),
          Text(std::move(AText)), Key(AKey) {}
    std::string Element;
    std::string Text;
    bool Key; // a controller's SCNr
};

// What a read does with an unusable value: a strict read throws it on and ends, a lenient one
// notes it and reads on.
using TFaultFn = std::function<void(const EConfigValue&)>;

void ThrowFault(const EConfigValue& AFault) {
    throw AFault;
}

// Runs one assignment from the file; an unusable value goes to AFault.
template <class TAssign> void Take(const TFaultFn& AFault, TAssign&& AAssign) {
    try {
        AAssign();
    } catch (const EConfigValue& e) {
        AFault(e);
    }
}

// The document is shared with the server replies: every operation leaves it empty.
class TDeactivateOnExit {
  public:
    explicit TDeactivateOnExit(TXMLDoc& ADoc) : FDoc(ADoc) {}
    ~TDeactivateOnExit() { FDoc.Deactivate(); }
    TDeactivateOnExit(const TDeactivateOnExit&) = delete;
    TDeactivateOnExit& operator=(const TDeactivateOnExit&) = delete;

  private:
    TXMLDoc& FDoc;
};

// Replaces the first "%s" of a translated text.
std::string FormatS(std::string AFormat, const std::string& AArg) {
    const std::size_t pos = AFormat.find("%s");
    if (pos != std::string::npos) AFormat.replace(pos, 2, AArg);
    return AFormat;
}

bool IsElement(const pugi::xml_node& ANode) {
    return ANode.type() == pugi::node_element;
}

bool Named(const pugi::xml_node& ANode, std::string_view AName) {
    return SameName(LocalName(ANode), AName);
}

// The element's names from below the root down to it, as the user finds them in the file.
std::string ElementPath(const pugi::xml_node& ANode) {
    std::string path = ANode.name();
    for (pugi::xml_node p = ANode.parent(); IsElement(p) && IsElement(p.parent()); p = p.parent())
        path = std::string(p.name()) + "/" + path;
    return path;
}

// Numbers and Boolean words may carry the blanks and line breaks of a hand-edited file.
std::string_view TrimBlanks(std::string_view AText) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!AText.empty() && blank(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && blank(AText.back()))
        AText.remove_suffix(1);
    return AText;
}

int32_t IntValue(const pugi::xml_node& ANode) {
    const std::string text = NodeText(ANode);
    if (const auto value = support::ParseInt32(TrimBlanks(text))) return *value;
    throw EConfigValue(ElementPath(ANode), text);
}

bool BoolValue(const pugi::xml_node& ANode) {
    const std::string text = NodeText(ANode);
    if (const auto value = support::TryStrToBool(TrimBlanks(text))) return *value;
    throw EConfigValue(ElementPath(ANode), text);
}

// Any integer: a mode other than the two known ones works as the file mode and is written back
// as it was read.
TVELXServerModeType ModeValue(const pugi::xml_node& ANode) {
    return static_cast<TVELXServerModeType>(IntValue(ANode));
}

// Whether the element holds an SCNr for the controller; the key is read as a 64-bit number of
// which only the low 32 bits count.
bool HoldsSCNr(const pugi::xml_node& ASignalControl, uint32_t ASCNr) {
    for (pugi::xml_node child : ASignalControl.children()) {
        if (!IsElement(child) || !Named(child, "SCNr")) continue;
        const std::string text = NodeText(child);
        const auto value = support::ParseInt64(TrimBlanks(text));
        if (!value) throw EConfigValue(ElementPath(child), text, true);
        if (static_cast<uint32_t>(*value) == ASCNr) return true;
    }
    return false;
}

void RemoveChildren(pugi::xml_node ANode) {
    while (ANode.first_child())
        ANode.remove_child(ANode.first_child());
}

pugi::xml_node Checked(pugi::xml_node ANode) {
    if (!ANode) throw std::runtime_error("XML: cannot add an element");
    return ANode;
}

pugi::xml_node AppendValue(pugi::xml_node AParent, const char* AName, const std::string& AText) {
    pugi::xml_node node = Checked(AParent.append_child(AName));
    SetNodeText(node, AText);
    return node;
}

// Inserts before the element child at APosition (comments do not count), or at the end when
// there are fewer.
pugi::xml_node InsertAt(pugi::xml_node AParent, std::size_t APosition, const char* AName) {
    std::size_t index = 0;
    for (pugi::xml_node child : AParent.children())
        if (IsElement(child) && index++ == APosition)
            return Checked(AParent.insert_child_before(AName, child));
    return Checked(AParent.append_child(AName));
}

pugi::xml_node FirstElement(const pugi::xml_node& AParent) {
    for (pugi::xml_node child : AParent.children())
        if (IsElement(child)) return child;
    return {};
}

bool FileExists(const std::string& AFileName) {
    std::error_code ec;
    const fs::path path = platform::PathFromUtf8(AFileName);
    return !AFileName.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

enum class TLoadResult { Missing, Loaded, Unreadable };

TLoadResult LoadConfig(TXMLDoc& ADoc, const std::string& AFileName,
                       std::string* AReason = nullptr) {
    ADoc.Deactivate();
    if (!FileExists(AFileName)) return TLoadResult::Missing;
    try {
        ADoc.LoadFromFile(AFileName);
        return TLoadResult::Loaded;
    } catch (const std::exception& e) {
        ADoc.Deactivate();
        if (AReason) *AReason = e.what();
        return TLoadResult::Unreadable;
    }
}

pugi::xml_node LoadedRoot(const TXMLDoc& ADoc) {
    return ADoc.Active() ? ADoc.DocumentElement() : pugi::xml_node();
}

void ReadZentrale(const pugi::xml_node& AZentrale, TSC_XMLData& AData, const TLogFn& ALog,
                  const TFaultFn& AFault) {
    for (pugi::xml_node child : AZentrale.children()) {
        if (!IsElement(child)) continue;
        const std::string_view name = LocalName(child);
        switch (support::StrIndex(name, kZentraleNames)) {
        case zcUseZentrale:
            Take(AFault, [&] { AData.FZentrale = BoolValue(child); });
            break;
        case zcZentraleZNr:
            Take(AFault, [&] { AData.FZentraleZNr = IntValue(child); });
            break;
        case zcZentraleFNr:
            Take(AFault, [&] { AData.FZentraleFNr = IntValue(child); });
            break;
        // Like under SignalControl, an empty text leaves the setting as it is.
        case zcVELXServerIP:
            if (!NodeText(child).empty()) AData.FVELXServerIP = NodeText(child);
            break;
        case zcVELXServerPort:
            Take(AFault, [&] { AData.FVELXServerPort = IntValue(child); });
            break;
        case zcJavaMaxHeapSize:
            Take(AFault, [&] { AData.FJavaMaxHeapSize = IntValue(child); });
            break;
        case zcVELXServer:
            if (!NodeText(child).empty()) AData.FVELXServer = NodeText(child);
            break;
        case zcDataDir:
            AData.FZentraleDataDir = NodeText(child);
            break;
        default:
            ALog(
                lltWarning,
                FormatS(support::Tr("Der XML-Zweig '%s' enthält ein nicht unterstütztes Element: "),
                        "Zentrale") +
                    child.name());
        }
    }
}

void ReadSignalControl(const pugi::xml_node& AControl, TSC_XMLData& AData, bool ARootHeldMode,
                       const TFaultFn& AFault) {
    for (pugi::xml_node child : AControl.children()) {
        if (!IsElement(child)) continue;
        // These four may be empty: then the central's value or the default stays.
        const bool hasValue = !NodeText(child).empty();
        Take(AFault, [&] {
            if (Named(child, "ZNr"))
                AData.FZNr = IntValue(child);
            else if (Named(child, "FNr"))
                AData.FFNr = IntValue(child);
            else if (Named(child, "RelKnoten"))
                AData.FRelKnoten = IntValue(child);
            else if (Named(child, "VELXServerIP")) {
                if (hasValue) AData.FVELXServerIP = NodeText(child);
            } else if (Named(child, "VELXServerPort")) {
                if (hasValue) AData.FVELXServerPort = IntValue(child);
            } else if (Named(child, "JavaMaxHeapSize")) {
                if (hasValue) AData.FJavaMaxHeapSize = IntValue(child);
            } else if (Named(child, "VELXServer")) {
                if (hasValue) AData.FVELXServer = NodeText(child);
            } else if (Named(child, "VELXServerMode")) {
                // A mode the root names before the controller applies to all controllers.
                if (!ARootHeldMode) AData.FVELXServerMode = ModeValue(child);
            }
        });
    }
}

// Whether the controller element is the record's; a key that is no number makes it nobody's
// for a lenient read.
bool IsRecordsControl(const pugi::xml_node& AControl, uint32_t ASCNr, const TFaultFn& AFault) {
    bool holds = false;
    Take(AFault, [&] { holds = HoldsSCNr(AControl, ASCNr); });
    return holds;
}

void ReadRecord(const pugi::xml_node& ARoot, TSC_XMLData& AData, bool AOnlyGlobal,
                const TLogFn& ALog, const TFaultFn& AFault) {
    bool rootHeldMode = false;
    for (pugi::xml_node child : ARoot.children()) {
        if (!IsElement(child)) continue;
        if (Named(child, "BTSettings"))
            AData.FBTSettings = NodeText(child);
        else if (Named(child, "VELXServerMode")) {
            Take(AFault, [&] { AData.FVELXServerMode = ModeValue(child); });
            rootHeldMode = true;
        } else if (Named(child, "Zentrale"))
            ReadZentrale(child, AData, ALog, AFault);
        else if (!AOnlyGlobal && Named(child, "SignalControl") &&
                 IsRecordsControl(child, AData.FSCNr, AFault))
            ReadSignalControl(child, AData, rootHeldMode, AFault);
    }
}

// Reads the record from a loaded document past every unusable value; the faults in document
// order.
std::vector<TConfigFault> ReadLeniently(const pugi::xml_node& ARoot, TSC_XMLData& AData,
                                        bool AOnlyGlobal, const TLogFn& ALog) {
    std::vector<TConfigFault> faults;
    ReadRecord(ARoot, AData, AOnlyGlobal, ALog, [&faults](const EConfigValue& AFault) {
        faults.push_back({AFault.Element, AFault.Text, AFault.Key});
    });
    return faults;
}

void FillSignalControl(pugi::xml_node AControl, const TSC_XMLData& AData) {
    AppendValue(AControl, "SCNr", std::to_string(AData.FSCNr));
    AppendValue(AControl, "ZNr", std::to_string(AData.FZNr));
    AppendValue(AControl, "FNr", std::to_string(AData.FFNr));
    AppendValue(AControl, "RelKnoten", std::to_string(AData.FRelKnoten));
    AppendValue(AControl, "VELXServerIP", AData.FVELXServerIP);
    AppendValue(AControl, "VELXServerPort", std::to_string(AData.FVELXServerPort));
    AppendValue(AControl, "JavaMaxHeapSize", std::to_string(AData.FJavaMaxHeapSize));
    AppendValue(AControl, "VELXServer", AData.FVELXServer);
}

std::string FileError(const char* AGermanText, const std::string& AFileName,
                      const std::string& AMessage) {
    return support::Tr(AGermanText) + "(" + AFileName + "): " + AMessage;
}

void LogValueError(const TLogFn& ALog, const std::string& AFileName, const std::string& AElement,
                   const std::string& AText) {
    ALog(lltError,
         FileError("Fehler in der Konfigurationsdatei", AFileName,
                   FormatS(support::Tr("Das Element '%s' hat keinen gültigen Wert: "), AElement) +
                       "'" + AText + "'"));
}

// Why the old file is kept beside the new one before it is replaced.
enum class TBackup {
    None,
    Unreadable, // not well-formed: the new file holds only what was written
    Faulty      // unusable values: the new file keeps them, but the user's text is changed
};

bool BackupFile(const std::string& AFileName, TBackup AWhy, const TLogFn& ALog) {
    std::error_code ec;
    fs::copy_file(platform::PathFromUtf8(AFileName), platform::PathFromUtf8(AFileName + ".bak"),
                  fs::copy_options::overwrite_existing, ec);
    if (!ec) return true;
    ALog(lltError, FileError(AWhy == TBackup::Unreadable
                                 ? "Die nicht lesbare Konfigurationsdatei konnte nicht gesichert "
                                   "werden"
                                 : "Die Konfigurationsdatei mit ungültigen Werten konnte nicht "
                                   "gesichert werden",
                             AFileName, ec.message()));
    return false;
}

// Saves the document; a file that could not be read cleanly is kept as "<name>.bak" first.
bool SaveConfig(TXMLDoc& ADoc, const std::string& AFileName, TBackup ABackup, const TLogFn& ALog) {
    if (ABackup != TBackup::None && !BackupFile(AFileName, ABackup, ALog)) return false;
    try {
        ADoc.SaveToFile(AFileName);
    } catch (const std::exception& e) {
        ALog(lltError,
             FileError("Fehler beim Speichern der Konfigurationsdatei", AFileName, e.what()));
        return false;
    }
    if (ABackup != TBackup::None)
        ALog(lltWarning,
             FileError(
                 ABackup == TBackup::Unreadable
                     ? "Die nicht lesbare Konfigurationsdatei wurde ersetzt"
                     : "Die Konfigurationsdatei mit ungültigen Werten wurde geändert",
                 AFileName,
                 FormatS(support::Tr("Die alte Datei ist als '%s' erhalten"), AFileName + ".bak")));
    return true;
}

TBackup BackupFor(TLoadResult ALoad) {
    return ALoad == TLoadResult::Unreadable ? TBackup::Unreadable : TBackup::None;
}

// Sets the text of every child named AName, or appends one: the reader takes the last of them,
// so all must say the same.
void SetEachValue(pugi::xml_node AParent, const char* AName, const std::string& AText) {
    bool found = false;
    for (pugi::xml_node child : AParent.children())
        if (IsElement(child) && Named(child, AName)) {
            SetNodeText(child, AText);
            found = true;
        }
    if (!found) AppendValue(AParent, AName, AText);
}

// Writes the record into a file that holds unusable values, changing as little as possible:
// the values the configuration dialog edits are set wherever the reader would take them from;
// every other element keeps its text, the relative node too unless the record changes it.
void MergeIntoFaultyFile(pugi::xml_node ARoot, const TSC_XMLData& AData,
                         const TSC_XMLData& AAsRead) {
    const std::string mode = std::to_string(static_cast<int>(AData.FVELXServerMode));
    bool panelSeen = false;
    bool modeSeen = false;
    std::vector<pugi::xml_node> centrals;
    std::vector<pugi::xml_node> controllers;
    for (pugi::xml_node child : ARoot.children()) {
        if (!IsElement(child)) continue;
        if (Named(child, "BTSettings")) {
            SetNodeText(child, AData.FBTSettings);
            panelSeen = true;
        } else if (Named(child, "VELXServerMode")) {
            SetNodeText(child, mode);
            modeSeen = true;
        } else if (Named(child, "Zentrale")) {
            centrals.push_back(child);
        } else if (Named(child, "SignalControl")) {
            // Up to the first of the controller's elements an unusable key ends the write, as
            // in any file; behind it such an element is simply not the controller's.
            if (controllers.empty() ? HoldsSCNr(child, AData.FSCNr)
                                    : IsRecordsControl(child, AData.FSCNr, [](auto&) {}))
                controllers.push_back(child);
        }
    }
    if (!panelSeen) SetNodeText(InsertAt(ARoot, 0, "BTSettings"), AData.FBTSettings);
    if (!modeSeen) SetNodeText(InsertAt(ARoot, 1, "VELXServerMode"), mode);
    if (centrals.empty()) centrals.push_back(InsertAt(ARoot, 2, "Zentrale"));
    for (pugi::xml_node central : centrals) {
        SetEachValue(central, "UseZentrale", kXMLBoolText[AData.FZentrale ? 1 : 0]);
        SetEachValue(central, "ZentraleZNr", std::to_string(AData.FZentraleZNr));
        SetEachValue(central, "ZentraleFNr", std::to_string(AData.FZentraleFNr));
    }
    if (controllers.empty()) {
        FillSignalControl(Checked(ARoot.append_child("SignalControl")), AData);
        return;
    }
    for (pugi::xml_node controller : controllers) {
        SetEachValue(controller, "ZNr", std::to_string(AData.FZNr));
        SetEachValue(controller, "FNr", std::to_string(AData.FFNr));
        if (AData.FRelKnoten != AAsRead.FRelKnoten)
            SetEachValue(controller, "RelKnoten", std::to_string(AData.FRelKnoten));
        SetEachValue(controller, "VELXServerIP", AData.FVELXServerIP);
        SetEachValue(controller, "VELXServerPort", std::to_string(AData.FVELXServerPort));
        SetEachValue(controller, "JavaMaxHeapSize", std::to_string(AData.FJavaMaxHeapSize));
        SetEachValue(controller, "VELXServer", AData.FVELXServer);
    }
}

} // namespace

void TSC_XMLData::SetDefault(bool AAll) {
    if (AAll) {
        FXMLDataFile.clear();
        FSCNr = 0;
    }
    FZNr = 1;
    FFNr = 0;
    FRelKnoten = 0;
    FVELXServerIP = kLocalHostName;
    FVELXServerPort = 9081;
    FJavaMaxHeapSize = 0;
    FVELXServer.clear();
    FVELXServerMode = osmFile;
    FZentrale = false;
    FZentraleZNr = 0;
    FZentraleFNr = 0;
    FBTSettings.clear();
    FZentraleDataDir.clear();
}

int32_t TDMStgMavo::ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal) {
    TDeactivateOnExit deactivate(XMLDoc);
    const TLogFn log = [this](TLogLevelType ALevel, const std::string& AText) {
        LogText(ALevel, AText);
    };
    std::string fileName;
    try {
        fileName = ASC_XMLData.FXMLDataFile;
        ASC_XMLData.SetDefault(false);
        std::string reason;
        switch (LoadConfig(XMLDoc, fileName, &reason)) {
        case TLoadResult::Missing:
            return 1;
        case TLoadResult::Unreadable:
            // The controller would run on the defaults: the user must learn why.
            log(lltError, FileError("Fehler in der Konfigurationsdatei", fileName, reason));
            return 0;
        case TLoadResult::Loaded:
            break;
        }
        // Read into a copy: a read that fails half-way leaves the defaults.
        TSC_XMLData data = ASC_XMLData;
        ReadRecord(XMLDoc.DocumentElement(), data, AOnlyGlobal, log, ThrowFault);
        ASC_XMLData = std::move(data);
        return 1;
    } catch (const EConfigValue& e) {
        LogValueError(log, fileName, e.Element, e.Text);
    } catch (const std::exception& e) {
        log(lltError, FileError("Fehler in der Konfigurationsdatei", fileName, e.what()));
    } catch (...) {
    }
    return 0;
}

int32_t TDMStgMavo::ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal,
                                          std::vector<TConfigFault>& AFaults) {
    TDeactivateOnExit deactivate(XMLDoc);
    AFaults.clear();
    const TLogFn log = [this](TLogLevelType ALevel, const std::string& AText) {
        LogText(ALevel, AText);
    };
    const std::string fileName = ASC_XMLData.FXMLDataFile;
    try {
        ASC_XMLData.SetDefault(false);
        std::string reason;
        switch (LoadConfig(XMLDoc, fileName, &reason)) {
        case TLoadResult::Missing:
            return 1;
        case TLoadResult::Unreadable:
            log(lltError, FileError("Fehler in der Konfigurationsdatei", fileName, reason));
            return 0;
        case TLoadResult::Loaded:
            break;
        }
        TSC_XMLData data = ASC_XMLData;
        std::vector<TConfigFault> faults =
            ReadLeniently(XMLDoc.DocumentElement(), data, AOnlyGlobal, log);
        for (const TConfigFault& fault : faults)
            LogValueError(log, fileName, fault.Element, fault.Text);
        ASC_XMLData = std::move(data);
        AFaults = std::move(faults);
        return 1;
    } catch (const std::exception& e) {
        ASC_XMLData.SetDefault(false);
        log(lltError, FileError("Fehler in der Konfigurationsdatei", fileName, e.what()));
    } catch (...) {
        ASC_XMLData.SetDefault(false);
    }
    return 0;
}

int32_t TDMStgMavo::WriteConfigurationFile(const TSC_XMLData* ASC_XMLData) {
    TDeactivateOnExit deactivate(XMLDoc);
    if (!ASC_XMLData) return 0;
    const TSC_XMLData& data = *ASC_XMLData;
    const TLogFn log = [this](TLogLevelType ALevel, const std::string& AText) {
        LogText(ALevel, AText);
    };
    try {
        const TLoadResult load = LoadConfig(XMLDoc, data.FXMLDataFile);
        if (load == TLoadResult::Loaded) {
            // A file the controller cannot be read from cleanly keeps what the record does
            // not change, and a copy of itself.
            TSC_XMLData asRead;
            asRead.FXMLDataFile = data.FXMLDataFile;
            asRead.FSCNr = data.FSCNr;
            const TLogFn quiet = [](TLogLevelType, const std::string&) {};
            const std::vector<TConfigFault> faults =
                ReadLeniently(XMLDoc.DocumentElement(), asRead, false, quiet);
            // An unusable key alone loses nothing: the record holds every value of the file.
            if (std::any_of(faults.begin(), faults.end(),
                            [](const TConfigFault& AFault) { return !AFault.Key; })) {
                MergeIntoFaultyFile(XMLDoc.DocumentElement(), data, asRead);
                return SaveConfig(XMLDoc, data.FXMLDataFile, TBackup::Faulty, log) ? 1 : 0;
            }
        }
        const std::string mode = std::to_string(static_cast<int>(data.FVELXServerMode));
        bool panelSeen = false;
        bool modeSeen = false;
        pugi::xml_node central;
        pugi::xml_node controller;
        pugi::xml_node root = LoadedRoot(XMLDoc);
        for (pugi::xml_node child : root.children()) {
            if (!IsElement(child)) continue;
            if (Named(child, "BTSettings")) {
                SetNodeText(child, data.FBTSettings);
                panelSeen = true;
            } else if (Named(child, "VELXServerMode")) {
                SetNodeText(child, mode);
                modeSeen = true;
            } else if (Named(child, "Zentrale")) {
                central = child;
                RemoveChildren(central);
            } else if (Named(child, "SignalControl") && HoldsSCNr(child, data.FSCNr)) {
                // Rewritten in place; what follows it is not looked at.
                controller = child;
                RemoveChildren(controller);
                break;
            }
        }
        if (!controller) {
            if (root)
                controller = Checked(root.append_child("SignalControl"));
            else {
                XMLDoc.New();
                root = Checked(XMLDoc.Document().append_child("MavoConfig"));
                if (!data.FBTSettings.empty()) AppendValue(root, "BTSettings", data.FBTSettings);
                AppendValue(root, "VELXServerMode", mode);
                controller = Checked(root.append_child("SignalControl"));
                panelSeen = true;
                modeSeen = true;
            }
        }
        if (!panelSeen) SetNodeText(InsertAt(root, 0, "BTSettings"), data.FBTSettings);
        if (!modeSeen) SetNodeText(InsertAt(root, 1, "VELXServerMode"), mode);
        if (!central) central = InsertAt(root, 2, "Zentrale");
        AppendValue(central, "UseZentrale", kXMLBoolText[data.FZentrale ? 1 : 0]);
        AppendValue(central, "ZentraleZNr", std::to_string(data.FZentraleZNr));
        AppendValue(central, "ZentraleFNr", std::to_string(data.FZentraleFNr));
        FillSignalControl(controller, data);
        return SaveConfig(XMLDoc, data.FXMLDataFile, BackupFor(load), log) ? 1 : 0;
    } catch (const EConfigValue& e) {
        LogValueError(log, data.FXMLDataFile, e.Element, e.Text);
    } catch (const std::exception& e) {
        log(lltError, FileError("Fehler beim Speichern der Konfigurationsdatei", data.FXMLDataFile,
                                e.what()));
    } catch (...) {
    }
    return 0;
}

std::string TDMStgMavo::ReadBTSettings(const std::string& AXMLDataFile) {
    TDeactivateOnExit deactivate(XMLDoc);
    try {
        if (LoadConfig(XMLDoc, AXMLDataFile) != TLoadResult::Loaded) return {};
        for (pugi::xml_node child : XMLDoc.DocumentElement().children())
            if (IsElement(child) && Named(child, "BTSettings")) return NodeText(child);
    } catch (const std::exception& e) {
        LogText(lltError, FileError("Fehler in der Konfigurationsdatei", AXMLDataFile, e.what()));
    } catch (...) {
    }
    return {};
}

bool TDMStgMavo::WriteBTSettings(const std::string& AXMLDataFile, const std::string& ABTSettings) {
    TDeactivateOnExit deactivate(XMLDoc);
    const TLogFn log = [this](TLogLevelType ALevel, const std::string& AText) {
        LogText(ALevel, AText);
    };
    try {
        const TLoadResult load = LoadConfig(XMLDoc, AXMLDataFile);
        if (pugi::xml_node root = LoadedRoot(XMLDoc)) {
            pugi::xml_node first = FirstElement(root);
            if (first && Named(first, "BTSettings"))
                SetNodeText(first, ABTSettings);
            else
                SetNodeText(InsertAt(root, 0, "BTSettings"), ABTSettings);
        } else {
            XMLDoc.New();
            root = Checked(XMLDoc.Document().append_child("MavoConfig"));
            if (!ABTSettings.empty()) AppendValue(root, "BTSettings", ABTSettings);
        }
        return SaveConfig(XMLDoc, AXMLDataFile, BackupFor(load), log);
    } catch (const std::exception& e) {
        log(lltError,
            FileError("Fehler beim Speichern der Konfigurationsdatei", AXMLDataFile, e.what()));
    } catch (...) {
    }
    return false;
}
