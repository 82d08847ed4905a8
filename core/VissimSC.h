// One coupled VISSIM signal controller: its coupling settings, its initialization against the
// server, its run exchange every step, its state values and wishes.
#pragma once

#include "core/MavoValueList.h"
#include "core/SortedList.h"
#include "core/VissimSCList.h"
#include "server_client/MavoTypes.h"
#include "server_client/StgMavoDM.h"
#include "support/DateTime.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class TStgType;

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

// One coupled VISSIM signal controller.
class TVissimSC : public TVissimListItem {
  public:
    TVissimSC(TVissimSCList* AOwner, uint32_t ASC_No);
    ~TVissimSC() override;

    // ---- Phases of a run
    // False when the configuration file could not be read (reported); the defaults stay.
    bool ReadDataFiles(const std::string& filename1, const std::string& filename2);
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
    // The coupling settings as read from the configuration file.
    const TSC_XMLData& Settings() const { return FSettings; }
    const std::string& VELXServerIP() const { return FSettings.FVELXServerIP; }
    int32_t VELXServerPort() const { return FSettings.FVELXServerPort; }
    // The server knows the identity by its low 16 bits.
    uint16_t ZNr() const { return static_cast<uint16_t>(FSettings.FZNr); }
    uint16_t FNr() const { return static_cast<uint16_t>(FSettings.FFNr); }
    uint16_t Relknoten() const { return static_cast<uint16_t>(FSettings.FRelKnoten); }
    int32_t JavaMaxHeapSize() const { return FSettings.FJavaMaxHeapSize; }
    const std::string& VELXServer() const { return FSettings.FVELXServer; }
    TVELXServerModeType VELXServerMode() const { return FSettings.FVELXServerMode; }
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
    TSC_XMLData FSettings;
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

// The set-task request with the given message types; its "%s" takes the controller identity.
std::string SetTaskTemplate(std::initializer_list<const char*> AMessageTypes);
// The task number of a set-task answer: the text after "ID>" up to the next "</" (0 when that is
// no number); none when either marker is missing.
std::optional<int32_t> TaskNumberOf(const std::string& AAnswer);
// "%d %d %.0f 0:%d": task number, clock in whole seconds since 1970, frequency / 10, clock.
std::string RunHeader(int32_t ATaskListID, support::TDateTimeMs ANow, uint32_t AFrequency);
