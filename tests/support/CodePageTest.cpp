// Code page conversion, and the code page and locale information taken from the environment.
#include "platform/CodePage.h"

#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/StringUtils.h"
#include "tests/common/Env.h"
#include "tests/common/TempDir.h"

namespace {

using platform::CodePageToUtf8;
using platform::Utf8ToCodePage;

using testutil::ScopedEnv;

// --- Conversion ---------------------------------------------------------------------------------

struct RoundTrip {
    // Each case must convert exactly in both directions, so bytes and utf8 are each other's image;
    // mappings that only work one way, such as composed or dropped marks, belong in the one-way
    // tests below.
    uint32_t codePage;
    std::string bytes, utf8;
};

// Both directions are checked for each case, so a table entry that does not map back to the same
// bytes fails here; the code page in the message tells which case failed.
TEST(CodePageConversion, RoundTripsBothWays) {
    const RoundTrip cases[] = {
        {1252, "Gr\xFC\xDF\x65 \xC4\xD6\xDC\xE4\xF6", "Grüße ÄÖÜäö"},
        {1252, "\x80 5", "€ 5"},
        {1252, "\x81", "\xC2\x81"}, // unassigned in 1252, passed through as C1 control like Windows
        {1252, "plain ASCII", "plain ASCII"},
        {28591, "\xE4\xA4", "ä¤"},
        {28605, "\xA4", "€"},
        {1250, "\x8A\xE8\xF9", "Ščů"},
        {1251, "\xC0\xFF", "Ая"},
        {20866, "\xC1", "а"},
        {437, "\x84", "ä"},
        {932, "\x93\xFA\x96\x7B", "日本"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePageToUtf8(c.bytes, c.codePage), c.utf8) << "code page " << c.codePage;
        EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), c.bytes) << "code page " << c.codePage;
    }
}

TEST(CodePageConversion, CodePageToUtf8ComposesCombiningSequences) {
    // 1258 holds the combining acute at 0xEC: "e" + acute becomes the precomposed "é".
    EXPECT_EQ(CodePageToUtf8("e\xEC", 1258), "\xC3\xA9");
    // A base letter with no precomposed form keeps the mark as a separate combining character, so
    // composition happens only where a composed code point exists.
    EXPECT_EQ(CodePageToUtf8("q\xEC", 1258), "q\xCC\x81");
}

// Each unrepresentable or malformed character yields a single "?", not one per byte, as the
// four-byte and truncated cases show; a mark that is dropped leaves no "?" at all.
TEST(CodePageConversion, Utf8ToCodePageReplacementRules) {
    struct Case {
        std::string utf8;
        uint32_t codePage;
        std::string expected;
    };
    const Case cases[] = {
        // Combining sequences are composed first.
        {"a\xCC\x88", 1252, "\xE4"},
        {"A\xCC\x88rger", 1252, "\xC4rger"},
        // Non-spacing marks without a precomposed form are dropped.
        {"q\xCC\x81", 1252, "q"},
        {"x\xCC\x81y", 1252, "xy"},
        {"\xCC\x88", 1252, ""},
        // ... but kept where the code page holds the mark itself.
        {"q\xCC\x81", 1258, "q\xEC"},
        // Everything else the code page lacks becomes the default character.
        {"\xE2\x82\xAC", 28591, "?"},
        {"a\xE4\xB8\xADz", 1252, "a?z"},
        {"\xF0\x9F\x98\x80", 1252, "?"}, // one character outside the BMP, one "?"
        {"\xC4\x81", 1252, "?"},         // ā: no best-fit "a"
        {"o\xE2\x83\x9D", 1252, "o?"},   // enclosing mark (Me), not non-spacing
        {"a\xCD\x8Fz", 1252, "az"},      // grapheme joiner: non-spacing, combining class 0
        {"\xF0\x9D\x85\xA5", 1252, "?"}, // spacing mark (Mc) with a combining class
        {"\xC5\xA0", 28591, "?"},        // Š
        {"\xC5\xA0", 1250, "\x8A"},
        // Malformed UTF-8 counts as unrepresentable.
        {"a\xFFz", 1252, "a?z"},
        {"a\xC3", 1252, "a?"},
    };
    // The message shows the raw input and the target code page, since several cases share a code
    // page.
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), c.expected)
            << "'" << c.utf8 << "' to " << c.codePage;
}

// An unknown code page is not an error: both directions hand back the input bytes as they are, and
// empty input stays empty even for a known code page.
TEST(CodePageConversion, UnknownCodePageLeavesTextUnchanged) {
    EXPECT_EQ(CodePageToUtf8("\xE4", 12345), "\xE4");
    EXPECT_EQ(Utf8ToCodePage("\xC3\xA4", 12345), "\xC3\xA4");
    EXPECT_EQ(CodePageToUtf8("", 1252), "");
    EXPECT_EQ(Utf8ToCodePage("", 1252), "");
}

