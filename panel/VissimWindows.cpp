/*
 * Implements the core's window interface on Qt. CreatePanel hands the controller list to the
 * operator panel, and ShowError turns the dialog's Cancel into Stop and any other result into
 * Continue. The other calls pass straight to the Qt support functions, and PanelWindows returns
 * one static instance of this class.
 */
#include "VissimWindows.h"

#include "panel/VissimBT.h"
#include "support/MessageDlg.h"
#include "support/QtApp.h"

std::unique_ptr<IVissimBT> TVissimWindows::CreatePanel(TVissimSCList& AOwner) {
    return TFrmVissimBT::Create(&AOwner);
}

TErrorAnswer TVissimWindows::ShowError(const std::string& AMessage, bool& AShowError,
                                       const std::vector<std::string>& ADetails) {
    return TDlgMessage::Execute(AMessage, AShowError, &ADetails) == TDlgMessage::mrCancel
               ? TErrorAnswer::Stop
               : TErrorAnswer::Continue;
}

void TVissimWindows::SetConsoleMode(bool AValue) {
    support::SetConsoleMode(AValue);
}

void TVissimWindows::ProcessEvents() {
    support::ProcessQtEvents();
}

void TVissimWindows::Release() {
    support::ReleaseQtApplication();
}

IVissimWindows& PanelWindows() {
    // Holds no state: it may live as long as the library.
    static TVissimWindows windows;
    return windows;
}
