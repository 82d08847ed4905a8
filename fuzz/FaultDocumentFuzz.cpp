// Error lines: the readable text of a server fault document and its comments.
#include "FuzzSupport.h"

#include "core/VissimSC.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Text(data, size);
    std::vector<std::string> details;
    fuzz::List().SetErrorMsg(text, details);
    fuzz::List().logMsg(lltError, text);
    return 0;
}
