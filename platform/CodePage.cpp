#include "CodePage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace platform {
namespace {

struct CodePageName {
    uint32_t number;
    const char* converter; // ICU converter name or alias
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

#ifndef _WIN32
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
#endif

bool IsAsciiDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

uint32_t SystemAnsiCodePage() {
#ifdef _WIN32
    const uint32_t codePage = GetACP();
    return codePage == CP_UTF8 ? 0 : codePage;
#else
    const LocalePtr locale = EnvironmentLocale(LC_CTYPE_MASK);
    if (!locale) return 0;
    const char* charset = nl_langinfo_l(CODESET, locale.get());
    return CharsetToAnsiCodePage(charset != nullptr ? charset : "");
#endif
}

} // namespace platform
