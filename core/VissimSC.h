// The coupled controllers of one loaded core: the controller list, the controllers, and the
// small lists they are built from (values exchanged with the server each step, a detector's
// sorted event times, the servers in use).
#pragma once

#include "core/MavoAbi.h"
#include "core/VissimTypeList.h"
#include "server_client/MavoTypes.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ---- Values exchanged with the server each step (AP values, phase values) -------------------

enum TValueProperty { vpRead = 0, vpWrite = 1, vpInput = 2, vpOutput = 3 };
using TValueProperties = uint8_t; // one bit per TValueProperty, vpRead lowest
inline constexpr TValueProperties kAllValueProperties = 0x0F;

class TMavoValueList;

class TMavoValue {
  public:
    TMavoValue(TMavoValueList* AOwner, int32_t ANr, std::string AName);

    int32_t Nr() const { return FNr; }
    const std::string& Name() const { return FName; }
    // Reading gives the value sent to the server, writing sets the value received from it.
    int32_t Value() const { return FReadValue; }
    void SetValue(int32_t AValue) { FWriteValue = AValue; }
    int32_t ReadValue() const { return FReadValue; }
    int32_t WriteValue() const { return FWriteValue; }
    int32_t IxMavo() const { return FIxMavo; }
    void SetIxMavo(int32_t v) { FIxMavo = v; }
    TValueProperties ValueProperties() const { return FValueProperties; }
    void SetValueProperties(TValueProperties v) { FValueProperties = v; }
    int MavoIx() const;

    // The value to send this step: what the server sent last, unless the input channel with the
    // value's number holds a value.
    int32_t SetReadValue(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No);
    // Hands the received value to the output channel with the value's number.
    int32_t SetWriteValue(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No);
    void CommitValue() { FReadValue = FWriteValue; }

  private:
    bool Has(TValueProperty p) const { return (FValueProperties >> p) & 1; }

    TMavoValueList* FOwner;
    int32_t FNr;
    std::string FName;
    int32_t FReadValue = 0;
    int32_t FWriteValue = 0;
    int32_t FIxMavo = -1;
    TValueProperties FValueProperties = kAllValueProperties;
};

class TMavoValueList {
  public:
    ~TMavoValueList() { FOnLogMsg = nullptr; }

    TMavoValue* AddObj(int32_t ANr, const std::string& AName);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMavoValue* GetMavoValue(int ix) const;
    void SetMavoValue(int ix, std::unique_ptr<TMavoValue> AValue);
    int IndexByNr(int32_t ANr) const;
    TMavoValue* MavoValueByNr(int32_t ANr) const;
    int IndexByName(const std::string& AName) const;
    TMavoValue* MavoValueByName(const std::string& AName) const;
    int32_t NrByName(const std::string& AName) const;
    std::string NameByNr(int32_t ANr) const;

    void SetReadValues(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No);
    void SetWriteValues(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No);

    const TLogMsg& OnLogMsg() const { return FOnLogMsg; }
    void SetOnLogMsg(TLogMsg AHook) { FOnLogMsg = std::move(AHook); }
    void DoLogMsg(TLogLevelType ALevel, const std::string& AText) const;

  private:
    std::vector<std::unique_ptr<TMavoValue>> FItems;
    TLogMsg FOnLogMsg;
};

// Appends AValue as printf's "%.0f" writes it.
void AppendFixed0(std::string& AOut, double AValue);

// ---- One detector's event times of one step, ascending ---------------------------------------

class TSortedListElement {
  public:
    TSortedListElement(double AValue, bool APositiv) : FValue(AValue), FPositiv(APositiv) {}
    double Value() const { return FValue; }
    bool Positiv() const { return FPositiv; }
    // "%.0f" for a front end, "-%.0f" for a rear end.
    std::string ValueStr() const;
    void AppendValueStr(std::string& AOut) const;

  private:
    double FValue;
    bool FPositiv;
};

class TSortedList {
  public:
    // Inserts after the last element that is not greater, so equal values keep their order.
    const TSortedListElement& AddSorted(double AValue, bool APositiv);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TSortedListElement* GetElement(int ix) const;
    void Clear() { FItems.clear(); }
    // The elements' texts joined by "!".
    std::string GetValue() const;
    void AppendValue(std::string& AOut) const;

  private:
    std::vector<TSortedListElement> FItems;
};

// ---- The VELX servers in use -----------------------------------------------------------------

enum TVELXServerTyp { ostStg = 0, ostZentrale = 1, ostStgZentrale = 2 };

