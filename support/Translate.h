// The translation lookup of the German user-interface texts: the German text is the key.
#pragma once

#include <string>

namespace support {

// Message catalogue domain of the libraries.
inline constexpr const char* kTextDomain = "vissim2mavo";

// The text in the user's language; the German text itself where no translation exists.
std::string Tr(const char* AGermanText);

} // namespace support
