#include "StgMavoDM.h"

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

TDMStgMavo::~TDMStgMavo() { FOnLogMsg = nullptr; }

void TDMStgMavo::LogText(TLogLevelType ALevel, const std::string& AText) const {
    if (FOnLogMsg) FOnLogMsg(ALevel, AText);
}

void TDMStgMavo::LogFormat(TLogLevelType ALevel, const char* AFormat, ...) const {
    if (!FOnLogMsg) return;
    va_list args;
    va_start(args, AFormat);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, AFormat, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, AFormat, args);
    va_end(args);
    LogText(ALevel, text);
}

std::string TDMStgMavo::EscapeXML(const std::string& AText) {
    std::string out;
    out.reserve(AText.size());
    for (char c : AText) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string TDMStgMavo::StgKennung(int32_t AZNr, int32_t AFNr, int32_t ARelKnoten) {
    std::string s = "<ZNr>" + std::to_string(AZNr) + "</ZNr><FNr>" + std::to_string(AFNr) + "</FNr>";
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
