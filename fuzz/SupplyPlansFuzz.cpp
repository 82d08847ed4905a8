// The VELX server's supply file as simhost looks at it: any text gives plans or nothing, never
// an exception or a crash, and the warning on a cycle time is made from whatever was read.
#include "simhost/SupplyPlans.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto plans =
        simhost::ReadSupplyPlans(std::string(reinterpret_cast<const char*>(data), size));
    if (plans)
        for (const auto& [controller, own] : *plans)
            (void)simhost::CycleTimeWarning(std::get<1>(controller), 90.0, own);
    return 0;
}
