/*
 * Implements the shared text helpers on byte strings without any locale-dependent case rules.
 * ASCII-only case folding underlies SameText, StrIndex and the boolean words, and one strict
 * from_chars parser underlies every integer conversion, including the tokenizer's. The tag helpers
 * check names through one function and build on each other, so TagValue is CutBetween applied with
 * StartTag and EndTag. Locale items come from platform::SystemLocaleInfo on Windows and,
 * elsewhere, from a private newlocale object. The default ANSI code page is worked out on the
 * first conversion that passes 0, then kept in a function-local static.
 */
#include "StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/CodePage.h"
#include "platform/Files.h"

#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>
#endif

namespace support {
namespace {

// The byte cap LimitLocaleInfo applies to every LocaleInfoText result that passes through it.
constexpr std::size_t kLocaleInfoMaxLength = 255;

// Only a leading '<' is rejected, so a caller passing "<name>" instead of "name" fails at once; an
// empty name passes, and the tag helpers then return empty text.
void CheckTagName(std::string_view tag) {
    if (!tag.empty() && tag.front() == '<')
        throw EAssertionFailed("Tag ohne spitze Klammern (\"<\", \">\") erwartet");
}

// Folds only A-Z and leaves every other byte unchanged, including UTF-8 lead and continuation
// bytes, so results never depend on the process locale.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Sizes are compared first, so texts of different byte length are unequal without a scan; "Wahr"
// and "WAHR" are equal, "straße" and "STRASSE" are not.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

// Scans the whole list instead of stopping at the first hit, so a second case-insensitive match is
// still found and throws; "b" in {"a","B","c"} gives 1, while "b" in {"b","B"} throws.
template <typename Entry> int StrIndexIn(std::string_view text, std::span<const Entry> list) {
    int found = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!EqualsIgnoringAsciiCase(text, list[i])) continue;
        if (found >= 0) {
            throw EAssertionFailed("StrIndex(): Der String '" + std::string(text) +
                                   "' existiert mehrfach in der Liste");
        }
        found = static_cast<int>(i);
    }
    return found;
}

// Builds a new string instead of replacing in place, so text inserted from to is never searched
// again. from must not be empty: find would return start each time and the loop would not move on.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t pos; (pos = text.find(from, start)) != std::string::npos;
         start = pos + from.size()) {
        result.append(text, start, pos - start);
        result.append(to);
    }
    result.append(text, start, std::string::npos);
    text = std::move(result);
}

