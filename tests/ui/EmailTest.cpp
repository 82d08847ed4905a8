/*
 * Checks that support::SendMail turns a list of name/value fields into the argument list of the
 * mail program, which uitest::FakeMailProgram records while it is alive. Each MailCase pairs
 * fields with the exact arguments expected, and the suite runs once per case, named by its name
 * field. A second test removes the mail program and expects a non-zero result.
 */
#include "UiTestSupport.h"
#include "support/EmailUtils.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One parameter set; name becomes the test name through the lambda at the end of the
// instantiation, so it must be unique and a valid test name.
struct MailCase {
    const char* name;
    Fields fields;
    QStringList arguments; // what the mail program must receive
};
void PrintTo(const MailCase& c, std::ostream* os) {
    *os << c.name;
}

class SendMailTest : public ::testing::TestWithParam<MailCase> {};

TEST_P(SendMailTest, MailProgramReceivesTheFieldsUnchanged) {
    const MailCase& c = GetParam();
    uitest::FakeMailProgram mailer;
    // The fake is created first so that it records this call; Arguments() holds no value when no
    // program ran, which the ASSERT turns into a readable failure.
    EXPECT_EQ(support::SendMail(c.fields), 0);
    const auto arguments = mailer.Arguments();
    ASSERT_TRUE(arguments.has_value()) << "the mail program did not run";
    EXPECT_EQ(*arguments, c.arguments);
}

// The expected lists show the order: --utf8, subject, body, attachments, then the recipient last;
// without a "to" field the recipient is "mailto:". In the attachments case attachment0 and
// attachment1 are passed in number order though listed out of order, and attachment3 is dropped
// because attachment2 is missing.
INSTANTIATE_TEST_SUITE_P(
    Fields, SendMailTest,
    ::testing::Values(
        MailCase{"plain",
                 {{"to", "a@b.invalid"}, {"subject", "Betreff"}, {"body", "Text"}},
                 {"--utf8", "--subject", "Betreff", "--body", "Text", "a@b.invalid"}},
        // Line breaks, quotes, blanks and backslashes (a trailing one too) survive.
        MailCase{"awkward_text",
                 {{"to", "a@b.invalid"},
                  {"subject", "MAVO+-VELX für VISSIM"},
                  {"body", "Zeile 1\nC:\\Pfad\\ \"zitiert\" \\\"x\\\\\"\nende\\"}},
                 {"--utf8", "--subject", "MAVO+-VELX für VISSIM", "--body",
                  "Zeile 1\nC:\\Pfad\\ \"zitiert\" \\\"x\\\\\"\nende\\", "a@b.invalid"}},
        MailCase{"empty_body",
                 {{"to", "a@b.invalid"}, {"body", ""}},
                 {"--utf8", "--body", "", "a@b.invalid"}},
        // Attachments count from 0; the first missing number ends them.
        MailCase{"attachments",
                 {{"attachment1", "/tmp/b.txt"},
                  {"to", "a@b.invalid"},
                  {"attachment0", "/tmp/a b.txt"},
                  {"attachment3", "/tmp/d.txt"}},
                 {"--utf8", "--attach", "/tmp/a b.txt", "--attach", "/tmp/b.txt", "a@b.invalid"}},
        MailCase{"no_recipient", {{"subject", "S"}}, {"--utf8", "--subject", "S", "mailto:"}}),
    [](const ::testing::TestParamInfo<MailCase>& info) { return std::string(info.param.name); });

TEST(SendMailFailureTest, MissingMailProgramGivesNonZero) {
    uitest::NoMailProgram none;
    EXPECT_NE(support::SendMail({{"to", "a@b.invalid"}}), 0);
}

} // namespace
