// The protocol hook simhost exports for the libraries it loads: they hand it their error and
// warning lines (and answer their error dialog with what it returns) instead of showing them.
#pragma once

#include "platform/HostHooks.h"

#include <functional>
#include <string>

namespace simhost {

// Levels the libraries report with.
inline constexpr int kLevelCritical = 0;
inline constexpr int kLevelError = 1;
inline constexpr int kLevelWarning = 2;

// While an object of this class lives, every line the libraries report goes to its receiver,
// whose answer they follow. Without one the libraries behave as in the real simulator. Scopes
// nest; the innermost receives.
class HostReportScope {
  public:
    using Receiver = std::function<platform::HostAnswer(int level, const std::string& text)>;
    explicit HostReportScope(Receiver receiver);
    ~HostReportScope();
    HostReportScope(const HostReportScope&) = delete;
    HostReportScope& operator=(const HostReportScope&) = delete;

  private:
    Receiver receiver_;
    HostReportScope* outer_;
    friend int ReceiveHostReport(int, const char*);
};

// What the exported hook calls; exposed for tests.
int ReceiveHostReport(int level, const char* text);

} // namespace simhost
