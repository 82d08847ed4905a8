#include "EmailUtils.h"

#include "platform/Process.h"

#include <string>

namespace support {
namespace {

// One argument quoted so that the command-line splitting of the process layer gives it back
// unchanged (blanks, line breaks, quotes and backslashes included).
std::string QuoteArgument(const std::string& AValue) {
    std::string quoted = "\"";
    std::size_t slashes = 0;
    for (char c : AValue) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            quoted.append(2 * slashes + 1, '\\');
        } else {
            quoted.append(slashes, '\\');
        }
        slashes = 0;
        quoted += c;
    }
    quoted.append(2 * slashes, '\\');
    quoted += '"';
    return quoted;
}

const std::string* FieldValue(const std::vector<std::pair<std::string, std::string>>& AFields,
                              const std::string& AName) {
    for (const auto& [name, value] : AFields)
        if (name == AName) return &value;
    return nullptr;
}

} // namespace

int SendMail(const std::vector<std::pair<std::string, std::string>>& AFields) {
    std::string parameters = "--utf8";
    auto add = [&parameters](const std::string& AOption, const std::string& AValue) {
        parameters += ' ';
        parameters += AOption;
        parameters += ' ';
        parameters += QuoteArgument(AValue);
    };
    if (const std::string* subject = FieldValue(AFields, "subject")) add("--subject", *subject);
    if (const std::string* body = FieldValue(AFields, "body")) add("--body", *body);
    // Attachments are numbered from 0 without gaps; the first missing number ends them.
    for (int i = 0;; ++i) {
        const std::string* file = FieldValue(AFields, "attachment" + std::to_string(i));
        if (!file) break;
        add("--attach", *file);
    }
    const std::string* to = FieldValue(AFields, "to");
    parameters += ' ';
    parameters += QuoteArgument(to && !to->empty() ? *to : std::string("mailto:"));

    // The mail program shows the mail to the user, who sends it from there: nothing to wait for.
    return platform::StartDetachedProgram("xdg-email", parameters) ? 0 : 1;
}

} // namespace support
