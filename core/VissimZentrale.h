// The central ("Zentrale"): registers itself with the server, learns which controllers the
// server attaches to it, runs one central step after the controllers of every simulation step,
// and hands the wishes that come back to the coupled controllers.
#pragma once

#include "server_client/MavoTypes.h"
#include "server_client/StgMavoDM.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class TStgTypeList;
class TVissimSC;
class TVissimSCList;

// One controller attached to the central, with the central's wishes for it.
class TStgType {
  public:
    TStgType(TStgTypeList* AOwner, int32_t AZNr, int32_t AFNr, int32_t ARelKnoten);
    ~TStgType();

    TStgTypeList* Owner() const { return FOwner; }
    TVissimSC* VissimSC() const { return FVissimSC; }
    void SetVissimSC(TVissimSC* AValue) { FVissimSC = AValue; }
    int32_t IxMavo() const { return FIxMavo; }
    void SetIxMavo(int32_t AValue) { FIxMavo = AValue; }
    int32_t ZNr() const { return FZNr; }
    int32_t FNr() const { return FFNr; }
    int32_t RelKnoten() const { return FRelKnoten; }

    uint8_t WunschEbene() const { return FWunsch[0]; }
    uint8_t WunschBetriebsart() const { return FWunsch[1]; }
    uint8_t WunschSignalProgramm() const { return FWunsch[2]; }
    uint8_t WunschKnotenEinAus() const { return FWunsch[3]; }
    uint8_t WunschVAEinAus() const { return FWunsch[4]; }
    uint8_t WunschIVEinAus() const { return FWunsch[5]; }
    uint8_t WunschOepnvEinAus() const { return FWunsch[6]; }
    uint8_t WunschKoordinierung() const { return FWunsch[7]; }
    // Stores the wish (in the order level .. coordination) and passes it on to the linked
    // controller's central-level wish.
    void SetWunsch(int AIndex, uint8_t AValue);

  private:
    TStgTypeList* FOwner;
    TVissimSC* FVissimSC = nullptr;
    int32_t FIxMavo = -1;
    int32_t FZNr;
    int32_t FFNr;
    int32_t FRelKnoten;
    uint8_t FWunsch[8] = {5, 1, 0, 2, 1, 0, 0, 0};
};

class TStgTypeList {
  public:
    TStgType* AddObj(int32_t AZNr, int32_t AFNr, int32_t ARelKnoten);
    // The entry with all three numbers equal; the last one when several match.
    TStgType* FindStgType(int32_t AZNr, int32_t AFNr, int32_t ARelKnoten) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    TStgType* GetStgType(int ix) const;
    void SetStgType(int ix, std::unique_ptr<TStgType> AValue);
    void Clear() {
        FItems.clear();
        FByNumbers.clear();
    }

  private:
    using TNumbers = std::tuple<int32_t, int32_t, int32_t>; // ZNr, FNr, RelKnoten
    std::vector<std::unique_ptr<TStgType>> FItems;
    // The last entry of each numbers: every controller of a network looks its entry up.
    std::map<TNumbers, TStgType*> FByNumbers;
};

class TVissimZentrale {
  public:
    explicit TVissimZentrale(TVissimSCList* AOwner);
    ~TVissimZentrale();

    TVissimSCList* Owner() const { return FOwner; }
    TStgTypeList& Stgs() { return FStgs; }
    int32_t TaskListID() const { return FTaskListID; }
    bool IsZentrale() const { return FSettings.FZentrale; }
    void SetIsZentrale(bool v) { FSettings.FZentrale = v; }
    int32_t ZentraleZNr() const { return FSettings.FZentraleZNr; }
    int32_t ZentraleFNr() const { return FSettings.FZentraleFNr; }
    const std::string& ZentraleDataDir() const { return FSettings.FZentraleDataDir; }
    const std::string& VELXServerIP() const { return FSettings.FVELXServerIP; }
    void SetVELXServerIP(std::string v) { FSettings.FVELXServerIP = std::move(v); }
    int32_t VELXServerPort() const { return FSettings.FVELXServerPort; }
    void SetVELXServerPort(int32_t v) { FSettings.FVELXServerPort = v; }
    int32_t JavaMaxHeapSize() const { return FSettings.FJavaMaxHeapSize; }
    void SetJavaMaxHeapSize(int32_t v) { FSettings.FJavaMaxHeapSize = v; }
    const std::string& VELXServer() const { return FSettings.FVELXServer; }
    void SetVELXServer(std::string v) { FSettings.FVELXServer = std::move(v); }
    TVELXServerModeType VELXServerMode() const { return FSettings.FVELXServerMode; }
    void SetVELXServerMode(TVELXServerModeType v) { FSettings.FVELXServerMode = v; }
    // The central's settings: those of the central from the configuration file, the server
    // those of the first controller.
    const TSC_XMLData& Settings() const { return FSettings; }
    // Takes the server settings of ASettings, a controller's.
    void SetServerSettings(const TSC_XMLData& ASettings) { FSettings.AssignServer(ASettings); }

    bool LoadSettings(const std::string& AXMLDataFile);
    bool Init();
    bool Run();
    bool Exit();

    std::string BuildCentralPayload(bool AFinal);
    bool ApplyCentralResponse(const std::string& AReply);

  private:
    void Log(TLogLevelType ALevel, const std::string& AText) const;
    // Frees the entries, unlinking the controllers that refer to them.
    void ClearStgs();

    TVissimSCList* FOwner;
    TStgTypeList FStgs;
    bool FIsInit = false;
    int32_t FTaskListID = -1;
    TSC_XMLData FSettings;
    std::string FPayload;
};
