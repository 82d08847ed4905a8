// The modal error dialog: one message, details on demand, "Fortfahren" or "Abbrechen", a switch
// for further error dialogs, and the details by e-mail.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TDlgMessage : public QDialog {
    Q_OBJECT
  public:
    static constexpr int mrOk = 1;     // "Fortfahren"
    static constexpr int mrCancel = 2; // "Abbrechen", also closing the window
    // Where the mail button sends the details.
    static constexpr const char* kSupportAddress = "support@velx.invalid";

    // Shows the dialog modally and returns mrOk or mrCancel. AShowError is read (the check box
    // is checked when it is false) and written (the negation of the check box). Where no person
    // can answer, the dialog is not shown: the text goes to standard error and the answer is
    // "Fortfahren".
    static int Execute(const std::string& AMessage, bool& AShowError,
                       const std::vector<std::string>* AMsgList);

    // Who answers instead of a person (tests); the dialog is prepared and handed over, and the
    // hook's result is the dialog's. An empty hook restores the normal behaviour.
    using TAnswerHook = std::function<int(TDlgMessage&)>;
    static void SetAnswerHook(TAnswerHook AHook);

    TDlgMessage();
    // Fills the dialog as Execute does, without showing it.
    void Prepare(const std::string& AMessage, bool AShowError,
                 const std::vector<std::string>* AMsgList);
    // The AShowError value the dialog gives back.
    bool ShowErrorResult() const;

    QCheckBox* cbNoShowError = nullptr;
    QPushButton* btnDetails = nullptr;
    QPlainTextEdit* meDetails = nullptr;
    QPushButton* btnEMail = nullptr;
    QLabel* imgError = nullptr;
    QLabel* laMessage = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* paDetails = nullptr; // holds meDetails

  public slots:
    void reject() override;

  private:
    void btnDetailsClick();
    void btnEMailClick();
};
