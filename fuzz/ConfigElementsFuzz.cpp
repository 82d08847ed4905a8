// simhost's check of a configuration file for elements the coupling does not read: any text,
// also one that is no XML or is UTF-16, gives a list whose lines lie within the text.
#include "simhost/ConfigCheck.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const simhost::UnknownElement& u : simhost::UnknownConfigElements(text))
        if (u.line < 0 || static_cast<std::size_t>(u.line) > size + 1 || u.element.empty())
            std::abort();
    return 0;
}
