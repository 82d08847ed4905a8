#include "CouplingTexts.h"

#include "support/StringUtils.h"
#include "support/Translate.h"

#include <regex>
#include <vector>

namespace simhost {

namespace {

constexpr std::size_t kLongestItemLine = 2048;

// A pattern for a printf format of the core: %s takes any text, %d a number, the rest is literal.
std::regex PatternOf(const std::string& format) {
    std::string pattern = "^";
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char spec = format[++i];
            if (spec == 's')
                pattern += "([\\s\\S]*)";
            else if (spec == 'd')
                pattern += "(-?[0-9]+)";
            else
                pattern += spec == '%' ? "%" : "";
            continue;
        }
        if (c == ' ') {
            // A name may end in a line break or blanks: the line is the library's text.
            pattern += "\\s+";
            continue;
        }
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return std::regex(pattern + "\\s*$");
}

struct MissingText {
    MissingItem::Kind kind;
    std::regex pattern;
};

const std::vector<MissingText>& MissingTexts() {
    // The core's texts, translated as the core translates them.
    static const std::vector<MissingText> texts = {
        {MissingItem::Kind::SignalGroup,
         PatternOf(
             support::Tr("Die Signalgruppe %s (%d) existiert nicht in der MAVO+-Versorgung."))},
        {MissingItem::Kind::Detector,
         PatternOf(support::Tr("Der Detektor %s (%d) existiert nicht in der MAVO+-Versorgung."))},
    };
    return texts;
}

} // namespace

std::optional<MissingItem> MissingOnServer(const std::string& text) {
    // The core's lines name one item: a longer text is another line, and the regular expression
    // library recurses once per character.
    if (text.size() > kLongestItemLine) return std::nullopt;
    for (const MissingText& t : MissingTexts()) {
        std::smatch m;
        if (!std::regex_match(text, m, t.pattern) || m.size() < 3) continue;
        if (const auto number = support::ParseInt32(m[m.size() - 1].str()))
            return MissingItem{t.kind, *number};
    }
    return std::nullopt;
}

} // namespace simhost
