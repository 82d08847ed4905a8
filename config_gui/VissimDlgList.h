// The root object of the configuration library: the simulator's signal-GUI calls arrive here and
// go to the controller records.
#pragma once

#include "config_gui/SignalControl.h"
#include "server_client/MavoTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class TVissimDlgList {
  public:
    TVissimDlgList();
    TVissimDlgList(const TVissimDlgList&) = delete;
    TVissimDlgList& operator=(const TVissimDlgList&) = delete;

    TSignalControlList& SignalControlList() { return FSignalControlList; }
    const std::vector<std::string>& LogList() const { return FLogList; }
    TLogLevelType LogLevel() const { return FLogLevel; }

    // The three entry points. Texts arrive and leave in the host's 8-bit code page; a text
    // handed out is copied with its terminating zero into the host's buffer, whose size the
    // host's interface fixes.
    int SignalGUISetValue(uint32_t type, uint32_t sc_no, uint32_t index1, uint32_t index2,
                          int32_t long_value, double double_value, const char* string_value);
    int SignalGUIGetValue(uint32_t type, uint32_t sc_no, uint32_t index1, uint32_t index2,
                          int32_t* long_value, double* double_value, char* string_value);
    int SignalGUIExecuteCommand(uint32_t number, uint32_t sc_no);

    // Keeps the line (time stamp, ": ", message) unless the level is above the threshold; the
    // message also goes to the host's protocol hook, or without one to standard error.
    void logMsg(TLogLevelType ALogLevel, const std::string& AMsg);
    void logMsgFmt(TLogLevelType ALogLevel, const char* AFormat, ...)
        __attribute__((format(printf, 3, 4)));

  private:
    int SetValue(TSignalControl& ASignalControl, uint32_t type, uint32_t index1, int32_t long_value,
                 const std::string& string_value);
    int GetValue(TSignalControl& ASignalControl, uint32_t type, uint32_t index1,
                 int32_t* long_value, double* double_value, char* string_value);

    TSignalControlList FSignalControlList;
    std::vector<std::string> FLogList;
    TLogLevelType FLogLevel = lltWarning;
};
