/*
 * Drives TDlgMessage through its widgets: the parameterised suite tries each way of leaving the
 * dialog with the error check box toggled or not, and the single tests check the fixed texts, the
 * details panel, the static Execute used when nobody can answer, and the mail button. Every test
 * calls Prepare before showing, which sets the message, the check box and the details. The mail
 * tests use the uitest fakes in place of the mail program, one recording its arguments and one
 * making it missing.
 */
#include "support/MessageDlg.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

namespace {

// Shared details; the quote and backslash check that lines reach the details box, standard error
// and the mail body unaltered, joined by "\n".
const std::vector<std::string> kDetails = {"Kommentar 1", "C:\\Pfad \"x\"", "letzte Zeile"};

enum class Answer { Ok, Cancel, CloseWindow, Escape };

// showErrorIn is the flag passed to Prepare, result the expected dialog result and showErrorOut
// the expected ShowErrorResult(). The check box shows the opposite of the flag, so toggling it
// flips the outcome: in continue_no_more_errors true goes in and false comes out.
struct AnswerCase {
    const char* name;
    bool showErrorIn;
    bool toggleCheckBox;
    Answer answer;
    int result;
    bool showErrorOut;
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class DlgMessageAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(DlgMessageAnswerTest, ResultAndShowErrorFollowTheUser) {
    const AnswerCase& c = GetParam();
    TDlgMessage dialog;
    dialog.Prepare("Verbindung verloren", c.showErrorIn, &kDetails);
    // The check box is ticked exactly when errors are not to be shown.
    EXPECT_EQ(dialog.cbNoShowError->isChecked(), !c.showErrorIn);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    if (c.toggleCheckBox) dialog.cbNoShowError->click();
    // Closing the window and Escape both end the dialog like Cancel with mrCancel, as the cases
    // below expect, and leave the flag as the check box says.
    switch (c.answer) {
    case Answer::Ok:
        dialog.btnOk->click();
        break;
    case Answer::Cancel:
        dialog.btnCancel->click();
        break;
    case Answer::CloseWindow:
        dialog.close();
        break;
    case Answer::Escape:
        QTest::keyClick(&dialog, Qt::Key_Escape);
        break;
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), c.result);
    EXPECT_EQ(dialog.ShowErrorResult(), c.showErrorOut);
}

// Each case is named by its name field; the result column uses the dialog's own mrOk and mrCancel
// values.
INSTANTIATE_TEST_SUITE_P(
    Answers, DlgMessageAnswerTest,
    ::testing::Values(
        AnswerCase{"continue", true, false, Answer::Ok, TDlgMessage::mrOk, true},
        AnswerCase{"continue_no_more_errors", true, true, Answer::Ok, TDlgMessage::mrOk, false},
        AnswerCase{"cancel_errors_were_off", false, false, Answer::Cancel, TDlgMessage::mrCancel,
                   false},
        AnswerCase{"cancel_errors_back_on", false, true, Answer::Cancel, TDlgMessage::mrCancel,
                   true},
        AnswerCase{"system_menu_close", true, false, Answer::CloseWindow, TDlgMessage::mrCancel,
                   true},
        AnswerCase{"escape", true, false, Answer::Escape, TDlgMessage::mrCancel, true}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(DlgMessageTest, ShowsTheTexts) {
    TDlgMessage dialog;
    dialog.Prepare("Die Nachricht", true, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Fehler");
    EXPECT_EQ(dialog.laMessage->text(), "Die Nachricht");
    EXPECT_TRUE(dialog.laMessage->wordWrap());
    EXPECT_FALSE(dialog.imgError->pixmap().isNull());
    EXPECT_EQ(dialog.cbNoShowError->text(), "Keine weiteren Fehler anzeigen");
    EXPECT_EQ(dialog.btnDetails->text(), "Details...");
    EXPECT_EQ(dialog.btnEMail->text(), "Email senden");
    EXPECT_EQ(dialog.btnEMail->toolTip(), "Als Email versenden");
    EXPECT_EQ(dialog.btnOk->text(), "Fortfahren");
    EXPECT_EQ(dialog.btnCancel->text(), "Abbrechen");
    EXPECT_TRUE(dialog.btnOk->isDefault());
    EXPECT_TRUE(dialog.meDetails->isReadOnly());
    EXPECT_EQ(dialog.meDetails->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(dialog.meDetails->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// The details panel starts hidden; the details button is a toggle that shows the text box and the
// mail button together and doubles the height from 200 to 400.
TEST(DlgMessageTest, DetailsToggleAndEveryPrepareClosesThem) {
    TDlgMessage dialog;
    dialog.Prepare("Erste", true, &kDetails);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto detailsShown = [&dialog] {
        return dialog.meDetails->isVisible() && dialog.btnEMail->isVisible();
    };
    EXPECT_FALSE(dialog.meDetails->isVisible());
    EXPECT_FALSE(dialog.btnEMail->isVisible());
    EXPECT_EQ(dialog.size(), QSize(400, 200));

    dialog.btnDetails->click();
    EXPECT_TRUE(dialog.btnDetails->isChecked());
    EXPECT_TRUE(detailsShown());
    EXPECT_EQ(dialog.size(), QSize(400, 400));
    EXPECT_EQ(dialog.meDetails->toPlainText(), "Kommentar 1\nC:\\Pfad \"x\"\nletzte Zeile");

    dialog.btnDetails->click();
    EXPECT_FALSE(dialog.meDetails->isVisible());
    EXPECT_FALSE(dialog.btnEMail->isVisible());
    EXPECT_EQ(dialog.size(), QSize(400, 200));

    // The next message starts closed and with its own details only.
    dialog.btnDetails->click();
    const std::vector<std::string> none;
    // Prepare while the details are open must close them and replace the text; an empty vector
    // leaves the box empty.
    dialog.Prepare("Zweite", true, &none);
    EXPECT_FALSE(dialog.btnDetails->isChecked());
    EXPECT_FALSE(dialog.meDetails->isVisible());
    EXPECT_FALSE(dialog.btnEMail->isVisible());
    EXPECT_EQ(dialog.size(), QSize(400, 200));
    EXPECT_TRUE(dialog.meDetails->toPlainText().isEmpty());
}

// Execute is static; without anyone to answer it returns mrOk, leaves the flag as it was for both
// starting values and writes the message and each detail line to standard error. A null details
// pointer is accepted as well.
TEST(DlgMessageTest, ExecuteWithoutPersonContinuesAndWritesToStandardError) {
    for (bool showError : {true, false}) {
        bool value = showError;
        ::testing::internal::CaptureStderr();
        const int result = TDlgMessage::Execute("Server antwortet nicht", value, &kDetails);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, TDlgMessage::mrOk);
        EXPECT_EQ(value, showError);
        EXPECT_NE(err.find("Server antwortet nicht"), std::string::npos) << err;
        for (const std::string& line : kDetails)
            EXPECT_NE(err.find(line), std::string::npos) << err;
    }
    bool value = true;
    EXPECT_EQ(TDlgMessage::Execute("ohne Details", value, nullptr), TDlgMessage::mrOk);
}

TEST(DlgMessageTest, MailButtonSendsTheDetailsToSupport) {
    uitest::FakeMailProgram mailer;
    TDlgMessage dialog;
    dialog.Prepare("Fehler beim Senden", true, &kDetails);
    dialog.show();
    dialog.btnDetails->click();
    // The working directory is recorded so the test can check that sending mail leaves it as it
    // was.
    const QString directory = QDir::currentPath();
    dialog.btnEMail->click();
    EXPECT_EQ(QDir::currentPath(), directory);
    const auto arguments = mailer.Arguments();
    ASSERT_TRUE(arguments.has_value()) << "the mail program did not run";
    // Subject is fixed, the body is the details text joined by "\n" and the recipient is
    // kSupportAddress; the dialog stays open after sending.
    EXPECT_EQ(*arguments, QStringList({"--utf8", "--subject", "MAVO+-VELX für VISSIM", "--body",
                                       "Kommentar 1\nC:\\Pfad \"x\"\nletzte Zeile",
                                       TDlgMessage::kSupportAddress}));
    EXPECT_TRUE(dialog.isVisible());
}

TEST(DlgMessageTest, MailButtonReportsAMissingMailProgram) {
    // With no mail program the failure is written to standard error and the dialog stays open.
    uitest::NoMailProgram none;
    TDlgMessage dialog;
    dialog.Prepare("x", true, nullptr);
    dialog.show();
    dialog.btnDetails->click();
    ::testing::internal::CaptureStderr();
    dialog.btnEMail->click();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error while trying to send email"), std::string::npos) << err;
    EXPECT_TRUE(dialog.isVisible()); // the dialog stays open
}

} // namespace
