/*
 * Carries the simulator's three signal-GUI calls to the controller records: each call finds the
 * record by its number in the list, then a set, a get or a command is dispatched by type. Unknown
 * records, unknown types and thrown exceptions are logged instead of passed to the host, and the
 * call answers 0. Texts set are converted from the host's code page before the record sees them,
 * and texts handed out are converted back by CopyOut. Every log line, including the server
 * client's reports, goes through logMsg.
 */
#include "VissimDlgList.h"

#include "abi/ValueTypes.h"
#include "config_gui/ConfigServer.h"
#include "config_gui/SignalControlDlg.h"
#include "platform/HostHooks.h"
#include "platform/MessageBox.h"
#include "support/DateTime.h"
#include "support/StringUtils.h"

#include <cstdarg>
#include <cstring>
#include <exception>

namespace {

// Copies the text, converted to the host's code page, with its terminating zero.
void CopyOut(char* ABuffer, const std::string& AText) {
    // The buffer must hold ansi.size() + 1 bytes, the length of the converted text rather than of
    // AText.
    const std::string ansi = support::WideToAnsi(AText);
    std::memcpy(ABuffer, ansi.c_str(), ansi.size() + 1);
}

} // namespace

// The callback captures this, so it must not outlive the object; copying is deleted in the header.
TVissimDlgList::TVissimDlgList() {
    // What the server client has to report (a configuration file that cannot be saved, a
    // server that does not start) lands in the library's log.
    FSignalControlList.Server().Client().SetOnLogMsg(
        [this](TLogLevelType ALevel, const std::string& AMsg) { logMsg(ALevel, AMsg); });
}

void TVissimDlgList::logMsg(TLogLevelType ALogLevel, const std::string& AMsg) {
    // A level above FLogLevel (lltWarning unless changed) is dropped entirely: it is neither kept
    // nor reported.
    if (ALogLevel > FLogLevel) return;
    std::string line = support::LogTimeStamp() + ": " + AMsg;
    // A host that asks for the libraries' reports gets them; otherwise standard error shows them.
    if (platform::ReportToHost(ALogLevel, AMsg) == platform::HostAnswer::None)
        platform::WriteToStandardError(line, "Vissim2MavoDlg");
    FLogList.push_back(std::move(line));
}

void TVissimDlgList::logMsgFmt(TLogLevelType ALogLevel, const char* AFormat, ...) {
    va_list args;
    va_start(args, AFormat);
    // The text is formatted and va_end is called before logMsg, so the argument list is closed
    // whether or not the level passes.
    const std::string text = support::FormatV(AFormat, args);
    va_end(args);
    logMsg(ALogLevel, text);
}

int TVissimDlgList::SignalGUISetValue(uint32_t type, uint32_t sc_no, uint32_t index1, uint32_t,
                                      int32_t long_value, double, const char* string_value) {
    // Exceptions from the lookup, the conversion or a setter end here, and the call answers 0.
    try {
        TSignalControl* record = FSignalControlList.SignalControlBySC_No(sc_no);
        if (!record) {
            logMsgFmt(lltError, "Unbekannter Signalcontroler (%d) in SignalGUISetValue",
                      static_cast<int>(sc_no));
            return 0;
        }
        // A null string_value is passed on as empty text.
        return SetValue(*record, type, index1, long_value,
                        support::AnsiToWide(string_value ? string_value : ""));
    } catch (const std::exception& e) {
        logMsgFmt(lltError, "Fehler in SignalGUISetValue: %s", e.what());
    } catch (...) {
        logMsgFmt(lltError, "Fehler in SignalGUISetValue: %s", "?");
    }
    return 0;
}

int TVissimDlgList::SetValue(TSignalControl& ASignalControl, uint32_t type, uint32_t index1,
                             int32_t long_value, const std::string& string_value) {
    switch (type) {
    case gsvInputFile:
        ASignalControl.SetInputFile(string_value);
        return 1;
    case gsvInputPath:
        ASignalControl.SetInputPath(string_value);
        return 1;
    // These types are accepted and dropped, so the host sees them as handled (1).
    case gsvIgnored111:
    case gsvIgnored112:
    case gsvIgnored113:
        return 1;
    case gsvDataFile:
        // Only data files 1 and 2 exist; any other index answers 0 without a log line.
        if (index1 == 1) {
            ASignalControl.SetDataFile1(string_value);
            return 1;
        }
        if (index1 == 2) {
            ASignalControl.SetDataFile2(string_value);
            return 1;
        }
        return 0;
    case gsvSignalGroup:
        // 0 asks for a new group; anything else announces one the simulator has.
        if (long_value == 0)
            ASignalControl.Sgrs().AddObj(0);
        else
            ASignalControl.Sgrs().Announce(TSignalGroup::CheckedSG_No(long_value));
        return 1;
    case gsvSignalGroupName:
        // index1 is the group's current number; a number with no group answers 0.
        if (TSignalGroup* group = ASignalControl.Sgrs().SignalGroupBySG_No(index1)) {
            group->SetName(string_value);
            return 1;
        }
        return 0;
    default:
        // Only an unknown type is logged; the unknown indices above fail silently.
        logMsgFmt(lltError, "Unbekannter Typ (%d) in SignalGUISetValue", static_cast<int>(type));
        return 0;
    }
}

