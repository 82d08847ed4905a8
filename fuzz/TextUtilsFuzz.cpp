// The text and tag utilities and the code-page conversions, on texts from outside (server
// answers, file names and detector names from the simulator, settings strings).
#include "platform/CodePage.h"
#include "support/StringUtils.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Whether the text is UTF-8 without control characters but tab and line breaks; decoded code
// point by code point, not the way the escaping checks it.
bool IsPlainUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') || lead == 0x7F)
                return false;
            ++i;
            continue;
        }
        const std::size_t length = lead > 0xF4    ? 0
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 0;
        if (length == 0 || i + length > text.size()) return false;
        uint32_t codePoint = lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = codePoint << 6 | (next & 0x3Fu);
        }
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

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
    // The escaping makes any bytes readable text, shows each byte it cannot keep as four
    // characters, and leaves readable text as it is.
    const std::string escaped = support::EscapeInvalidText(text);
    if (!IsPlainUtf8(escaped) || escaped.size() > 4 * text.size()) std::abort();
    if (IsPlainUtf8(text) != (escaped == text)) std::abort();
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
