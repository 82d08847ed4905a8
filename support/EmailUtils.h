// Handing a mail to the desktop's mail program (the user confirms and sends it there).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace support {

// Fields: "to", "subject", "body", "attachment0", "attachment1", ... Returns 0 when the mail
// program took the mail, else a non-zero code.
int SendMail(const std::vector<std::pair<std::string, std::string>>& AFields);

} // namespace support
