// The server client: requests to the VELX server and their replies, task and object-list
// requests. The server process is in StgMavoDMServerProcess.cpp, the configuration file in
// ConfigFile.cpp.
#include "StgMavoDM.h"
#include "StgMavoDMDetail.h"

#include "platform/Clock.h"
#include "platform/DynLib.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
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

// ==== Object, protocol and messaging ============================================================

TDMStgMavo::TDMStgMavo() {
    // Lines the configuration file logs go through LogText, so they reach the same hook as this
    // client's own lines, and go nowhere while no hook is set.
    FConfigFile.SetOnLogMsg(
        [this](TLogLevelType ALevel, const std::string& AText) { LogText(ALevel, AText); });
    // If creating the HTTP client or installing its wait notice throws, FXMLHTTP stays null. Every
    // method that sends a request checks it first and returns its failure value (false, empty text
    // or null) without logging.
    try {
        FXMLHTTP = std::make_unique<THttpClient>();
        InstallWaitNotice();
    } catch (const std::exception&) {
        // Without an HTTP client every server operation fails at once.
        FXMLHTTP.reset();
    }
}

TDMStgMavo::~TDMStgMavo() {
    // The hook is cleared before the members are destroyed, so a line FConfigFile logs through its
    // callback during destruction reaches no caller.
    FOnLogMsg = nullptr;
}

// A null client is accepted, and every request then fails at its null check. The wait notice is
// installed again on each new client, because it is set on the client object itself.
void TDMStgMavo::SetHttpClient(std::unique_ptr<THttpClient> AClient) {
    FXMLHTTP = std::move(AClient);
    if (FXMLHTTP) InstallWaitNotice();
}

namespace {

// The operation a URL names: its last path segment (getTaskList, putMessage, ...).
std::string OperationOf(const std::string& AUrl) {
    // Example: a URL ending in "/services/PDService/getTaskList" gives "getTaskList"; a text
    // without '/' comes back whole.
    const std::size_t slash = AUrl.rfind('/');
    return slash == std::string::npos ? AUrl : AUrl.substr(slash + 1);
}

} // namespace

// Sets a callback that the client calls for a request that has waited kWaitNoticeMs (5000 ms). The
// callback is given the URL, the time waited so far and that request's own limit.
void TDMStgMavo::InstallWaitNotice() {
    // The person who waits learns why nothing moves: on standard error, not in the protocol, and
    // no warning for a host either, since a time-out that follows is reported on its own.
    FXMLHTTP->SetWaitNotice(kWaitNoticeMs, [](const std::string& AUrl, long AWaitedMs,
                                              long ATimeoutMs) {
        // A request whose whole limit is that short is at its end, not waiting long.
        if (ATimeoutMs <= kWaitNoticeMs) return;
        try {
            // The note names the server as HttpServerOf gives it and the operation from
            // OperationOf. It is written under the name of the module holding this code, which is
            // found from the address of OperationOf.
            platform::WriteNoteToStandardError(
                support::Format(support::Tr("Der VELX Server %s antwortet seit %ld ms nicht auf "
                                            "%s (Zeitlimit %ld ms)")
                                    .c_str(),
                                HttpServerOf(AUrl).c_str(), AWaitedMs, OperationOf(AUrl).c_str(),
                                ATimeoutMs),
                platform::ModuleBaseName(reinterpret_cast<const void*>(&OperationOf)));
        } catch (...) {
            // A note that cannot be written must not end the request.
        }
    });
}

void TDMStgMavo::SetTimeOut(int32_t AMilliseconds) {
    // Example: 0 or -200 give kDefaultTimeOutMs, while 8000 is kept as it is.
    FTimeOut = AMilliseconds > 0 ? AMilliseconds : kDefaultTimeOutMs;
}

bool TDMStgMavo::HasTimedOut(const std::string& AServer, int32_t APort) const {
    // An empty service path still yields a URL whose server part is the key Post records, so host
    // and port are matched exactly as they were stored.
    return FTimedOut.contains(HttpServerOf(ServiceUrl(AServer, APort, "")));
}

