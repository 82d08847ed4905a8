#include "CodePage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#endif

namespace platform {
namespace {

struct CodePageName {
    uint32_t number;
    const char* converter; // ICU converter name or alias, also the usual name of the set
};

// Windows code page numbers and the ICU converters with the same byte mapping.
constexpr std::array kCodePages{
    CodePageName{437, "ibm-437"},       CodePageName{850, "ibm-850"},
    CodePageName{852, "ibm-852"},       CodePageName{866, "ibm-866"},
    CodePageName{874, "windows-874"},   CodePageName{932, "windows-932"},
    CodePageName{936, "windows-936"},   CodePageName{949, "windows-949"},
    CodePageName{950, "windows-950"},   CodePageName{1250, "windows-1250"},
    CodePageName{1251, "windows-1251"}, CodePageName{1252, "windows-1252"},
    CodePageName{1253, "windows-1253"}, CodePageName{1254, "windows-1254"},
    CodePageName{1255, "windows-1255"}, CodePageName{1256, "windows-1256"},
    CodePageName{1257, "windows-1257"}, CodePageName{1258, "windows-1258"},
    CodePageName{20866, "KOI8-R"},      CodePageName{21866, "KOI8-U"},
    CodePageName{28591, "ISO-8859-1"},  CodePageName{28592, "ISO-8859-2"},
    CodePageName{28593, "ISO-8859-3"},  CodePageName{28594, "ISO-8859-4"},
    CodePageName{28595, "ISO-8859-5"},  CodePageName{28596, "ISO-8859-6"},
    CodePageName{28597, "ISO-8859-7"},  CodePageName{28598, "ISO-8859-8"},
    CodePageName{28599, "ISO-8859-9"},  CodePageName{28603, "ISO-8859-13"},
    CodePageName{28605, "ISO-8859-15"}, CodePageName{65001, "UTF-8"},
};

bool IsAsciiDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

#ifdef _WIN32

// Windows' default character is '?' in every ANSI and OEM code page.
constexpr char kDefaultChar[] = "?";

constexpr bool InTable(uint32_t codePage) {
    return std::any_of(kCodePages.begin(), kCodePages.end(),
                       [codePage](const CodePageName& cp) { return cp.number == codePage; });
}

// NFC; the text as it is should the system lack the normalization data.
std::wstring Composed(const std::wstring& text) {
    if (text.empty()) return text;
    const int length = static_cast<int>(text.size());
    int capacity = NormalizeString(NormalizationC, text.data(), length, nullptr, 0);
    // The first answer is an estimate; a buffer too small is reported and the size corrected.
    for (int attempt = 0; attempt < 4 && capacity > 0; ++attempt) {
        std::wstring composed(static_cast<std::size_t>(capacity), L'\0');
        const int n =
            NormalizeString(NormalizationC, text.data(), length, composed.data(), capacity);
        if (n > 0) {
            composed.resize(static_cast<std::size_t>(n));
            return composed;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        capacity = -n;
    }
    return text;
}

bool IsSurrogatePair(const std::wstring& text, std::size_t i) {
    return i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
           text[i + 1] <= 0xDFFF;
}

// Windows counts the enclosing marks (Unicode category Me) among the non-spacing ones; they are
// not dropped. All of them lie in the Basic Multilingual Plane.
bool IsEnclosingMark(wchar_t c) {
    return (c >= 0x0488 && c <= 0x0489) || c == 0x1ABE || (c >= 0x20DD && c <= 0x20E0) ||
           (c >= 0x20E2 && c <= 0x20E4) || (c >= 0xA670 && c <= 0xA672);
}

bool IsNonSpacingMark(wchar_t c) {
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE3, &c, 1, &type) && (type & C3_NONSPACING) != 0 &&
           !IsEnclosingMark(c);
}

// Converts UTF-16 into the code page without best-fit replacements; *usedDefault tells whether
// a character had no mapping.
std::string WideToCodePage(const wchar_t* text, int length, uint32_t codePage, bool* usedDefault) {
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* defaultChar = codePage == CP_UTF8 ? nullptr : kDefaultChar;
    BOOL defaulted = FALSE;
    BOOL* defaultedOut = codePage == CP_UTF8 ? nullptr : &defaulted;
    const int n =
        WideCharToMultiByte(codePage, flags, text, length, nullptr, 0, defaultChar, defaultedOut);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, flags, text, length, out.data(), n, defaultChar,
                            defaultedOut);
    if (usedDefault) *usedDefault = defaulted != FALSE;
    return out;
}

} // namespace

bool IsKnownCodePage(uint32_t codePage) {
    return InTable(codePage) && IsValidCodePage(codePage);
}

std::string CodePageToUtf8(std::string_view text, uint32_t codePage) {
    if (!IsKnownCodePage(codePage) || text.empty()) return std::string(text);
    const int length = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (n <= 0) return std::string();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), n);
    return WideToUtf8(Composed(wide));
}

