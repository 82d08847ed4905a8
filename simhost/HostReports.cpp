#include "HostReports.h"

#include "abi/Export.h"

namespace simhost {

namespace {
HostReportScope* gInnermost = nullptr;
} // namespace

HostReportScope::HostReportScope(Receiver receiver)
    : receiver_(std::move(receiver)), outer_(gInnermost) {
    gInnermost = this;
}

HostReportScope::~HostReportScope() {
    gInnermost = outer_;
}

int ReceiveHostReport(int level, const char* text) {
    if (!gInnermost || !gInnermost->receiver_) return 0;
    try {
        return static_cast<int>(gInnermost->receiver_(level, text ? text : ""));
    } catch (...) {
        // Nothing may pass back into the library; the line is then left to it.
        return 0;
    }
}

} // namespace simhost

// Looked up by name by the libraries (abi/HostHooks.h).
MAVO_EXPORT int platform_protocol_hook(int level, const char* text) {
    return simhost::ReceiveHostReport(level, text);
}
