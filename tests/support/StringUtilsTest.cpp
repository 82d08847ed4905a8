/*
 * Checks the string helpers in support against tables of inputs: building and cutting tags,
 * joining lines, finding positions, trimming paths, looking up list entries without regard to
 * case, splitting tokens and converting them to integers and booleans, converting code pages,
 * filling placeholders and escaping invalid UTF-8 as hex. Most tests run one loop over a case
 * table. Programming errors surface as EAssertionFailed and are turned into text by AssertionText,
 * while failed conversions surface as EConvertError. The token tests rely on NextToken shrinking
 * its text in place, so they call it repeatedly on one local copy.
 */
#include "support/StringUtils.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Files.h"

namespace {

using namespace support;

// Each tag helper tested below throws exactly this message for a name containing '<' or '>'. The
// tests compare the whole text, so if the message changes it must change here too.
const std::string kTagAssertion = "Tag ohne spitze Klammern (\"<\", \">\") erwartet";

// Runs the call and returns the assertion text it threw; fails the test when it throws nothing.
template <typename Call> std::string AssertionText(Call call) {
    // Only EAssertionFailed is caught here. Any other exception escapes to gtest and fails the
    // test on its own.
    try {
        call();
    } catch (const EAssertionFailed& e) {
        return e.what();
    }
    // Reached only when the call returned normally. The empty string returned then also fails the
    // caller's comparison with the expected message.
    ADD_FAILURE() << "no EAssertionFailed thrown";
    return {};
}

// --- Tags ---------------------------------------------------------------------------------------

TEST(Tags, BuildsStartEndAndTaggedValue) {
    EXPECT_EQ(StartTag("BTSettings"), "<BTSettings>");
    EXPECT_EQ(EndTag("BTSettings"), "</BTSettings>");
    EXPECT_EQ(TaggedValue("12;3", "Value"), "<Value>12;3</Value>");
    // The value goes in unescaped.
    EXPECT_EQ(TaggedValue("a<b&c", "T"), "<T>a<b&c</T>");
}

// An empty name gives "" instead of "<>" or "</>".
TEST(Tags, EmptyTagNameOrValueGivesEmptyText) {
    EXPECT_EQ(StartTag(""), "");
    EXPECT_EQ(EndTag(""), "");
    EXPECT_EQ(TaggedValue("x", ""), "");
    // An empty value writes no element at all, not "<BTSettings></BTSettings>".
    EXPECT_EQ(TaggedValue("", "BTSettings"), "");
}

// The lambdas throw away the helpers' results, because only the throw is being checked.
TEST(Tags, TagNameWithAngleBracketIsAProgrammingError) {
    EXPECT_EQ(AssertionText([] { StartTag("<Value>"); }), kTagAssertion);
    EXPECT_EQ(AssertionText([] { EndTag("<Value"); }), kTagAssertion);
    EXPECT_EQ(AssertionText([] { TaggedValue("x", "<Value>"); }), kTagAssertion);
    // The name is checked before the empty value short-cut.
    EXPECT_EQ(AssertionText([] { TaggedValue("", "<Value>"); }), kTagAssertion);
    // TagValue checks its tag name the same way the builders do.
    EXPECT_EQ(AssertionText([] { TagValue("<Value>x</Value>", "<Value>"); }), kTagAssertion);
}

// One row: the text is cut in place with the two markers and must then equal expected.
struct CutCase {
    std::string text, start, end, expected;
};

// Worked case "a]b[c]d": the first step cuts after the first "[" and leaves "c]d". The second step
// then finds "]" at index 1 and leaves "c". An end marker before the start marker is therefore
// never seen.
TEST(CutBetween, CutsInTwoIndependentSteps) {
    const CutCase cases[] = {
        {"a[b]c", "[", "]", "b"},
        {"a[bc", "[", "]", "bc"},      // no end marker: rest after the start marker
        {"a[b]c", "x", "]", "a[b]c"},  // missing start marker: text unchanged
        {"a]b[c]d", "[", "]", "c"},    // end marker searched after the cut
        {"a[b[c]", "[", "", "b[c]"},   // first start marker only
        {"ab]c]", "", "]", "ab"},      // first end marker
        {"abc", "", "", "abc"},        // both empty
        {"", "[", "]", ""},            // empty text
        {"a<X>b", "<x>", "", "a<X>b"}, // case-sensitive
        {"<V><V>x</V>", "<V>", "</V>", "<V>x"},
    };
    // A copy is made because CutBetween changes its argument.
    for (const auto& c : cases) {
        std::string text = c.text;
        CutBetween(text, c.start, c.end);
        EXPECT_EQ(text, c.expected)
            << "text '" << c.text << "' start '" << c.start << "' end '" << c.end << "'";
    }
}

// The tag name is given without brackets and wrapped by the helper. With attributes the literal
// "<Value>" never occurs, so the whole text comes back.
TEST(TagValue, ReturnsTextBetweenFirstStartTagAndFollowingEndTag) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "abc"},                            // no start tag: whole text
        {"<Value>x", "x"},                         // no end tag: rest
        {"<Value>x</Value><Value>y</Value>", "x"}, // first element
        {"pre<Value>x</Value>post", "x"},
        {"<Value>a&amp;b</Value>", "a&amp;b"},                    // nothing unescaped
        {"<Value a=\"1\">x</Value>", "<Value a=\"1\">x</Value>"}, // attributes: no start tag
        {"<Value></Value>", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TagValue(text, "Value"), expected) << text;
    // An empty tag name leaves the text unchanged, in line with StartTag("") giving "".
    EXPECT_EQ(TagValue("<a>x</a>", ""), "<a>x</a>");
}