long TDMStgMavo::RequestTimeOut(const std::string& AUrl, TRequestKind AKind) const {
    // Worked case with FTimeOut 30000: a probe gets 5000. Any request to a server in FTimedOut
    // gets 3000, but a Step gets that only after SetStopped(true). A Step of a running coupling
    // keeps 30000. With FTimeOut 2000 all of them stay at 2000, since the limits only ever
    // shorten.
    long limit = FTimeOut;
    if (AKind == TRequestKind::Probe) limit = std::min<long>(limit, kProbeTimeOutMs);
    // A server that has let a request time out probably hangs: the clean-up must not wait for
    // it a whole time-out per request. A step of a running coupling still gets its time-out.
    if ((AKind != TRequestKind::Step || FStopped) && !FTimedOut.empty() &&
        FTimedOut.contains(HttpServerOf(AUrl)))
        limit = std::min<long>(limit, kAfterTimeOutMs);
    return limit;
}

THttpResponse TDMStgMavo::Post(const std::string& AUrl, const std::string& ABody,
                               TRequestKind AKind) {
    try {
        // The limit is read from FTimedOut before this post. Any answer that comes back, whatever
        // its status, then clears its server's mark.
        THttpResponse response = FXMLHTTP->Post(AUrl, ABody, RequestTimeOut(AUrl, AKind));
        // It answers again: it gets its whole time-out again.
        if (!FTimedOut.empty()) FTimedOut.erase(HttpServerOf(AUrl));
        return response;
    } catch (const EHttpError& e) {
        // Only a time-out marks the server. A refused connection or any other EHttpError leaves
        // FTimedOut as it was, and every failure is rethrown for the caller to judge. Exceptions
        // of other types pass through without touching the set.
        if (e.Failure() == THttpFailure::TimedOut) FTimedOut.insert(HttpServerOf(AUrl));
        throw;
    }
}

void TDMStgMavo::LogText(TLogLevelType ALevel, const std::string& AText) const {
    if (FOnLogMsg) FOnLogMsg(ALevel, AText);
}

void TDMStgMavo::LogFormat(TLogLevelType ALevel, const char* AFormat, ...) const {
    // Without a hook the format is never expanded, so a silent log costs no formatting.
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
    // Example: StgKennung(3, 7, 0) gives "<ZNr>3</ZNr><FNr>7</FNr>", and StgKennung(3, 7, 2) adds
    // "<Relknoten>2</Relknoten>". Any ARelKnoten below 1 leaves that element out.
    std::string s =
        "<ZNr>" + std::to_string(AZNr) + "</ZNr><FNr>" + std::to_string(AFNr) + "</FNr>";
    if (ARelKnoten >= 1) s += "<Relknoten>" + std::to_string(ARelKnoten) + "</Relknoten>";
    return s;
}

std::string TDMStgMavo::RequestText(const std::string& ARoot, const std::string& AContent) {
    // Root and content are inserted as they are. The callers escape what needs it, as SetDataDir
    // does with EscapeXML. The namespace attribute is always kVELXServiceNamespace.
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
    // Worked case: "a&amp;b&x;" gives "a&b&x;". The five named entities are matched by the table,
    // a '#' reference is resolved through pugixml, and an unknown name or a '&' with no later ';'
    // is copied as it stands.
    std::string out;
    out.reserve(AText.size());
    for (std::size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] == '&') {
            // The first ';' after the '&' closes the name, so "&a b;" yields the name "a b",
            // matches nothing and is copied literally.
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
                // The size check excludes "&#;", which has nothing after the '#'.
                if (!done && entity.size() > 1 && entity[0] == '#') {
                    pugi::xml_document doc;
                    // The reference is parsed inside a one-element document. If pugixml rejects
                    // it, done stays false and the text is copied literally.
                    const std::string wrapped = "<v>&" + entity + ";</v>";
                    if (doc.load_string(wrapped.c_str())) {
                        out += doc.child("v").text().get();
                        done = true;
                    }
                }
                if (done) {
                    // Jumping to the ';' consumes the whole reference, and the loop's ++i then
                    // moves past it.
                    i = semi;
                    continue;
                }
            }
        }
        // Every character outside a resolved reference, a lone '&' included, is copied one by one.
        out += AText[i];
    }
    return out;
}

} // namespace