int TVissimDlgList::SignalGUIGetValue(uint32_t type, uint32_t sc_no, uint32_t index1, uint32_t,
                                      int32_t* long_value, double* double_value,
                                      char* string_value) {
    try {
        TSignalControl* record = FSignalControlList.SignalControlBySC_No(sc_no);
        if (!record) {
            logMsgFmt(lltError, "Unbekannter Signalcontroler (%d) in SignalGUIGetValue",
                      static_cast<int>(sc_no));
            return 0;
        }
        return GetValue(*record, type, index1, long_value, double_value, string_value);
    } catch (const std::exception& e) {
        logMsgFmt(lltError, "Fehler in SignalGUIGetValue: %s", e.what());
    } catch (...) {
        logMsgFmt(lltError, "Fehler in SignalGUIGetValue: %s", "?");
    }
    return 0;
}

int TVissimDlgList::GetValue(TSignalControl& ASignalControl, uint32_t type, uint32_t index1,
                             int32_t* long_value, double* double_value, char* string_value) {
    // An output the host did not provide cannot be written: the call is not handled.
    auto text = [string_value](const std::string& AText) {
        if (!string_value) return 0;
        CopyOut(string_value, AText);
        return 1;
    };
    auto real = [double_value](double AValue) {
        if (!double_value) return 0;
        *double_value = AValue;
        return 1;
    };
    auto integer = [long_value](int32_t AValue) {
        if (!long_value) return 0;
        *long_value = AValue;
        return 1;
    };
    TSignalGroupList& groups = ASignalControl.Sgrs();
    // Signal groups are asked for by their current number.
    const TSignalGroup* group = type >= ggvSignalGroupName && type <= ggvGreen
                                    ? groups.SignalGroupBySG_No(index1)
                                    : nullptr;
    switch (type) {
    case ggvInputFile:
        return text(ASignalControl.InputFile());
    case ggvInputPath:
        return text(ASignalControl.InputPath());
    case ggvDataFile:
        if (index1 == 1) return text(ASignalControl.DataFile1());
        if (index1 == 2) return text(ASignalControl.DataFile2());
        return 0;
    case ggvZero202:
        // Always 0.0 and handled, whatever the record.
        return real(0.0);
    case ggvSignalGroup:
        // Echoes index1 back as the group number.
        return integer(static_cast<int32_t>(index1));
    case ggvSignalGroupName:
        return group ? text(group->Name()) : 0;
    case ggvAmber:
        return group ? real(group->Amber()) : 0;
    case ggvRedAmber:
        return group ? real(group->RedAmber()) : 0;
    case ggvMinGreen:
        return group ? real(group->MinGreen()) : 0;
    case ggvMinRed:
        return group ? real(group->MinRed()) : 0;
    case ggvRedClearance:
        return group ? real(group->RedClearance()) : 0;
    case ggvGreen:
        return group ? real(group->Green()) : 0;
    case ggvRenumbered:
        // The host learns of a renumbering once: afterwards the new number is the known one.
        if (!long_value) return 0;
        return integer(static_cast<int32_t>(groups.ReportSG_No(index1)));
    case ggvNewCount:
        return integer(static_cast<int32_t>(groups.GetNewSGCount()));
    case ggvNewGroup: {
        // index1 counts among the new groups, from 0 up to GetNewSGCount() - 1; an index with no
        // group answers 0.
        const TSignalGroup* added = groups.NewSignalGroupByIx(static_cast<int>(index1));
        return added ? integer(static_cast<int32_t>(added->Nr())) : 0;
    }
    default:
        logMsgFmt(lltError, "Unbekannter Typ (%d) in SignalGUIGetValue", static_cast<int>(type));
        return 0;
    }
}

int TVissimDlgList::SignalGUIExecuteCommand(uint32_t number, uint32_t sc_no) {
    try {
        // Creation is handled before the lookup, because the record does not exist yet.
        if (number == gcCreate) {
            FSignalControlList.AddObj(sc_no);
            return 1;
        }
        TSignalControl* record = FSignalControlList.SignalControlBySC_No(sc_no);
        // Any other command for an unknown record answers 0 and is not logged.
        if (!record) return 0;
        switch (number) {
        case gcReadConfiguration:
            return record->ReadConfigurationFile();
        case gcConfigurationDialog:
            // The groups begin an exchange before either dialog opens; the dialog's result is the
            // call's answer.
            record->Sgrs().BeginExchange();
            return config_gui::ShowDialog(*record, FSignalControlList.Server());
        case gcSignalGroupDialog:
            record->Sgrs().BeginExchange();
            return config_gui::ShowSgrDialog(*record, FSignalControlList.Server());
        // Accepted without effect.
        case gcIgnored4:
            return 1;
        default:
            return 0;
        }
    } catch (const std::exception& e) {
        logMsgFmt(lltError, "Fehler in SignalGUIExecuteCommand: %s", e.what());
    } catch (...) {
        logMsgFmt(lltError, "Fehler in SignalGUIExecuteCommand: %s", "?");
    }
    return 0;
}