std::string Utf8ToCodePage(std::string_view text, uint32_t codePage) {
    if (!IsKnownCodePage(codePage) || text.empty()) return std::string(text);
    const std::wstring unicode = Composed(Utf8ToWide(text));
    bool usedDefault = false;
    std::string whole =
        WideToCodePage(unicode.data(), static_cast<int>(unicode.size()), codePage, &usedDefault);
    if (!usedDefault) return whole;
    // Some character has no mapping: non-spacing marks are dropped, the rest becomes the
    // default character, one per character (a surrogate pair is one character).
    std::string result;
    for (std::size_t i = 0; i < unicode.size();) {
        const int units = IsSurrogatePair(unicode, i) ? 2 : 1;
        bool unmapped = false;
        std::string bytes = WideToCodePage(unicode.data() + i, units, codePage, &unmapped);
        if (!unmapped)
            result += bytes;
        else if (units == 2 || !IsNonSpacingMark(unicode[i]))
            result += kDefaultChar;
        i += static_cast<std::size_t>(units);
    }
    return result;
}

namespace {

// The name in lower case without separators: "ISO-8859-1", "iso8859_1" and "ISO 8859-1" agree.
std::string SimplifiedName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
    }
    return out;
}

bool IsSingleByte(uint32_t codePage) {
    CPINFO info{};
    return GetCPInfo(codePage, &info) && info.MaxCharSize == 1;
}

// Names beside the table's own that the C library and XML declarations use for the same sets.
struct CharsetAlias {
    const char* name; // simplified
    uint32_t codePage;
};
constexpr std::array kCharsetAliases{
    CharsetAlias{"latin1", 28591},  CharsetAlias{"latin2", 28592},   CharsetAlias{"latin9", 28605},
    CharsetAlias{"tis620", 874},    CharsetAlias{"cyrillic", 28595}, CharsetAlias{"shiftjis", 932},
    CharsetAlias{"sjis", 932},      CharsetAlias{"windows31j", 932}, CharsetAlias{"gbk", 936},
    CharsetAlias{"gb2312", 936},    CharsetAlias{"euckr", 949},      CharsetAlias{"big5", 950},
    CharsetAlias{"usascii", 20127}, CharsetAlias{"ascii", 20127},    CharsetAlias{"utf8", CP_UTF8},
};

// The Windows code page of a character set name; 0 when the name is not known.
uint32_t CharsetToCodePage(std::string_view charset) {
    const std::string name = SimplifiedName(charset);
    if (name.empty()) return 0;
    for (const CodePageName& cp : kCodePages)
        if (SimplifiedName(cp.converter) == name) return cp.number;
    for (const CharsetAlias& alias : kCharsetAliases)
        if (name == alias.name) return alias.codePage;
    // "CP1252", "windows-1252", "IBM850", "MS-1252": a prefix and the code page's number.
    for (std::string_view prefix : {"cp", "windows", "ibm", "ms"}) {
        if (name.size() <= prefix.size() || name.rfind(prefix, 0) != 0) continue;
        const std::string_view digits = std::string_view(name).substr(prefix.size());
        if (!IsAsciiDigits(digits)) continue;
        uint32_t number = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (ec == std::errc() && end == digits.data() + digits.size() && InTable(number))
            return number;
    }
    return 0;
}

} // namespace

uint32_t CharsetToAnsiCodePage(std::string_view charset) {
    const uint32_t codePage = CharsetToCodePage(charset);
    return codePage != 0 && IsKnownCodePage(codePage) && IsSingleByte(codePage) ? codePage : 0;
}

CharsetConversion CharsetToUtf8(std::string_view text, std::string_view charset,
                                std::string* utf8) {
    const uint32_t codePage = CharsetToCodePage(charset);
    if (codePage == 0 || !IsValidCodePage(codePage)) return CharsetConversion::UnknownCharset;
    if (text.empty()) {
        utf8->clear();
        return CharsetConversion::Done;
    }
    const int length = static_cast<int>(text.size());
    const int n =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (n <= 0) return CharsetConversion::InvalidText;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), n);
    *utf8 = WideToUtf8(wide);
    return CharsetConversion::Done;
}

std::string SystemLocaleInfo(uint32_t lcid, uint32_t type) {
    wchar_t buffer[256];
    const int length = GetLocaleInfoW(lcid, type, buffer, static_cast<int>(std::size(buffer)));
    return length > 1 ? WideToUtf8(std::wstring_view(buffer, static_cast<std::size_t>(length - 1)))
                      : std::string();
}

uint32_t SystemAnsiCodePage() {
    const uint32_t codePage = GetACP();
    return IsKnownCodePage(codePage) && IsSingleByte(codePage) ? codePage : 0;
}

#else

// Windows' default character is '?' in every ANSI and OEM code page; ICU's own substitution
// bytes (often 0x1A) would differ.
constexpr char kDefaultChar[] = "?";

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

const char* ConverterName(uint32_t codePage) {
    auto it = std::find_if(kCodePages.begin(), kCodePages.end(),
                           [codePage](const CodePageName& cp) { return cp.number == codePage; });
    return it == kCodePages.end() ? nullptr : it->converter;
}

Converter OpenNamedConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    return U_SUCCESS(status) ? std::move(converter) : Converter();
}

