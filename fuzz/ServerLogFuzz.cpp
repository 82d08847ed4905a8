// What simhost reads out of a VELX server's log (its error lines) and out of the coupling's
// lines (items missing in the supply): any text, in bounds.
#include "simhost/CouplingTexts.h"
#include "simhost/VelxServers.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (simhost::ErrorLinesInLog(text).size() > simhost::kMaxLogErrorLines) std::abort();
    simhost::MissingOnServer(text);
    return 0;
}