class TVELXServerValueList;

class TVELXServerValue {
  public:
    TVELXServerValue(TVELXServerValueList* AOwner, std::string AServerIP, int32_t AServerPort)
        : FOwner(AOwner), FServerIP(std::move(AServerIP)), FServerPort(AServerPort) {}
    const std::string& VELXServerIP() const { return FServerIP; }
    int32_t VELXServerPort() const { return FServerPort; }
    TVELXServerTyp ServerTyp() const { return FServerTyp; }
    void SetServerTyp(TVELXServerTyp v) { FServerTyp = v; }
    int32_t RunCode() const { return FRunCode; }
    void SetRunCode(int32_t v) { FRunCode = v; }
    bool IsRunning() const { return FRunCode > 0; }

  private:
    TVELXServerValueList* FOwner;
    std::string FServerIP;
    int32_t FServerPort;
    TVELXServerTyp FServerTyp = ostStg;
    int32_t FRunCode = 0; // 0 not handled or stopped, 1 started or reached, -1 start failed
};

class TVELXServerValueList {
  public:
    TVELXServerValue* AddObj(const std::string& AServerIP, int32_t AServerPort);
    TVELXServerValue* AddNewStg(const std::string& AServerIP, int32_t AServerPort);
    TVELXServerValue* AddNewZentrale(const std::string& AServerIP, int32_t AServerPort);
    int GetIxByIPPort(const std::string& AServerIP, int32_t AServerPort) const;
    TVELXServerValue* GetVELXServerValueByIPPort(const std::string& AServerIP,
                                                 int32_t AServerPort) const;
    bool IsNewVELXServerValue(const std::string& AServerIP, int32_t AServerPort) const;
    bool IsRunning(const std::string& AServerIP, int32_t AServerPort) const;
    void SetRunning(const std::string& AServerIP, int32_t AServerPort, int32_t ARunCode);
    int Count() const { return static_cast<int>(FItems.size()); }
    TVELXServerValue* GetVELXServerValue(int ix) const;
    void SetVELXServerValue(int ix, std::unique_ptr<TVELXServerValue> AValue);

  private:
    std::vector<std::unique_ptr<TVELXServerValue>> FItems;
};

// ---- The coupled controllers -----------------------------------------------------------------

class TDMStgMavo;
class TFrmVissimBT;
class TVissimZentrale;
class TStgType;
class TVissimSCList;

enum TWuensche {
    wueEbene = 0,
    wueBetriebsart,
    wueSignalProgramm,
    wueKnotenEinAus,
    wueVAEinAus,
    wueIVEinAus,
    wueOepnvEinAus,
    wueKoordinierung,
};
inline constexpr int kWunschCount = 8;
enum TWunschEbenen { weBT = 0, weZentrale = 1 };
using TWunschValues = uint8_t[kWunschCount][2];

// The nine state values the server reports every step, in the order of its state vector.
enum TStateValue {
    svSammelstoerung = 0,
    svBetriebsart,
    svSignalProgramm,
    svKnotenEinAus,
    svSondereingriff,
    svVAEinAus,
    svIVEinAus,
    svOepnvEinAus,
    svKoordinierung,
};
inline constexpr int kStateValueCount = 9;

// Milliseconds since 1970-01-01 00:00:00 of a calendar date and time (no time zone).
using TDateTimeMs = int64_t;

// One coupled VISSIM signal controller.
class TVissimSC : public TVissimListItem {
  public:
    TVissimSC(TVissimSCList* AOwner, uint32_t ASC_No);
    ~TVissimSC() override;

    // ---- Phases of a run
    void ReadDataFiles(const std::string& filename1, const std::string& filename2);
    bool Init();
    void ReadInputChannels();
    bool Run();
    void SetWttValues();
    void SetOutputChannels();
    bool Exit();

    // The run payload; composing an "Init" message switches to "Run" messages.
    std::string BuildRunMessage(bool AExit);
    bool ApplyRunResponse(const std::string& AAnswer);
    bool ApplyExitResponse(const std::string& AAnswer);

    // ---- State values and wishes; every change is logged
    uint8_t StateValue(TStateValue AWhich) const { return FState[AWhich]; }
    void SetStateValue(TStateValue AWhich, uint8_t AValue);
    uint8_t Wunsch(TWuensche AWhich, TWunschEbenen ALevel) const {
        return FWuensche[AWhich][ALevel];
    }
    void SetWunsch(TWuensche AWhich, TWunschEbenen ALevel, uint8_t AValue);
    // True only while the controller has a central entry and follows the central's wishes.
    bool IsZentraleWunsch() const;
    void SetIsZentraleWunsch(bool AValue);
    bool HasZentrale() const;

