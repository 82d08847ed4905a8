/*
 * Shows one error message modally with optional detail lines and returns whether to continue or
 * stop. Execute first makes sure a Qt application exists. It then either lets a test hook answer a
 * prepared dialog, writes the text to standard error when no person can answer, or runs the
 * dialog's own event loop. Prepare refills and resets the widgets that the constructor built and
 * wired. The details toggle changes the fixed height and shows the mail button, which hands the
 * detail text to SendMail and restores the working directory afterwards.
 */
#include "MessageDlg.h"

#include "platform/MessageBox.h"
#include "support/EmailUtils.h"
#include "support/QtApp.h"
#include "support/Translate.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The fixed client size. Only the height changes, to kClientHeightDetails, while the details are
// open.
constexpr int kClientWidth = 400;
constexpr int kClientHeight = 200;
constexpr int kClientHeightDetails = 400;

QFrame* Bevel(QWidget* AParent) {
    auto* bevel = new QFrame(AParent);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

} // namespace

namespace {
// A function-local static, so the hook exists on first use. It starts empty, which Execute takes
// as no hook.
TDlgMessage::TAnswerHook& AnswerHook() {
    static TDlgMessage::TAnswerHook hook;
    return hook;
}
} // namespace

void TDlgMessage::SetAnswerHook(TAnswerHook AHook) {
    AnswerHook() = std::move(AHook);
}

int TDlgMessage::Execute(const std::string& AMessage, bool& AShowError,
                         const std::vector<std::string>* AMsgList) {
    support::EnsureQtApplication();
    // The hook gets the same prepared dialog a person would see and answers in place of exec. Any
    // result other than mrOk becomes mrCancel, and the check box state is still read back into
    // AShowError.
    if (AnswerHook()) {
        TDlgMessage dialog;
        dialog.Prepare(AMessage, AShowError, AMsgList);
        const int result = AnswerHook()(dialog);
        AShowError = dialog.ShowErrorResult();
        return result == mrOk ? mrOk : mrCancel;
    }
    if (!support::PersonCanAnswer()) {
        // Nobody could press a button: the coupling goes on, and the text is not lost.
        std::string text = AMessage;
        // Each detail line goes on its own indented line after the message, so standard error
        // holds everything the details box would show.
        if (AMsgList)
            for (const std::string& line : *AMsgList)
                text += "\n  " + line;
        platform::WriteToStandardError(text, support::QTr("Fehler").toStdString());
        return mrOk;
    }
    TDlgMessage dialog;
    dialog.Prepare(AMessage, AShowError, AMsgList);
    // exec runs a local event loop until a button or reject calls done.
    const int result = dialog.exec();
    AShowError = dialog.ShowErrorResult();
    return result == mrOk ? mrOk : mrCancel;
}

