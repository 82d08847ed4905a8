// Text helpers shared by the core and the configuration library: XML-like tags without a parser,
// token splitting, protocol line flattening, word look-up and 8-bit code page conversion.
//
// Text is UTF-8 in std::string; positions are 1-based byte positions. "8-bit text" is a
// std::string holding bytes of a Windows code page, as the host exchanges them.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace support {

// A programming error detected at run time (a broken call contract).
class EAssertionFailed : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// Text that does not hold a value of the requested type.
class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A set of ASCII separator characters. Bytes from 0x80 up never belong to a set: in UTF-8 they
// are parts of multi-byte characters. Converts implicitly from a string of the members, so
// NextToken(text, ";") works.
class SeparatorSet {
  public:
    constexpr SeparatorSet() = default;
    constexpr SeparatorSet(std::string_view members) {
        for (char c : members) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) bits_[byte / 64] |= uint64_t{1} << (byte % 64);
        }
    }
    constexpr SeparatorSet(const char* members) : SeparatorSet(std::string_view(members)) {}

    constexpr bool Contains(char c) const {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && (bits_[byte / 64] >> (byte % 64) & 1) != 0;
    }

  private:
    std::array<uint64_t, 2> bits_{};
};

// Locale identifiers and the locale information items LocaleInfoText answers.
inline constexpr uint32_t kLocaleUserDefault = 0x0400;
inline constexpr uint32_t kLocaleSystemDefault = 0x0800;
inline constexpr uint32_t kLocaleDefaultAnsiCodePage = 4100; // decimal Windows code page number
inline constexpr uint32_t kLocaleDecimalSeparator = 0x0E;
inline constexpr uint32_t kLocaleDateSeparator = 0x1D;
inline constexpr uint32_t kLocaleTimeSeparator = 0x1E;

// Code page taken when neither the user nor the system names one.
inline constexpr uint32_t kFallbackAnsiCodePage = 1252;

// "<tag>", or empty for an empty tag name. Throws EAssertionFailed when the name starts with '<'.
std::string StartTag(std::string_view tag);

// "</tag>", or empty for an empty tag name. Throws EAssertionFailed when the name starts with '<'.
std::string EndTag(std::string_view tag);

// "<tag>value</tag>" with the value unescaped; empty when the value or the tag name is empty, so
// an empty value writes no element at all. Throws EAssertionFailed when the name starts with '<'.
std::string TaggedValue(std::string_view value, std::string_view tag);

// Deletes everything up to and including the first start marker (leaving the text alone when it
// does not occur), then everything from the first end marker on. Empty markers are skipped.
void CutBetween(std::string& text, std::string_view startMarker, std::string_view endMarker);

// The text between the first start tag and the following end tag, with the CutBetween rules.
std::string TagValue(std::string_view text, std::string_view tag);

// One protocol line: "-" + CRLF pairs vanish, every other CRLF becomes one blank.
std::string JoinLines(std::string_view text);

// 1-based position of the last occurrence of the substring, 0 if none or either is empty.
std::size_t LastPos(std::string_view substring, std::string_view text);

// The text without the blanks, tabs and line breaks around it (a hand-edited file's).
std::string_view TrimBlanks(std::string_view text);

// The directory trimmed of blanks and control characters, ending in the path delimiter unless
// empty.
std::string TrimWithBackslash(std::string_view directory);

// printf-style formatting into a string.
// The text with its first "%s" replaced by the argument; a translation keeps the placeholder,
// so a translated text may be filled without printf's rules. A text without one stays as it is.
std::string WithArgument(std::string_view format, std::string_view argument);

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);
// Appends the number as printf's "%.0f" writes it, without going through printf for the usual
// magnitudes (this runs for every detector event of every step).
void AppendFixed0(std::string& out, double value);

// The text with "&", "<", ">", the double quote and the apostrophe written as XML entities.
std::string EscapeXML(std::string_view text);

// The text as a person can read it in a UTF-8 file: every byte that is not part of a
// well-formed UTF-8 character, and every control character but tab, line feed and carriage
// return, is written as "\xHH" (two upper-case hex digits); valid text comes back unchanged.
// For text from outside (server answers, files) on its way into protocol lines and outputs.
std::string EscapeInvalidText(std::string_view text);

// True when both texts are equal without regard to the case of the letters A-Z (no locale rules).
bool SameText(std::string_view a, std::string_view b);

// 0-based index of the entry equal to the text without regard to ASCII letter case, -1 if none.
// Throws EAssertionFailed when the list holds the text twice.
int StrIndex(std::string_view text, std::span<const std::string> list);
int StrIndex(std::string_view text, std::span<const std::string_view> list);

// The text with every oldChar byte replaced by newChar.
std::string ReplaceChar(std::string_view text, char oldChar, char newChar);

// Takes the text before the first separator off the text, together with that one separator.
// Without a separator the whole text is the token and the text becomes empty.
std::string NextToken(std::string& text, SeparatorSet separators);

// The next token as a signed decimal integer; the default when it is empty, malformed or out of
// range.
int32_t NextTokenInt(std::string& text, int32_t defaultValue, SeparatorSet separators);
int64_t NextTokenInt64(std::string& text, SeparatorSet separators, int64_t defaultValue);

// Plain signed decimal ("-12", "+7"), no blanks; nothing when malformed or out of range.
std::optional<int64_t> ParseInt64(std::string_view text);
std::optional<int32_t> ParseInt32(std::string_view text);

// Boolean words: "true"/"Wahr", "false"/"Falsch" in any letter case, or an integer (non-zero is
// true). StrToBool throws EConvertError for anything else.
std::optional<bool> TryStrToBool(std::string_view text);
bool StrToBool(std::string_view text);

// One locale information item of the given locale (kLocale... constants), at most 255
// characters; empty when the item is not available.
std::string LocaleInfoText(uint32_t lcid, uint32_t type);

// The user's default ANSI code page, else the system's, else 1252.
uint32_t DefaultAnsiCodePage();

// The choice DefaultAnsiCodePage makes from the user's and the system's code page numbers: a
// number whose low 16 bits are 0 counts as unset.
uint32_t ChooseAnsiCodePage(uint32_t user, uint32_t system);

// 8-bit text in the code page (0: DefaultAnsiCodePage, determined once) to UTF-8, precomposed.
std::string AnsiToWide(std::string_view text, uint32_t codePage = 0);

// UTF-8 to 8-bit text in the code page (0: DefaultAnsiCodePage, determined once); marks that
// cannot be composed are dropped, other characters the code page lacks become '?'.
std::string WideToAnsi(std::string_view text, uint32_t codePage = 0);

} // namespace support