    uint8_t Sammelstoerung() const { return FState[svSammelstoerung]; }
    uint8_t Betriebsart() const { return FState[svBetriebsart]; }
    uint8_t SignalProgramm() const { return FState[svSignalProgramm]; }
    uint8_t KnotenEinAus() const { return FState[svKnotenEinAus]; }
    uint8_t Sondereingriff() const { return FState[svSondereingriff]; }
    uint8_t VAEinAus() const { return FState[svVAEinAus]; }
    uint8_t IVEinAus() const { return FState[svIVEinAus]; }
    uint8_t OepnvEinAus() const { return FState[svOepnvEinAus]; }
    uint8_t Koordinierung() const { return FState[svKoordinierung]; }
    uint8_t WunschEbene() const { return FWuensche[wueEbene][weBT]; }
    uint8_t WunschSignalProgramm() const { return FWuensche[wueSignalProgramm][weBT]; }
    void SetWunschSignalProgramm(uint8_t v) { SetWunsch(wueSignalProgramm, weBT, v); }

    // ---- Read-only data
    TVissimSCList* Owner() const { return FOwner; }
    uint32_t SC_No() const { return FSC_No; }
    int32_t TaskListID() const { return FTaskListID; }
    TMavoElementList& TkList() { return FTkList; }
    TMavoElementList& SgrList() { return FSgrList; }
    TMavoElementList& DetList() { return FDetList; }
    TMavoElementList& SzpList() { return FSzpList; }
    TMavoElementList& ModifList() { return FModifList; }
    TMavoValueList& APWertList() { return FAPWertList; }
    TMavoValueList& PhaList() { return FPhaList; }
    std::map<int32_t, uint8_t>& WunschModifs() { return FWunschModifs; }
    const std::string& VELXServerIP() const { return FVELXServerIP; }
    int32_t VELXServerPort() const { return FVELXServerPort; }
    uint16_t ZNr() const { return FZNr; }
    uint16_t FNr() const { return FFNr; }
    uint16_t Relknoten() const { return FRelknoten; }
    int32_t JavaMaxHeapSize() const { return FJavaMaxHeapSize; }
    const std::string& VELXServer() const { return FVELXServer; }
    TVELXServerModeType VELXServerMode() const { return FVELXServerMode; }
    int64_t ZeitpunktLetzteAenderung() const { return FZeitpunktLetzteAenderung; }
    int64_t MavoZeit() const { return FMavoZeit; }
    double MavoTx() const { return FMavoTx; }
    TStgType* StgType() const { return FStgType; }

  private:
    bool InitServerData();
    void MapVissimObjects();
    void LogMappings();
    void LogChange(const char* ALabel, int AOld, int ANew) const;
    // The payload of a run answer; false (logged) for an empty answer or a fault.
    bool AnswerPayload(const std::string& AAnswer, std::string_view& APayload) const;
    // The parts of the run message; each appends its text, braces included.
    void GetWunschStr(std::string& AOut) const;
    void GetDetStr(std::string& AOut);
    void GetOevStr(std::string& AOut) const;
    void GetAPWertStr(std::string& AOut) const;
    void GetModifStr(std::string& AOut) const;
    void Log(TLogLevelType ALevel, const std::string& AText) const;
    // True when a line of that level reaches the protocol.
    bool Logs(TLogLevelType ALevel) const;

    TVissimSCList* FOwner;
    TMavoElementList FTkList;
    TMavoElementList FSgrList;
    TMavoElementList FDetList;
    TMavoElementList FSzpList;
    TMavoValueList FAPWertList;
    TMavoValueList FPhaList;
    TStgType* FStgType = nullptr;
    TMavoElementList FModifList;
    uint32_t FSC_No;
    int32_t FTaskListID = -1;
    bool FIsInit = false;
    int64_t FMavoZeit = 0;
    double FMavoTx = 0.0;
    std::string FVELXServerIP;
    int32_t FVELXServerPort = 9081;
    uint16_t FZNr = 0;
    uint16_t FFNr = 0;
    uint16_t FRelknoten = 0;
    int32_t FJavaMaxHeapSize = 0;
    std::string FVELXServer;
    TVELXServerModeType FVELXServerMode = osmFile;
    uint8_t FState[kStateValueCount] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    int64_t FZeitpunktLetzteAenderung = 0;
    bool FIsZentraleWunsch = false;
    TWunschValues FWuensche = {{5, 5}, {1, 1}, {0, 0}, {2, 2}, {1, 1}, {0, 0}, {0, 0}, {0, 0}};
    std::map<int32_t, uint8_t> FWunschModifs;
    TSortedList FSortedList; // reused for every detector of a step

