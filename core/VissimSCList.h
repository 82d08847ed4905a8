// The controller list of a loaded core.
#pragma once

#include "core/IVissimBT.h"
#include "core/IVissimWindows.h"
#include "core/VELXServerValueList.h"
#include "core/VissimTypeList.h"
#include "server_client/MavoTypes.h"
#include "support/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDMStgMavo;
class TVissimSC;
class TVissimZentrale;

// The controller list of a loaded core: the simulator's function table, the controllers in the
// order of their first command, the server client, the operator panel, the central, the servers
// in use, and the protocol sink of the whole core.
class TVissimSCList : public TVissimTypeList {
  public:
    // AWindows (which outlives the list) gives it its operator panel and error dialog; without
    // it the list runs with no windows.
    explicit TVissimSCList(IVissimWindows* AWindows = nullptr);
    ~TVissimSCList() override;

    TDMStgMavo& StgMavo() const { return *FStgMavo; }
    // The operator panel, or null when the core runs without one.
    IVissimBT* VissimBT() const { return FFrmVissimBT.get(); }
    // The windows the list was given, or null.
    IVissimWindows* Windows() const { return FWindows; }
    TVissimZentrale& Zentrale() const { return *FZentrale; }
    TVELXServerValueList& VELXServerList() const { return *FVELXServerList; }

    const std::string& LastBTSettings() const { return FLastBTSettings; }
    TLogLevelType LogLevel() const { return FLogLevel; }
    void SetLogLevel(TLogLevelType v) { FLogLevel = v; }
    int32_t TimeOut() const { return FTimeOut; }
    // Also the time-out of every server request (TDMStgMavo::SetTimeOut).
    void SetTimeOut(int32_t v);
    uint32_t Frequency() const { return FFrequency; }
    support::TDateTimeMs SimStart() const { return FSimStart; }
    bool IsInit() const { return FIsInit; }
    bool IsRun() const { return FIsRun; }
    const std::string& VELXFile() const { return FVELXFile; }
    void SetVELXFile(std::string v) { FVELXFile = std::move(v); }
    bool ShowError() const { return FShowError; }
    void SetShowError(bool v) { FShowError = v; }
    bool StopSimu() const { return FStopSimu; }
    void SetStopSimu(bool v);
    bool Debug() const { return FDebug; }
    bool HasZentrale() const;

    TVissimSC* AddObj(uint32_t ASC_No);
    TVissimSC* GetVissimSC(int ix) const;
    int IndexBySC_No(uint32_t ASC_No) const;
    TVissimSC* VissimSCBySC_No(uint32_t ASC_No) const;
    bool IsFirstSC(uint32_t ASC_No) const;
    bool IsLastSC(uint32_t ASC_No) const;
    // The numbers of AList (programs or modifications) that a wish for all controllers can
    // name: those of the first controller with such elements that every other controller with
    // such elements has too, in that controller's order. Controllers without any do not count.
    std::vector<uint32_t> SharedByAll(TMavoElementList& (TVissimSC::*AList)()) const;

    bool InitList();
    // The file names are 8-bit texts in the default code page, as the simulator hands them.
    bool ReadDataFiles(uint32_t sc_no, const std::string& filename1, const std::string& filename2);
    bool Init(uint32_t sc_no);
    bool Run(uint32_t sc_no);
    bool Clean(uint32_t sc_no);

    std::string LoadBTSettings(bool AValue);
    void SaveBTSettings();
    void SetBTSettings(const std::string& AValue);

    void logMsg(TLogLevelType ALogLevel, const std::string& AMsg);
    void logMsgFmt(TLogLevelType ALogLevel, const char* AFormat, ...)
        __attribute__((format(printf, 3, 4)));
    // The readable text of a server fault document; its comments go to AMsgList.
    std::string SetErrorMsg(const std::string& AMsg, std::vector<std::string>& AMsgList);

    void SetFlashTimer(int32_t ASC_No);
    support::TDateTimeMs GetCurrentTime() const;
    bool IsServerExit() const;
    void ServerExit();
    void VissimSC2BT(TVissimSC* AVissimSC);

  private:
    TErrorAnswer ShowErrorDialog(const std::string& AMessage, bool& AShowError,
                                 const std::vector<std::string>& ADetails);

    IVissimWindows* FWindows;
    std::unique_ptr<TDMStgMavo> FStgMavo;
    std::unique_ptr<IVissimBT> FFrmVissimBT;
    IStartProgress* FStartProgress = nullptr; // the panel's start window, while it shows
    std::unique_ptr<TVissimZentrale> FZentrale;
    std::unique_ptr<TVELXServerValueList> FVELXServerList;
    std::string FLastBTSettings;
    TLogLevelType FLogLevel = lltInfo;
    int32_t FTimeOut = 60000;
    uint32_t FFrequency = 10;
    support::TDateTimeMs FSimStart = 0;
    bool FIsInit = false;
    bool FIsRun = false;
    std::string FVELXFile;
    bool FVELXFileUnread = false; // the first controller's configuration could not be read
    bool FShowError = true;
    bool FStopSimu = false;
    bool FDebug = false;
    uint64_t FErrorLines = 0;    // error and critical lines so far, whether shown or not
    mutable int FLastFound = -1; // index IndexBySC_No found last
};

// The controller list behind the core's exports, or null while there is none.
TVissimSCList* ActiveVissimSCList();