bool TDMStgMavo::SendMsg(const std::string& AUrl, const std::string& AMsg,
                         std::string& AResultMsg) {
    // Clearing first means that on every false return the caller sees empty text.
    AResultMsg.clear();
    if (!FXMLHTTP) return false;
    try {
        THttpResponse response = Post(AUrl, AMsg, TRequestKind::Other);
        // A non-200 answer returns false and drops its body.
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
        // The text goes wrapped in <Msg> inside a Message request. An exception level at or below
        // lltError marks the request as a Step, so it keeps the full time-out while the coupling
        // runs.
        const std::string url = ServiceUrl(AServer, APort, "PDCallback/putMessage");
        const std::string request = RequestText("Message", "<Msg>" + ASendStr + "</Msg>");
        // A step's failure is an error, the final message's only a warning.
        const TRequestKind kind =
            AExceptLevel <= lltError ? TRequestKind::Step : TRequestKind::Other;
        // Only at debug level are the request and the duration logged, and the timing covers the
        // post alone.
        if (ALogLevel == lltDebug) {
            LogText(lltDebug, "Run-Request: " + support::JoinLines(ASendStr));
            const uint64_t start = platform::TickCountMs();
            // The status is not checked, so the body of any answer is returned, even an error
            // status. Only a thrown failure gives empty text, plus a log line at AExceptLevel.
            result = Post(url, request, kind).Body;
            LogText(lltDebug, DurationText(start));
        } else {
            result = Post(url, request, kind).Body;
        }
    } catch (...) {
        LogText(AExceptLevel,
                support::Tr("Fehler bei der Datenanforderung") + ": " + CurrentErrorMessage());
    }
    return result;
}

// The probe asks for the task list of nobody: any server answers it at once.
TDMStgMavo::TRequest TDMStgMavo::CheckConnectRequest(const std::string& AServer, int32_t APort) {
    // StgKennung(0, 0, 0) gives ZNr and FNr 0 and no Relknoten element.
    return {ServiceUrl(AServer, APort, "PDService/getTaskList"),
            RequestText("GetTaskListRequest", "<Detail>false</Detail><StgKennung>" +
                                                  StgKennung(0, 0, 0) + "</StgKennung>")};
}

bool TDMStgMavo::IsTaskListAnswer(const std::string& AResponseText) {
    // A plain substring test: any answer containing this root name counts, whether or not it
    // parses as XML.
    return AResponseText.find("GetTaskListResponse") != std::string::npos;
}

bool TDMStgMavo::CheckConnect(const std::string& AServer, int32_t APort) {
    // The time-out flag is dropped, so only whether the server answered with 200 matters here.
    bool timedOut = false;
    return Probe(AServer, APort, timedOut);
}

bool TDMStgMavo::Probe(const std::string& AServer, int32_t APort, bool& ATimedOut) {
    ATimedOut = false;
    if (!FXMLHTTP) return false;
    try {
        const TRequest probe = CheckConnectRequest(AServer, APort);
        // The Probe kind caps the wait at kProbeTimeOutMs, and at kAfterTimeOutMs for a server
        // already in FTimedOut. A probe that times out adds its server there, as any request does.
        return Post(probe.Url, probe.Body, TRequestKind::Probe).Status == 200;
    } catch (const EHttpError& e) {
        // A probe: no answer simply means no server.
        ATimedOut = e.Failure() == THttpFailure::TimedOut;
        return false;
    } catch (...) {
        return false;
    }
}

std::unique_ptr<THttpPending> TDMStgMavo::StartCheckConnect(const std::string& AServer,
                                                            int32_t APort, long ADeadlineMs) {
    if (!FXMLHTTP) return nullptr;
    try {
        const TRequest probe = CheckConnectRequest(AServer, APort);
        // The caller's deadline is used unchanged and Post is bypassed, so this probe neither
        // consults nor updates FTimedOut.
        return FXMLHTTP->StartPost(probe.Url, probe.Body, ADeadlineMs);
    } catch (...) {
        return nullptr;
    }
}

bool TDMStgMavo::ConnectAnswered(const THttpPending& ACheck) {
    // A request that ended without an answer, or with any status but 200, counts as no server.
    return ACheck.Answered() && ACheck.Response().Status == 200;
}

