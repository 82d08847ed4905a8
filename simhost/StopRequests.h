// Ctrl-C and SIGTERM while simhost works: the first one is recorded for the program to look at,
// the second one ends it at once.
#pragma once

#include "platform/Signals.h"

namespace simhost {

// Stop requests from outside are caught for as long as it lives; `notice` (a text that outlives
// the program) goes to standard error at the first one.
class StopRequests {
  public:
    explicit StopRequests(const char* notice) {
        platform::ClearStopRequest();
        platform::CatchStopRequests(notice);
    }
    ~StopRequests() { platform::ReleaseStopRequests(); }
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
};

} // namespace simhost
