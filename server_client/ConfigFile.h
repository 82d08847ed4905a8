// The configuration file: one controller's settings record and the panel's settings string,
// read and written without any server. The server client (TDMStgMavo) reads and writes it
// through this; simhost and the configuration library read it here without an HTTP set-up.
#pragma once

#include "server_client/ConfigFileCache.h"
#include "server_client/MavoTypes.h"
#include "server_client/XMLDoc.h"

#include <cstdint>
#include <string>
#include <vector>

// The loopback host name used as the default server host.
inline constexpr const char* kLocalHostName = "localhost";
// The port of the VELX server when a configuration names none.
inline constexpr int32_t kDefaultVELXServerPort = 9081;

// One controller's record of the configuration file: the coupling settings that the
// configuration library and the core keep whole, so that a setting added here reaches both.
class TSC_XMLData {
  public:
    // Every field from FZNr on back to its default; with AAll also the file name and FSCNr.
    void SetDefault(bool AAll);
    // Takes the server's host, port, heap, start command and mode of ASource; the rest stays.
    void AssignServer(const TSC_XMLData& ASource);

    std::string FXMLDataFile;
    uint32_t FSCNr = 0;
    int32_t FZNr = 1;
    int32_t FFNr = 0;
    int32_t FRelKnoten = 0;
    std::string FVELXServerIP = kLocalHostName;
    int32_t FVELXServerPort = kDefaultVELXServerPort;
    int32_t FJavaMaxHeapSize = 0;
    std::string FVELXServer;
    TVELXServerModeType FVELXServerMode = osmFile;
    bool FZentrale = false;
    int32_t FZentraleZNr = 0;
    int32_t FZentraleFNr = 0;
    std::string FBTSettings;
    std::string FZentraleDataDir;
};

// An element of the configuration file whose text is not the value it must hold: its path below
// the root ("SignalControl/RelKnoten") and its text.
struct TConfigFault {
    std::string Element;
    std::string Text;
    // The element is a controller's key (SCNr): the library cannot tell whose element it is.
    bool Key = false;
    // A number, but negative where the server knows none: a controller's ZNr or FNr.
    bool Negative = false;
    bool operator==(const TConfigFault&) const = default;
};

class TConfigFile {
  public:
    // Where the error and warning lines of reads and writes go.
    void SetOnLogMsg(TLogMsg AHook) { FOnLogMsg = std::move(AHook); }

    int32_t ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal);
    // Reads on past unusable values: every value that can be read is taken, and every element
    // whose text cannot be used is listed in AFaults, in document order, and logged as an error.
    // Result 1 when the file was read (with or without faults) or does not exist; 0 when it is
    // not well-formed (defaults, no faults listed).
    int32_t ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal,
                                  std::vector<TConfigFault>& AFaults);
    int32_t WriteConfigurationFile(const TSC_XMLData* ASC_XMLData);
    std::string ReadBTSettings(const std::string& AXMLDataFile);
    bool WriteBTSettings(const std::string& AXMLDataFile, const std::string& ABTSettings);
    // With AKeep the reads above keep each file parsed for the next read, as long as the file
    // keeps its size and time stamp and is not written here: in a network every controller
    // reads the one file at its initialization. Off by default.
    void KeepConfigurationFiles(bool AKeep) { FFiles.SetKeep(AKeep); }
    // Drops what the reads keep (once every controller has read its entry).
    void ForgetConfigurationFiles() { FFiles.Clear(); }

  private:
    void LogText(TLogLevelType ALevel, const std::string& AText) const;

    TLogMsg FOnLogMsg;
    TXMLDoc FDoc; // what a write loads, changes and saves
    TConfigFileCache FFiles;
};