// --- Line and position helpers ------------------------------------------------------------------

TEST(JoinLines, FlattensCrLfLineBreaks) {
    // Worked case "a-\r\n\r\nb": the hyphen and its CRLF go first, giving "a\r\nb". The CRLF that
    // is left then becomes one blank, giving "a b". Only a CR directly followed by LF counts as a
    // break.
    const std::pair<std::string, std::string> cases[] = {
        {"Ver-\r\nsuch\r\nzwei", "Versuch zwei"},
        {"a\r\n\r\nb", "a  b"},
        {"a-\r\n\r\nb", "a b"}, // hyphen pairs go first, then the remaining break becomes a blank
        {"a--\r\nb", "a-b"},
        {"a\rb\nc", "a\rb\nc"}, // lone CR and LF stay
        {"a-\nb", "a-\nb"},
        {"a\n\rb", "a\n\rb"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(JoinLines(text), expected);
}

// The position is one-based, and 0 means not found. With "aa" in "aaa" the matches overlap, and
// the last one starts at index 1, which gives 2.
TEST(LastPos, FindsLastOccurrenceOneBased) {
    struct Case {
        std::string substring, text;
        std::size_t expected;
    };
    // Includes a substring longer than the text and a partial match at the text's end.
    const Case cases[] = {
        {"<", "<a>b</a>", 5}, {"abc", "ab", 0},  {"ab", "abab", 3},  {"aa", "aaa", 2},
        {"c", "abc", 3},      {"abc", "abc", 1}, {"x", "abc", 0},    {"A", "abc", 0},
        {"", "abc", 0},       {"a", "", 0},      {"bc", "abcab", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastPos(c.substring, c.text), c.expected)
            << "'" << c.substring << "' in '" << c.text << "'";
}

TEST(TrimWithBackslash, TrimsAndEndsWithOneDelimiter) {
    // The delimiter comes from the platform layer, so the same table holds for '/' and for '\\'.
    const std::string d(1, platform::kPathDelimiter);
    // Control bytes such as 0x01 and 0x1F are trimmed like blanks. A text that is empty after
    // trimming gets no delimiter.
    const std::pair<std::string, std::string> cases[] = {
        {"  " + d + "tmp" + d + "dir  ", d + "tmp" + d + "dir" + d},
        {"\t" + d + "tmp" + d + "\r\n", d + "tmp" + d},
        {"dir", "dir" + d},
        {std::string("\x01") + "dir" + '\x1f', "dir" + d},
        {"", ""},
        {" \t\r\n ", ""},
        {"d\xC3\xA4r ", "d\xC3\xA4r" + d}, // UTF-8 bytes are not blanks
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TrimWithBackslash(text), expected) << text;
    // Where '/' is the delimiter, a trailing backslash is ordinary text, so a '/' is still
    // appended after it.
    if constexpr (platform::kPathDelimiter == '/') {
        EXPECT_EQ(TrimWithBackslash("dir\\"), "dir\\/");
    }
}

// The result is the zero-based index of the entry, or -1 when no entry matches. A prefix or an
// extension of an entry does not match.
TEST(StrIndex, FindsEntryIgnoringAsciiCase) {
    const std::vector<std::string> list{"UseZentrale", "ZentraleZNr", "\xC3\xA4x"};
    const std::pair<std::string, int> cases[] = {
        {"zentraleznr", 1}, {"USEZENTRALE", 0}, {"Zentrale", -1},  {"ZentraleZNrX", -1},
        {"", -1},           {"\xC3\xA4X", 2},   {"\xC3\x84x", -1}, // only ASCII letters fold: "Äx"
                                                                   // is not "äx"
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(StrIndex(text, list), expected) << text;
    EXPECT_EQ(StrIndex("a", std::vector<std::string>{}), -1);

    // StrIndex also accepts a constexpr array of string_view, not only a vector of strings.
    static constexpr std::array<std::string_view, 2> views{"VELXServerIP", "VELXServerPort"};
    EXPECT_EQ(StrIndex("velxserverport", views), 1);
}

// "B" and "b" both equal the searched "b" when case is ignored, and that is what counts as a
// duplicate.
TEST(StrIndex, DuplicateOfTheSearchedTextIsAProgrammingError) {
    const std::vector<std::string> list{"a", "B", "b"};
    EXPECT_EQ(AssertionText([&] { StrIndex("b", list); }),
              "StrIndex(): Der String 'b' existiert mehrfach in der Liste");
    // Duplicates of other words go unnoticed.
    EXPECT_EQ(StrIndex("a", list), 0);
}

TEST(ReplaceChar, ReplacesEveryOccurrence) {
    struct Case {
        std::string text;
        char from, to;
        std::string expected;
    };
    const Case cases[] = {
        {"1.5.2", '.', ',', "1,5,2"}, {"abc", 'x', 'y', "abc"},        {"aaa", 'a', 'a', "aaa"},
        {"", 'a', 'b', ""},           {"a\\b\\c", '\\', '/', "a/b/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceChar(c.text, c.from, c.to), c.expected);
}

// --- Tokens -------------------------------------------------------------------------------------

TEST(NextToken, TakesOneTokenAndOneSeparatorPerCall) {
    // Each call returns one token and removes it along with one separator. On an empty text a call
    // returns "", so "1;;3" yields five tokens.
    struct Case {
        std::string text;
        SeparatorSet separators;
        std::vector<std::string> tokens; // then the text must be empty
    };
    const Case cases[] = {
        {"1;;3", ";", {"1", "", "3", "", ""}},
        {"abc", ";", {"abc", ""}},
        {";a", ";", {"", "a"}},
        {"a;", ";", {"a", ""}},
        {"a,b;c", ",;", {"a", "b", "c"}},
        {"", ";", {"", ""}},
        {"\xC3\xA4;b", ";", {"\xC3\xA4", "b"}},
        // Bytes from 0x80 never separate, even when listed.
        {"\xC3\xA4;b", "\xC3\xA4", {"\xC3\xA4;b"}},
    };
    for (const auto& c : cases) {
        // The row's text stays untouched; the calls consume this copy.
        std::string text = c.text;
        for (const auto& expected : c.tokens)
            EXPECT_EQ(NextToken(text, c.separators), expected) << "in '" << c.text << "'";
        EXPECT_EQ(text, "") << c.text;
    }
}

TEST(NextToken, LeavesTheRestAfterTheSeparator) {
    std::string text = "x;5;6";
    EXPECT_EQ(NextToken(text, ";"), "x");
    EXPECT_EQ(text, "5;6");
}

TEST(SeparatorSet, HoldsOnlyAsciiMembers) {
    // Building the set is constexpr. Bytes from 0x80 up are dropped from the set, so Contains
    // reports false for them even when they are listed.
    constexpr SeparatorSet set(";,\x7f\x80\xff");
    EXPECT_TRUE(set.Contains(';'));
    EXPECT_TRUE(set.Contains(','));
    EXPECT_TRUE(set.Contains('\x7f'));
    EXPECT_FALSE(set.Contains('\x80'));
    EXPECT_FALSE(set.Contains('\xff'));
    EXPECT_FALSE(set.Contains('\0'));
    EXPECT_FALSE(set.Contains('?')); // 0x3f: same bit as 0x7f in the other word
    EXPECT_FALSE(SeparatorSet().Contains(';'));
}

// The default 7 comes back for anything other than an optional single sign followed by digits
// within the int32 range. Blanks, hex, fractions and exponents are rejected. The token is consumed
// even when conversion fails, so "x;5" gives 7 and leaves "5".
TEST(NextTokenInt, ConvertsPlainSignedDecimalElseDefault) {
    struct Case {
        std::string text;
        int32_t expected;
        std::string rest;
    };
    const Case cases[] = {
        {"x;5", 7, "5"},
        {"12;5", 12, "5"},
        {"-12", -12, ""},
        {"+12", 12, ""},
        {"007", 7, ""},
        {"", 7, ""},
        {";5", 7, "5"},
        {"2147483647", INT32_MAX, ""},
        {"-2147483648", INT32_MIN, ""},
        {"2147483648", 7, ""},
        {"-2147483649", 7, ""},
        {" 5", 7, ""},
        {"5 ", 7, ""},
        {"+-5", 7, ""},
        {"-", 7, ""},
        {"+", 7, ""},
        {"0x10", 7, ""},
        {"1.5", 7, ""},
        {"1e3", 7, ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // For NextTokenInt the default comes before the separators.
        EXPECT_EQ(NextTokenInt(text, 7, ";"), c.expected) << "'" << c.text << "'";
        EXPECT_EQ(text, c.rest) << "'" << c.text << "'";
    }
}

// One above INT64_MAX falls back to the default instead of wrapping around.
TEST(NextTokenInt64, ConvertsSixtyFourBitRangeElseDefault) {
    const std::pair<std::string, int64_t> cases[] = {
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"4294967296", 4294967296},
        {"9223372036854775808", -1},
        {"abc", -1},
        {"", -1},
    };
    for (const auto& [token, expected] : cases) {
        std::string text = token + "/rest";
        // NextTokenInt64 takes the separators before the default, the opposite order from
        // NextTokenInt.
        EXPECT_EQ(NextTokenInt64(text, "/", -1), expected) << token;
        EXPECT_EQ(text, "rest");
    }
}

// --- Boolean words ------------------------------------------------------------------------------

TEST(StrToBool, AcceptsWordsInAnyCaseAndIntegers) {
    // Any integer that is not zero means true, even one far beyond the 64-bit range. Any number of
    // zeros, with or without a sign, means false.
    const std::pair<std::string, bool> cases[] = {
        {"true", true},    {"TRUE", true},
        {"tRuE", true},    {"Wahr", true},
        {"wahr", true},    {"false", false},
        {"False", false},  {"FALSCH", false},
        {"falsch", false}, {"1", true},
        {"-1", true},      {"+2", true},
        {"0010", true},    {"99999999999999999999999", true},
        {"0", false},      {"-0", false},
        {"000", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(TryStrToBool(text), std::optional<bool>(expected)) << text;
        EXPECT_EQ(StrToBool(text), expected) << text;
    }
}

// TryStrToBool gives nullopt for every one of these, and StrToBool throws EConvertError naming the
// text in single quotes. Surrounding blanks are not trimmed.
TEST(StrToBool, RejectsEverythingElse) {
    const std::string cases[] = {"",    "yes", "t", " true", "true ", "Wahrheit",
                                 "1.0", "0x1", "-", "ja",    "1 ",    "W\xC3\xA4hr"};
    // try/catch is used instead of EXPECT_THROW so that the message can be inspected.
    for (const auto& text : cases) {
        EXPECT_EQ(TryStrToBool(text), std::nullopt) << text;
        try {
            StrToBool(text);
            ADD_FAILURE() << "no EConvertError for '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find("'" + text + "'"), std::string::npos) << e.what();
        }
    }
}

// --- Code page wiring ---------------------------------------------------------------------------

TEST(AnsiConversion, EmptyTextStaysEmpty) {
    // Without a code page argument the default ANSI code page is used; empty input gives empty
    // output both ways.
    EXPECT_EQ(AnsiToWide(""), "");
    EXPECT_EQ(WideToAnsi(""), "");
    EXPECT_EQ(AnsiToWide("", 1252), "");
    EXPECT_EQ(WideToAnsi("", 1252), "");
}

// The third argument names the source or target code page explicitly.
TEST(AnsiConversion, ExplicitCodePage) {
    EXPECT_EQ(AnsiToWide("Gr\xFC\xDF \x80", 1252), "Grüß €");
    EXPECT_EQ(WideToAnsi("Grüß €", 1252), "Gr\xFC\xDF \x80");
    EXPECT_EQ(AnsiToWide("\xE8", 1250), "\xC4\x8D");
    // A character the target code page cannot represent comes out as "?" instead of failing.
    EXPECT_EQ(WideToAnsi("\xE2\x82\xAC", 28591), "?");
}

TEST(AnsiConversion, CodePageZeroMeansDefaultAnsiCodePage) {
    // The environment is the same as when the default was first determined (tests restore it).
    const uint32_t codePage = DefaultAnsiCodePage();
    const std::string bytes = "A\xE4\xC0\xFC";
    EXPECT_EQ(AnsiToWide(bytes), AnsiToWide(bytes, codePage));
    // Shows that the high bytes were actually converted and not passed through.
    EXPECT_NE(AnsiToWide(bytes), bytes); // really converted
    const std::string text = AnsiToWide(bytes, codePage);
    EXPECT_EQ(WideToAnsi(text), WideToAnsi(text, codePage));
}

// Only the first %s in the format is filled. The argument goes in verbatim, so the "%d %s" inside
// it is never expanded.
TEST(WithArgument, FillsOnlyTheFirstPlaceholderAndTakesTheArgumentAsItIs) {
    const struct {
        const char* format;
        const char* argument;
        const char* expected;
    } cases[] = {
        {"Datei %s nicht gefunden", "C:\\a b.xml", "Datei C:\\a b.xml nicht gefunden"},
        {"%s und %s", "eins", "eins und %s"},
        {"kein Platzhalter", "x", "kein Platzhalter"},
        {"Wert %s", "100%d %s", "Wert 100%d %s"},
        {"%s", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithArgument(c.format, c.argument), c.expected) << c.format;
}

// --- EscapeInvalidText -------------------------------------------------------------------------

struct EscapeCase {
    std::string text;
    std::string escaped;
};

TEST(EscapeInvalidText, ValidTextPassesUnchanged) {
    for (const std::string& text : std::vector<std::string>{
             "", "Fehler bei der Datenanforderung: HTTP 500",
             "Gr\xC3\xBC\xC3\x9F"
             "e aus M\xC3\xBCnchen", // Grüße aus München
             "Zeile 1\r\nZeile 2\tTab",
             "\xE2\x82\xAC \xF0\x9F\x9A\xA6", // the euro sign, a traffic light (4 bytes)
             "\xEF\xBF\xBD \xF4\x8F\xBF\xBF", // U+FFFD, U+10FFFF
             "C:\\Daten\\k1.xml"}) {
        // Failures are labelled with the input text, which makes the offending row easy to find.
        SCOPED_TRACE(text);
        EXPECT_EQ(EscapeInvalidText(text), text);
    }
}

// Each byte that is not part of a valid UTF-8 character becomes \x followed by two uppercase hex
// digits. Valid characters around it are left as they are. Control bytes other than CR, LF and tab
// are escaped as well.
TEST(EscapeInvalidText, ShowsEveryByteThatIsNoCharacterAsHex) {
    const EscapeCase cases[] = {
        {"\xFF\xFE", "\\xFF\\xFE"}, // a UTF-16 byte-order mark
        {"Gr\xFC\xDF"
         "e",
         "Gr\\xFC\\xDFe"},                            // Latin-1, not UTF-8
        {"a\x80z", "a\\x80z"},                        // a stray continuation byte
        {"\xC3", "\\xC3"},                            // cut at the end
        {"\xC3z", "\\xC3z"},                          // cut before an ASCII letter
        {"\xE2\x82", "\\xE2\\x82"},                   // three-byte character cut after two
        {"\xC0\xAF", "\\xC0\\xAF"},                   // overlong '/'
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},          // overlong, three bytes
        {"\xF0\x80\x80\xAF", "\\xF0\\x80\\x80\\xAF"}, // overlong, four bytes
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
        {"\xC3\xA4\xFF\xC3\xB6", "\xC3\xA4\\xFF\xC3\xB6"}, // the good around a bad byte stay
        {std::string("a\0b", 3), "a\\x00b"},               // a NUL would cut the line short
        {"\x1B[31mrot", "\\x1B[31mrot"},                   // a terminal escape sequence
        {"\x7F", "\\x7F"},
    };
    for (const EscapeCase& c : cases) {
        // The trace shows the escaped form, since the raw input may not print.
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(EscapeInvalidText(c.text), c.escaped);
        // What comes out is valid: escaping it again changes nothing.
        EXPECT_EQ(EscapeInvalidText(c.escaped), c.escaped);
    }
}

} // namespace