// Accepts only a complete decimal text: empty input, leading blanks, trailing characters and
// values outside Int's range (from_chars reports result_out_of_range) give nothing. "+7" gives 7,
// "7x" gives nothing, "2147483648" gives nothing for int32_t.
template <typename Int> std::optional<Int> ParseInt(std::string_view text) {
    // from_chars takes '-' but not '+'; a '+' must be followed by a digit so "+-1" stays invalid.
    if (text.size() > 1 && text.front() == '+' && text[1] >= '0' && text[1] <= '9')
        text.remove_prefix(1);
    Int value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Parses the locale's code page item, which LocaleInfoText writes as decimal text; empty or
// unparsable text gives 0, which the callers treat as unset.
uint32_t LocaleCodePage(uint32_t lcid) {
    const auto value = ParseInt64(LocaleInfoText(lcid, kLocaleDefaultAnsiCodePage));
    return value ? static_cast<uint32_t>(*value) : 0;
}

// 0 selects the default code page, worked out on the first call that passes 0 and reused after
// that, so a later change of the user's locale does not affect conversions.
uint32_t EffectiveCodePage(uint32_t codePage) {
    if (codePage != 0) return codePage;
    static const uint32_t defaultCodePage = DefaultAnsiCodePage();
    return defaultCodePage;
}

// Cuts a text to at most kLocaleInfoMaxLength bytes without splitting a UTF-8 sequence.
std::string LimitLocaleInfo(std::string text) {
    if (text.size() <= kLocaleInfoMaxLength) return text;
    std::size_t length = kLocaleInfoMaxLength;
    // Steps back over continuation bytes (10xxxxxx) at the cut point until it stands on a lead
    // byte, so the kept prefix ends on a character boundary; with a two-byte character at bytes
    // 254-255, the text is cut to 254 bytes.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    text.resize(length);
    return text;
}

std::string CodePageText(uint32_t codePage) {
    // A code page of 0 becomes empty text, so LocaleInfoText reports it as not available, and
    // LocaleCodePage reads that back as 0.
    return codePage == 0 ? std::string() : std::to_string(codePage);
}

#ifndef _WIN32

// Owns a locale object from newlocale.
struct LocaleDeleter {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using LocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

// The locale the environment names, as a private object: a plug-in must not switch the host's
// global locale.
LocalePtr EnvironmentLocale(int categoryMask) {
    // The empty name asks newlocale for the locale the LC_* and LANG environment variables name;
    // on failure it returns null, which EnvironmentLocaleInfo checks.
    return LocalePtr(newlocale(categoryMask, "", static_cast<locale_t>(nullptr)));
}

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The first separator character of a date or time format such as "%d.%m.%Y" or "%H:%M:%S".
std::string FormatSeparator(std::string_view format) {
    // After each '%' the loop skips the listed modifier and flag characters. It then maps %T, %R
    // and %r to ":", %D to "/" and %F to "-", and ignores any other conversion letter; the for
    // loop's ++i steps past that letter. Outside conversions, the first printable ASCII byte that
    // is not a letter or digit is returned. "%d.%m.%Y" gives ".", "%T" gives ":", and "%d %m"
    // gives empty, because blanks are excluded.
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%') {
            ++i;
            while (i < format.size() &&
                   std::string_view("EO_-0^#").find(format[i]) != std::string_view::npos)
                ++i;
            if (i >= format.size()) break;
            switch (format[i]) {
            case 'T':
            case 'R':
            case 'r':
                return ":";
            case 'D':
                return "/";
            case 'F':
                return "-";
            default:
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(format[i]);
        if (byte > ' ' && byte < 0x7F && !IsAsciiAlnum(format[i])) return std::string(1, format[i]);
    }
    return std::string();
}

// Locale texts come in the locale's character set.
std::string LocaleTextAsUtf8(const char* text, locale_t locale) {
    // A null item gives empty text. Pure ASCII, and any text in a UTF-8 locale, passes through
    // unchanged. Otherwise the codeset name is mapped to a code page number and converted; an
    // unknown codeset (0) gives empty text rather than raw bytes.
    if (text == nullptr) return std::string();
    const std::string_view view(text);
    const bool ascii = std::all_of(view.begin(), view.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string_view charset = nl_langinfo_l(CODESET, locale);
    if (ascii || charset == "UTF-8") return std::string(view);
    const uint32_t codePage = platform::CharsetToAnsiCodePage(charset);
    return codePage == 0 ? std::string() : platform::CodePageToUtf8(view, codePage);
}

std::string EnvironmentLocaleInfo(uint32_t type) {
    // A new locale object for each call, freed by LocalePtr on return; LC_ALL_MASK makes both the
    // numeric radix and the time formats come from the environment.
    const LocalePtr locale = EnvironmentLocale(LC_ALL_MASK);
    if (!locale) return std::string();
    switch (type) {
    case kLocaleDecimalSeparator:
        // Only the radix character is converted, because it may be non-ASCII; FormatSeparator
        // returns only ASCII bytes, so the date and time separators need no conversion.
        return LocaleTextAsUtf8(nl_langinfo_l(RADIXCHAR, locale.get()), locale.get());
    case kLocaleDateSeparator:
        return FormatSeparator(nl_langinfo_l(D_FMT, locale.get()));
    case kLocaleTimeSeparator:
        return FormatSeparator(nl_langinfo_l(T_FMT, locale.get()));
    // Other items, including the code page, are not answered here; LocaleInfoText answers the code
    // page before it calls this.
    default:
        return std::string();
    }
}

#endif

} // namespace

// Measures with a copy first because a va_list is used up by a pass; the buffer size n + 1 given
// to the second vsnprintf leaves room for its terminating NUL. A format error (negative n) or
// empty output returns empty text.
std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

// Plain substitution without printf parsing: only the first "%s" is replaced and the argument goes
// in as it is, so ("Datei %s fehlt", "a%d") gives "Datei a%d fehlt".
std::string WithArgument(std::string_view format, std::string_view argument) {
    std::string text(format);
    if (const auto pos = text.find("%s"); pos != std::string::npos) text.replace(pos, 2, argument);
    return text;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // FormatV makes its own copy for the measuring pass, so args is used only once here, between
    // va_start and va_end.
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

void AppendFixed0(std::string& out, double value) {
    // Below 1e15 in magnitude every rounded double fits exactly in int64_t, so the fast path uses
    // to_chars; larger values, infinities and NaN go through snprintf.
    if (std::isfinite(value) && std::fabs(value) < 1e15) {
        // Rounds in the current rounding mode on the exact value, as printf does.
        const double r = std::nearbyint(value);
        // Uses signbit on the rounded value, not value < 0, so -0.4 rounds to -0.0 and gives "-0",
        // as "%.0f" writes it.
        if (std::signbit(r)) out += '-';
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(std::fabs(r)));
        out.append(buf, static_cast<std::size_t>(res.ptr - buf));
        return;
    }
    // 512 bytes hold the longest finite double in "%.0f" (309 digits plus a sign), as well as inf
    // and nan; the min keeps a truncated result within the buffer.
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, "%.0f", value);
    if (n > 0)
        out.append(buf, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

// Every '&' is escaped, including one that already starts an entity, so "&amp;" becomes
// "&amp;amp;"; the input is treated as raw text. UTF-8 multi-byte characters pass through, since
// none of their bytes equals an escaped character.
std::string EscapeXML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Bytes of the well-formed UTF-8 character at the start of the text; 0 when none starts there
// (a stray continuation byte, a cut or overlong sequence, a surrogate, a code point above
// U+10FFFF).
std::size_t Utf8CharLength(std::string_view text) {
    const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Under the UTF-8 standard, E0 needs a second byte A0-BF (no overlong forms), ED needs 80-9F
    // (no surrogates), F0 needs 90-BF (no overlong forms) and F4 needs 80-8F (nothing above
    // U+10FFFF); C0, C1 and F5-FF never lead.
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (InRange(lead, 0xC2, 0xDF))
        length = 2;
    else if (InRange(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (InRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else
        return 0;
    // The size is checked before any byte after the lead is read, so a sequence cut off by the end
    // of the text returns 0; E2 82 alone gives 0, E2 82 AC gives 3.
    if (text.size() < length || !InRange(at(1), low, high)) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!InRange(at(i), 0x80, 0xBF)) return 0;
    return length;
}

// Control characters a text file line may hold as they are.
bool IsControl(unsigned char byte) {
    // True for the bytes EscapeInvalidText must escape: C0 controls other than tab, LF and CR, and
    // DEL.
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

} // namespace

// Works one character at a time. A bad sequence escapes only its first byte, and the scan resumes
// at the next byte, so valid text after a stray byte is kept. The bytes 61 C3 28 give "a", then
// the four characters \xC3, then "(".
std::string EscapeInvalidText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8CharLength(text.substr(i));
        // The control test applies only to one-byte characters, so valid two-byte characters such
        // as U+0080-U+009F are kept.
        if (length == 0 || (length == 1 && IsControl(byte))) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    return EqualsIgnoringAsciiCase(a, b);
}

std::string StartTag(std::string_view tag) {
    CheckTagName(tag);
    return tag.empty() ? std::string() : "<" + std::string(tag) + ">";
}

std::string EndTag(std::string_view tag) {
    CheckTagName(tag);
    return tag.empty() ? std::string() : "</" + std::string(tag) + ">";
}

std::string TaggedValue(std::string_view value, std::string_view tag) {
    CheckTagName(tag);
    // CheckTagName runs before the emptiness test, so a bad name throws even when the value is
    // empty.
    if (value.empty() || tag.empty()) return std::string();
    return StartTag(tag) + std::string(value) + EndTag(tag);
}

void CutBetween(std::string& text, std::string_view startMarker, std::string_view endMarker) {
    if (text.empty()) return;
    // Without the start marker the text stays whole and the end marker is not applied at all.
    if (!startMarker.empty()) {
        const auto start = text.find(startMarker);
        if (start == std::string::npos) return;
        text.erase(0, start + startMarker.size());
    }
    if (!endMarker.empty()) {
        // The search runs on the already shortened text, so it finds the first end marker after
        // the start marker. For "x<a>1</a>y" with "<a>" and "</a>", the text becomes "1</a>y" and
        // then "1".
        const auto end = text.find(endMarker);
        if (end != std::string::npos) text.erase(end);
    }
}

std::string TagValue(std::string_view text, std::string_view tag) {
    std::string result(text);
    // A text without the start tag comes back unchanged, not empty.
    CutBetween(result, StartTag(tag), EndTag(tag));
    return result;
}

std::string JoinLines(std::string_view text) {
    std::string result(text);
    // "-\r\n" must go first, or the next step would leave "- " behind; "Verkehrs-\r\nlage\r\nneu"
    // gives "Verkehrslage neu".
    ReplaceAll(result, "-\r\n", "");
    ReplaceAll(result, "\r\n", " ");
    return result;
}

std::size_t LastPos(std::string_view substring, std::string_view text) {
    if (substring.empty() || text.empty()) return 0;
    const auto pos = text.rfind(substring);
    // Adding 1 makes the position 1-based, so 0 can mean not found; ("ab", "xabab") gives 4.
    return pos == std::string_view::npos ? 0 : pos + 1;
}

std::string_view TrimBlanks(std::string_view text) {
    // Only space, tab, CR and LF count as blanks; other control bytes stay.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string TrimWithBackslash(std::string_view directory) {
    // Unlike TrimBlanks, strips every byte up to and including the space, so all C0 controls go;
    // bytes from 0x80 up compare above ' ' after the cast and are kept.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!directory.empty() && isBlank(directory.front()))
        directory.remove_prefix(1);
    while (!directory.empty() && isBlank(directory.back()))
        directory.remove_suffix(1);
    std::string result(directory);
    // A directory already ending in the delimiter gets no second one, and an empty or all-blank
    // text stays empty.
    if (!result.empty() && result.back() != platform::kPathDelimiter)
        result += platform::kPathDelimiter;
    return result;
}

int StrIndex(std::string_view text, std::span<const std::string> list) {
    return StrIndexIn(text, list);
}

int StrIndex(std::string_view text, std::span<const std::string_view> list) {
    return StrIndexIn(text, list);
}

std::string ReplaceChar(std::string_view text, char oldChar, char newChar) {
    std::string result(text);
    if (oldChar != newChar) std::replace(result.begin(), result.end(), oldChar, newChar);
    return result;
}

// Consumes only the first separator, so adjacent separators give empty tokens: "a;;b" with ";"
// gives "a", then "", then "b", and the text ends empty.
std::string NextToken(std::string& text, SeparatorSet separators) {
    const auto it = std::find_if(text.begin(), text.end(),
                                 [&separators](char c) { return separators.Contains(c); });
    if (it == text.end()) return std::exchange(text, std::string());
    std::string token(text.begin(), it);
    text.erase(text.begin(), it + 1);
    return token;
}

// The token is consumed even when it does not parse, so "12;x;3" gives 12, the default, then 3.
// The default comes before the separators here, unlike in NextTokenInt64.
int32_t NextTokenInt(std::string& text, int32_t defaultValue, SeparatorSet separators) {
    return ParseInt32(NextToken(text, separators)).value_or(defaultValue);
}

int64_t NextTokenInt64(std::string& text, SeparatorSet separators, int64_t defaultValue) {
    return ParseInt64(NextToken(text, separators)).value_or(defaultValue);
}

std::optional<int64_t> ParseInt64(std::string_view text) {
    return ParseInt<int64_t>(text);
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    return ParseInt<int32_t>(text);
}

std::optional<bool> TryStrToBool(std::string_view text) {
    for (std::string_view word : {"True", "Wahr"})
        if (EqualsIgnoringAsciiCase(text, word)) return true;
    for (std::string_view word : {"False", "Falsch"})
        if (EqualsIgnoringAsciiCase(text, word)) return false;
    // Any integer, however long: only whether it is zero matters.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // True when any digit is non-zero: "-000" gives false and "+0010" gives true, while "1.0", "-"
    // and "" give nothing.
    return digits.find_first_not_of('0') != std::string_view::npos;
}

bool StrToBool(std::string_view text) {
    if (const auto value = TryStrToBool(text)) return *value;
    throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
}

std::string LocaleInfoText(uint32_t lcid, uint32_t type) {
#ifdef _WIN32
    // The user's own setting comes first, as everywhere.
    if (type == kLocaleDefaultAnsiCodePage && lcid == kLocaleUserDefault)
        if (const uint32_t user = platform::UserAnsiCodePage()) return CodePageText(user);
    return LimitLocaleInfo(platform::SystemLocaleInfo(lcid, type));
#else
    // Only the two default locale ids are answered; any other lcid gives empty text.
    if (lcid != kLocaleUserDefault && lcid != kLocaleSystemDefault) return std::string();
    if (type == kLocaleDefaultAnsiCodePage) {
        // The number is written as decimal text (empty for 0), and LocaleCodePage parses it back.
        return CodePageText(lcid == kLocaleUserDefault ? platform::UserAnsiCodePage()
                                                       : platform::SystemAnsiCodePage());
    }
    return LimitLocaleInfo(EnvironmentLocaleInfo(type));
#endif
}

uint32_t ChooseAnsiCodePage(uint32_t user, uint32_t system) {
    // Only the low 16 bits decide whether a number counts as set, and the full value is returned
    // when it does. (0, 1250) gives 1250, (0x10000, 0) gives 1252.
    if ((user & 0xFFFF) != 0) return user;
    if ((system & 0xFFFF) != 0) return system;
    return kFallbackAnsiCodePage;
}

uint32_t DefaultAnsiCodePage() {
    // The system locale is asked only when the user's code page is unset.
    const uint32_t user = LocaleCodePage(kLocaleUserDefault);
    if ((user & 0xFFFF) != 0) return user;
    return ChooseAnsiCodePage(user, LocaleCodePage(kLocaleSystemDefault));
}

std::string AnsiToWide(std::string_view text, uint32_t codePage) {
    // An empty text returns early, so it does not trigger working out the default code page.
    if (text.empty()) return std::string();
    return platform::CodePageToUtf8(text, EffectiveCodePage(codePage));
}

std::string WideToAnsi(std::string_view text, uint32_t codePage) {
    if (text.empty()) return std::string();
    return platform::Utf8ToCodePage(text, EffectiveCodePage(codePage));
}

} // namespace support
