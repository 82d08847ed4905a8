// One record per signal controller the simulator announced to the configuration library: its
// coupling settings, its configuration file and its signal groups.
#pragma once

#include "config_gui/SignalGroup.h"
#include "server_client/MavoTypes.h"
#include "server_client/StgMavoDM.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TConfigServer;
class TSignalControlList;

namespace config_gui {
// The directory part of a path, with its trailing delimiter; empty when it names no directory.
std::string DirectoryPart(const std::string& APath);
// The path without its directory part.
std::string FileNamePart(const std::string& APath);
// Replaces ASgrs by groups made from the server's elements: new groups with default times, in
// the reverse order of the server's list. Their number.
int32_t TakeServerGroups(const TMavoElementList& AElements, TSignalGroupList& ASgrs);
} // namespace config_gui

// How a controller's signal groups stand against the server's.
enum class TSgrComparison {
    NoServerGroups, // the server named none: nothing to compare
    Same,           // the same numbers, in any order
    Different,
};

class TSignalControl {
  public:
    TSignalControl(TSignalControlList* AOwner, uint32_t ASC_No);
    TSignalControl(const TSignalControl&) = delete;
    TSignalControl& operator=(const TSignalControl&) = delete;

    TSignalControlList* Owner() const { return FOwner; }
    uint32_t Nr() const { return FSettings.FSCNr; }
    TSignalGroupList& Sgrs() { return FSgrs; }
    const TSignalGroupList& Sgrs() const { return FSgrs; }
    const TSignalGroupList& OriSgrs() const { return FOriSgrs; }
    // Puts the record and every present group into edit mode (or out of it).
    void SetEditModus(bool AValue);
    bool EditModus() const { return FEditable; }

    // The coupling settings as the configuration file holds them; the accessors below read and
    // write them one by one.
    const TSC_XMLData& Settings() const { return FSettings; }

    int32_t ZNr() const { return FSettings.FZNr; }
    void SetZNr(int32_t AValue) { FSettings.FZNr = AValue; }
    int32_t FNr() const { return FSettings.FFNr; }
    void SetFNr(int32_t AValue) { FSettings.FFNr = AValue; }
    int32_t RelKnoten() const { return FSettings.FRelKnoten; }
    void SetRelKnoten(int32_t AValue) { FSettings.FRelKnoten = AValue; }
    const std::string& VELXServerIP() const { return FSettings.FVELXServerIP; }
    void SetVELXServerIP(std::string AValue) { FSettings.FVELXServerIP = std::move(AValue); }
    int32_t VELXServerPort() const { return FSettings.FVELXServerPort; }
    void SetVELXServerPort(int32_t AValue) { FSettings.FVELXServerPort = AValue; }
    int32_t JavaMaxHeapSize() const { return FSettings.FJavaMaxHeapSize; }
    void SetJavaMaxHeapSize(int32_t AValue) { FSettings.FJavaMaxHeapSize = AValue; }
    const std::string& VELXServer() const { return FSettings.FVELXServer; }
    void SetVELXServer(std::string AValue) { FSettings.FVELXServer = std::move(AValue); }
    const std::string& InputFile() const { return FInputFile; }
    void SetInputFile(std::string AValue) { FInputFile = std::move(AValue); }
    const std::string& InputPath() const { return FInputPath; }
    void SetInputPath(std::string AValue) { FInputPath = std::move(AValue); }
    const std::string& DataFile1() const { return FDataFile1; }
    // An empty name stands for the input file name followed by ".VELX".
    void SetDataFile1(const std::string& AValue);
    const std::string& DataFile2() const { return FDataFile2; }
    void SetDataFile2(std::string AValue) { FDataFile2 = std::move(AValue); }
    TVELXServerModeType VELXServerMode() const { return FSettings.FVELXServerMode; }
    void SetVELXServerMode(TVELXServerModeType AValue) { FSettings.FVELXServerMode = AValue; }
    bool Zentrale() const { return FSettings.FZentrale; }
    void SetZentrale(bool AValue) { FSettings.FZentrale = AValue; }
    int32_t ZentraleZNr() const { return FSettings.FZentraleZNr; }
    void SetZentraleZNr(int32_t AValue) { FSettings.FZentraleZNr = AValue; }
    int32_t ZentraleFNr() const { return FSettings.FZentraleFNr; }
    void SetZentraleFNr(int32_t AValue) { FSettings.FZentraleFNr = AValue; }
    const std::string& BTSettings() const { return FSettings.FBTSettings; }
    void SetBTSettings(std::string AValue) { FSettings.FBTSettings = std::move(AValue); }

    // The configuration file in the input directory.
    std::string GetFullDataFile1() const;
    // The directory part of GetFullDataFile1, with its trailing delimiter (empty without one):
    // where the server finds the controller's supply data.
    std::string DataDirectory() const;

    // Keeps the groups as they are now (the signal group dialog's opening state).
    void SaveOriSgrs() { FOriSgrs.Assign(&FSgrs); }
    // The groups as the signal group dialog found them when it opened.
    void RevertSignalGroups();
    // Every group takes its current number as the one the simulator knows.
    void CommitSignalGroups();
    // The groups against the server's (as GetSignalGroupsFromMavo of TConfigServer delivers
    // them): they differ when the counts differ or a server group's number is no current number
    // here.
    TSgrComparison CompareSgrs(const TSignalGroupList& AServerSgrs) const;

    // Takes every setting the configuration file holds a usable value for; 1 when the file was
    // read completely or does not exist, 0 when it cannot be loaded or holds unusable values.
    int32_t ReadConfigurationFile();
    int32_t WriteConfigurationFile();
    // The elements of the configuration file whose values could not be used when it was last
    // read or written; the dialog names them.
    const std::vector<TConfigFault>& ConfigFaults() const { return FConfigFaults; }

  private:
    TSignalControlList* FOwner;
    TSignalGroupList FSgrs;
    TSignalGroupList FOriSgrs;
    bool FEditable = false;
    // The coupling settings; FSCNr is the controller number, and FXMLDataFile is set only where
    // the file is read or written.
    TSC_XMLData FSettings;
    std::string FInputFile;
    std::string FInputPath;
    std::string FDataFile1;
    std::string FDataFile2;
    std::vector<TConfigFault> FConfigFaults;
};

// All controller records of the library and the one way to the server they share.
class TSignalControlList {
  public:
    TSignalControlList();
    ~TSignalControlList();
    TSignalControlList(const TSignalControlList&) = delete;
    TSignalControlList& operator=(const TSignalControlList&) = delete;

    TConfigServer& Server() { return *FServer; }
    // The server client behind Server().
    TDMStgMavo& StgMavo();

    int Count() const { return static_cast<int>(FItems.size()); }
    // Positions outside the list read as no record.
    TSignalControl* GetSignalControl(int AIx) const;

    // The record with this number, or a new one appended.
    TSignalControl* AddObj(uint32_t ASC_No);
    int IndexBySC_No(uint32_t ASC_No) const;
    TSignalControl* SignalControlBySC_No(uint32_t ASC_No) const;

    // Asks every record's server that answers to exit.
    void ServerExit();

  private:
    std::unique_ptr<TConfigServer> FServer;
    std::vector<std::unique_ptr<TSignalControl>> FItems;
};