bool TDMStgMavo::SetDataDir(const std::string& AServer, int32_t APort,
                            const std::string& ANewDataDir) {
    if (!FXMLHTTP) return false;
    try {
        // The directory is escaped for the request and the reply's Value is unescaped before the
        // comparison. So "a&b", sent as "a&amp;b" and repeated escaped, still matches.
        const std::string request =
            RequestText("SetDataDirRequest", "<Value>" + EscapeXML(ANewDataDir) + "</Value>");
        // The status is not checked. An error reply fails only because it does not repeat the
        // directory.
        const THttpResponse response =
            Post(ServiceUrl(AServer, APort, "DDService/setDataDir"), request, TRequestKind::Other);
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
        // ADummy goes in unescaped. The returned Value is the reply's element text as it stands,
        // with no entities resolved.
        const std::string request =
            RequestText("GetDataDirRequest", "<Value>" + ADummy + "</Value>");
        const THttpResponse response =
            Post(ServiceUrl(AServer, APort, "DDService/getDataDir"), request, TRequestKind::Other);
        return support::TagValue(response.Body, "Value");
    } catch (...) {
        LogText(lltError, support::Tr("Fehler beim Lesen des Datenverzeichnisses") + ": " +
                              CurrentErrorMessage());
        return {};
    }
}

TDMStgMavo::TRequest TDMStgMavo::ServerExitRequest(const std::string& AServer, int32_t APort,
                                                   const std::string& ADummy) {
    return {ServiceUrl(AServer, APort, "PDService/executeExit"),
            RequestText("ExecuteExitRequest", "<Value>" + ADummy + "</Value>")};
}

namespace {

bool ServerSaysExit(const std::string& AResponseText) {
    // Only this exact element text counts as the server agreeing to exit. Any other answer, even
    // with status 200, is reported as not exited.
    return AResponseText.find(">Exit Server now!<") != std::string::npos;
}

} // namespace

bool TDMStgMavo::ServerExit(const std::string& AServer, int32_t APort, const std::string& ADummy) {
    if (!FXMLHTTP) return false;
    try {
        const TRequest exit = ServerExitRequest(AServer, APort, ADummy);
        const THttpResponse response = Post(exit.Url, exit.Body, TRequestKind::Other);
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
        const TRequest exit = ServerExitRequest(AServer, APort, ADummy);
        // As in StartCheckConnect, the deadline is the caller's and FTimedOut is not touched.
        return FXMLHTTP->StartPost(exit.Url, exit.Body, ADeadlineMs);
    } catch (...) {
        LogText(lltWarning,
                support::Tr("Fehler beim Beenden des VELX Server") + ": " + CurrentErrorMessage());
        return nullptr;
    }
}

bool TDMStgMavo::ServerExited(const THttpPending& AExit) const {
    // An answered request is judged by its text alone. One that ended unanswered is logged with
    // the pending request's error text and counts as not exited.
    if (AExit.Answered()) return ServerSaysExit(AExit.Response().Body);
    LogText(lltWarning, support::Tr("Fehler beim Beenden des VELX Server") + ": " + AExit.Error());
    return false;
}

std::string TDMStgMavo::FaultText(const std::string& AMsg, std::vector<std::string>& ADetails) {
    const std::size_t lt = AMsg.find('<');
    // Example: "Error: <Fault>…</Fault>" is cut to "<Fault>…</Fault>". Text with no '<', or one
    // starting with it, is taken whole.
    const std::string s = lt == std::string::npos || lt == 0 ? AMsg : AMsg.substr(lt);
    try {
        // A document of its own: an error line may come while the client walks XMLDoc (the task
        // list, an object list), which must stay intact.
        TXMLDoc doc;
        // If loading fails, the catch adds the original AMsg to ADetails and returns the cut text.
        doc.LoadFromXML(s);
        const pugi::xml_node root = doc.DocumentElement();
        // This is the default when the root has no faultstring child; with several, the last one
        // wins.
        std::string fault = support::Tr("Fehler");
        std::string number, shortMessage;
        bool hasShort = false;
        for (pugi::xml_node child : root.children()) {
            if (child.type() != pugi::node_element) continue;
            if (LocalName(child) == "faultstring") fault = NodeText(child);
        }
        // Only the first detail element is read, because the break ends the loop after it. No and
        // ShortMessage keep the last value seen across its entries.
        for (pugi::xml_node detail : root.children()) {
            if (detail.type() != pugi::node_element || LocalName(detail) != "detail") continue;
            for (pugi::xml_node entry : detail.children()) {
                for (pugi::xml_node field : entry.children()) {
                    if (field.type() != pugi::node_element) continue;
                    const std::string_view name = LocalName(field);
                    if (name == "Comment") {
                        std::string comment = NodeText(field);
                        std::erase(comment, '\n');
                        // ADetails is only appended to, so lines the caller put there before stay
                        // in place.
                        ADetails.push_back(comment);
                    } else if (name == "No") {
                        number = NodeText(field);
                    } else if (name == "ShortMessage") {
                        shortMessage = NodeText(field);
                        hasShort = true;
                    }
                }
            }
            break;
        }
        // A ShortMessage, even an empty one, wins over the faultstring. A missing No then shows as
        // "()" in the text.
        if (hasShort)
            return support::Format(support::Tr("Anwendungsfehler(%s) in MAVO+: %s").c_str(),
                                   number.c_str(), shortMessage.c_str());
        return fault;
    } catch (...) {
        ADetails.push_back(AMsg);
        return s;
    }
}

