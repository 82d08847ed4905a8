// simhost's scenario file: anything but a valid scenario is a ScenarioError.
#include "simhost/Scenario.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    try {
        simhost::ParseScenario(std::string(reinterpret_cast<const char*>(data), size),
                               "fuzz.scenario.xml");
    } catch (const simhost::ScenarioError&) {
    }
    return 0;
}
