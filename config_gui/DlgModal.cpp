/*
 * Sends every modal window of the library through one chain: a test hook if one is set, then a
 * host program's exported hook, then, when no person can answer, the safe answer with a note on
 * standard error, and otherwise exec(). ErrorBox and ConfirmBox build message boxes with
 * translated captions and buttons, and ExecBox reads their answer.
 */
#include "DlgModal.h"

#include "abi/HostHooks.h"
#include "platform/DynLib.h"
#include "platform/MessageBox.h"
#include "support/QtApp.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace config_gui {
namespace {

TModalHook& Hook() {
    // A function-local static: it is built on first use and is empty until SetModalHook fills it.
    static TModalHook hook;
    return hook;
}

int ExecBox(QMessageBox& ABox, QMessageBox::StandardButton ASafeAnswer, const QString& ANote) {
    const int result = ExecModal(ABox, ASafeAnswer, ABox.text() + ANote);
    // A hook may have pressed a button instead of returning one.
    if (QAbstractButton* clicked = ABox.clickedButton()) return ABox.standardButton(clicked);
    return result;
}

} // namespace

void SetModalHook(TModalHook AHook) {
    Hook() = std::move(AHook);
}

int ExecModal(QDialog& ADialog, int ASafeResult, const QString& ANote) {
    // A set hook takes precedence over the host hook and the person.
    if (Hook()) return Hook()(ADialog);
    if (const auto host =
            reinterpret_cast<THostModalHook>(platform::GetHostExport(MAVO_MODAL_HOOK_SYMBOL))) {
        const int result = host(&ADialog);
        // A negative result means the host did not answer, and the chain goes on to the next step.
        if (result >= 0) return result;
    }
    if (!support::PersonCanAnswer()) {
        platform::WriteToStandardError(ANote.toStdString(), ADialog.windowTitle().toStdString());
        return ASafeResult;
    }
    return ADialog.exec();
}

int ExecDialog(QDialog& ADialog) {
    return ExecModal(ADialog, QDialog::Rejected,
                     support::QTr("niemand kann den Dialog beantworten: er schließt wie mit "
                                  "\"Abbrechen\", nichts wird geändert"));
}

void ErrorBox(QWidget* AParent, const QString& AText) {
    support::EnsureQtApplication();
    QMessageBox box(QMessageBox::Critical, support::QTr("Fehler"), AText, QMessageBox::Ok, AParent);
    box.button(QMessageBox::Ok)->setText(support::QTr("OK"));
    // The answer is not used, because the box has only one button.
    ExecBox(box, QMessageBox::Ok, QString());
}

bool ConfirmBox(QWidget* AParent, const QString& AText) {
    support::EnsureQtApplication();
    QMessageBox box(QMessageBox::Question, support::QTr("Bestätigen"), AText,
                    QMessageBox::Yes | QMessageBox::No, AParent);
    box.button(QMessageBox::Yes)->setText(support::QTr("Ja"));
    box.button(QMessageBox::No)->setText(support::QTr("Nein"));
    box.setDefaultButton(QMessageBox::Yes);
    const QString note =
        QStringLiteral(" (") + support::QTr("niemand kann antworten: Nein") + QLatin1Char(')');
    // Yes is the default button for a person, but with nobody to answer the safe answer is No, so
    // the function returns false.
    return ExecBox(box, QMessageBox::No, note) == QMessageBox::Yes;
}

} // namespace config_gui
