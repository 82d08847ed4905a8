// The panel settings string of the configuration file: read, written again, read again the same.
#include "server_client/BTProps.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    TBTProps props;
    props.SetSettings(std::string(reinterpret_cast<const char*>(data), size));
    // As the panel and the configuration library write it: in the current version.
    props.FVersion = TBTProps::kCurrentVersion;
    const std::string written = props.GetSettings();
    TBTProps again;
    again.SetSettings(written);
    if (again.GetSettings() != written) std::abort(); // a string written must read back as is
    return 0;
}
