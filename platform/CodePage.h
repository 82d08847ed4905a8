// Conversion between 8-bit texts in Windows code pages and UTF-8, the project's internal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Environment variable through which the user names the Windows code page (a number such as
// 1252) of the 8-bit texts the host exchanges with the libraries.
inline constexpr const char* kAnsiCodePageVariable = "MAVO_ANSI_CODEPAGE";

// True when texts can be converted from and to this Windows code page number.
bool IsKnownCodePage(uint32_t codePage);

// 8-bit text in the given Windows code page to UTF-8, precomposed characters preferred.
// An unknown code page yields the text unchanged.
std::string CodePageToUtf8(std::string_view text, uint32_t codePage);

// UTF-8 to 8-bit text in the given Windows code page: combining sequences are composed first,
// non-spacing marks that cannot be composed are dropped, and every other character the code page
// cannot represent becomes the code page's default character. An unknown code page yields the
// text unchanged.
std::string Utf8ToCodePage(std::string_view text, uint32_t codePage);

// The code page set by the user through kAnsiCodePageVariable; 0 when none or not known.
uint32_t UserAnsiCodePage();

// The code page of the system's locale, when its character set is a single-byte code page with a
// Windows number; 0 otherwise (UTF-8 locales, the plain C/POSIX locale).
uint32_t SystemAnsiCodePage();

// The Windows number of a single-byte code page named the way the C library or ICU names
// character sets ("ISO-8859-1", "CP1252", "KOI8-R"); 0 for multi-byte sets such as UTF-8, for
// plain ASCII and for names not known.
uint32_t CharsetToAnsiCodePage(std::string_view charset);

#ifdef _WIN32
// One item of the system's locale information (GetLocaleInfo: a locale identifier such as
// LOCALE_USER_DEFAULT and an LCTYPE), in UTF-8; empty when there is none.
std::string SystemLocaleInfo(uint32_t lcid, uint32_t type);
#endif

// Result of CharsetToUtf8.
enum class CharsetConversion { Done, UnknownCharset, InvalidText };

// Text in a character set named the way XML declarations and MIME name them ("ISO-8859-1",
// "windows-1252", "Shift_JIS") to UTF-8, into *utf8.
CharsetConversion CharsetToUtf8(std::string_view text, std::string_view charset, std::string* utf8);

} // namespace platform