// ==== Task and object-list requests =============================================================

namespace {

using server_client_detail::CurrentErrorMessage;
using server_client_detail::DurationText;
using server_client_detail::EHttpStatusError;

// The shared log text of a failed task or object-list request, carrying the current exception's
// message.
std::string DataRequestError() {
    return support::Tr("Fehler bei der Datenanforderung") + ": " + CurrentErrorMessage();
}

} // namespace

// Registers a controller's task in three steps on one server: fetch its task list, remove each
// listed task by ID, then send setTask. A failure in the first two steps is logged and the next
// step still runs, so setTask is sent even when the list could not be read.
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
            Post(ServiceUrl(AServer, APort, "PDService/getTaskList"), request, TRequestKind::Other);
        LogText(lltDebug, DurationText(start));
        // A non-200 status is turned into an exception, so it is logged like a transport failure
        // and leaves the list empty.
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
            // The list replaces whatever the shared XMLDoc held. Each child of the root that has
            // an ID child contributes that ID's text.
            XMLDoc.LoadFromXML(taskList);
            for (pugi::xml_node task : XMLDoc.DocumentElement().children())
                if (const pugi::xml_node id = ChildByName(task, "ID")) ids.push_back(NodeText(id));
        } catch (...) {
            // A list that does not parse removes nothing, and setTask still follows.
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
                // No removal's reply is inspected. Only a thrown failure is logged, and the loop
                // goes on with the next ID.
                Post(ServiceUrl(AServer, APort, "PDService/removeTask"), request,
                     TRequestKind::Other);
            } catch (...) {
                LogText(lltError, DataRequestError());
            }
        }
    }

    try {
        // The request is the caller's template AMsgSetTask filled with the same identification
        // that the task list was asked for.
        const std::string request = support::WithArgument(AMsgSetTask, kennung);
        LogText(lltDebug, "SetTask-Request: " + support::JoinLines(request));
        const uint64_t start = platform::TickCountMs();
        THttpResponse response =
            Post(ServiceUrl(AServer, APort, "PDService/setTask"), request, TRequestKind::Other);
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
        THttpResponse response = Post(ServiceUrl(AServer, APort, "PDService/getObjectList"),
                                      request, TRequestKind::Other);
        LogText(lltDebug, DurationText(start));
        // A non-200 status is logged and gives empty text, just like a transport failure.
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
    // Empty text, whether from a failed request or an empty reply, gives null.
    const std::string objectList = RecieveInitDaten(AServer, APort, AZNr, AFNr, ARelKnoten);
    if (objectList.empty()) return nullptr;
    try {
        auto list = std::make_unique<TMavoElementList>();
        XMLDoc.LoadFromXML(objectList);
        // Each root child with an Sgr element becomes one entry: the object's ID as its number and
        // that Sgr element's own Sgr child as its name. Children without Sgr are skipped, so a
        // reply with none gives an empty but non-null list.
        for (pugi::xml_node object : XMLDoc.DocumentElement().children()) {
            const pugi::xml_node sgr = ChildByName(object, "Sgr");
            if (!sgr) continue;
            const pugi::xml_node id = ChildByName(object, "ID");
            const pugi::xml_node name = ChildByName(sgr, "Sgr");
            // An incomplete signal group makes the whole list unusable for an import.
            if (!id || !name) throw EXMLError("incomplete signal group");
            const std::optional<int64_t> nr = support::ParseInt64(NodeText(id));
            // An ID that does not parse as an integer drops the whole list, just as a missing
            // element does.
            if (!nr) throw EXMLError("signal group number is not a number");
            list->AddObj(static_cast<uint32_t>(*nr), NodeText(name));
        }
        // XMLDoc is deactivated on both the success and the failure path once this method has
        // loaded it.
        XMLDoc.Deactivate();
        return list;
    } catch (...) {
        // The caller only needs to know that there is no list.
        XMLDoc.Deactivate();
        return nullptr;
    }
}
