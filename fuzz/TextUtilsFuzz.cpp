// The text and tag utilities and the code-page conversions, on texts from outside (server
// answers, file names and detector names from the simulator, settings strings).
#include "platform/CodePage.h"
#include "support/StringUtils.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The first byte chooses the code page and the tag.
    static constexpr std::array<uint32_t, 8> kCodePages = {1252, 1250, 1251,  1253,
                                                           437,  850,  65001, 28591};
    const uint32_t codePage = kCodePages[data[0] % kCodePages.size()];
    const std::string wide = support::AnsiToWide(text, codePage);
    const std::string ansi = support::WideToAnsi(wide, codePage);
    support::WideToAnsi(text, codePage);
    (void)ansi;

    static constexpr std::array<std::string_view, 4> kTags = {"Value", "ID", "", "Msg"};
    support::TagValue(text, kTags[(data[0] >> 3) % kTags.size()]);
    platform::CharsetToAnsiCodePage(text);
    std::string cut = text;
    support::CutBetween(cut, "<ID>", "</ID>");
    support::JoinLines(text);
    support::LastPos("</", text);
    support::TrimWithBackslash(text);
    support::EscapeXML(text);
    support::ReplaceChar(text, '.', ',');
    support::TryStrToBool(text);
    support::ParseInt64(text);
    std::string rest = text;
    while (!rest.empty()) {
        const std::size_t before = rest.size();
        support::NextTokenInt(rest, 0, ";,/");
        if (rest.size() >= before) std::abort(); // every token takes something off
    }
    return 0;
}