// The neighbours 1259 and 28600 are rejected while 1258 and 28591 are accepted, so the accepted
// numbers do not form one range; 65001 counts as known as well.
TEST(CodePageConversion, KnownCodePages) {
    for (uint32_t cp : {437u, 850u, 1250u, 1252u, 1258u, 20866u, 21866u, 28591u, 28605u, 65001u})
        EXPECT_TRUE(platform::IsKnownCodePage(cp)) << cp;
    for (uint32_t cp : {0u, 1u, 1200u, 1259u, 12345u, 28600u})
        EXPECT_FALSE(platform::IsKnownCodePage(cp)) << cp;
}

// --- Code page of the user and of the system ----------------------------------------------------

TEST(UserAnsiCodePage, ReadsDecimalKnownCodePageFromEnvironment) {
    // Only plain decimal digits naming a known code page count; a leading space, trailing text, a
    // sign, an unknown number or a value past 32 bits all give 0, the same as unset or empty.
    // Expecting 0 for the last case shows an overflowing value is rejected rather than wrapped to
    // a known code page.
    const std::pair<std::optional<std::string>, uint32_t> cases[] = {
        {std::nullopt, 0}, {"1250", 1250}, {"28591", 28591},  {"", 0},
        {"abc", 0},        {"12345", 0},   {" 1250", 0},      {"1250x", 0},
        {"-1250", 0},      {"+1250", 0},   {"4294968548", 0}, // 2^32 + 1252
    };
    for (const auto& [value, expected] : cases) {
        ScopedEnv env(platform::kAnsiCodePageVariable, value);
        EXPECT_EQ(platform::UserAnsiCodePage(), expected) << value.value_or("(unset)");
    }
}

// Multibyte, ASCII-only and unknown charset names give 0, which ChooseAnsiCodePage treats as no
// system code page; the same code page is reached from differently spelled names such as CP1252
// and windows-1250.
TEST(SystemAnsiCodePage, CharsetNamesMapToSingleByteCodePages) {
    const std::pair<std::string, uint32_t> cases[] = {
        {"ISO-8859-1", 28591},
        {"ISO-8859-15", 28605},
        {"CP1252", 1252},
        {"windows-1250", 1250},
        {"CP1251", 1251},
        {"KOI8-R", 20866},
        {"KOI8-U", 21866},
        {"TIS-620", 874},
        {"IBM850", 850},
        {"UTF-8", 0},
        {"ANSI_X3.4-1968", 0},
        {"EUC-JP", 0},
        {"BIG5", 0},
        {"", 0},
        {"no-such-charset", 0},
    };
    for (const auto& [charset, expected] : cases)
        EXPECT_EQ(platform::CharsetToAnsiCodePage(charset), expected) << charset;
}

// The C library's locales exist on Linux only; Windows takes the system's ANSI code page.
#ifndef _WIN32
TEST(SystemAnsiCodePage, AsciiAndUtf8LocalesHaveNone) {
    // These locales report ASCII or UTF-8 charsets, which map to 0 in the table above.
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        ScopedEnv env("LC_ALL", locale);
        EXPECT_EQ(platform::SystemAnsiCodePage(), 0u) << locale;
    }
}

// --- Default ANSI code page ---------------------------------------------------------------------

#endif

// The user value wins if set, else the system value, else 1252; whether a value is set is judged
// by its low 16 bits only, so 0x10000 counts as unset while 0x104E2 is returned whole, high bits
// included.
TEST(DefaultAnsiCodePage, ChoosesUserThenSystemThen1252) {
    struct Case {
        uint32_t user, system, expected;
    };
    const Case cases[] = {
        {1250, 1251, 1250},       {0, 1251, 1251}, {0, 0, 1252},
        {0x10000, 1251, 1251},    // low 16 bits 0: unset
        {0x10000, 0x20000, 1252}, //
        {0x104E2, 1251, 0x104E2}, // low bits set: taken as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(support::ChooseAnsiCodePage(c.user, c.system), c.expected)
            << c.user << ", " << c.system;
}

// Under LC_ALL=C the system value is 0, so only the user variable decides: a known code page is
// taken, while "0" and unparsable text fall back to 1252.
TEST(DefaultAnsiCodePage, FollowsTheEnvironment) {
    // The C locale has no ANSI code page, so only the user setting or 1252 remain.
    ScopedEnv locale("LC_ALL", "C");
    const std::pair<std::optional<std::string>, uint32_t> cases[] = {
        {"1250", 1250}, {"28591", 28591}, {std::nullopt, 1252}, {"0", 1252}, {"oops", 1252},
    };
    for (const auto& [value, expected] : cases) {
        ScopedEnv env(platform::kAnsiCodePageVariable, value);
        EXPECT_EQ(support::DefaultAnsiCodePage(), expected) << value.value_or("(unset)");
    }
}

#ifndef _WIN32

// --- A German Latin-1 locale, compiled for these tests ---------------------------------------

// Builds de_DE with ISO-8859-1 into a private locale directory that LOCPATH points to; skips when
// the system cannot compile locales.
class GermanLatin1Locale : public ::testing::Test {
  protected:
    // Runs once for the whole suite; if the directory cannot be made or localedef fails, built_
    // stays false and each test skips in SetUp instead of failing.
    static void SetUpTestSuite() {
        try {
            directory_ = testutil::MakeUniqueDirectory("codepage-test",
                                                       std::filesystem::temp_directory_path())
                             .string();
        } catch (const std::exception&) {
            // directory_ stays empty here, so TearDownTestSuite has nothing to remove.
            return;
        }
        // The directory is wrapped in single quotes for the shell, and all output is discarded
        // because only the exit status is used.
        const std::string command =
            "localedef -i de_DE -f ISO-8859-1 '" + directory_ + "/" + kName + "' >/dev/null 2>&1";
        built_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error-code overload keeps a failed removal from throwing during teardown.
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ec);
    }
    // LOCPATH lets the C library find the compiled locale by the name given in LC_ALL; both
    // ScopedEnv objects sit in optionals so they are created only for tests that were not skipped
    // and end with the fixture.
    void SetUp() override {
        if (!built_) GTEST_SKIP() << "localedef cannot build " << kName;
        locpath_.emplace("LOCPATH", directory_);
        locale_.emplace("LC_ALL", kName);
    }

    // The compiled locale is stored under this name, which is also the value given to LC_ALL, so
    // the two must match.
    static constexpr const char* kName = "de_DE.ISO-8859-1";
    static inline std::string directory_;
    static inline bool built_ = false;
    std::optional<ScopedEnv> locpath_, locale_;
};

