#include "StgMavoDM.h"

#include "server_client/RequestSupport.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <cstdarg>
#include <cstdio>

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
            result = FXMLHTTP->Post(url, request).Body;
            LogText(lltDebug, DurationText(start));
        } else {
            result = FXMLHTTP->Post(url, request).Body;
        }
    } catch (...) {
        LogText(AExceptLevel,
                support::Tr("Fehler bei der Datenanforderung") + ": " + CurrentErrorMessage());
    }
    return result;
}

bool TDMStgMavo::CheckConnect(const std::string& AServer, int32_t APort) {
    if (!FXMLHTTP) return false;
    try {
        const std::string request =
            RequestText("GetTaskListRequest", "<Detail>false</Detail><StgKennung>" +
                                                  StgKennung(0, 0, 0) + "</StgKennung>");
        return FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/getTaskList"), request)
                   .Status == 200;
    } catch (...) {
        // A probe: no answer simply means no server.
        return false;
    }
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

bool TDMStgMavo::ServerExit(const std::string& AServer, int32_t APort, const std::string& ADummy) {
    if (!FXMLHTTP) return false;
    try {
        const std::string request =
            RequestText("ExecuteExitRequest", "<Value>" + ADummy + "</Value>");
        const THttpResponse response =
            FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/executeExit"), request);
        return response.Body.find(">Exit Server now!<") != std::string::npos;
    } catch (...) {
        LogText(lltWarning,
                support::Tr("Fehler beim Beenden des VELX Server") + ": " + CurrentErrorMessage());
        return false;
    }
}
