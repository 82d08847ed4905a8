#include "CouplingTexts.h"

#include "support/ProtocolTexts.h"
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
    bool onServer; // missing in the server's supply; otherwise in the simulator's
    std::regex pattern;
};

const std::vector<MissingText>& MissingTexts() {
    // The core's texts, translated as the core translates them.
    static const std::vector<MissingText> texts = {
        {MissingItem::Kind::SignalGroup, true,
         PatternOf(support::Tr(support::kTextSignalGroupNotOnServer))},
        {MissingItem::Kind::Detector, true,
         PatternOf(support::Tr(support::kTextDetectorNotOnServer))},
        {MissingItem::Kind::SignalGroup, false,
         PatternOf(support::Tr(support::kTextSignalGroupNotInSimulator))},
        {MissingItem::Kind::Detector, false,
         PatternOf(support::Tr(support::kTextDetectorNotInSimulator))},
    };
    return texts;
}

std::optional<MissingItem> Missing(const std::string& text, bool onServer) {
    // The core's lines name one item: a longer text is another line, and the regular expression
    // library recurses once per character.
    if (text.size() > kLongestItemLine) return std::nullopt;
    for (const MissingText& t : MissingTexts()) {
        if (t.onServer != onServer) continue;
        std::smatch m;
        if (!std::regex_match(text, m, t.pattern) || m.size() < 3) continue;
        if (const auto number = support::ParseInt32(m[m.size() - 1].str()))
            return MissingItem{t.kind, *number};
    }
    return std::nullopt;
}

} // namespace

std::optional<MissingItem> MissingOnServer(const std::string& text) {
    return Missing(text, true);
}

std::optional<MissingItem> MissingInSimulation(const std::string& text) {
    return Missing(text, false);
}

std::string MissingInSimulationText(const MissingItem& item) {
    const std::string number = std::to_string(item.number);
    if (item.kind == MissingItem::Kind::SignalGroup)
        return "the VELX server's supply has signal group " + number +
               ", which the scenario lacks: the controller runs it, but nothing in the "
               "simulation shows it or waits for it";
    return "the VELX server's supply has detector " + number +
           ", which the scenario lacks: the controller never sees a vehicle on it, so nothing "
           "calls or extends a green by it";
}

} // namespace simhost