// The Latin-1 charset maps to 28591, and the system-default code page item reports that number as
// decimal text.
TEST_F(GermanLatin1Locale, SystemCodePageIsLatin1) {
    EXPECT_EQ(platform::SystemAnsiCodePage(), 28591u);
    EXPECT_EQ(
        support::LocaleInfoText(support::kLocaleSystemDefault, support::kLocaleDefaultAnsiCodePage),
        "28591");
}

// With the user variable removed in the inner scope the system's 28591 is chosen; once that scope
// ends, setting 1250 shows the user value taking precedence over the system one.
TEST_F(GermanLatin1Locale, DefaultPrefersUserOverSystem) {
    {
        ScopedEnv env(platform::kAnsiCodePageVariable, std::nullopt);
        EXPECT_EQ(support::DefaultAnsiCodePage(), 28591u);
    }
    ScopedEnv env(platform::kAnsiCodePageVariable, "1250");
    EXPECT_EQ(support::DefaultAnsiCodePage(), 1250u);
}

// These separators come from the compiled German locale, with a comma for decimals and a dot for
// dates.
TEST_F(GermanLatin1Locale, Separators) {
    const std::pair<uint32_t, std::string> cases[] = {
        {support::kLocaleDecimalSeparator, ","},
        {support::kLocaleTimeSeparator, ":"},
        {support::kLocaleDateSeparator, "."},
    };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(support::LocaleInfoText(support::kLocaleUserDefault, type), expected) << type;
}

// --- Locale information -------------------------------------------------------------------------

TEST(LocaleInfoText, AnsiCodePageItem) {
    // The C locale leaves the system without a code page, so the system item is empty even while
    // the user variable is set, and the user item is empty once the variable is removed.
    ScopedEnv locale("LC_ALL", "C");
    {
        ScopedEnv env(platform::kAnsiCodePageVariable, "1250");
        EXPECT_EQ(support::LocaleInfoText(support::kLocaleUserDefault,
                                          support::kLocaleDefaultAnsiCodePage),
                  "1250");
        EXPECT_EQ(support::LocaleInfoText(support::kLocaleSystemDefault,
                                          support::kLocaleDefaultAnsiCodePage),
                  "");
    }
    ScopedEnv env(platform::kAnsiCodePageVariable, std::nullopt);
    EXPECT_EQ(
        support::LocaleInfoText(support::kLocaleUserDefault, support::kLocaleDefaultAnsiCodePage),
        "");
}

// The user and system defaults must agree under the C locale, with a slash as the date separator.
TEST(LocaleInfoText, SeparatorsOfTheCLocale) {
    ScopedEnv locale("LC_ALL", "C");
    const std::pair<uint32_t, std::string> cases[] = {
        {support::kLocaleDecimalSeparator, "."},
        {support::kLocaleTimeSeparator, ":"},
        {support::kLocaleDateSeparator, "/"},
    };
    for (const auto& [type, expected] : cases) {
        EXPECT_EQ(support::LocaleInfoText(support::kLocaleUserDefault, type), expected) << type;
        EXPECT_EQ(support::LocaleInfoText(support::kLocaleSystemDefault, type), expected) << type;
    }
}

// Only the two default locale ids are answered; any other id, or an unknown item type, gives an
// empty string even with a valid code page in the environment.
TEST(LocaleInfoText, UnknownLocaleOrItemIsEmpty) {
    ScopedEnv env(platform::kAnsiCodePageVariable, "1252");
    EXPECT_EQ(support::LocaleInfoText(0x0407, support::kLocaleDefaultAnsiCodePage), "");
    EXPECT_EQ(support::LocaleInfoText(support::kLocaleUserDefault, 0x7777), "");
}

#endif

} // namespace
