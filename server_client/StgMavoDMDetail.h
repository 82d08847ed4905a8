// Pieces that the parts of the server client share.
#pragma once

#include "platform/Clock.h"
#include "support/Translate.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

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