// The converter of a known code page; null when the code page is unknown or ICU lacks the
// mapping.
Converter OpenConverter(uint32_t codePage) {
    const char* name = ConverterName(codePage);
    return name == nullptr ? Converter() : OpenNamedConverter(name);
}

// Non-spacing marks the code page cannot hold are dropped, everything else unmappable becomes
// the default character.
void DropMarksOrSubstitute(const void* /*context*/, UConverterFromUnicodeArgs* args,
                           const UChar* codeUnits, int32_t length, UChar32 codePoint,
                           UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    if (reason == UCNV_UNASSIGNED && u_charType(codePoint) == U_NON_SPACING_MARK) {
        *status = U_ZERO_ERROR;
        return;
    }
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, status);
}

// NFC; the text as it is should ICU lack the normalization data.
icu::UnicodeString Composed(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString composed = nfc->normalize(text, status);
    return U_SUCCESS(status) ? composed : text;
}

// Owns a locale object from newlocale.
struct LocaleDeleter {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using LocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

// The locale the environment names, as a private object: a plug-in must not switch the host's
// global locale.
LocalePtr EnvironmentLocale(int categoryMask) {
    return LocalePtr(newlocale(categoryMask, "", static_cast<locale_t>(nullptr)));
}

} // namespace

bool IsKnownCodePage(uint32_t codePage) {
    return static_cast<bool>(OpenConverter(codePage));
}

std::string CodePageToUtf8(std::string_view text, uint32_t codePage) {
    auto converter = OpenConverter(codePage);
    if (!converter || text.empty()) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString unicode(text.data(), static_cast<int32_t>(text.size()),
                                     converter.get(), status);
    if (U_FAILURE(status)) return std::string();
    std::string result;
    Composed(unicode).toUTF8String(result);
    return result;
}

std::string Utf8ToCodePage(std::string_view text, uint32_t codePage) {
    auto converter = OpenConverter(codePage);
    if (!converter || text.empty()) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstChars(converter.get(), kDefaultChar, 1, &status);
    ucnv_setFromUCallBack(converter.get(), DropMarksOrSubstitute, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) return std::string();

    // Malformed UTF-8 becomes U+FFFD, which no 8-bit code page holds.
    const icu::UnicodeString unicode = Composed(icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
    const int32_t capacity =
        UCNV_GET_MAX_BYTES_FOR_STRING(unicode.length(), ucnv_getMaxCharSize(converter.get()));
    std::string result(static_cast<std::size_t>(capacity), '\0');
    const int32_t length = ucnv_fromUChars(converter.get(), result.data(), capacity,
                                           unicode.getBuffer(), unicode.length(), &status);
    if (U_FAILURE(status)) return std::string();
    result.resize(static_cast<std::size_t>(length));
    return result;
}

uint32_t CharsetToAnsiCodePage(std::string_view charset) {
    if (charset.empty()) return 0;
    const std::string name(charset);
    const Converter wanted = OpenNamedConverter(name.c_str());
    if (!wanted || ucnv_getMaxCharSize(wanted.get()) != 1) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const char* wantedName = ucnv_getName(wanted.get(), &status);
    if (U_FAILURE(status)) return 0;
    // Aliases differ between the C library and ICU ("CP1252", "windows-1252"), so compare the
    // converters ICU resolves them to.
    for (const CodePageName& cp : kCodePages) {
        auto candidate = OpenConverter(cp.number);
        if (!candidate || ucnv_getMaxCharSize(candidate.get()) != 1) continue;
        UErrorCode nameStatus = U_ZERO_ERROR;
        const char* candidateName = ucnv_getName(candidate.get(), &nameStatus);
        if (U_SUCCESS(nameStatus) && std::strcmp(candidateName, wantedName) == 0) return cp.number;
    }
    return 0;
}

CharsetConversion CharsetToUtf8(std::string_view text, std::string_view charset,
                                std::string* utf8) {
    const std::string name(charset);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = ucnv_convert("UTF-8", name.c_str(), nullptr, 0, text.data(),
                                      static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return CharsetConversion::UnknownCharset;
    std::string out(static_cast<std::size_t>(size), '\0');
    status = U_ZERO_ERROR;
    ucnv_convert("UTF-8", name.c_str(), out.data(), size + 1, text.data(),
                 static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return CharsetConversion::InvalidText;
    *utf8 = std::move(out);
    return CharsetConversion::Done;
}

uint32_t SystemAnsiCodePage() {
    const LocalePtr locale = EnvironmentLocale(LC_CTYPE_MASK);
    if (!locale) return 0;
    const char* charset = nl_langinfo_l(CODESET, locale.get());
    return CharsetToAnsiCodePage(charset != nullptr ? charset : "");
}

#endif

uint32_t UserAnsiCodePage() {
    const char* value = std::getenv(kAnsiCodePageVariable);
    if (value == nullptr) return 0;
    const std::string_view text(value);
    if (!IsAsciiDigits(text)) return 0;
    uint32_t codePage = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), codePage);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return IsKnownCodePage(codePage) ? codePage : 0;
}

} // namespace platform