// Passing the parent through WithApplication creates the application object before QDialog's
// constructor runs, because a widget cannot be built without one.
TDlgMessage::TDlgMessage() : QDialog(support::WithApplication(nullptr)) {
    setWindowTitle(support::QTr("Fehler"));
    // Single border with the system menu only: no resizing, no minimize or maximize box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The message on a window-coloured panel with the error picture.
    auto* paMessage = new QFrame(this);
    paMessage->setObjectName("paMessage");
    paMessage->setAutoFillBackground(true);
    paMessage->setBackgroundRole(QPalette::Base);
    auto* messageLayout = new QHBoxLayout(paMessage);
    messageLayout->setContentsMargins(12, 12, 12, 12);
    messageLayout->setSpacing(12);
    imgError = new QLabel(paMessage);
    imgError->setObjectName("imgError");
    imgError->setFocusPolicy(Qt::NoFocus);
    imgError->setAttribute(Qt::WA_TranslucentBackground);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    imgError->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(iconSize));
    imgError->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    messageLayout->addWidget(imgError, 0, Qt::AlignTop);
    laMessage = new QLabel(paMessage);
    laMessage->setObjectName("laMessage");
    laMessage->setWordWrap(true);
    laMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Plain text, so markup characters in the message are shown literally.
    laMessage->setTextFormat(Qt::PlainText);
    laMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLayout->addWidget(laMessage, 1);
    layout->addWidget(paMessage, 1);
    layout->addWidget(Bevel(this));

    // The switch for further dialogs and the details toggle.
    auto* options = new QHBoxLayout;
    options->setContentsMargins(8, 6, 8, 6);
    cbNoShowError = new QCheckBox(support::QTr("Keine weiteren Fehler anzeigen"), this);
    cbNoShowError->setObjectName("cbNoShowError");
    options->addWidget(cbNoShowError);
    options->addStretch(1);
    btnDetails = new QPushButton(support::QTr("Details..."), this);
    btnDetails->setObjectName("btnDetails");
    btnDetails->setCheckable(true);
    // Not auto-default, so Enter always triggers btnOk, the only default button.
    btnDetails->setAutoDefault(false);
    options->addWidget(btnDetails);
    layout->addLayout(options);

    // The details area takes its room only while it is open.
    paDetails = new QWidget(this);
    auto* detailsLayout = new QHBoxLayout(paDetails);
    detailsLayout->setContentsMargins(8, 0, 8, 6);
    meDetails = new QPlainTextEdit(paDetails);
    meDetails->setObjectName("meDetails");
    meDetails->setReadOnly(true);
    meDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    meDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detailsLayout->addWidget(meDetails);
    layout->addWidget(paDetails, 2);

    layout->addWidget(Bevel(this));
    auto* paButton = new QHBoxLayout;
    paButton->setContentsMargins(8, 8, 8, 8);
    btnEMail = new QPushButton(support::QTr("Email senden"), this);
    btnEMail->setObjectName("btnEMail");
    btnEMail->setToolTip(support::QTr("Als Email versenden"));
    btnEMail->setAutoDefault(false);
    // Shown together with the details by btnDetailsClick.
    btnEMail->hide();
    paButton->addWidget(btnEMail);
    paButton->addStretch(1);
    btnOk = new QPushButton(support::QTr("Fortfahren"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    paButton->addWidget(btnOk);
    btnCancel = new QPushButton(support::QTr("Abbrechen"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    paButton->addWidget(btnCancel);
    layout->addLayout(paButton);

    // toggled also fires when setChecked changes the state in code, not only on a click.
    connect(btnDetails, &QPushButton::toggled, this, [this] { btnDetailsClick(); });
    connect(btnEMail, &QPushButton::clicked, this, [this] { btnEMailClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    paDetails->hide();
    // The dialog starts closed at 400 x 200.
    setFixedSize(kClientWidth, kClientHeight);
}

void TDlgMessage::Prepare(const std::string& AMessage, bool AShowError,
                          const std::vector<std::string>* AMsgList) {
    laMessage->setText(QString::fromStdString(AMessage));
    // The check box is the negation of AShowError: a false value means "no further errors" is
    // ticked.
    cbNoShowError->setChecked(!AShowError);
    // Every dialog starts with the details closed, whatever the previous one showed.
    btnDetails->setChecked(false);
    // setChecked(false) emits toggled only if the button was down, so this call applies the closed
    // size and hidden details in every case.
    btnDetailsClick();
    meDetails->clear();
    if (AMsgList)
        for (const std::string& line : *AMsgList)
            meDetails->appendPlainText(QString::fromStdString(line));
    // Clears any result left from an earlier run of the same dialog object.
    setResult(0);
    // Centred on the screen the dialog appears on.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres using the current size, which is the closed size set just before.
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool TDlgMessage::ShowErrorResult() const {
    return !cbNoShowError->isChecked();
}

void TDlgMessage::reject() {
    // Closing the window through its system menu (or Escape) stops like "Abbrechen".
    done(mrCancel);
}

void TDlgMessage::btnDetailsClick() {
    const bool down = btnDetails->isChecked();
    paDetails->setVisible(down);
    btnEMail->setVisible(down);
    // A fixed size also keeps the user from resizing, in line with the window flags: 400 x 400
    // open, 400 x 200 closed.
    setFixedSize(kClientWidth, down ? kClientHeightDetails : kClientHeight);
}

void TDlgMessage::btnEMailClick() {
    // Some mail programs change the working directory; the simulation relies on it.
    const QString currentDirectory = QDir::currentPath();
    const int result = support::SendMail({
        {"to", kSupportAddress},
        {"subject", support::Tr("MAVO+-VELX für VISSIM")},
        {"body", meDetails->toPlainText().toStdString()},
    });
    QDir::setCurrent(currentDirectory);
    // 0 means the mail program took the mail. The user sends it from there, so nothing else is
    // reported.
    if (result == 0) return;
    const QString text = support::QTr("Error while trying to send email");
    const QString caption = support::QTr("Error");
    // Without a person to close a message box, the error goes to standard error, as in Execute.
    if (support::PersonCanAnswer())
        QMessageBox::critical(this, caption, text);
    else
        platform::WriteToStandardError(text.toStdString(), caption.toStdString());
}