  public:
    // Links the controller to its entry in the central, as its initialization does (the panel's
    // tests attach controllers without a server).
    void SetStgType(TStgType* AValue) { FStgType = AValue; }
};

// The controller list of a loaded core: the simulator's function table, the controllers in the
// order of their first command, the server client, the operator panel, the central, the servers
// in use, and the protocol sink of the whole core.
class TVissimSCList : public TVissimTypeList {
  public:
    TVissimSCList();
    ~TVissimSCList() override;

    TDMStgMavo& StgMavo() const { return *FStgMavo; }
    TFrmVissimBT* FrmVissimBT() const { return FFrmVissimBT.get(); }
    TVissimZentrale& Zentrale() const { return *FZentrale; }
    TVELXServerValueList& VELXServerList() const { return *FVELXServerList; }

    const std::string& LastBTSettings() const { return FLastBTSettings; }
    TLogLevelType LogLevel() const { return FLogLevel; }
    void SetLogLevel(TLogLevelType v) { FLogLevel = v; }
    int32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(int32_t v) { FTimeOut = v; }
    uint32_t Frequency() const { return FFrequency; }
    TDateTimeMs SimStart() const { return FSimStart; }
    bool IsInit() const { return FIsInit; }
    bool IsRun() const { return FIsRun; }
    const std::string& VELXFile() const { return FVELXFile; }
    void SetVELXFile(std::string v) { FVELXFile = std::move(v); }
    bool ShowError() const { return FShowError; }
    void SetShowError(bool v) { FShowError = v; }
    bool StopSimu() const { return FStopSimu; }
    void SetStopSimu(bool v) { FStopSimu = v; }
    bool Debug() const { return FDebug; }
    bool HasZentrale() const;

    TVissimSC* AddObj(uint32_t ASC_No);
    TVissimSC* GetVissimSC(int ix) const;
    int IndexBySC_No(uint32_t ASC_No) const;
    TVissimSC* VissimSCBySC_No(uint32_t ASC_No) const;
    bool IsFirstSC(uint32_t ASC_No) const;
    bool IsLastSC(uint32_t ASC_No) const;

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
    TDateTimeMs GetCurrentTime() const;
    bool IsServerExit() const;
    void ServerExit();
    void VissimSC2BT(TVissimSC* AVissimSC);

  private:
    std::unique_ptr<TDMStgMavo> FStgMavo;
    std::unique_ptr<TFrmVissimBT> FFrmVissimBT;
    std::unique_ptr<TVissimZentrale> FZentrale;
    std::unique_ptr<TVELXServerValueList> FVELXServerList;
    std::string FLastBTSettings;
    TLogLevelType FLogLevel = lltInfo;
    int32_t FTimeOut = 60000;
    uint32_t FFrequency = 10;
    TDateTimeMs FSimStart = 0;
    bool FIsInit = false;
    bool FIsRun = false;
    std::string FVELXFile;
    bool FShowError = true;
    bool FStopSimu = false;
    bool FDebug = false;
};

// The set-task request with the given message types; its "%s" takes the controller identity.
std::string SetTaskTemplate(std::initializer_list<const char*> AMessageTypes);
// The task number of a set-task answer: the text after "ID>" up to the next "</" (0 when that is
// no number); none when either marker is missing.
std::optional<int32_t> TaskNumberOf(const std::string& AAnswer);
// "%d %d %.0f 0:%d": task number, clock in whole seconds since 1970, frequency / 10, clock.
std::string RunHeader(int32_t ATaskListID, TDateTimeMs ANow, uint32_t AFrequency);

// The controller list behind the core's exports, or null while there is none.
TVissimSCList* ActiveVissimSCList();

// Calendar helpers of the core (no time zones: the simulation's own clock).
TDateTimeMs EncodeDateTimeMs(int year, int month, int day, int hour, int minute, int second,
                             int millisecond); // throws std::invalid_argument for a bad date
// "dd.mm.yyyy hh:nn:ss.z" with the milliseconds without leading zeros.
std::string FormatStartTime(TDateTimeMs AValue);
