/*
 * Builds the small widgets the configuration dialogs share. Each widget is created with a parent,
 * so Qt deletes it with its dialog or container. TButtonEdit joins a line edit and a tool button,
 * passes focus to the edit and sends on the button's clicks as its own signal.
 */
#include "DlgWidgets.h"

#include "support/QtApp.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

namespace config_gui {

TOkCancelPanel MakeOkCancelPanel(QDialog* ADialog) {
    TOkCancelPanel p;
    p.panel = new QWidget(ADialog);
    p.panel->setObjectName("paButtons");
    auto* buttons = new QHBoxLayout(p.panel);
    buttons->addStretch(1);
    p.ok = new QPushButton(support::QTr("OK"), p.panel);
    p.ok->setObjectName("btnOK");
    // OK is the default button, so Enter presses it. Cancel never becomes the default, even when
    // it has the focus.
    p.ok->setDefault(true);
    buttons->addWidget(p.ok);
    p.cancel = new QPushButton(support::QTr("Abbrechen"), p.panel);
    p.cancel->setObjectName("btnCancel");
    p.cancel->setAutoDefault(false);
    buttons->addWidget(p.cancel);
    // Only Cancel is connected here. OK does nothing when clicked until the caller connects it.
    QObject::connect(p.cancel, &QPushButton::clicked, ADialog, &QDialog::reject);
    return p;
}

TNumberEdit::TNumberEdit(int32_t AMinimum, int32_t AMaximum, QWidget* AParent)
    : QLineEdit(AParent) {
    // The validator belongs to the edit and blocks typed values outside the range, but an empty
    // field still passes.
    setValidator(new QIntValidator(AMinimum, AMaximum, this));
}

int32_t TNumberEdit::Value() const {
    bool ok = false;
    const int value = text().trimmed().toInt(&ok);
    // An empty or unreadable field gives 0. Surrounding spaces are dropped first, so " 42 " gives
    // 42.
    return ok ? value : 0;
}

void TNumberEdit::SetValue(int32_t AValue) {
    setText(QString::number(AValue));
}

TButtonEdit::TButtonEdit(QWidget* AParent) : QWidget(AParent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    FEdit = new QLineEdit(this);
    layout->addWidget(FEdit, 1);
    FButton = new QToolButton(this);
    FButton->setText(QStringLiteral("..."));
    // The button can be reached with Tab, but a mouse click on it leaves the focus in the edit.
    FButton->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(FButton);
    // Giving the composite widget the focus puts the cursor into the edit.
    setFocusProxy(FEdit);
    connect(FButton, &QToolButton::clicked, this, &TButtonEdit::ButtonClick);
}

QString TButtonEdit::text() const {
    return FEdit->text();
}

void TButtonEdit::setText(const QString& AText) {
    FEdit->setText(AText);
}

TTagLabel::TTagLabel(const QString& AText, int ATag, QWidget* AParent)
    : QLabel(AText, AParent), FTag(ATag) {}

void TTagLabel::mouseDoubleClickEvent(QMouseEvent* AEvent) {
    emit DoubleClicked();
    // The accepted event doesn't travel on to the parent widget.
    AEvent->accept();
}

} // namespace config_gui
